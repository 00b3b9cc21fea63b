/*
 * Fetches the stream address behind a file link and publishes it for a player to open.
 * getStorageVideoLink clears the last outcome, sends the request with the stored token, and its
 * reply ends either in setVideoLink or in raiseAlert. The loading, alert, error and message
 * properties hold no state here: their accessors pass through to the OperationReport, whose
 * signals the constructor turns into the property signals. The token and the other log values live
 * in the shared Settings.
 */
#include "core/downloads/videoplayermodel.h"

#include "core/app/diagnostics.h"
#include "core/app/settings.h"
#include "core/net/apiclient.h"
#include "core/net/urls.h"
#include "core/operations/operation.h"
#include "core/operations/operationreport.h"
#include "core/transfers/linkcode.h"

namespace nuvexa {

namespace {
// Both texts are only marked for translation and stay in their source form here; the report gets
// the language from the callback set in the constructor.
const char *kFolderRefused = N_NOOP("Can not download folder!");
const char *kServerError = N_NOOP("Server error");
}  // namespace

VideoPlayerModel::VideoPlayerModel(QObject *parent)
    : QObject(parent),
      m_defaultLanguage(LocalizationService::shared().language()),
      m_request(new Operation(this, Operation::Concurrent, readAddressReplyByMembers)),
      m_report(new OperationReport(this, m_request, [this] { return language(); }))
{
    // The published members announce their new values.
    connect(m_report, &OperationReport::busyChanged, this,
            [this] { emit isLoadingGetVideoLinkDataChanged(isLoadingGetVideoLinkData()); });
    connect(m_report, &OperationReport::messageChanged, this,
            [this] { emit alertWatchVideoMsgChanged(alertWatchVideoMsg()); });
    connect(m_report, &OperationReport::errorChanged, this,
            [this] { emit isInValidVideoLinkChanged(isInValidVideoLink()); });
    connect(m_report, &OperationReport::alertChanged, this,
            [this] { emit isShowWatchVideoAlertChanged(isShowWatchVideoAlert()); });
}

QString VideoPlayerModel::logApiUrl() const { return Settings::instance().logApiUrl(); }
void VideoPlayerModel::setLogApiUrl(const QString &v) { Settings::instance().setLogApiUrl(v); }
QString VideoPlayerModel::logToken() const { return Settings::instance().logToken(); }
void VideoPlayerModel::setLogToken(const QString &v) { Settings::instance().setLogToken(v); }
QString VideoPlayerModel::logSessionId() const { return Settings::instance().logSessionId(); }
void VideoPlayerModel::setLogSessionId(const QString &v) { Settings::instance().setLogSessionId(v); }

Language VideoPlayerModel::language() const { return LocalizationService::shared().languageOr(m_defaultLanguage); }

QString VideoPlayerModel::alertWatchVideoMsg() const { return m_report->message(); }
void VideoPlayerModel::setAlertWatchVideoMsg(const QString &v) { m_report->setMessage(v); }
bool VideoPlayerModel::isShowWatchVideoAlert() const { return m_report->alert(); }
void VideoPlayerModel::setIsShowWatchVideoAlert(bool v) { m_report->setAlert(v); }
bool VideoPlayerModel::isLoadingGetVideoLinkData() const { return m_report->busy(); }
void VideoPlayerModel::setIsLoadingGetVideoLinkData(bool v) { m_report->setBusy(v); }
bool VideoPlayerModel::isInValidVideoLink() const { return m_report->error(); }
void VideoPlayerModel::setIsInValidVideoLink(bool v) { m_report->setError(v); }
void VideoPlayerModel::setVideoLink(const QString &v)
{
    // Emits even when the value is unchanged, so fetching the same link twice still notifies:
    // first with the empty text of the reset, then with the address.
    m_videoLink = v;
    emit videoLinkChanged(v);
}

void VideoPlayerModel::raiseAlert(const OperationResult &result)
{
    // A refusal marks the link invalid; the text is in place when the alert rises.
    m_report->raise(result);
}

void VideoPlayerModel::getStorageVideoLink(const QString &linkCode)
{
    // A folder link such as "x/folder/abc" is refused before any request and before the resets
    // below, so a link published earlier stays.
    if (linkCode.contains(QLatin1String("/folder/"))) {
        raiseAlert(OperationResult::failure(QString::fromLatin1(kFolderRefused)));
        return;
    }
    // Cleared before the request goes out, so that a failure leaves videoLink empty and not on the
    // previous file's address.
    setIsShowWatchVideoAlert(false);
    setIsInValidVideoLink(false);
    setVideoLink(QString());

    m_request->run(addressRequest(linkCode, logToken()), [this](const ApiOutcome &o, const OperationResult &r) {
        if (!r.ok) {
            raiseAlert(r);
            return;
        }
        // The scheme is upgraded before the check, because the check looks at the final address.
        const QString address = upgradeScheme(addressOf(o));
        // Only an https address with a host goes to an external player.
        if (isAcceptableStorageUrl(address))
            setVideoLink(address);
        else
            raiseAlert(OperationResult::failure(QString::fromLatin1(kServerError)));
    });
}

}  // namespace nuvexa
