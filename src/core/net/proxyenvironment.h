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
// name it reaches through a proxy); the port defaults to 1080, as libcurl's does. A value that
// cannot be used is told once on standard error, without its credentials, and passed over.
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace nuvexa {

class ProxyEnvironment {
public:
    using Lookup = std::function<QString(const char *name)>;

    // The rules the variables give, read through `lookup` (an unset variable reads empty).
    static ProxyEnvironment from(const Lookup &lookup);
    // The process's, read from its environment at the first use; safe from any thread.
    static ProxyEnvironment process();
    // Reads the process's environment again, for the uses after this call (a test that sets
    // the variables; the application reads them once).
    static void readProcessAgain();

    // The proxy for a connection to `url`'s host: "http://host:port" or "socks5h://host:port",
    // with the credentials when it has some; an empty URL when the host is reached directly.
    QUrl proxyFor(const QUrl &url) const;
    // The same as Qt Network takes it (NoProxy when direct).
    QNetworkProxy networkProxyFor(const QUrl &url) const;

    // Whether `host` (a name or an address, IPv6 with or without brackets) is on loopback.
    static bool isLoopback(const QString &host);

private:
    QUrl m_proxy;  // empty: every host is reached directly
    bool m_noneProxied = false;  // no_proxy "*"
    QStringList m_directNames;  // lower case, without leading or trailing dots
    QList<QPair<QHostAddress, int>> m_directRanges;  // addresses and their prefix lengths

    bool reachedDirectly(const QString &host) const;
};

}  // namespace nuvexa
