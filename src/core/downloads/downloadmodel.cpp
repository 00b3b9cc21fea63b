/*
 * Ties the dialogs to the download machinery: it holds the state they show, tells them of changes
 * by signal, and passes nearly all work on to two parts. One part asks for addresses and folder
 * listings, the other runs the downloads and owns their table. Signals of both parts come back
 * through the connections made in the constructor, where they turn into published flags, alerts
 * and table changes. A download's target is put together from the published save folder, the store
 * and the signed-in user when a request starts. Sign-out stops the requests before it empties the
 * table.
 */
#include "core/downloads/downloadmodel.h"

#include "core/app/settings.h"
#include "core/downloads/downloadlinks.h"
#include "core/downloads/downloadruns.h"
#include "core/operations/operation.h"
#include "core/transfers/folderchooser.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace nuvexa {

// A relative path is refused even when such a folder exists, since it would depend on the working
// directory. A path that doesn't exist fails isDir(), so a folder deleted after it was chosen no
// longer counts.
bool isSaveFolder(const QString &folder)
{
    const QFileInfo info(folder);
    return !folder.isEmpty() && info.isAbsolute() && info.isDir();
}

// The order of the tests matters: a finished download shows 1.0 even if its size was never known.
// With an unknown size (totalBytes below 0), a download in the `downloading` state gives no value,
// because no fraction can be worked out, and any other state gives 0.0. Only with a known size is
// the stored progress shown.
std::optional<float> Downloading::shownProgress() const
{
    if (state == DownloadState::finished)
        return 1.0f;
    if (totalBytes < 0)
        return state == DownloadState::downloading ? std::nullopt : std::optional<float>(0.0f);
    return progress;
}

// The message is translated first and the detail filled in afterwards, so the lookup sees the
// fixed text with its %1 still in place. Messages without %1 skip arg(), which would otherwise
// warn about a missing place marker.
QString Downloading::shownError() const
{
    if (errorMessage.isEmpty())
        return QString();
    const QString text = localized(errorMessage);
    return errorMessage.contains(QLatin1String("%1")) ? text.arg(errorDetail) : text;
}

// The links part is given the runs part, so m_runs has to be built first. Members are initialised
// in the order the class declares them, not in the order of this list: keep m_runs declared above
// m_links.
DownloadModel::DownloadModel(QObject *parent, TransferEngine *engine)
    : QObject(parent),
      m_defaultLanguage(LocalizationService::shared().language()),
      m_runs(new DownloadRuns(*this, engine)),
      m_links(new DownloadLinks(*this, *m_runs))
{
    // Row-level changes of the running downloads, and the table as a whole.
    const auto rows = [this](void (DownloadModel::*row)(const QString &)) {
        // The row signal goes out before the table signal. Three changed entries therefore give
        // three row signals and three table signals, while a reset gives one of each.
        return [this, row](const QString &key) {
            emit(this->*row)(key);
            emit listDownloadingFileChanged();
        };
    };
    connect(m_runs, &DownloadRuns::entryAdded, this, rows(&DownloadModel::downloadInserted));
    connect(m_runs, &DownloadRuns::entryChanged, this, rows(&DownloadModel::downloadChanged));
    connect(m_runs, &DownloadRuns::entryRemoved, this, rows(&DownloadModel::downloadRemoved));
    connect(m_runs, &DownloadRuns::entriesReset, this, [this] {
        emit downloadsReset();
        emit listDownloadingFileChanged();
    });
    // The flags of each request's newest call.
    connect(m_links, &DownloadLinks::alert, this, &DownloadModel::raiseAlert);
    connect(m_links, &DownloadLinks::popupAlert, this, &DownloadModel::raisePopupAlert);
    connect(m_links, &DownloadLinks::singleLinkStarted, this, [this] { setSuccessGetLinkStorage(true); });
    connect(m_links, &DownloadLinks::singleLinkBusy, this, [this](bool busy) {
        // The setter notifies even of an equal value, so the comparison keeps a repeated busy
        // report from reaching the views.
        if (busy != m_isLoadingData)
            setIsLoadingData(busy);
    });
    connect(m_links, &DownloadLinks::linkListBusy, this, [this](bool busy) {
        if (busy != m_isLoadingFileInFolderData)
            setIsLoadingFileInFolderData(busy);
    });
    connect(m_links, &DownloadLinks::folderListed, this, &DownloadModel::addListedFiles);
    // A burst of downloads is over only once no address of it is still asked for.
    connect(m_links->linkList(), &Operation::busyChanged, m_runs, &DownloadRuns::setAddressesOut);
}

DownloadModel::~DownloadModel() = default;

// ---- settings-backed members ----

