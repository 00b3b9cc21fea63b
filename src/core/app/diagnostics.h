#pragma once
// Plain diagnostic lines on standard output, flushed at once. Never pass a secret here.
#include <QString>

namespace nuvexa {
void diag(const QString &line);
}
