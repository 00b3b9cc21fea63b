/*
 * Turns the bodies of address and folder-listing requests into JSON and back, and judges the
 * replies to address requests. Parsing is strict: takeString() and takeInteger() check one member
 * each, and a fromJson() yields an object only when all its members pass. For a link,
 * addressRequestShape() prepares the path and headers, addressRequest() puts the body in,
 * readAddressReplyByMembers() judges the reply, and addressOf() takes the address out of an
 * accepted one.
 */
#include "core/transfers/linkcode.h"

#include "core/app/diagnostics.h"
#include "core/net/apiclient.h"
#include "core/net/jsonvalues.h"
#include "core/operations/operation.h"

#include <QJsonValue>
#include <cmath>
#include <limits>

namespace nuvexa {

const char *const kDownloadAddressPath = "api/session/download";

namespace {

// On failure `out` keeps its old value and `error`, when given, names the key. An explicit JSON
// null counts as a wrong type, not as a missing key; an empty string is accepted.
bool takeString(const QJsonObject &o, const char *key, QString *out, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) {
        if (error)
            *error = v.isUndefined() ? QStringLiteral("missing key \"%1\"").arg(QLatin1String(key))
                                     : QStringLiteral("key \"%1\" is not a string").arg(QLatin1String(key));
        return false;
    }
    *out = v.toString();
    return true;
}

template <typename Int>
bool takeInteger(const QJsonObject &o, const char *key, Int *out, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    const auto n = jsonInteger(v);
    // The range is checked in qint64 before the cast, since a narrowing cast would change the
    // number silently: for an int, 2147483647 passes and 2147483648 is refused.
    if (!n || *n < qint64(std::numeric_limits<Int>::min()) || *n > qint64(std::numeric_limits<Int>::max())) {
        if (error)
            *error = v.isUndefined() ? QStringLiteral("missing key \"%1\"").arg(QLatin1String(key))
                                     : QStringLiteral("key \"%1\" is not an integer").arg(QLatin1String(key));
        return false;
    }
    *out = Int(*n);
    return true;
}

}  // namespace

QJsonObject FileLinkStorageUrlRequestParameters::toJson() const
{
    return {{QStringLiteral("url"), url}, {QStringLiteral("password"), password}, {QStringLiteral("token"), token}};
}

std::optional<FileLinkStorageUrlRequestParameters> FileLinkStorageUrlRequestParameters::fromJson(const QJsonObject &o,
                                                                                                 QString *error)
{
    FileLinkStorageUrlRequestParameters p;
    // The || chain stops at the first bad member, so `error` names that one and later members are
    // not looked at.
    if (!takeString(o, "url", &p.url, error) || !takeString(o, "password", &p.password, error)
        || !takeString(o, "token", &p.token, error))
        return std::nullopt;
    return p;
}

QJsonObject LinkCodeModel::toJson() const { return {{QStringLiteral("location"), location}}; }

std::optional<LinkCodeModel> LinkCodeModel::fromJson(const QJsonObject &o, QString *error)
{
    LinkCodeModel m;
    if (!takeString(o, "location", &m.location, error))
        return std::nullopt;
    return m;
}

QJsonObject LinkCodeResponseFailModel::toJson() const
{
    // Sent as a double, which holds every integer exactly up to 2^53.
    return {{QStringLiteral("code"), double(code)}, {QStringLiteral("msg"), msg}};
}

std::optional<LinkCodeResponseFailModel> LinkCodeResponseFailModel::fromJson(const QJsonObject &o, QString *error)
{
    LinkCodeResponseFailModel m;
    if (!takeInteger(o, "code", &m.code, error) || !takeString(o, "msg", &m.msg, error))
        return std::nullopt;
    return m;
}

QJsonObject FileFromFolderRequestParameters::toJson() const
{
    return {{QStringLiteral("token"), token},
            {QStringLiteral("url"), url},
            {QStringLiteral("dirOnly"), dirOnly},
            {QStringLiteral("pageIndex"), pageIndex},
            {QStringLiteral("limit"), limit}};
}

std::optional<FileFromFolderRequestParameters> FileFromFolderRequestParameters::fromJson(const QJsonObject &o,
                                                                                         QString *error)
{
    FileFromFolderRequestParameters p;
    if (!takeString(o, "token", &p.token, error) || !takeString(o, "url", &p.url, error)
        || !takeInteger(o, "dirOnly", &p.dirOnly, error) || !takeInteger(o, "pageIndex", &p.pageIndex, error)
        || !takeInteger(o, "limit", &p.limit, error))
        return std::nullopt;
    return p;
}

// Whatever the status: one member is the address, more are a refusal. Every other reply, the
// empty object included, is "Server error", so that every attempt ends with a message or an
// address.
OperationResult readAddressReplyByMembers(const ApiOutcome &o)
{
    if (o.kind != ApiOutcome::Reply) {
        diag(o.errorString);
        return OperationResult::failure(QString::fromLatin1(outcome::ConnectionError));
    }
    const QString serverError = QString::fromLatin1(outcome::ServerError);
    if (!o.json.isObject()) {
        diag(jsonShape(o.json));
        return OperationResult::failure(serverError);
    }
    const QJsonObject obj = o.object();
    // The member count decides before any name is looked at: {"code": 5, "msg": "Busy"} has two,
    // so its text becomes the refusal, and a "location" beside another member is not taken as an
    // address. LinkCodeModel::fromJson() differs here, as it ignores further keys.
    if (obj.size() > 1) {
        const QJsonValue msg = obj.value(QStringLiteral("msg"));
        return msg.isString() ? OperationResult::service(false, msg.toString()) : OperationResult::failure(serverError);
    }
    if (obj.size() == 1 && obj.value(QStringLiteral("location")).isString())
        return OperationResult::success();
    diag(jsonShape(o.json));
    return OperationResult::failure(serverError);
}

RequestSpec addressRequestShape()
{
    return RequestSpec::post(QString::fromLatin1(kDownloadAddressPath), ApiClient::jsonAndCookie(), {});
}

RequestSpec addressRequest(const QString &linkCode, const QString &token, RequestSpec shape)
{
    // The values go in by position (url, password, token), so the order of the struct's fields
    // matters here. `shape` is this function's own copy; a caller can keep one shape and use it
    // for many links.
    shape.body = FileLinkStorageUrlRequestParameters{linkCode, QString(), token}.toJson();
    return shape;
}

RequestSpec addressRequest(const QString &linkCode, const QString &token)
{
    return addressRequest(linkCode, token, addressRequestShape());
}

// An object without a text "location" gives an empty string, not an error, so the reply has to be
// judged first.
QString addressOf(const ApiOutcome &o) { return o.object().value(QStringLiteral("location")).toString(); }

}  // namespace nuvexa
