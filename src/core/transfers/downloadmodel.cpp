#include "core/transfers/downloadmodel.h"

#include "core/app/diagnostics.h"
#include "core/app/settings.h"
#include "core/common/bytecount.h"
#include "core/fs/filenames.h"
#include "core/net/apiclient.h"
#include "core/net/jsonvalues.h"
#include "core/net/urls.h"
#include "core/operations/backgroundrequests.h"
#include "core/operations/operation.h"
#include "core/store/persistencecontroller.h"
#include "core/transfers/folderchooser.h"
#include "core/transfers/linkcode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QUrl>
#include <QUuid>

#include <malloc.h>

Q_LOGGING_CATEGORY(lcDownload, "nuvexa.download", QtWarningMsg)

namespace nuvexa {

namespace {

const char *kFolderListPath = "api/fileops/getFolderList";
// Address requests of a multi-link or folder pick out at once: enough to keep every connection
// the network layer opens to the service busy.
constexpr int kAddressRequests = 12;

// Texts of the download engine (translated through the "Nuvexa" context).
const char *kFolderRefused = N_NOOP("Can not download folder!");
const char *kDownloading = N_NOOP("Downloading");
const char *kConnectionError = N_NOOP("Connection error");
const char *kServerError = N_NOOP("Server error");
const char *kHttpRefused = N_NOOP("The storage host answered with HTTP status %1; nothing was saved.");
const char *kSaveFailed = N_NOOP("The file could not be saved: %1");
const char *kTransferFailed = N_NOOP("The download failed: %1");
const char *kNoFolder = N_NOOP("The save folder does not exist.");
const char *kChooseFolder = N_NOOP("Choose a folder to save the download in.");

// The single-link address reply is judged by its HTTP status: 200 carries the address (or,
// when that read fails, a refusal); every other status a refusal {"code", "msg"}. A transfer
// failure shows the network's own description.
OperationResult readSingleLinkReply(const ApiOutcome &o)
{
    if (o.kind == ApiOutcome::TransferFailure)
        return OperationResult::failure(o.errorString);
    if (o.kind != ApiOutcome::Reply || !o.json.isObject()) {
        diag(o.kind == ApiOutcome::Reply ? jsonShape(o.json) : o.errorString);
        return OperationResult::failure(QString::fromLatin1(kServerError));
    }
    const QJsonObject obj = o.object();
    if (o.httpStatus == 200) {
        QString error;
        if (LinkCodeModel::fromJson(obj, &error))
            return OperationResult::success();
        diag(error);
    }
    if (const auto fail = LinkCodeResponseFailModel::fromJson(obj))
        return OperationResult::failure(fail->msg);
    return OperationResult::failure(QString::fromLatin1(kServerError));
}

// The folder listing is a JSON array; a failed request or a body that is not JSON is
// "Connection error", any other reply "Server error".
OperationResult readFolderListing(const ApiOutcome &o)
{
    if (o.kind != ApiOutcome::Reply) {
        if (o.networkLoss)
            diag(o.errorString + QStringLiteral(" ") + o.failingHost);
        return OperationResult::failure(QString::fromLatin1(kConnectionError));
    }
    if (!o.json.isArray()) {
        diag(jsonShape(o.json));
        return OperationResult::failure(QString::fromLatin1(kServerError));
    }
    return OperationResult::success();
}

}  // namespace

std::optional<float> Downloading::shownProgress() const
{
    if (state == DownloadState::finished)
        return 1.0f;
    if (totalBytes < 0)
        return state == DownloadState::downloading ? std::nullopt : std::optional<float>(0.0f);
    return progress;
}

DownloadModel::DownloadModel(QObject *parent, TransferEngine *engine)
    : QObject(parent),
      m_engine(engine ? engine : &TransferEngine::shared()),
      m_defaultLanguage(LocalizationService::shared().language()),
      m_singleLink(new Operation(this, Operation::Concurrent, readSingleLinkReply)),
      m_multiLink(new Operation(this, Operation::Concurrent)),  // counts the address requests out
      m_folderListing(new Operation(this, Operation::Concurrent, readFolderListing)),
      m_addressBatch(new BackgroundRequests(this, kAddressRequests))
{
    m_engine->setConcurrencyLimit(TransferRequest::Download, m_maxConcurrent);
    connect(m_engine, &TransferEngine::progress, this, &DownloadModel::onProgress);
    connect(m_engine, &TransferEngine::finished, this, &DownloadModel::onFinished);
    // The dialogs' busy flags follow their requests.
    connect(m_singleLink, &Operation::busyChanged, this, &DownloadModel::setIsLoadingData);
    connect(m_multiLink, &Operation::busyChanged, this, &DownloadModel::setIsLoadingFileInFolderData);
}

DownloadModel::~DownloadModel()
{
    // Transfers of a model that is gone would write into nobody's files.
    for (auto it = m_transfers.cbegin(); it != m_transfers.cend(); ++it)
        if (it->id)
            m_engine->cancel(it->id);
}

// ---- settings-backed members ----

QString DownloadModel::logApiUrl() const { return Settings::instance().logApiUrl(); }
void DownloadModel::setLogApiUrl(const QString &v) { Settings::instance().setLogApiUrl(v); }
QString DownloadModel::logWebClientUrl() const { return Settings::instance().logWebClientUrl(); }
void DownloadModel::setLogWebClientUrl(const QString &v) { Settings::instance().setLogWebClientUrl(v); }
QString DownloadModel::logToken() const { return Settings::instance().logToken(); }
void DownloadModel::setLogToken(const QString &v) { Settings::instance().setLogToken(v); }
QString DownloadModel::logSessionId() const { return Settings::instance().logSessionId(); }
void DownloadModel::setLogSessionId(const QString &v) { Settings::instance().setLogSessionId(v); }
QString DownloadModel::logUserEmail() const { return Settings::instance().logUserEmail(); }
void DownloadModel::setLogUserEmail(const QString &v) { Settings::instance().setLogUserEmail(v); }

Language DownloadModel::language() const
{
    return LocalizationService::shared().languageOr(m_defaultLanguage);
}

// ---- published members ----

void DownloadModel::setIsShowAlert(bool v) { m_isShowAlert = v; emit isShowAlertChanged(v); }
void DownloadModel::setAlertMsg(const QString &v) { m_alertMsg = v; emit alertMsgChanged(v); }
void DownloadModel::setListDownloadingFile(const DownloadingMap &v)
{
    // An entry taken out of the table takes its transfer and partial file with it.
    const QStringList running = m_transfers.keys();
    for (const QString &key : running)
        if (!v.contains(key))
            dropTransfer(key, true);
    m_listDownloadingFile = v;
    emit downloadsReset();
    emit listDownloadingFileChanged();
}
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
void DownloadModel::setContext(PersistenceController *v) { m_context = v; emit contextChanged(); }
void DownloadModel::setIsLoadingData(bool v) { m_isLoadingData = v; emit isLoadingDataChanged(v); }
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

void DownloadModel::resetFolderListing()
{
    m_folderListing->reset();
    setListFileFromFolder({});
}

QString DownloadModel::shownText(const ApiOutcome &o, const OperationResult &r) const
{
    // The service's own message is shown as sent; fixed texts in the interface language.
    const bool fromService = o.isReply() && o.json.isObject() && !r.message.isEmpty() && r.message == o.msg();
    return fromService ? r.message : localized(r.message, language());
}

QString DownloadModel::saveFolderProblem() const
{
    const QString folder = m_currentPopupSystemSavingLocation;
    if (folder.isEmpty())
        return localized(QString::fromLatin1(kChooseFolder), language());
    if (!QFileInfo(folder).isDir())
        return localized(QString::fromLatin1(kNoFolder), language());
    return {};
}

void DownloadModel::raiseAlert(const QString &msg)
{
    setAlertMsg(msg);
    setIsShowAlert(true);
}

void DownloadModel::raisePopupAlert(const QString &msg)
{
    setAlertPopupDownloadFileInFolderMsg(msg);
    setIsShowAlertPopupDownloadFileInFolder(true);
}

// ---- table helpers ----

void DownloadModel::putEntry(const QString &key, const Downloading &entry)
{
    const bool existed = m_listDownloadingFile.contains(key);
    m_listDownloadingFile.insert(key, entry);
    if (existed)
        emit downloadChanged(key);
    else
        emit downloadInserted(key);
    emit listDownloadingFileChanged();
}

void DownloadModel::updateEntry(const QString &key, const std::function<void(Downloading &)> &change)
{
    auto it = m_listDownloadingFile.find(key);
    if (it == m_listDownloadingFile.end())
        return;
    change(*it);
    emit downloadChanged(key);
    emit listDownloadingFileChanged();
}

void DownloadModel::removeEntryOnly(const QString &key)
{
    if (m_listDownloadingFile.remove(key) == 0)
        return;
    emit downloadRemoved(key);
    emit listDownloadingFileChanged();
}

void DownloadModel::clearEntries()
{
    m_listDownloadingFile.clear();
    emit downloadsReset();
    emit listDownloadingFileChanged();
}

void DownloadModel::setMaxConcurrentDownloads(int n)
{
    m_maxConcurrent = qMax(1, n);
    m_engine->setConcurrencyLimit(TransferRequest::Download, m_maxConcurrent);
}

TransferId DownloadModel::transferIdOf(const QString &key) const { return m_transfers.value(key).id; }

void DownloadModel::dropTransfer(const QString &key, bool removePartial)
{
    const auto it = m_transfers.find(key);
    if (it == m_transfers.end())
        return;
    if (it->id) {
        m_idToKey.remove(it->id);
        m_cancelled.insert(it->id);
        m_engine->cancel(it->id);
    }
    // The transfer thread may still hold the file open until it sees the cancel: whatever it
    // writes then lands in the unlinked file, never in a new one of the same name.
    if (removePartial && !it->partPath.isEmpty())
        QFile::remove(it->partPath);
    m_transfers.erase(it);
}

void DownloadModel::failEntry(const QString &key, DownloadState state, const QString &message)
{
    updateEntry(key, [&](Downloading &e) {
        e.state = state;
        e.progress = 0;
        e.receivedBytes = 0;
        e.errorMessage = message;
    });
}

// ---- the folder chooser ----

void DownloadModel::setSavingSystemLocation()
{
    if (!m_chooser)
        return;
    // The answer comes after the dialog closes; Cancel changes nothing.
    m_chooser->chooseFolder([self = QPointer<DownloadModel>(this)](const QString &path) {
        if (self && !path.isEmpty())
            self->setCurrentPopupSystemSavingLocation(QDir::cleanPath(path));
    });
}

// ---- running downloads ----

void DownloadModel::downloadFileAtUrl(const QString &key)
{
    startFresh(key);
}

bool DownloadModel::startFresh(const QString &key)
{
    if (!isAcceptableStorageUrl(key)) {
        diag(QStringLiteral("not a secure storage address: ") + redactedUrl(QUrl(key)));
        return false;
    }
    // Without an entry there is no folder to save into: nothing would keep the file.
    if (!m_listDownloadingFile.contains(key))
        return false;
    // A second start of the same address ends the first.
    dropTransfer(key, true);
    if (!startTransfer(key, 0))
        return false;
    updateEntry(key, [](Downloading &e) {
        e.state = DownloadState::downloading;
        e.errorMessage.clear();
    });
    return true;
}

bool DownloadModel::startTransfer(const QString &key, qint64 resumeFrom)
{
    const Downloading entry = m_listDownloadingFile.value(key);
    Transfer t = m_transfers.value(key);
    if (resumeFrom == 0 || t.partPath.isEmpty() || !QFileInfo::exists(t.partPath)) {
        resumeFrom = 0;
        if (!t.partPath.isEmpty())
            QFile::remove(t.partPath);
        const QString folder = entry.systemSavingLocation;
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            m_transfers.remove(key);
            failEntry(key, DownloadState::waiting, localized(QString::fromLatin1(kNoFolder), language()));
            return false;
        }
        QString name = storageFileName(key);
        if (name.isEmpty())
            name = entry.name;
        const fs::Created part = fs::createFreeFile(folder, name, QStringLiteral(".part"));
        if (part.path.isEmpty()) {
            m_transfers.remove(key);
            diag(QStringLiteral("file error: ") + part.error);
            failEntry(key, DownloadState::waiting,
                      localized(QString::fromLatin1(kSaveFailed), language()).arg(part.error));
            return false;
        }
        t = Transfer{};
        t.partPath = part.path;
    }

