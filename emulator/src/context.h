#pragma once
// What a route file gets: the server to register its handlers on, the state, and the helpers
// every handler needs (session lookup, JSON replies). Faults and request recording are applied
// by the server around every handler, so a route file needs nothing for them; a streaming
// handler may look at activeFault() for faults on the request body.
#include <nuvexa/emulator.h>

#include "state.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

namespace nuvexa::emu {

// Storage downloads being served right now, and the most at once since the last reset: a
// download counts from its request until its last byte is handed to the connection.
class StorageLoad {
public:
    void enter()
    {
        const int now = ++m_serving;
        int peak = m_peak.load();
        while (now > peak && !m_peak.compare_exchange_weak(peak, now)) {
        }
    }
    void leave() { --m_serving; }
    int serving() const { return m_serving.load(); }
    int peak() const { return m_peak.load(); }
    void resetPeak() { m_peak = m_serving.load(); }

private:
    std::atomic<int> m_serving{0};
    std::atomic<int> m_peak{0};
};

// The host name of the emulator's addresses (see Options::hostName).
inline std::string hostOf(const Options &options)
{
    return options.hostName.empty() ? std::string("127.0.0.1") : options.hostName;
}

class Context {
public:
    Context(httplib::Server &server, State &state, const Options &options)
        : server(server),
          state(state),
          options(options)
    {}

    httplib::Server &server;
    State &state;
    const Options &options;  // appKey and trafficVerifyCode already resolved
    StorageLoad storageLoad;

    int port() const { return m_port; }
    // "https://HOST:PORT/" (HOST: hostOf(options)): what the API and web pages are served at.
    std::string baseUrl() const;
    // "http://HOST:PORT/": the service hands out storage and upload addresses with an
    // "http" scheme on the same (HTTPS) port; clients upgrade the scheme.
    std::string httpBaseUrl() const;

    // The session named by the "Cookie" header ("session_id=..."), when it is live and no
    // expireSession fault applies to this request.
    std::optional<Session> session(const httplib::Request &req) const;
    std::optional<Account> sessionAccount(const httplib::Request &req) const;
    // True when `token` is the token of `session`.
    static bool checkToken(const Session &session, const std::string &token);
    // The session of the cookie whose token is `token` (the rule of POST requests).
    std::optional<Session> sessionWithToken(const httplib::Request &req, const std::string &token) const;

    // The request body as a JSON object; nullopt when it is not one.
    static std::optional<QJsonObject> jsonBody(const httplib::Request &req);
    // A member of a JSON body as text (numbers are written as integers); `fallback` when absent.
    static std::string text(const QJsonObject &o, const char *key, const std::string &fallback = {});
    // The JSON type a route expects of a body member, as the service checks it: a client that
    // sends a number for a text (or the reverse) is refused.
    enum class Member { Text, Integer, OptionalInteger };
    static bool membersTyped(const QJsonObject &o, std::initializer_list<std::pair<const char *, Member>> members);

    // The link code of a web link ("https://host/file/AbC123", "AbC123",
    // "https://host/file/AbC123/name" with segment "/file/" -> "AbC123"); empty for a link
    // of another kind.
    static std::string codeFromLink(const std::string &link, const char *segment);

    static void json(httplib::Response &res, const QJsonObject &body, int status = 200);
    static void json(httplib::Response &res, const QJsonArray &body, int status = 200);
    // The action reply of the service: {"code": code, "msg": msg} (HTTP status 200).
    static void reply(httplib::Response &res, int code, const std::string &msg);
    // {"code": 201, "msg": "Session expired"}.
    static void sessionExpired(httplib::Response &res);

    // The fault that applies to the request being handled on this thread, if any (already
    // counted). The server has applied its delay, status and stall; a handler that streams a
    // request body can honour dropAfterBytes itself.
    static std::optional<Fault> activeFault();

    // Set by the emulator once the port is known.
    void setPort(int port) { m_port = port; }
    // Set by the emulator: holds the request being handled until its faults are cleared (or the
    // server stops), for a `holdAnswer` fault.
    void setAnswerHold(std::function<void()> hold) { m_answerHold = std::move(hold); }
    void holdAnswer() const
    {
        if (m_answerHold)
            m_answerHold();
    }

private:
    std::function<void()> m_answerHold;
    int m_port = 0;
};

}  // namespace nuvexa::emu