QString DownloadModel::logApiUrl() const { return Settings::instance().logApiUrl(); }
// These setters write straight to the settings store and emit nothing, so whoever shows such a
// value has to read it again.
void DownloadModel::setLogApiUrl(const QString &v) { Settings::instance().setLogApiUrl(v); }
QString DownloadModel::logWebClientUrl() const { return Settings::instance().logWebClientUrl(); }
void DownloadModel::setLogWebClientUrl(const QString &v) { Settings::instance().setLogWebClientUrl(v); }
QString DownloadModel::logToken() const { return Settings::instance().logToken(); }
void DownloadModel::setLogToken(const QString &v) { Settings::instance().setLogToken(v); }
QString DownloadModel::logSessionId() const { return Settings::instance().logSessionId(); }
void DownloadModel::setLogSessionId(const QString &v) { Settings::instance().setLogSessionId(v); }
QString DownloadModel::logUserEmail() const { return Settings::instance().logUserEmail(); }
void DownloadModel::setLogUserEmail(const QString &v) { Settings::instance().setLogUserEmail(v); }

Language DownloadModel::language() const { return LocalizationService::shared().languageOr(m_defaultLanguage); }

// ---- published members ----

void DownloadModel::setIsShowAlert(bool v)
{
    // The member is written before the signal in each of these setters, so a slot that reads it
    // back gets the new value.
    m_isShowAlert = v;
    emit isShowAlertChanged(v);
}
void DownloadModel::setAlertMsg(const QString &v)
{
    m_alertMsg = v;
    emit alertMsgChanged(v);
}
// This is a reference to the live table, not a copy. Code that changes downloads while walking it
// should take the keys first, as downloadAll() does.
const DownloadingMap &DownloadModel::listDownloadingFile() const { return m_runs->entries(); }
// An entry taken out of the table takes its transfer and partial file with it.
void DownloadModel::setListDownloadingFile(const DownloadingMap &v) { m_runs->replaceAll(v); }
void DownloadModel::setCurrentPopupLinkCodeDownloadUrl(const QString &v)
{
    m_currentPopupLinkCodeDownloadUrl = v;
    emit currentPopupLinkCodeDownloadUrlChanged(v);
}
void DownloadModel::setCurrentPopupSystemSavingLocation(const QString &v)
{
    m_currentPopupSystemSavingLocation = v;
    emit currentPopupSystemSavingLocationChanged(v);
}
void DownloadModel::setDefaultSystemSavingLocation(bool v)
{
    m_defaultSystemSavingLocation = v;
    emit defaultSystemSavingLocationChanged(v);
}
void DownloadModel::setSuccessGetLinkStorage(bool v)
{
    m_successGetLinkStorage = v;
    emit successGetLinkStorageChanged(v);
}
// Only the pointer is kept. downloadTarget() puts it into the targets made from then on.
void DownloadModel::setContext(PersistenceController *v)
{
    m_context = v;
    emit contextChanged();
}
void DownloadModel::setIsLoadingData(bool v)
{
    m_isLoadingData = v;
    emit isLoadingDataChanged(v);
}
// Replaces the whole listing but leaves the "may hold more" flag alone; resetFolderListing()
// clears both.
void DownloadModel::setListFileFromFolder(const FileFromFolderMap &v)
{
    m_listFileFromFolder = v;
    emit listFileFromFolderChanged();
}
void DownloadModel::setIsShowAlertPopupDownloadFileInFolder(bool v)
{
    m_isShowAlertPopupDownloadFileInFolder = v;
    emit isShowAlertPopupDownloadFileInFolderChanged(v);
}
void DownloadModel::setAlertPopupDownloadFileInFolderMsg(const QString &v)
{
    m_alertPopupDownloadFileInFolderMsg = v;
    emit alertPopupDownloadFileInFolderMsgChanged(v);
}
void DownloadModel::setIsLoadingFileInFolderData(bool v)
{
    m_isLoadingFileInFolderData = v;
    emit isLoadingFileInFolderDataChanged(v);
}
void DownloadModel::setListFileSelectedToDownload(const QStringList &v)
{
    m_listFileSelectedToDownload = v;
    emit listFileSelectedToDownloadChanged(v);
}

// The text is read as Latin-1, so a UTF-8 literal with other characters would not match its
// translation.
QString DownloadModel::localizedText(const char *text) const
{
    return localized(QString::fromLatin1(text), language());
}

void DownloadModel::raiseAlert(const QString &msg)
{
    // The text is set before the flag, so a view that opens on the flag's signal already finds the
    // new message. A second alert while the first still shows notifies again.
    setAlertMsg(msg);
    setIsShowAlert(true);
}

void DownloadModel::raisePopupAlert(const QString &msg)
{
    setAlertPopupDownloadFileInFolderMsg(msg);
    setIsShowAlertPopupDownloadFileInFolder(true);
}

void DownloadModel::setFolderListingMayHoldMore(bool v)
{
    // Unlike the published setters, this one stays silent on an equal value: several full pages in
    // a row notify once.
    if (m_folderListingMayHoldMore == v)
        return;
    m_folderListingMayHoldMore = v;
    emit folderListingMayHoldMoreChanged(v);
}

// Merges one listing reply into what is shown. The flag is only ever raised here, so a later short
// page can't hide that an earlier one was full. A null or empty reply adds nothing but still
// notifies.
void DownloadModel::addListedFiles(const std::shared_ptr<FileFromFolderMap> &files, bool fullPage)
{
    if (fullPage)
        setFolderListingMayHoldMore(true);
    // A folder may list ten thousand files: the first listing is taken over whole.
    if (files && !files->isEmpty()) {
        // Moving empties the shared map for anyone else who holds it, so another slot on the same
        // signal can't count on its content. In a merge, a key present on both sides takes the
        // newer value.
        if (m_listFileFromFolder.isEmpty())
            m_listFileFromFolder = std::move(*files);
        else
            m_listFileFromFolder.insert(*files);
    }
    emit listFileFromFolderChanged();
}