    TransferRequest req;
    req.kind = TransferRequest::Download;
    req.url = QUrl(key);
    req.targetPath = t.partPath;
    req.resumeFrom = resumeFrom;
    req.ifRange = resumeFrom > 0 ? t.etag : QByteArray();
    req.idleTimeoutSec = m_idleTimeoutSec;
    t.id = m_engine->start(req);
    m_idToKey.insert(t.id, key);
    m_transfers.insert(key, t);
    return true;
}

void DownloadModel::pause(const QString &key, bool isError)
{
    const Transfer t = m_transfers.value(key);
    if (!t.id || !m_engine->isLive(t.id))
        return;
    m_engine->pause(t.id);
    updateEntry(key, [isError](Downloading &e) {
        e.state = isError ? DownloadState::paused_network_error : DownloadState::paused;
    });
}

void DownloadModel::resume(const QString &key)
{
    const auto entry = m_listDownloadingFile.constFind(key);
    if (entry == m_listDownloadingFile.cend())
        return;
    auto t = m_transfers.find(key);
    if (t == m_transfers.end())
        return;
    if (entry->state == DownloadState::paused && t->id && m_engine->isLive(t->id)) {
        // The same transfer goes on; should the host have dropped the connection meanwhile,
        // its failure with nothing received since is answered by a Range request.
        t->resumedAt = entry->receivedBytes;
        t->reconnected = false;
        m_engine->resume(t->id);
        updateEntry(key, [](Downloading &e) { e.state = DownloadState::downloading; });
        return;
    }
    if ((entry->state == DownloadState::paused_network_error || entry->state == DownloadState::paused)
        && !t->id) {
        // The connection is gone: continue from what the partial file holds.
        const qint64 have = QFileInfo(t->partPath).size();
        t->resumedAt = -1;
        if (startTransfer(key, have))
            updateEntry(key, [](Downloading &e) {
                e.state = DownloadState::downloading;
                e.errorMessage.clear();
            });
    }
}

