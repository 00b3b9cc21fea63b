#pragma once
// Byte counts as a file manager shows them (decimal units): "Zero KB", "1 byte", "512 bytes",
// "12 KB", "1.5 MB", "2.15 GB".
#include <QString>

namespace nuvexa {
QString formatFileByteCount(qint64 bytes);
}