// ---- the parts ----

TransferEngine *DownloadModel::urlSession() const { return m_runs->engine(); }
void DownloadModel::setIdleTimeoutSec(int s) { m_runs->setIdleTimeoutSec(s); }
void DownloadModel::setMaxConcurrentDownloads(int n) { m_runs->setMaxConcurrent(n); }
int DownloadModel::maxConcurrentDownloads() const { return m_runs->maxConcurrent(); }
TransferId DownloadModel::transferIdOf(const QString &key) const { return m_runs->transferIdOf(key); }
void DownloadModel::setLateOutcomes(LateOutcomes *presenter) { m_links->setLateOutcomes(presenter); }

void DownloadModel::resetFolderListing()
{
    // The request is reset before the listing is cleared, so that no earlier reply can fill the
    // emptied listing again.
    m_links->folderListing()->reset();
    setFolderListingMayHoldMore(false);
    setListFileFromFolder({});
}

// ---- the folder chooser ----

QString DownloadModel::chooserStartFolder() const
{
    // Where the downloads go now; else the user's Downloads folder (never the folder the
    // program happened to be started from).
    if (const QString now = m_currentPopupSystemSavingLocation; isSaveFolder(now))
        return QDir::cleanPath(now);
    // writableLocation() may give an empty string or a folder that doesn't exist; both lead to the
    // home folder.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return !downloads.isEmpty() && QFileInfo(downloads).isDir() ? downloads : QDir::homePath();
}

void DownloadModel::setSavingSystemLocation()
{
    // Without a chooser set, the request does nothing.
    if (!m_chooser)
        return;
    // The answer comes after the dialog closes; Cancel changes nothing.
    m_chooser->chooseFolder(chooserStartFolder(), [self = QPointer<DownloadModel>(this)](const QString &path) {
        // The model may be gone by the time the dialog answers; the QPointer is then null and the
        // answer is dropped. A path such as /data/a/../b/ is stored as /data/b.
        if (self && !path.isEmpty())
            self->setCurrentPopupSystemSavingLocation(QDir::cleanPath(path));
    });
}

// ---- running downloads ----

OperationCall *DownloadModel::getListFileFromFolderLinkCode(const QString &linkCode)
{
    return m_links->getListFileFromFolderLinkCode(linkCode);
}

DownloadTarget DownloadModel::downloadTarget() const
{
    // The values are copied now, so a target already handed out keeps its folder and user when the
    // published ones change. The last two fields start empty.
    return {m_currentPopupSystemSavingLocation, m_context, Settings::instance().sessionUserEmail(), {}, {}};
}

OperationCall *DownloadModel::getStorageDownloadMultiLink(const QStringList &links, const DownloadTarget &target)
{
    return m_links->getStorageDownloadMultiLink(links, target);
}

OperationCall *DownloadModel::getStorageDownloadLink(const QString &linkCode, const QString &password,
                                                     const DownloadTarget &target)
{
    return m_links->getStorageDownloadLink(linkCode, password, target);
}

OperationCall *DownloadModel::getStorageDownloadMultiLink(const QStringList &links)
{
    return getStorageDownloadMultiLink(links, downloadTarget());
}

OperationCall *DownloadModel::getStorageDownloadLink(const QString &linkCode, const QString &password)
{
    return getStorageDownloadLink(linkCode, password, downloadTarget());
}

void DownloadModel::downloadFileAtUrl(const QString &key) { m_runs->startFresh(key); }

void DownloadModel::downloadAll()
{
    // keys() gives a separate list, so the loop stays valid whatever starting a download does to
    // the table.
    const QStringList keys = m_runs->entries().keys();
    for (const QString &key : keys)
        downloadFileAtUrl(key);
}

void DownloadModel::pause(const QString &key, bool isError) { m_runs->pause(key, isError); }
void DownloadModel::resume(const QString &key) { m_runs->resume(key); }
void DownloadModel::cancel(const QString &key) { m_runs->cancel(key); }

void DownloadModel::cancelAll()
{
    // Replies still out belong to the account that is leaving: none may start a download.
    m_links->dropAll();
    // Every entry goes, live or not: a failed or interrupted one would let the next account
    // resume the leaving one's download into its own history. No partial file is kept.
    m_runs->clear();
}

void DownloadModel::writeFinishedRecords() { m_runs->writeFinishedRecords(); }
void DownloadModel::removeUnfinishedFiles() { m_runs->removeUnfinishedFiles(); }

// Takes the same path as a removal of many, with a list of one key, so both follow the same rules.
void DownloadModel::removeEntry(const QString &key) { removeEntries({key}); }
void DownloadModel::removeEntries(const QStringList &keys) { m_runs->remove(keys); }

}  // namespace nuvexa