void DownloadModel::cancel(const QString &key)
{
    if (!m_transfers.contains(key))
        return;
    dropTransfer(key, true);
    updateEntry(key, [](Downloading &e) {
        e.state = DownloadState::waiting;
        e.progress = 0;
        e.downloadedAmount = 0;
        e.receivedBytes = 0;
    });
}

void DownloadModel::cancelAll()
{
    // Replies still out belong to the account that is leaving: none may start a download.
    m_singleLink->reset();
    m_multiLink->reset();
    m_addressBatch->cancel();
    m_folderListing->reset();
    const bool anyRunning = std::any_of(m_transfers.cbegin(), m_transfers.cend(),
                                        [](const Transfer &t) { return t.id != 0; });
    if (!anyRunning)
        return;
    const QStringList keys = m_transfers.keys();
    for (const QString &key : keys)
        dropTransfer(key, true);
    clearEntries();
}

void DownloadModel::removeEntry(const QString &key)
{
    dropTransfer(key, true);
    removeEntryOnly(key);
}

void DownloadModel::downloadAll()
{
    const QStringList keys = m_listDownloadingFile.keys();
    for (const QString &key : keys)
        downloadFileAtUrl(key);
}

void DownloadModel::onProgress(TransferId id, qint64 done, qint64 total)
{
    const QString key = m_idToKey.value(id);
    if (key.isEmpty())
        return;
    updateEntry(key, [&](Downloading &e) {
        e.receivedBytes = done;
        e.totalBytes = total;
        if (total > 0)
            e.progress = float(std::min(done, total)) / float(total);
        else
            e.progress = total == 0 ? 1.0f : 0.0f;
        e.totalSize = total >= 0 ? formatFileByteCount(total) : QString();
    });
}

