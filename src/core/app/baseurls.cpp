/*
 * Resolves three service addresses, each from its environment variable or else a compiled-in
 * default, and stores them in the settings singleton. An override that fails the check is reported
 * through diag() and replaced.
 */
#include "core/app/baseurls.h"

#include "core/app/diagnostics.h"
#include "core/app/settings.h"

#include <QUrl>

namespace nuvexa {

QString normaliseBaseUrl(const QString &value, bool addSlash)
{
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return {};
    // The original text is extended, not the parsed URL, so the spelling stays as given: a value
    // ending in "/v1" becomes "/v1/".
    QString s = value;
    if (addSlash && !s.endsWith(QLatin1Char('/')))
        s += QLatin1Char('/');
    return s;
}

static QString pick(const char *env, const char *builtIn, bool addSlash)
{
    const QString fromEnv = qEnvironmentVariable(env);
    if (!fromEnv.isEmpty()) {
        const QString n = normaliseBaseUrl(fromEnv, addSlash);
        if (!n.isEmpty())
            return n;
        diag(QStringLiteral("%1 is not an https address with a host; using the built-in one").arg(QLatin1String(env)));
    }
    // Returned unchecked and without adding a slash, so the built-in text must already have its
    // final form.
    return QString::fromUtf8(builtIn);
}

void writeBaseUrls()
{
    Settings &s = Settings::instance();
    s.setLogApiUrl(pick("NUVEXA_API_URL", NUVEXA_DEFAULT_API_URL, true));
    s.setLogWebClientUrl(pick("NUVEXA_WEB_URL", NUVEXA_DEFAULT_WEB_URL, true));
    s.setTrafficUrl(pick("NUVEXA_TRAFFIC_URL", NUVEXA_DEFAULT_TRAFFIC_URL, false));
}

}  // namespace nuvexa
