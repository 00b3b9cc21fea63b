/*
 * Turns the sign-in, refresh and sign-out records into JSON objects and back. Each fromJson()
 * checks the members it needs before it returns a record and gives nothing when one does not fit,
 * so a caller gets a usable record or none. Both reply readers take the code through the same
 * range check.
 */
#include "core/account/loginrecords.h"

#include "core/app/sessionvalues.h"
#include "core/net/jsonvalues.h"

#include <limits>

namespace nuvexa {

namespace {
std::optional<int> intCode(const QJsonObject &o)
{
    const auto c = jsonInteger(o.value(QLatin1String("code")));
    // The bounds are tested before the cast: 2147483648 is refused here, where the cast alone
    // would change its value.
    if (!c || *c < std::numeric_limits<int>::min() || *c > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*c);
}

QString textOrEmpty(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}
}  // namespace

QJsonObject LoginInfo::toJson() const
{
    return QJsonObject{{QStringLiteral("password"), password},
                       {QStringLiteral("user_email"), user_email},
                       {QStringLiteral("app_key"), app_key}};
}

std::optional<LoginInfo> LoginInfo::fromJson(const QJsonObject &o)
{
    const QJsonValue p = o.value(QLatin1String("password"));
    const QJsonValue e = o.value(QLatin1String("user_email"));
    const QJsonValue k = o.value(QLatin1String("app_key"));
    if (!p.isString() || !e.isString() || !k.isString())
        return std::nullopt;
    // Filled by position: the three texts have the same type, so reordering the members of
    // LoginInfo would swap them without a compile error.
    return LoginInfo{p.toString(), e.toString(), k.toString()};
}

QJsonObject LoginResponseModel::toJson() const
{
    return QJsonObject{{QStringLiteral("code"), code},
                       {QStringLiteral("msg"), msg},
                       {QStringLiteral("token"), token},
                       {QStringLiteral("session_id"), session_id}};
}

std::optional<LoginResponseModel> LoginResponseModel::fromJson(const QJsonObject &o)
{
    const auto code = intCode(o);
    if (!code)
        return std::nullopt;
    LoginResponseModel r;
    r.code = *code;
    r.msg = textOrEmpty(o, "msg");
    // Any other code ends the reading here: token and session_id stay empty even when the reply
    // holds them, and their absence is no error.
    if (r.code != 200)
        return r;
    const QJsonValue session = o.value(QLatin1String("session_id"));
    const QJsonValue token = o.value(QLatin1String("token"));
    if (!session.isString() || !token.isString() || !isSessionValue(session.toString())
        || !isSessionValue(token.toString()))
        return std::nullopt;
    r.session_id = session.toString();
    r.token = token.toString();
    return r;
}

QJsonObject LogoutResponseModel::toJson() const
{
    return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}};
}

std::optional<LogoutResponseModel> LogoutResponseModel::fromJson(const QJsonObject &o)
{
    const auto code = intCode(o);
    if (!code)
        return std::nullopt;
    return LogoutResponseModel{*code, textOrEmpty(o, "msg")};
}

}  // namespace nuvexa
