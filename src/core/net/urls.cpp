#include "net/urls.h"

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

bool isAcceptableStorageUrl(const QString &address)
{
    return isAcceptableStorageUrl(QUrl(address, QUrl::StrictMode));
}

QString storageFileName(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid())
        return {};
    return url.fileName(QUrl::FullyDecoded);
}

QString redactedUrl(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

QString webLink(const QString &webClientUrl, bool isFolder, const QString &linkCode)
{
    return webClientUrl + (isFolder ? QStringLiteral("folder/") : QStringLiteral("file/"))
        + QString::fromLatin1(QUrl::toPercentEncoding(linkCode));
}

}  // namespace nuvexa
