#include "core/common/units.h"

#include <charconv>

namespace nuvexa {

namespace {

// Two decimals, correctly rounded (an exact tie goes to the even digit) and always with
// "." whatever the process locale: std::to_chars is locale-independent, unlike printf.
QString fixed2(double value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (res.ec != std::errc())
        return QStringLiteral("0.00");
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

}  // namespace

QString Units::getReadableUnit() const
{
    constexpr qint64 KiB = 1024;
    constexpr qint64 MiB = KiB * 1024;
    constexpr qint64 GiB = MiB * 1024;
    if (bytes >= 0 && bytes < KiB)
        return QString::number(bytes) + QStringLiteral(" bytes");
    if (bytes >= KiB && bytes < MiB)
        return fixed2(kilobytes()) + QStringLiteral(" kb");
    if (bytes >= MiB && bytes < GiB)
        return fixed2(megabytes()) + QStringLiteral(" mb");
    if (bytes >= GiB)
        return fixed2(gigabytes()) + QStringLiteral(" gb");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

}  // namespace nuvexa
