#include "transfers/downloadmodel.h"

#include "app/diagnostics.h"
#include "app/settings.h"
#include "fs/filenames.h"
#include "common/bytecount.h"
#include "transfers/folderchooser.h"
#include "transfers/linkcode.h"
#include "net/apiclient.h"
#include "net/urls.h"
#include "store/persistencecontroller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUrl>
#include <QUuid>

Q_LOGGING_CATEGORY(lcDownload, "nuvexa.download", QtWarningMsg)

namespace nuvexa {

namespace {

const char *kDownloadPath = "api/session/download";
const char *kFolderListPath = "api/fileops/getFolderList";

// Texts of the download engine (translated through the "Nuvexa" context).
const char *kFolderRefused = N_NOOP("Can not download folder!");
const char *kDownloading = N_NOOP("Downloading");
const char *kConnectionError = N_NOOP("Connection error");
const char *kServerError = N_NOOP("Server error");
const char *kHttpRefused = N_NOOP("The storage host answered with HTTP status %1; nothing was saved.");
const char *kSaveFailed = N_NOOP("The file could not be saved: %1");
const char *kTransferFailed = N_NOOP("The download failed: %1");
const char *kNoFolder = N_NOOP("The save folder does not exist.");

QString compactJson(const QJsonValue &v)
{
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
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
    : QObject(parent), m_engine(engine ? engine : &TransferEngine::shared()),
      m_defaultLanguage(LocalizationService::shared().language())
{
    connect(m_engine, &TransferEngine::progress, this, &DownloadModel::onProgress);
    connect(m_engine, &TransferEngine::finished, this, &DownloadModel::onFinished);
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
    ++m_folderGeneration;
    setListFileFromFolder({});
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

TransferId DownloadModel::transferIdOf(const QString &key) const { return m_transfers.value(key).id; }

void DownloadModel::dropTransfer(const QString &key, bool removePartial)
{
    const auto it = m_transfers.find(key);
    if (it == m_transfers.end())
        return;
    if (it->id) {
        m_idToKey.remove(it->id);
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
    const std::optional<QString> path = m_chooser->chooseFolder();
    if (path && !path->isEmpty()) {
        QString p = QDir::cleanPath(*path);
        setCurrentPopupSystemSavingLocation(p);
    }
}

// ---- running downloads ----

void DownloadModel::downloadFileAtUrl(const QString &key)
{
    if (!isAcceptableStorageUrl(key)) {
        diag(QStringLiteral("not a secure storage address: ") + redactedUrl(QUrl(key)));
        return;
    }
    // Without an entry there is no folder to save into: nothing would keep the file.
    if (!m_listDownloadingFile.contains(key))
        return;
    // A second start of the same address ends the first.
    dropTransfer(key, true);
    if (startTransfer(key, 0))
        updateEntry(key, [](Downloading &e) {
            e.state = DownloadState::downloading;
            e.errorMessage.clear();
        });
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
    if (m_transfers.isEmpty())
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
    const QString key = m_idToKey.take(id);
    if (key.isEmpty())
        return;  // a transfer that was cancelled or replaced
    auto t = m_transfers.find(key);
    if (t == m_transfers.end() || t->id != id)
        return;
    t->id = 0;
    if (!result.etag.isEmpty())
        t->etag = result.etag;
    const QString shownKey = redactedUrl(QUrl(key));

    switch (result.outcome) {
    case TransferResult::Finished:
        diag(QStringLiteral("finished"));
        finishDownload(key);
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
        diag(QStringLiteral("finished"));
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
        diag(QStringLiteral("finished"));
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
    diag(QStringLiteral("------"));
    diag(QUrl::fromLocalFile(saved.path).toString());
    diag(QStringLiteral("------"));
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
    diag(QStringLiteral("Order saved."));
    removeEntryOnly(key);
}

// ---- address requests ----

bool DownloadModel::acceptLocation(const QString &location, const QString &linkCode,
                                   bool nameFromOriginal)
{
    const QString key = upgradeScheme(location);
    if (!isAcceptableStorageUrl(key))
        return false;
    QString name = storageFileName(nameFromOriginal ? location : key);
    if (name.isEmpty())
        name = fs::sanitizeFileName(name);
    putEntry(key, Downloading(name, linkCode, m_currentPopupSystemSavingLocation, key));
    downloadFileAtUrl(key);
    return true;
}

void DownloadModel::getStorageDownloadLink(const QString &linkCode, const QString &password)
{
    if (linkCode.contains(QLatin1String("/folder/"))) {
        raiseAlert(QString::fromLatin1(kFolderRefused));
        return;
    }
    ++m_singleLinkInFlight;
    setIsLoadingData(true);

    const QJsonObject body{{QStringLiteral("zipflag"), 0},
                           {QStringLiteral("url"), linkCode},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("token"), logToken()}};
    const Headers headers{{"Content-Type", "application/json"},
                          {"Vareda-Zezidaz-ed", logSessionId().toUtf8()}};
    ApiClient::shared().send(
        "POST", QUrl(ApiClient::apiUrl(QString::fromLatin1(kDownloadPath)), QUrl::StrictMode),
        headers, QJsonDocument(body).toJson(QJsonDocument::Compact), this,
        [this, linkCode](const ApiOutcome &o) {
            if (--m_singleLinkInFlight == 0)
                setIsLoadingData(false);
            const QString serverError = localized(QString::fromLatin1(kServerError), language());
            if (o.kind == ApiOutcome::TransferFailure) {
                raiseAlert(localized(o.errorString, language()));
                return;
            }
            if (o.kind != ApiOutcome::Reply || !o.json.isObject()) {
                diag(o.errorString);
                raiseAlert(serverError);
                return;
            }
            const QJsonObject obj = o.object();
            QString error;
            if (o.httpStatus == 200) {
                if (const auto ok = LinkCodeModel::fromJson(obj, &error)) {
                    if (!acceptLocation(ok->location, linkCode, true)) {
                        raiseAlert(serverError);
                        return;
                    }
                    raiseAlert(QString::fromLatin1(kDownloading));
                    setSuccessGetLinkStorage(true);
                    return;
                }
                diag(error);
            }
            if (const auto fail = LinkCodeResponseFailModel::fromJson(obj, &error))
                raiseAlert(fail->msg);
            else
                raiseAlert(serverError);
        });
}

void DownloadModel::beginFolderBusy()
{
    if (m_multiLinkInFlight++ == 0)
        setIsLoadingFileInFolderData(true);
}

void DownloadModel::endFolderBusy()
{
    if (m_multiLinkInFlight > 0 && --m_multiLinkInFlight == 0)
        setIsLoadingFileInFolderData(false);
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
    const Headers headers = ApiClient::jsonAndCookie();
    const QString url = ApiClient::apiUrl(QString::fromLatin1(kDownloadPath));
    for (const QString &link : links) {
        beginFolderBusy();
        const FileLinkStorageUrlRequestParameters body{link, QString(), logToken()};
        ApiClient::shared().post(url, headers, body.toJson(), this, [this, batch, link](const ApiOutcome &o) {
            endFolderBusy();
            if (o.kind != ApiOutcome::Reply) {
                diag(o.errorString);
                multiLinkFailed(batch, localized(QString::fromLatin1(kConnectionError), language()));
                return;
            }
            const QString serverError = localized(QString::fromLatin1(kServerError), language());
            if (!o.json.isObject()) {
                multiLinkFailed(batch, serverError);
                return;
            }
            const QJsonObject obj = o.object();
            if (obj.size() > 1) {
                const QJsonValue msg = obj.value(QStringLiteral("msg"));
                multiLinkFailed(batch, msg.isString() ? msg.toString() : serverError);
            } else if (obj.size() == 1) {
                const QJsonValue location = obj.value(QStringLiteral("location"));
                if (!location.isString() || !acceptLocation(location.toString(), link, false))
                    multiLinkFailed(batch, serverError);
            }
        });
    }
    raisePopupAlert(QString::fromLatin1(kDownloading));
}

void DownloadModel::getListFileFromFolderLinkCode(const QString &linkCode)
{
    if (linkCode.contains(QLatin1String("/file/")))
        return;
    const FileFromFolderRequestParameters body{logToken(), linkCode, 2, 0, 10000};
    const quint64 generation = m_folderGeneration;
    ApiClient::shared().post(
        ApiClient::apiUrl(QString::fromLatin1(kFolderListPath)), ApiClient::jsonAndCookie(),
        body.toJson(), this, [this, generation](const ApiOutcome &o) {
            if (generation != m_folderGeneration)
                return;  // the listing was reset (dialog closed) meanwhile
            if (o.kind != ApiOutcome::Reply) {
                if (o.networkLoss)
                    diag(o.errorString + QStringLiteral(" ") + o.failingHost);
                raisePopupAlert(localized(QString::fromLatin1(kConnectionError), language()));
                return;
            }
            if (!o.json.isArray()) {
                diag(compactJson(o.json));
                raisePopupAlert(localized(QString::fromLatin1(kServerError), language()));
                return;
            }
            const QJsonArray items = o.json.toArray();
            diag(compactJson(items));
            FileFromFolderMap map = m_listFileFromFolder;
            for (const QJsonValue &item : items) {
                diag(compactJson(item));
                const QJsonObject e = item.toObject();
                const QJsonValue type = e.value(QStringLiteral("file_type"));
                const QJsonValue furl = e.value(QStringLiteral("furl"));
                const QJsonValue id = e.value(QStringLiteral("id"));
                const QJsonValue name = e.value(QStringLiteral("name"));
                if (!item.isObject() || !type.isString() || type.toString() != QLatin1String("1"))
                    continue;
                if (!furl.isString() || !id.isString() || !name.isString())
                    continue;  // a file element we cannot use
                map.insert(furl.toString(), FileFromFolder(id.toString(), name.toString(), furl.toString()));
            }
            QStringList shown;
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                shown << it.key() + QStringLiteral(": ") + it->name;
            diag(shown.join(QStringLiteral(", ")));
            setListFileFromFolder(map);
        });
}

}  // namespace nuvexa
