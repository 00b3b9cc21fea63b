#include "core/common/bytecount.h"

#include <cmath>

namespace nuvexa {

QString formatDecimalByteCount(qint64 bytes, const QString &zeroText)
{
    if (bytes == 0)
        return zeroText;
    const bool negative = bytes < 0;
    const double v = std::abs(double(bytes));
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (v < 1000)
        return sign + (v == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(qint64(v)));
    static const char *units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Whole KB, MB with one decimal, larger units with two, trailing zeros dropped.
    auto decimalsFor = [](int u) { return u == 0 ? 0 : (u == 1 ? 1 : 2); };
    double scaled = v / 1000.0;
    int unit = 0;
    // Rounding may carry into the next unit ("999.96 KB" shows as "1 MB").
    while (unit < 5) {
        const double p = std::pow(10.0, decimalsFor(unit));
        if (std::round(scaled * p) / p < 1000.0)
            break;
        scaled /= 1000.0;
        ++unit;
    }
    QString number = QString::number(scaled, 'f', decimalsFor(unit));
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')))
            number.chop(1);
    }
    return sign + number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

}  // namespace nuvexa