void DownloadModel::onFinished(TransferId id, const TransferResult &result)
{
    // The end of the last download of a batch hands the memory its entries and replies held
    // back to the system (thousands of small files leave it scattered).
    const auto trimAtBatchEnd = qScopeGuard([this] {
        if (m_transfers.isEmpty() && !m_multiLink->busy())
            malloc_trim(0);
    });
    if (m_cancelled.remove(id)) {
        // Cancelled or replaced by us: its end is only written out.
        diag(result.error.isEmpty() ? QStringLiteral("cancelled") : result.error);
        diag(QStringLiteral("finished"));
        return;
    }
    const QString key = m_idToKey.take(id);
    if (key.isEmpty())
        return;  // not one of ours (uploads share the engine)
    auto t = m_transfers.find(key);
    if (t == m_transfers.end() || t->id != id)
        return;
    t->id = 0;
    if (!result.etag.isEmpty())
        t->etag = result.etag;
    const QString shownKey = redactedUrl(QUrl(key));

    if (result.outcome == TransferResult::Finished) {
        diagSoon(QStringLiteral("finished"));
        finishDownload(key);
        return;
    }
    // Every other end of a transfer closes its lines with "finished" as well.
    const auto finishedLine = qScopeGuard([] { diag(QStringLiteral("finished")); });
    switch (result.outcome) {
    case TransferResult::Finished:
        return;
    case TransferResult::Cancelled:
        return;
    case TransferResult::NetworkLost: {
        diag(result.error);
        diag(shownKey);
        const Downloading entry = m_listDownloadingFile.value(key);
        if (!m_listDownloadingFile.contains(key)) {
            dropTransfer(key, true);
            return;
        }
        // Resumed, but the host had closed the paused connection meanwhile (what it had sent
        // before still arrives, then the end): continue with a Range request once, instead
        // of asking the user again.
        if (t->resumedAt >= 0 && !t->reconnected) {
            t->reconnected = true;
            t->resumedAt = -1;
            startTransfer(key, QFileInfo(t->partPath).size());
            return;
        }
        t->resumedAt = -1;
        updateEntry(key, [](Downloading &e) { e.state = DownloadState::paused_network_error; });
        return;
    }
    case TransferResult::TimedOut:
        diag(result.error);
        diag(shownKey);
        dropTransfer(key, true);
        updateEntry(key, [](Downloading &e) {
            e.state = DownloadState::timeout;
            e.progress = 0;
            e.receivedBytes = 0;
        });
        return;
    case TransferResult::HttpError:
        diag(result.error);
        if (result.httpStatus == 416 && QFileInfo(t->partPath).size() > 0) {
            // The partial file no longer fits the host's file: fetch it whole.
            startTransfer(key, 0);
            return;
        }
        dropTransfer(key, true);
        failEntry(key, DownloadState::waiting,
                  localized(QString::fromLatin1(kHttpRefused), language()).arg(result.httpStatus));
        return;
    case TransferResult::LocalError:
        diag(QStringLiteral("file error: ") + result.error);
        dropTransfer(key, true);
        failEntry(key, DownloadState::waiting,
                  localized(QString::fromLatin1(kSaveFailed), language()).arg(result.error));
        return;
    case TransferResult::Refused:
        diag(result.error);
        dropTransfer(key, true);
        failEntry(key, DownloadState::waiting,
                  localized(QString::fromLatin1(kTransferFailed), language()).arg(result.error));
        return;
    }
}

