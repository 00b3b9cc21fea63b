/*
 * Finds the address of a shared video for an external player, or publishes an alert saying why
 * there is none. getStorageVideoLink refuses folder links, clears the previous outcome and sends
 * the request. Its reply ends either in setVideoLink, when the address passes the storage check,
 * or in raiseAlert. The log values live in the shared Settings, so a change made here is seen by
 * whatever else reads them there.
 */
#include "transfers/videoplayermodel.h"

#include "app/diagnostics.h"
#include "app/settings.h"
#include "transfers/linkcode.h"
#include "net/apiclient.h"
#include "net/urls.h"
#include "operations/operation.h"

namespace nuvexa {

namespace {
const char *kFolderRefused = N_NOOP("Can not download folder!");
const char *kServerError = N_NOOP("Server error");
}  // namespace

VideoPlayerModel::VideoPlayerModel(QObject *parent)
    : QObject(parent), m_defaultLanguage(LocalizationService::shared().language()),
      m_request(new Operation(this, Operation::Concurrent, readAddressReplyByMembers))
{
    // The loading flag follows the operation's busy state, so no request or reply path has to set
    // or clear it.
    connect(m_request, &Operation::busyChanged, this, &VideoPlayerModel::setIsLoadingGetVideoLinkData);
}

QString VideoPlayerModel::logApiUrl() const { return Settings::instance().logApiUrl(); }
void VideoPlayerModel::setLogApiUrl(const QString &v) { Settings::instance().setLogApiUrl(v); }
QString VideoPlayerModel::logToken() const { return Settings::instance().logToken(); }
void VideoPlayerModel::setLogToken(const QString &v) { Settings::instance().setLogToken(v); }
QString VideoPlayerModel::logSessionId() const { return Settings::instance().logSessionId(); }
void VideoPlayerModel::setLogSessionId(const QString &v) { Settings::instance().setLogSessionId(v); }

Language VideoPlayerModel::language() const
{
    // Asked at each call, so a text worded after a language switch uses the new language; the one
    // noted at construction is the fallback.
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
    // The flags go last: a view that reacts to either of them already reads the new message.
    setAlertWatchVideoMsg(msg);
    setIsInValidVideoLink(true);
    setIsShowWatchVideoAlert(true);
}

void VideoPlayerModel::getStorageVideoLink(const QString &linkCode)
{
    // This return comes before the reset below, so a refused folder link sends no request and
    // leaves videoLink as it was.
    if (linkCode.contains(QLatin1String("/folder/"))) {
        raiseAlert(QString::fromLatin1(kFolderRefused));
        return;
    }
    // The old outcome goes before the request starts, so an earlier address is not shown as the
    // answer to this link.
    setIsShowWatchVideoAlert(false);
    setIsInValidVideoLink(false);
    setVideoLink(QString());

    m_request->run(
        addressRequest(linkCode, logToken()),
        [this](const ApiOutcome &o, const OperationResult &r) {
            if (!r.ok) {
                // The service's refusal as sent; fixed texts in the interface language.
                const bool fromService = o.isReply() && r.message == o.msg() && !r.message.isEmpty();
                raiseAlert(fromService ? r.message : localized(r.message, language()));
                return;
            }
            // Upgraded before the check, so an address the service sent with http can still pass
            // the https test.
            const QString address = upgradeScheme(addressOf(o));
            // Only an https address with a host goes to an external player.
            if (isAcceptableStorageUrl(address))
                setVideoLink(address);
            else
                raiseAlert(localized(QString::fromLatin1(kServerError), language()));
        });
}

}  // namespace nuvexa
