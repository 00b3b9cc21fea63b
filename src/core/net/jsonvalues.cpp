#include "net/jsonvalues.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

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

QString jsonShape(const QJsonValue &v)
{
    if (v.isObject()) {
        const QStringList keys = v.toObject().keys();
        return keys.isEmpty() ? QStringLiteral("empty object")
                              : QStringLiteral("object with ") + keys.join(QLatin1Char(','));
    }
    if (v.isArray())
        return QStringLiteral("array of %1 items").arg(v.toArray().size());
    if (v.isString())
        return QStringLiteral("text");
    if (v.isDouble())
        return QStringLiteral("number");
    if (v.isBool())
        return QStringLiteral("boolean");
    return QStringLiteral("null");
}

}  // namespace nuvexa
