/*
 * Turns raw requests into sessions, accounts and JSON members for the route handlers, and writes
 * their JSON replies. Session lookup runs in a chain: sessionWithToken and sessionAccount both
 * start from session, which reads the cookie and asks the state. The fault of a request travels
 * beside it in a per-thread scope, filled before routing, so the lookups and activeFault work only
 * on the thread that handles the request.
 */
#include "context.h"

#include "requestscope.h"

#include <QJsonDocument>

#include <algorithm>
#include <cstring>

namespace nuvexa::emu {

namespace detail {
RequestScope &currentRequest()
{
    // One scope per worker thread, reused from request to request; beforeRouting resets it first,
    // or a fault would leak into the next request.
    static thread_local RequestScope scope;
    return scope;
}
}  // namespace detail

namespace {

// The value of one cookie in a "Cookie" header ("a=1; session_id=X").
std::string cookieValue(const std::string &header, const std::string &name)
{
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        std::string part = header.substr(pos, end - pos);
        const size_t first = part.find_first_not_of(' ');
        part = first == std::string::npos ? std::string() : part.substr(first);
        const size_t eq = part.find('=');
        // Splits at the first '=' only, so a value may hold more of them: "a=1; session_id=X"
        // fails on "a", then gives "X".
        if (eq != std::string::npos && part.compare(0, eq, name) == 0 && eq == name.size())
            return part.substr(eq + 1);
        pos = end + 1;
    }
    return {};
}

}  // namespace

std::string Context::codeFromLink(const std::string &link, const char *segment)
{
    std::string s = link;
    const size_t at = s.find(segment);
    // A full URL without the segment is another kind of link and gives nothing; text without "://"
    // goes on as a bare code.
    if (at != std::string::npos)
        s = s.substr(at + std::strlen(segment));
    else if (s.find("://") != std::string::npos)
        return {};
    // "AbC123/name" is cut to "AbC123"; a query or fragment goes the same way.
    const size_t end = s.find_first_of("/?#");
    if (end != std::string::npos)
        s = s.substr(0, end);
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; }), s.end());
    return s;
}

// The port is 0 until setPort runs after binding, so addresses must not be built earlier.
std::string Context::baseUrl() const { return "https://" + hostOf(options) + ":" + std::to_string(m_port) + "/"; }

std::string Context::httpBaseUrl() const { return "http://" + hostOf(options) + ":" + std::to_string(m_port) + "/"; }

std::optional<Session> Context::session(const httplib::Request &req) const
{
    const auto &fault = detail::currentRequest().fault;
    if (fault && fault->expireSession)
        return std::nullopt;
    const auto count = req.get_header_value_count("Cookie");
    for (size_t i = 0; i < count; ++i) {
        const std::string id = cookieValue(req.get_header_value("Cookie", i), "session_id");
        // The first non-empty session_id decides, even if its session is gone; later Cookie
        // headers are not tried.
        if (!id.empty())
            return state.sessionById(id);
    }
    return std::nullopt;
}

std::optional<Account> Context::sessionAccount(const httplib::Request &req) const
{
    const auto s = session(req);
    if (!s)
        return std::nullopt;
    return state.accountById(s->userId);
}

bool Context::checkToken(const Session &session, const std::string &token)
{
    // An empty token is refused even when the session's own token is empty.
    return !token.empty() && session.token == token;
}

std::optional<Session> Context::sessionWithToken(const httplib::Request &req, const std::string &token) const
{
    auto s = session(req);
    if (!s || !checkToken(*s, token))
        return std::nullopt;
    return s;
}

std::optional<QJsonObject> Context::jsonBody(const httplib::Request &req)
{
    QJsonParseError err;
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &err);
    // An empty body fails to parse, and a top-level array is refused too.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::string Context::text(const QJsonObject &o, const char *key, const std::string &fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString().toStdString();
    // The fraction is dropped: 12.7 becomes "12". Null, arrays and objects fall through to the
    // fallback.
    if (v.isDouble())
        return std::to_string(static_cast<long long>(v.toDouble()));
    if (v.isBool())
        return v.toBool() ? "true" : "false";
    return fallback;
}

bool Context::membersTyped(const QJsonObject &o, std::initializer_list<std::pair<const char *, Member>> members)
{
    for (const auto &[key, type] : members) {
        const QJsonValue v = o.value(QLatin1String(key));
        // Only a missing member is excused; an explicit null goes on to the number check and
        // fails.
        if (type == Member::OptionalInteger && v.isUndefined())
            continue;
        // JSON numbers arrive as doubles, so an integer is one that survives the round trip: 3.0
        // passes, 3.5 comes back as 3 and fails.
        const bool ok = type == Member::Text
            ? v.isString()
            : v.isDouble() && v.toDouble() == static_cast<double>(static_cast<long long>(v.toDouble()));
        if (!ok)
            return false;
    }
    return true;
}

void Context::json(httplib::Response &res, const QJsonObject &body, int status)
{
    res.status = status;
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                    "application/json; charset=utf-8");
}

void Context::json(httplib::Response &res, const QJsonArray &body, int status)
{
    res.status = status;
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                    "application/json; charset=utf-8");
}

void Context::reply(httplib::Response &res, int code, const std::string &msg)
{
    json(res, QJsonObject{{"code", code}, {"msg", QString::fromStdString(msg)}});
}

void Context::sessionExpired(httplib::Response &res) { reply(res, 201, "Session expired"); }

// Hands out a copy: changing it does not alter what afterRouting later applies to the reply.
std::optional<Fault> Context::activeFault() { return detail::currentRequest().fault; }

}  // namespace nuvexa::emu
