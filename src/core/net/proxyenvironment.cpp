/*
 * Turns the proxy variables into a set of rules and answers, for a URL, whether its host is
 * reached directly, through a proxy or not at all. The process's rules are parsed once, kept
 * behind a mutex and handed out as copies, so a lookup by host needs no lock. Hosts and exception
 * entries go through the same trimming helpers, which is what makes them comparable. The answer
 * for Qt is derived from the general one, so both follow the same rules.
 */
#include "core/net/proxyenvironment.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

Q_DECLARE_LOGGING_CATEGORY(lcNet)

namespace nuvexa {

namespace {

constexpr int kDefaultProxyPort = 1080;

// The proxy a variable names, or why its value cannot be used (told).
std::variant<QUrl, ProxyEnvironment::Unusable> parseProxy(const char *variable, const QString &value)
{
    const QString text = value.trimmed();
    QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text);
    const QString scheme = url.scheme().toLower();
    // Only the host goes into the message: the value may hold a password.
    const auto refuse = [&](ProxyEnvironment::Unusable::Why why) {
        const ProxyEnvironment::Unusable unusable{QLatin1String(variable), url.host(), why};
        qCWarning(lcNet).noquote() << unusable.reason();
        return unusable;
    };
    if (!url.isValid() || url.host().isEmpty())
        return refuse(ProxyEnvironment::Unusable::NotAnAddress);
    if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        url.setScheme(QStringLiteral("socks5h"));
    else if (scheme == QLatin1String("http"))
        url.setScheme(QStringLiteral("http"));
    else
        return refuse(ProxyEnvironment::Unusable::UnsupportedKind);
    url.setPort(url.port(kDefaultProxyPort));
    url.setPath({});
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// Entries and hosts both pass through here, so ".Example.COM." and "example.com" compare equal. A
// name made of dots alone comes back empty, and from() drops it.
QString withoutDots(QString name)
{
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name.toLower();
}

// QHostAddress parses "::1" but not "[::1]".
QString bareHost(const QString &host)
{
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        return host.mid(1, host.size() - 2);
    return host;
}

QMutex g_processMutex;
std::optional<ProxyEnvironment> g_process;  // under g_processMutex
bool g_unusableTold = false;  // under g_processMutex

ProxyEnvironment readProcess()
{
    return ProxyEnvironment::from([](const char *name) { return qEnvironmentVariable(name); });
}

}  // namespace

ProxyEnvironment ProxyEnvironment::from(const Lookup &lookup)
{
    ProxyEnvironment rules;
    for (const char *variable : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) {
        const QString value = lookup(variable);
        // A blank value counts as unset and the next variable is tried. An unusable one still ends
        // the loop, so no later variable takes its place.
        if (value.trimmed().isEmpty())
            continue;
        auto proxy = parseProxy(variable, value);
        if (auto *unusable = std::get_if<Unusable>(&proxy))
            rules.m_unusable = std::move(*unusable);
        else
            rules.m_proxy = std::get<QUrl>(std::move(proxy));
        break;
    }
    QString noProxy = lookup("no_proxy");
    if (noProxy.isEmpty())
        noProxy = lookup("NO_PROXY");
    noProxy = noProxy.trimmed();
    rules.m_noneProxied = noProxy == QLatin1String("*");
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString &entry : noProxy.split(separators, Qt::SkipEmptyParts)) {
        const qsizetype slash = entry.indexOf(QLatin1Char('/'));
        const QHostAddress address(bareHost(slash < 0 ? entry : entry.left(slash)));
        if (!address.isNull()) {
            const int fullLength = address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
            bool ok = true;
            const int bits = slash < 0 ? fullLength : entry.mid(slash + 1).toInt(&ok);
            if (ok && bits >= 0 && bits <= fullLength)
                rules.m_directRanges.append({address, bits == 0 ? fullLength : bits});
        } else if (const QString name = withoutDots(entry); !name.isEmpty()) {
            rules.m_directNames.append(name);
        }
    }
    return rules;
}

ProxyEnvironment ProxyEnvironment::process()
{
    QMutexLocker lock(&g_processMutex);
    if (!g_process)
        g_process = readProcess();
    // The copy is made while the lock is held, so a later readProcessAgain does not change the
    // rules a caller already has.
    return *g_process;
}

void ProxyEnvironment::readProcessAgain()
{
    // Parsed before locking, so the mutex is held only for the swap and the flag that belongs to
    // it.
    ProxyEnvironment rules = readProcess();
    QMutexLocker lock(&g_processMutex);
    g_process = std::move(rules);
    g_unusableTold = false;
}

std::optional<ProxyEnvironment::Unusable> ProxyEnvironment::takeUnusable()
{
    QMutexLocker lock(&g_processMutex);
    if (!g_process)
        g_process = readProcess();
    // The flag is set by the first call even when there is nothing to tell.
    if (std::exchange(g_unusableTold, true))
        return std::nullopt;
    return g_process->m_unusable;
}

QString ProxyEnvironment::Unusable::reason() const
{
    return QStringLiteral("%1 is not used: %2 (proxy host \"%3\"); no connection is made around it")
        .arg(variable,
             why == NotAnAddress ? QLatin1String("not a proxy address")
                                 : QLatin1String("only http and socks5 proxies are supported"),
             host);
}

bool ProxyEnvironment::isLoopback(const QString &host)
{
    const QString bare = bareHost(host);
    const QHostAddress address(bare);
    if (!address.isNull())
        return address.isLoopback();
    // Names are not resolved: "LOCALHOST." counts, "app.localhost" does not.
    return withoutDots(bare) == QLatin1String("localhost");
}

bool ProxyEnvironment::reachedDirectly(const QString &host) const
{
    if (m_noneProxied || isLoopback(host))
        return true;
    const QHostAddress address(bareHost(host));
    // A literal address is checked against the ranges only, never against the names.
    if (!address.isNull()) {
        return std::any_of(m_directRanges.cbegin(), m_directRanges.cend(),
                           [&](const auto &range) { return address.isInSubnet(range.first, range.second); });
    }
    const QString name = withoutDots(host);
    return std::any_of(m_directNames.cbegin(), m_directNames.cend(), [&](const QString &entry) {
        return name == entry
            || (name.size() > entry.size() && name.endsWith(entry) && name[name.size() - entry.size() - 1] == '.');
    });
}

std::optional<QUrl> ProxyEnvironment::proxyFor(const QUrl &url) const
{
    // Tested before the unusable value, so direct hosts stay reachable when the proxy setting is
    // broken.
    if ((m_proxy.isEmpty() && !m_unusable) || reachedDirectly(url.host()))
        return QUrl();
    if (m_unusable)
        return std::nullopt;
    return m_proxy;
}

QNetworkProxy ProxyEnvironment::networkProxyFor(const QUrl &url) const
{
    const std::optional<QUrl> found = proxyFor(url);
    if (!found) {
        // Neither a tunnel nor a cache: Qt takes it for no request.
        QNetworkProxy none(QNetworkProxy::HttpProxy);
        none.setCapabilities({});
        return none;
    }
    const QUrl &proxy = *found;
    if (proxy.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const auto type = proxy.scheme() == QLatin1String("http") ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy;
    // Credentials are percent-encoded in the URL, while Qt takes them as plain text: "a%40b" is
    // passed as "a@b".
    return QNetworkProxy(type, proxy.host(), quint16(proxy.port()), proxy.userName(QUrl::FullyDecoded),
                         proxy.password(QUrl::FullyDecoded));
}

}  // namespace nuvexa
