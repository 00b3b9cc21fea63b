#include "net/jsonvalues.h"

#include <cmath>

namespace nuvexa {

std::optional<qint64> jsonInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

std::optional<QString> jsonText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (const auto n = jsonInteger(v))
        return QString::number(*n);
    return std::nullopt;
}

}  // namespace nuvexa
