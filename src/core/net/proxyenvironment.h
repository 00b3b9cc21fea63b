#pragma once
// The proxy the process's requests go through, as its environment names it. Both network
// engines (Qt Network for single API requests, libcurl for transfers and batches) take it from
// here: each left to itself reads the variables its own way, and behind a proxy the sign-in
// and the transfers would then disagree on how a host is reached.
//
// For an https address: `https_proxy` or `HTTPS_PROXY`, else `http_proxy`, else `all_proxy` or
// `ALL_PROXY`. Upper-case `HTTP_PROXY` is not read: a CGI-style environment fills it from a
// request's "Proxy:" header, which is why libcurl ignores it too. `no_proxy` (else `NO_PROXY`)
// lists hosts reached directly, matched as libcurl matches it: names separated by commas, a
// name matching itself and every name under it (a leading "." changes nothing), IP addresses
// literally or by a CIDR range, "*" alone for every host. Loopback (127.0.0.0/8, ::1,
// "localhost") is never proxied.
//
// A proxy is "[scheme://][user:password@]host[:port]", the scheme "http" (the default) or
// "socks5"/"socks5h" (the proxy resolves the names either way: the client never looks up a
// name it reaches through a proxy); the port defaults to 1080, as libcurl's does. The first
// variable set decides: a value that cannot be used is told once on standard error and once in
// the window, without its credentials, and the connections it was meant for are not made, as
// libcurl refuses a proxy it cannot use: a user who named a proxy is never sent around it.
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace nuvexa {

class ProxyEnvironment {
public:
    using Lookup = std::function<QString(const char *name)>;

    // A value that cannot be used: the variable, and the host it names (when it names one).
    struct Unusable {
        enum Why { NotAnAddress, UnsupportedKind };
        QString variable;
        QString host;
        Why why = NotAnAddress;
        // Why a connection is not made, for the logs.
        QString reason() const;
    };

    // The rules the variables give, read through `lookup` (an unset variable reads empty).
    static ProxyEnvironment from(const Lookup &lookup);
    // The process's, read from its environment at the first use; safe from any thread.
    static ProxyEnvironment process();
    // Reads the process's environment again, for the uses after this call (a test that sets
    // the variables; the application reads them once).
    static void readProcessAgain();

    // The proxy for a connection to `url`'s host: "http://host:port" or "socks5h://host:port",
    // with the credentials when it has some; an empty URL when the host is reached directly;
    // nothing when the proxy meant for it cannot be used (unusable()): no connection is made.
    std::optional<QUrl> proxyFor(const QUrl &url) const;
    // The same as Qt Network takes it: NoProxy when direct, and one that Qt uses for nothing (a
    // request fails with ProxyNotFoundError before it connects) when none may be used.
    QNetworkProxy networkProxyFor(const QUrl &url) const;
    // The value that cannot be used, when the variable that decides holds one.
    const std::optional<Unusable> &unusable() const { return m_unusable; }
    // The process's, once after each reading of its environment: the user is told once.
    static std::optional<Unusable> takeUnusable();

    // Whether `host` (a name or an address, IPv6 with or without brackets) is on loopback.
    static bool isLoopback(const QString &host);

private:
    QUrl m_proxy;  // empty: every host is reached directly, or none (m_unusable)
    std::optional<Unusable> m_unusable;
    bool m_noneProxied = false;  // no_proxy "*"
    QStringList m_directNames;  // lower case, without leading or trailing dots
    QList<QPair<QHostAddress, int>> m_directRanges;  // addresses and their prefix lengths

    bool reachedDirectly(const QString &host) const;
};

}  // namespace nuvexa
