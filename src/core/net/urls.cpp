/*
 * Text and QUrl helpers that keep no state between calls; the overloads taking text parse it and
 * pass the result to their QUrl twins.
 */
#include "core/net/urls.h"

#include <QStringBuilder>

namespace nuvexa {

QString upgradeScheme(const QString &location)
{
    static const QString plain = QStringLiteral("http://");
    if (location.startsWith(plain))
        return QStringLiteral("https://") + location.mid(plain.size());
    return location;
}

bool isAcceptableStorageUrl(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Strict parsing makes a malformed address invalid, where the default mode would try to repair it.
bool isAcceptableStorageUrl(const QString &address) { return isAcceptableStorageUrl(QUrl(address, QUrl::StrictMode)); }

QString storageFileName(const QString &address) { return storageFileName(QUrl(address)); }

QString storageFileName(const QUrl &address)
{
    if (!address.isValid())
        return {};
    return address.fileName(QUrl::FullyDecoded);
}

QString redactedUrl(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QString webLink(const QString &webClientUrl, bool isFolder, const QString &linkCode)
{
    // Built in one piece of the exact size: a listing keeps one such link per row.
    const QLatin1String kind = isFolder ? QLatin1String("folder/") : QLatin1String("file/");
    // No "/" is added after the base, so it must end with one.
    return webClientUrl % kind % QLatin1String(QUrl::toPercentEncoding(linkCode));
}

}  // namespace nuvexa