void DownloadModel::finishDownload(const QString &key)
{
    const Transfer t = m_transfers.value(key);
    if (!m_listDownloadingFile.contains(key)) {
        dropTransfer(key, true);
        return;
    }
    const Downloading entry = m_listDownloadingFile.value(key);
    QString name = storageFileName(key);
    if (name.isEmpty())
        name = entry.name;
    const fs::Created saved = fs::renameToFreeName(t.partPath, entry.systemSavingLocation, name);
    if (saved.path.isEmpty()) {
        diag(QStringLiteral("file error: ") + saved.error);
        dropTransfer(key, true);
        failEntry(key, DownloadState::waiting,
                  localized(QString::fromLatin1(kSaveFailed), language()).arg(saved.error));
        return;
    }
    m_transfers.remove(key);
    updateEntry(key, [&](Downloading &e) {
        e.isSuccessDownload = true;
        e.state = DownloadState::finished;
        e.progress = 1;
        e.savedPath = saved.path;
        if (e.totalBytes < 0) {
            e.totalBytes = e.receivedBytes;
            e.totalSize = formatFileByteCount(e.receivedBytes);
        }
    });
    // Lines of every finished file (a folder may hold thousands): written together.
    diagSoon(QStringLiteral("------"));
    diagSoon(QUrl::fromLocalFile(saved.path).toString());
    diagSoon(QStringLiteral("------"));
    recordDownload(key);
}

