#include "diagnostics.h"

#include <cstdio>

namespace nuvexa {
void diag(const QString &line)
{
    const QByteArray b = line.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
}  // namespace nuvexa
