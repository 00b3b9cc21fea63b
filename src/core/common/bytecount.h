#pragma once
// Byte counts as a file manager shows them (decimal units): "1 byte", "512 bytes", "12 KB",
// "1.5 MB", "2.15 GB". The one decimal formatter of the client; each caller names the text it
// shows for zero bytes (the transfer lists say "Zero KB", the file table "0 bytes").
#include <QString>

namespace nuvexa {

inline constexpr const char *kZeroKB = "Zero KB";
inline constexpr const char *kZeroBytes = "0 bytes";

QString formatDecimalByteCount(qint64 bytes, const QString &zeroText);

// The transfers' sizes: zero shows as "Zero KB".
inline QString formatFileByteCount(qint64 bytes) { return formatDecimalByteCount(bytes, QString::fromLatin1(kZeroKB)); }

}  // namespace nuvexa
