#include "transfers/videoplayermodel.h"

#include "app/diagnostics.h"
#include "app/settings.h"
#include "transfers/linkcode.h"
#include "net/apiclient.h"
#include "net/urls.h"

namespace nuvexa {

namespace {
const char *kFolderRefused = N_NOOP("Can not download folder!");
const char *kConnectionError = N_NOOP("Connection error");
const char *kServerError = N_NOOP("Server error");
}  // namespace

VideoPlayerModel::VideoPlayerModel(QObject *parent)
    : QObject(parent), m_defaultLanguage(LocalizationService::shared().language())
{
}

QString VideoPlayerModel::logApiUrl() const { return Settings::instance().logApiUrl(); }
void VideoPlayerModel::setLogApiUrl(const QString &v) { Settings::instance().setLogApiUrl(v); }
QString VideoPlayerModel::logToken() const { return Settings::instance().logToken(); }
void VideoPlayerModel::setLogToken(const QString &v) { Settings::instance().setLogToken(v); }
QString VideoPlayerModel::logSessionId() const { return Settings::instance().logSessionId(); }
void VideoPlayerModel::setLogSessionId(const QString &v) { Settings::instance().setLogSessionId(v); }

Language VideoPlayerModel::language() const
{
    return LocalizationService::shared().languageOr(m_defaultLanguage);
}

void VideoPlayerModel::setAlertWatchVideoMsg(const QString &v)
{
    m_alertWatchVideoMsg = v;
    emit alertWatchVideoMsgChanged(v);
}
void VideoPlayerModel::setIsShowWatchVideoAlert(bool v)
{
    m_isShowWatchVideoAlert = v;
    emit isShowWatchVideoAlertChanged(v);
}
void VideoPlayerModel::setIsLoadingGetVideoLinkData(bool v)
{
    m_isLoadingGetVideoLinkData = v;
    emit isLoadingGetVideoLinkDataChanged(v);
}
void VideoPlayerModel::setIsInValidVideoLink(bool v)
{
    m_isInValidVideoLink = v;
    emit isInValidVideoLinkChanged(v);
}
void VideoPlayerModel::setVideoLink(const QString &v)
{
    m_videoLink = v;
    emit videoLinkChanged(v);
}

void VideoPlayerModel::raiseAlert(const QString &msg)
{
    setAlertWatchVideoMsg(msg);
    setIsInValidVideoLink(true);
    setIsShowWatchVideoAlert(true);
}

void VideoPlayerModel::getStorageVideoLink(const QString &linkCode)
{
    if (linkCode.contains(QLatin1String("/folder/"))) {
        raiseAlert(QString::fromLatin1(kFolderRefused));
        return;
    }
    setIsShowWatchVideoAlert(false);
    setIsInValidVideoLink(false);
    setVideoLink(QString());
    ++m_inFlight;
    setIsLoadingGetVideoLinkData(true);

    const FileLinkStorageUrlRequestParameters body{linkCode, QString(), logToken()};
    ApiClient::shared().post(
        ApiClient::apiUrl(QStringLiteral("api/session/download")), ApiClient::jsonAndCookie(),
        body.toJson(), this, [this](const ApiOutcome &o) {
            if (o.kind != ApiOutcome::Reply) {
                diag(o.errorString);
                raiseAlert(localized(QString::fromLatin1(kConnectionError), language()));
            } else if (!o.json.isObject()) {
                raiseAlert(localized(QString::fromLatin1(kServerError), language()));
            } else {
                const QJsonObject obj = o.object();
                if (obj.size() > 1) {
                    const QJsonValue msg = obj.value(QStringLiteral("msg"));
                    raiseAlert(msg.isString() ? msg.toString()
                                              : localized(QString::fromLatin1(kServerError), language()));
                } else if (obj.size() == 1) {
                    const QJsonValue location = obj.value(QStringLiteral("location"));
                    const QString address = location.isString() ? upgradeScheme(location.toString()) : QString();
                    // Only an https address with a host goes to an external player.
                    if (isAcceptableStorageUrl(address))
                        setVideoLink(address);
                    else
                        raiseAlert(localized(QString::fromLatin1(kServerError), language()));
                }
            }
            if (m_inFlight > 0 && --m_inFlight == 0)
                setIsLoadingGetVideoLinkData(false);
        });
}

}  // namespace nuvexa
