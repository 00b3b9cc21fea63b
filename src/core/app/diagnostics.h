#pragma once
// Plain diagnostic lines on standard output, flushed at once. Never pass a secret here.
#include <QString>

namespace nuvexa {
void diag(const QString &line);
// For lines written once per item of a burst (one per finished upload of a folder of
// thousands): gathered on the main thread and written together a tenth of a second later, one
// write instead of one per line (other threads write at once). A later diag() writes the
// gathered lines first, so the order of all lines stays as they were asked for; lines still
// gathered at exit are written then.
void diagSoon(const QString &line);
// Writes the lines diagSoon() gathered, now.
void diagFlush();
}  // namespace nuvexa
