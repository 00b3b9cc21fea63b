/*
 * Turns loosely typed JSON values into integers or text, giving nullopt instead of a default when
 * a value does not fit, and describes a value's shape in words. The converters differ in
 * strictness: jsonInteger refuses fractions and text, while jsonCount takes both numeric text and
 * fractions.
 */
#include "core/net/jsonvalues.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace nuvexa {

std::optional<qint64> jsonInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // Beyond 2^53 a double cannot hold every integer, so larger magnitudes are refused.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

std::optional<QString> jsonText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    // A whole number becomes plain digits, 5.0 giving "5"; 1.5 gives nullopt.
    if (const auto n = jsonInteger(v))
        return QString::number(*n);
    return std::nullopt;
}

std::optional<qint64> decimalInteger(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // The pattern sets no length limit, so `ok` catches digits that overflow 64 bits.
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<qint64> jsonCount(const QJsonValue &v)
{
    if (v.isString())
        return decimalInteger(v.toString());
    if (!v.isDouble())
        return std::nullopt;
    // Truncates towards zero: 3.9 gives 3, -3.9 gives -3, yet the text "3.9" is refused above.
    const double d = std::trunc(v.toDouble());
    // 2^63 itself does not fit; every double below it in magnitude does.
    if (!std::isfinite(d) || std::fabs(d) >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(d);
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
    // An undefined value ends here too.
    return QStringLiteral("null");
}

}  // namespace nuvexa