void DownloadModel::recordDownload(const QString &key)
{
    if (!m_context)
        return;
    const Downloading entry = m_listDownloadingFile.value(key);
    const auto users = m_context->fetchUsers(logUserEmail());
    if (!users) {
        diag(QStringLiteral("file error: ") + m_context->lastError());
        return;
    }
    if (users->isEmpty())
        return;
    DownloadedFileEntity record;
    // The history names the file that was written, which differs from the listed name when
    // a file of that name was already in the folder.
    record.name = QFileInfo(entry.savedPath).fileName();
    record.size = entry.totalSize;
    record.location = entry.systemSavingLocation;
    record.linkCode = entry.linkCode;
    record.id = QUuid::createUuid();
    record.ofUser = users->first().rowId;
    if (!m_context->insertDownloaded(record)) {
        diag(QStringLiteral("file error: ") + m_context->lastError());
        return;
    }
    diagSoon(QStringLiteral("Order saved."));
    removeEntryOnly(key);
}

// ---- address requests ----

bool DownloadModel::acceptLocation(const QString &location, const QString &linkCode,
                                   bool nameFromOriginal, QString *failure)
{
    const QString key = upgradeScheme(location);
    if (!isAcceptableStorageUrl(key)) {
        diag(QStringLiteral("not a secure storage address: ") + redactedUrl(QUrl(key)));
        *failure = localized(QString::fromLatin1(kServerError), language());
        return false;
    }
    QString name = storageFileName(nameFromOriginal ? location : key);
    if (name.isEmpty())
        name = fs::sanitizeFileName(name);
    putEntry(key, Downloading(name, linkCode, m_currentPopupSystemSavingLocation, key));
    if (startFresh(key))
        return true;
    // Nothing started (the folder went away, or no file can be made in it): nothing stays
    // listed, and the dialog says why.
    const QString why = m_listDownloadingFile.value(key).errorMessage;
    *failure = why.isEmpty() ? localized(QString::fromLatin1(kServerError), language()) : why;
    removeEntry(key);
    return false;
}

void DownloadModel::getStorageDownloadLink(const QString &linkCode, const QString &password)
{
    if (linkCode.contains(QLatin1String("/folder/"))) {
        raiseAlert(QString::fromLatin1(kFolderRefused));
        return;
    }
    if (const QString problem = saveFolderProblem(); !problem.isEmpty()) {
        raiseAlert(problem);
        return;
    }
    const QJsonObject body{{QStringLiteral("zipflag"), 0},
                           {QStringLiteral("url"), linkCode},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("token"), logToken()}};
    RequestSpec request = RequestSpec::post(QString::fromLatin1(kDownloadAddressPath),
                                            {{"Content-Type", "application/json"},
                                             {"Vareda-Zezidaz-ed", logSessionId().toUtf8()}},
                                            {});
    request.rawBody = QJsonDocument(body).toJson(QJsonDocument::Compact);
    m_singleLink->run(request, [this, linkCode](const ApiOutcome &o, const OperationResult &r) {
        if (!r.ok) {
            raiseAlert(shownText(o, r));
            return;
        }
        QString failure;
        if (!acceptLocation(addressOf(o), linkCode, true, &failure)) {
            raiseAlert(failure);
            return;
        }
        raiseAlert(QString::fromLatin1(kDownloading));
        setSuccessGetLinkStorage(true);
    });
}

void DownloadModel::multiLinkFailed(quint64 batch, const QString &msg)
{
    // Every refusal and failure of the batch stays in the message, and the sheet comes back
    // when it was already dismissed.
    if (batch != m_multiBatch) {
        raisePopupAlert(msg);
        return;
    }
    if (!m_multiFailures.contains(msg))
        m_multiFailures << msg;
    raisePopupAlert(m_multiFailures.join(QLatin1Char('\n')));
}

