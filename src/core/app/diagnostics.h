#pragma once
// Plain diagnostic lines on standard output, in order, written out within a few milliseconds
// (and all of them before the program ends). Never pass a secret here.
#include <QString>

namespace nuvexa {
void diag(const QString &line);
}