void DownloadModel::getStorageDownloadMultiLink()
{
    const QStringList links = m_listFileSelectedToDownload;
    const quint64 batch = ++m_multiBatch;
    m_multiFailures.clear();
    if (const QString problem = saveFolderProblem(); !problem.isEmpty()) {
        raisePopupAlert(problem);
        return;
    }
    // Handed over at once and sent and read on the request thread as connections free up: of a
    // folder's thousands of address requests this thread only makes them and applies their
    // answers, so the first downloads start while the rest are still being asked for.
    QList<QPair<BackgroundRequests::Make, BackgroundRequests::Read>> requests;
    requests.reserve(links.size());
    const QString token = logToken();
    for (const QString &link : links) {
        const quint64 generation = m_multiLink->begin();
        // Made here: the address and the session's headers come from the settings.
        auto make = [request = addressRequest(link, token)] { return request; };
        auto read = [this, generation, batch, link](const ApiOutcome &o) -> BackgroundRequests::Apply {
            return [this, generation, batch, link, o, r = readAddressReplyByMembers(o)] {
                // A sign-out since the request was made: its answer starts nothing.
                if (!m_multiLink->isCurrent(generation))
                    return;
                m_multiLink->end(generation);
                if (!r.ok) {
                    multiLinkFailed(batch, shownText(o, r));
                    return;
                }
                QString failure;
                if (!acceptLocation(addressOf(o), link, false, &failure))
                    multiLinkFailed(batch, failure);
            };
        };
        requests.append({make, read});
    }
    m_addressBatch->submit(requests);
    raisePopupAlert(QString::fromLatin1(kDownloading));
}

void DownloadModel::getListFileFromFolderLinkCode(const QString &linkCode)
{
    if (linkCode.contains(QLatin1String("/file/")))
        return;
    const FileFromFolderRequestParameters body{logToken(), linkCode, 2, 0, 10000};
    // A folder link may list ten thousand files: the reply is read and its files gathered on
    // the thread pool, and this thread only merges them.
    using Listed = std::shared_ptr<FileFromFolderMap>;
    m_folderListing->run(
        RequestSpec::post(QString::fromLatin1(kFolderListPath), ApiClient::jsonAndCookie(), body.toJson()),
        [this](const ApiOutcome &o, const OperationResult &r) {
            if (!r.ok) {
                raisePopupAlert(localized(r.message, language()));
                return;
            }
            const auto *listed = std::any_cast<Listed>(&o.prepared);
            const int added = listed ? int((*listed)->size()) : 0;
            if (added > 0) {
                if (m_listFileFromFolder.isEmpty()) {
                    m_listFileFromFolder = std::move(**listed);
                } else {
                    m_listFileFromFolder.insert(**listed);
                }
            }
            diag(QStringLiteral("files listed: %1 (%2 from this folder)").arg(m_listFileFromFolder.size()).arg(added));
            emit listFileFromFolderChanged();
        },
        [](ApiOutcome &o) {
            if (!o.isReply() || !o.json.isArray())
                return;
            // Counts and member names only: the items carry names and web links.
            QStringList shapes{QStringLiteral("folder listing: ") + jsonShape(o.json)};
            auto files = std::make_shared<FileFromFolderMap>();
            const QJsonArray items = o.json.toArray();
            for (const QJsonValue &item : items) {
                shapes << QStringLiteral("item: ") + jsonShape(item);
                const QJsonObject e = item.toObject();
                const QJsonValue type = e.value(QStringLiteral("file_type"));
                const QJsonValue furl = e.value(QStringLiteral("furl"));
                const QJsonValue id = e.value(QStringLiteral("id"));
                const QJsonValue name = e.value(QStringLiteral("name"));
                if (!item.isObject() || !type.isString() || type.toString() != QLatin1String("1"))
                    continue;
                if (!furl.isString() || !id.isString() || !name.isString())
                    continue;  // a file element we cannot use
                files->insert(furl.toString(), FileFromFolder(id.toString(), name.toString(), furl.toString()));
            }
            diag(shapes.join(QLatin1Char('\n')));
            o.prepared = Listed(std::move(files));
            // Freed here, off the caller's thread; the outcome still reads as a list.
            o.json = QJsonArray();
        });
}

}  // namespace nuvexa
