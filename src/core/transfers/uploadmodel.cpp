#include "transfers/uploadmodel.h"

#include "app/diagnostics.h"
#include "app/enums.h"
#include "app/settings.h"
#include "common/bytecount.h"
#include "fs/folderwalk.h"
#include "transfers/linkcode.h"
#include "net/apiclient.h"
#include "folders/folderlisting.h"
#include "net/jsonvalues.h"
#include "net/urls.h"
#include "operations/backgroundrequests.h"
#include "operations/operation.h"
#include "store/persistencecontroller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTextStream>
#include <QTimer>
#include <QUuid>

#include <memory>

Q_LOGGING_CATEGORY(lcUpload, "nuvexa.upload", QtWarningMsg)

namespace nuvexa {

namespace {

// An upload address without its query (it may carry credentials of the storage host).
QString redacted(const QString &key) { return redactedUrl(QUrl(key)); }

Settings &settings() { return Settings::instance(); }

// More than curl's send buffer and the socket buffers can take in before a dead connection
// shows.
constexpr qint64 kBufferedAfterResume = 16LL << 20;

// How long finished uploads wait to be recorded together. Sign-out and the model's end write
// them at once.
constexpr int kRecordGatherMs = 50;

// Upload-address requests out at once, unless set otherwise.
constexpr int kAddressRequests = 8;

// The upload-address reply, judged by its HTTP status: 200 carries the address; 401 is
// "Server error"; any other status a refusal {"code", "msg"} whose "msg" is shown as sent.
// Only member names reach the diagnostic lines.
OperationResult readUploadAddressReply(const ApiOutcome &o)
{
    const QString serverError = QString::fromLatin1(outcome::ServerError);
    if (o.kind == ApiOutcome::TransferFailure) {
        diag(o.errorString);
        return OperationResult::failure(QString::fromLatin1(outcome::ConnectionError));
    }
    if (o.kind != ApiOutcome::Reply) {
        diag(o.errorString);
        return OperationResult::failure(serverError);
    }
    if (o.httpStatus == 200) {
        QString error;
        if (o.json.isObject() && LinkCodeModel::fromJson(o.json.toObject(), &error))
            return OperationResult::success();
        diag(o.json.isObject() ? error : jsonShape(o.json));
        return OperationResult::failure(serverError);
    }
    diag(jsonShape(o.json));
    if (o.httpStatus == 401)
        return OperationResult::failure(serverError);
    const auto fail = o.json.isObject() ? LinkCodeResponseFailModel::fromJson(o.json.toObject())
                                        : std::nullopt;
    return OperationResult::failure(fail ? fail->msg : serverError);
}

// What an upload-address reply means, read on the request thread: the result, whether a
// refusal's text is the service's own, and the upload address (upgraded to https; empty when
// the reply carried none that can be used).
UploadModel::AddressAnswer readAddressAnswer(const ApiOutcome &o)
{
    UploadModel::AddressAnswer answer;
    answer.result = readUploadAddressReply(o);
    if (!answer.result.ok) {
        answer.fromService = o.isReply() && !answer.result.message.isEmpty()
                             && answer.result.message == o.msg();
        return answer;
    }
    const auto model = LinkCodeModel::fromJson(o.json.toObject());
    const QString key = upgradeScheme(model ? model->location : QString());
    if (isAcceptableStorageUrl(key))
        answer.key = key;
    else
        diag(QStringLiteral("unusable upload address"));
    return answer;
}

}  // namespace

UploadModel::UploadModel(QObject *parent, TransferEngine *engine)
    : QObject(parent),
      m_engine(engine ? engine : &TransferEngine::shared()),
      m_languageAtCreation(LocalizationService::shared().language()),
      m_addressRequests(new Operation(this, Operation::Concurrent)),
      m_addressBatch(new BackgroundRequests(this, kAddressRequests))
{
    m_recordTimer = new QTimer(this);
    m_recordTimer->setSingleShot(true);
    m_recordTimer->setInterval(kRecordGatherMs);
    connect(m_recordTimer, &QTimer::timeout, this, &UploadModel::flushRecords);
    connect(m_addressRequests, &Operation::busyChanged, this, &UploadModel::isLoadingDataChanged);
    m_treeOp = new Operation(this, Operation::LatestWins);
    m_subTreeOp = new Operation(this, Operation::Concurrent);
    qRegisterMetaType<nuvexa::TransferId>("nuvexa::TransferId");
    qRegisterMetaType<nuvexa::TransferResult>("nuvexa::TransferResult");
    connect(m_engine, &TransferEngine::progress, this, &UploadModel::onProgress);
    connect(m_engine, &TransferEngine::finished, this, &UploadModel::onFinished);
    // The transfer thread starts each file's successor itself; this thread hands it every
    // file at once instead of one per finished upload.
    m_engine->setConcurrencyLimit(TransferRequest::Upload, m_maxConcurrent);
}

UploadModel::~UploadModel()
{
    // Finished uploads are recorded whatever happens next.
    flushRecords();
    // Nothing of ours may keep sending once the model is gone.
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it)
        m_engine->cancel(it.key());
}

// ---------------------------------------------------------------- settings-backed members

QString UploadModel::logApiUrl() const { return settings().logApiUrl(); }
void UploadModel::setLogApiUrl(const QString &v) { settings().setLogApiUrl(v); }
QString UploadModel::logWebClientUrl() const { return settings().logWebClientUrl(); }
void UploadModel::setLogWebClientUrl(const QString &v) { settings().setLogWebClientUrl(v); }
QString UploadModel::logToken() const { return settings().logToken(); }
void UploadModel::setLogToken(const QString &v) { settings().setLogToken(v); }
QString UploadModel::logSessionId() const { return settings().logSessionId(); }
void UploadModel::setLogSessionId(const QString &v) { settings().setLogSessionId(v); }
QString UploadModel::logUserEmail() const { return settings().logUserEmail(); }
void UploadModel::setLogUserEmail(const QString &v) { settings().setLogUserEmail(v); }

Language UploadModel::language() const
{
    if (!settings().hasLanguage())
        return m_languageAtCreation;
    return languageFromRawValue(settings().language()).value_or(m_languageAtCreation);
}

// ---------------------------------------------------------------- published members

void UploadModel::setIsShowAlert(bool v) { m_isShowAlert = v; emit isShowAlertChanged(); }
void UploadModel::setAlertMsg(const QString &v) { m_alertMsg = v; emit alertMsgChanged(); }
void UploadModel::setFileUploadLocation(const QString &v)
{
    m_fileUploadLocation = v;
    emit fileUploadLocationChanged();
}
void UploadModel::setIsSaveToSecureArea(bool v)
{
    m_isSaveToSecureArea = v;
    emit isSaveToSecureAreaChanged();
}
void UploadModel::setIsAgreeToUploadTerm(bool v)
{
    m_isAgreeToUploadTerm = v;
    emit isAgreeToUploadTermChanged();
}
void UploadModel::setSelectedFileUploadLocation(const QString &v)
{
    m_selectedFileUploadLocation = v;
    emit selectedFileUploadLocationChanged();
}
void UploadModel::setSelectedFileUploadLocationLinkCode(const QString &v)
{
    m_selectedLocationLinkCode = v;
    emit selectedFileUploadLocationLinkCodeChanged();
}
void UploadModel::setIsValidUploadFile(bool v)
{
    m_isValidUploadFile = v;
    emit isValidUploadFileChanged();
}
void UploadModel::setSuccessGetUploadLinkStorage(bool v)
{
    m_successGetUploadLinkStorage = v;
    emit successGetUploadLinkStorageChanged();
}
void UploadModel::setInvalidSessionUpload(bool v)
{
    m_invalidSessionUpload = v;
    emit invalidSessionUploadChanged();
}

void UploadModel::setSelectedFileToUpload(const QMap<QString, FileUpload> &selection)
{
    m_selected = selection;
    emit selectedFileToUploadChanged();
}

std::optional<Uploading> UploadModel::uploading(const QString &key) const
{
    auto it = m_uploading.constFind(key);
    if (it == m_uploading.cend())
        return std::nullopt;
    return *it;
}

bool UploadModel::acknowledgeAlert()
{
    const bool closeDialog = m_successGetUploadLinkStorage;
    m_isShowAlert = false;
    m_alertMsg.clear();
    m_isValidUploadFile = true;
    m_invalidSessionUpload = false;
    m_successGetUploadLinkStorage = false;
    emit isShowAlertChanged();
    emit alertMsgChanged();
    emit isValidUploadFileChanged();
    emit invalidSessionUploadChanged();
    emit successGetUploadLinkStorageChanged();
    return closeDialog;
}

void UploadModel::raiseAlert(const QString &msg)
{
    // The message first, then the flag: a view that reacts to the flag reads the new text.
    m_alertMsg = msg;
    m_isShowAlert = true;
    emit alertMsgChanged();
    emit isShowAlertChanged();
}

QString UploadModel::serverErrorText() const
{
    return localized(QString::fromLatin1(outcome::ServerError), language());
}

bool UploadModel::isLoadingData() const { return m_addressRequests->busy(); }

int UploadModel::pendingAddressRequests() const { return m_addressRequests->inFlight(); }

void UploadModel::setMaxAddressRequests(int n) { m_addressBatch->setMaxInFlight(n); }

// ---------------------------------------------------------------- local item selection

namespace {
// The picker refuses bundles with a message, keeps what it cannot read ahead of sending (the
// send says what failed), and prints every path a folder walk reads.
const FolderWalkOptions kPickerWalk{FolderWalkOptions::Bundles::Refuse,
                                    FolderWalkOptions::Unreadable::StopFolder, true};
}  // namespace

void UploadModel::refuse(const QString &path)
{
    m_isValidUploadFile = false;
    m_fileUploadLocation.clear();
    // Not translated: the message carries the path as the service's users know it.
    raiseAlert(QStringLiteral("Please zip file ") + path + QStringLiteral(" before upload."));
    emit isValidUploadFileChanged();
    emit fileUploadLocationChanged();
}

WalkSink UploadModel::selectionSink(QMap<QString, FileUpload> &into, bool &changed)
{
    return [this, &into, &changed](const WalkItem &item) {
        switch (item.kind) {
        case WalkItem::Entry:
            into.insert(item.entry.path, item.entry);
            changed = true;
            break;
        case WalkItem::Refused:
            refuse(item.path);
            break;
        case WalkItem::Skipped:
            break;  // the walk has printed its line
        }
    };
}

void UploadModel::getFileInFolder(const FileUpload &folder)
{
    QMap<QString, FileUpload> selection = m_selected;
    bool changed = false;
    folderwalk::walkFolder(folder, kPickerWalk, selectionSink(selection, changed));
    if (changed)
        setSelectedFileToUpload(selection);
}

void UploadModel::getFile()
{
    if (!m_chooser)
        return;
    const std::optional<QStringList> chosen = m_chooser->chooseItems();
    if (!chosen || chosen->isEmpty())
        return;
    QMap<QString, FileUpload> selection;
    bool changed = false;
    const WalkSink sink = selectionSink(selection, changed);
    for (const QString &raw : *chosen) {
        if (raw.isEmpty())
            continue;
        const QString path = folderwalk::itemPath(raw);
        setFileUploadLocation(path);
        diag(path);
        folderwalk::walk({path}, kPickerWalk, sink);
    }
    // The count only: the selection's names are the user's own business.
    diag(QStringLiteral("selection: %1 items").arg(selection.size()));
    setSelectedFileToUpload(selection);
}

void UploadModel::getDropFile(const QStringList &localPaths)
{
    if (localPaths.isEmpty())
        return;
    QMap<QString, FileUpload> selection = m_selected;
    bool changed = false;
    folderwalk::walk(localPaths, kPickerWalk, selectionSink(selection, changed));
    if (changed)
        setSelectedFileToUpload(selection);
}

void UploadModel::getDropUrls(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    getDropFile(paths);
}

// ---------------------------------------------------------------- upload-address requests

void UploadModel::getUploadUrl(PersistenceController *context)
{
    const QString address = logApiUrl() + QStringLiteral("api/session/upload");
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;

    const QString location = m_selectedFileUploadLocation;
    const QString token = logToken();
    const Headers headers = ApiClient::jsonAndCookie();
    const int secured = m_isSaveToSecureArea ? 1 : 0;
    const QString fileType = rawValue(FileTypeEnum::FILE);
    // One request per file, made, sent and read on the request thread; each file counts as
    // busy until its answer has been handled here.
    QList<QPair<BackgroundRequests::Make, BackgroundRequests::Read>> requests;
    for (auto it = m_selected.cbegin(); it != m_selected.cend(); ++it) {
        const FileUpload &file = it.value();
        if (file.type != fileType)
            continue;
        QString remotePath = QStringLiteral("/") + location;
        if (!file.uploadPath.isEmpty()) {
            if (!location.isEmpty())
                remotePath += QLatin1Char('/');
            remotePath += file.uploadPath;
        }
        // Made and read on the request thread, one after the other; applied on ours.
        auto job = std::make_shared<AddressJob>();
        job->file = file;
        job->remotePath = remotePath;
        job->context = context;
        const quint64 generation = m_addressRequests->begin();
        auto make = [job, address, headers, token, secured] {
            // The size announced is what will be sent: the file as it is now.
            const QFileInfo info(job->file.path);
            if (info.isFile())
                job->file.size = info.size();
            RequestSpec request = RequestSpec::absolute("POST", address, headers);
            request.body = QJsonObject{{QStringLiteral("name"), job->file.fullName},
                                       {QStringLiteral("size"), QString::number(job->file.size)},
                                       {QStringLiteral("path"), job->remotePath},
                                       {QStringLiteral("token"), token},
                                       {QStringLiteral("secured"), secured}};
            return request;
        };
        auto read = [this, generation, job](const ApiOutcome &o) -> BackgroundRequests::Apply {
            return [this, generation, job = *job, answer = readAddressAnswer(o)] {
                handleAddressAnswer(generation, job, answer);
            };
        };
        requests.append({make, read});
    }
    m_addressBatch->submit(requests);

    m_alertMsg = localized(QString::fromUtf8(N_NOOP("Uploading")), language());
    m_isShowAlert = true;
    m_successGetUploadLinkStorage = true;
    emit alertMsgChanged();
    emit isShowAlertChanged();
    emit successGetUploadLinkStorageChanged();
}

void UploadModel::handleAddressAnswer(quint64 generation, const AddressJob &job,
                                      const AddressAnswer &answer)
{
    // A sign-out since the request was made: its answer lists and starts nothing.
    if (!m_addressRequests->isCurrent(generation))
        return;
    m_addressRequests->end(generation);
    if (!answer.result.ok) {
        // The service's refusal as sent; fixed texts in the interface language.
        raiseAlert(answer.fromService ? answer.result.message
                                      : localized(answer.result.message, language()));
        return;
    }
    const QString &key = answer.key;
    if (key.isEmpty()) {
        raiseAlert(serverErrorText());
        return;
    }
    // One entry per address: a repeated address replaces the old entry and its upload.
    if (m_uploading.contains(key) || m_queued.contains(key))
        deleteUpload(key);
    Uploading entry(job.file.fullName, formatFileByteCount(job.file.size), 0.0f, key,
                    job.remotePath, QString(), job.file.path);
    entry.totalBytes = job.file.size;
    putEntry(entry, true);
    if (enqueue(key, job.context))
        schedulePump();
}

// ---------------------------------------------------------------- entries

void UploadModel::putEntry(const Uploading &entry, bool added)
{
    m_uploading.insert(entry.uploadUrl, entry);
    if (added)
        emit uploadingAdded(entry.uploadUrl);
    else
        emit uploadingUpdated(entry.uploadUrl);
    emit listUploadingFileChanged();
}

void UploadModel::removeEntry(const QString &key)
{
    m_entryContext.remove(key);
    if (m_uploading.remove(key) == 0)
        return;
    emit uploadingRemoved(key);
    emit listUploadingFileChanged();
}

// ---------------------------------------------------------------- streaming

void UploadModel::setMaxConcurrentUploads(int n)
{
    m_maxConcurrent = qMax(1, n);
    m_engine->setConcurrencyLimit(TransferRequest::Upload, m_maxConcurrent);
}

QList<TransferId> UploadModel::liveIds(const QString &key) const
{
    QList<TransferId> ids;
    for (auto it = m_keyIds.constFind(key); it != m_keyIds.cend() && it.key() == key; ++it)
        ids.append(it.value());
    return ids;
}

void UploadModel::uploadFileToServer(const QString &key, PersistenceController *context)
{
    if (enqueue(key, context))
        pumpQueue();
}

bool UploadModel::enqueue(const QString &key, PersistenceController *context)
{
    if (!m_uploading.contains(key))
        return false;
    if (context)
        m_entryContext.insert(key, context);
    else
        context = m_entryContext.value(key);
    // Already sending, or waiting for a slot: a second start would send the file twice.
    for (TransferId id : liveIds(key))
        if (!m_live.value(id).cancelled)
            return false;
    if (m_queued.contains(key))
        return false;
    // Finished, its record waiting to be written: there is nothing left to send.
    if (m_recording.contains(key))
        return false;
    m_queue.emplace_back(key, context);
    m_queued.insert(key);
    return true;
}

void UploadModel::schedulePump()
{
    // Files whose addresses arrive together go to the transfer thread in one hand-over.
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        m_pumpScheduled = false;
        pumpQueue();
    }, Qt::QueuedConnection);
}

void UploadModel::pumpQueue()
{
    // All of them: the engine runs m_maxConcurrent at once and starts the others in turn.
    QList<QPair<QString, PersistenceController *>> starting;
    QList<TransferRequest> requests;
    m_queued.clear();
    for (const auto &[key, context] : std::exchange(m_queue, {})) {
        const auto entry = m_uploading.constFind(key);
        if (entry == m_uploading.cend())
            continue;
        TransferRequest request;
        request.kind = TransferRequest::Upload;
        request.url = QUrl(key, QUrl::StrictMode);
        request.sourcePath = entry->uploadFromLocation;
        request.method = "POST";
        request.idleTimeoutSec = m_idleTimeoutSec;
        requests.append(request);
        starting.append({key, context});
    }
    if (requests.isEmpty())
        return;
    const QList<TransferId> ids = m_engine->start(requests);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        Live live;
        live.key = starting.at(i).first;
        live.context = starting.at(i).second;
        m_live.insert(ids.at(i), live);
        m_keyIds.insert(live.key, ids.at(i));
        qCDebug(lcUpload) << "upload started" << ids.at(i) << redacted(live.key);
    }
}

void UploadModel::onProgress(TransferId id, qint64 done, qint64 total)
{
    auto liveIt = m_live.find(id);
    if (liveIt == m_live.end() || liveIt->cancelled)
        return;
    // Bytes handed to the connection prove little (they sit in buffers); once well past what
    // buffers hold, the connection has outlived the pause.
    // The mark is the first report after the resume: reports come at intervals (and a frame
    // late), so bytes handed over just before the pause may first show after it.
    if (liveIt->resumedAfterPause) {
        if (liveIt->resumeMark < 0)
            liveIt->resumeMark = done;
        else if (done > liveIt->resumeMark + kBufferedAfterResume)
            liveIt->resumedAfterPause = false;
    }
    auto it = m_uploading.find(liveIt->key);
    if (it == m_uploading.end())
        return;
    // A report sent before a pause must not make a paused row look live again.
    if (!liveIt->paused)
        it->status = UploadState::uploading;
    it->progress = total > 0 ? float(double(qMin(done, total)) / double(total)) : 0.0f;
    const QString key = liveIt->key;
    emit uploadingUpdated(key);
    emit listUploadingFileChanged();
}

void UploadModel::onFinished(TransferId id, const TransferResult &result)
{
    auto liveIt = m_live.find(id);
    if (liveIt == m_live.end())
        return;
    const Live live = *liveIt;
    m_live.erase(liveIt);
    m_keyIds.remove(live.key, id);
    handleUploadReply(live.key, live, result);
}

void UploadModel::markFailed(const QString &key, const QString &message)
{
    auto it = m_uploading.find(key);
    if (it == m_uploading.end())
        return;
    it->status = UploadState::server_busy;
    it->progress = 0.0f;
    it->errorMsg = message;
    emit uploadingUpdated(key);
    emit listUploadingFileChanged();
}

void UploadModel::handleUploadReply(const QString &key, const Live &live,
                                    const TransferResult &result)
{
    qCInfo(lcUpload) << "upload ended" << redacted(key) << result.outcome << result.httpStatus;
    const bool bodyArrived = !result.body.isEmpty();
    switch (result.outcome) {
    case TransferResult::Finished:
    case TransferResult::HttpError: {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(result.body, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            diag(parseError.errorString());
            markFailed(key, serverErrorText());
            break;
        }
        const QJsonObject reply = doc.object();
        // The members only: a file's link is not written to the log.
        diagSoon(QStringLiteral("upload reply: ") +
             (doc.isObject() ? reply.keys().join(QLatin1Char(',')) : QStringLiteral("not an object")));
        if (doc.isObject() && reply.contains(QStringLiteral("error"))) {
            // A refusal is never recorded, whatever else the reply carries.
            const QJsonValue error = reply.value(QStringLiteral("error"));
            const QString text = error.isString() && !error.toString().trimmed().isEmpty()
                                     ? error.toString()
                                     : serverErrorText();
            markFailed(key, text);
            setInvalidSessionUpload(true);
            break;
        }
        const QJsonValue link = reply.value(QStringLiteral("url"));
        const bool ok = result.httpStatus >= 200 && result.httpStatus < 300;
        if (!doc.isObject() || !link.isString() || !ok) {
            markFailed(key, serverErrorText());
            break;
        }
        auto it = m_uploading.find(key);
        if (it == m_uploading.end())
            break;  // deleted meanwhile: nothing is recorded
        it->linkCode = upgradeScheme(link.toString());
        it->status = UploadState::finished;
        it->progress = 1.0f;
        it->errorMsg.clear();
        emit uploadingUpdated(key);
        emit listUploadingFileChanged();
        record(key, live.context);
        break;
    }
    case TransferResult::TimedOut:
        diag(result.error);
        diag(redacted(key));
        if (auto it = m_uploading.find(key); it != m_uploading.end()) {
            it->status = UploadState::timeout;
            it->progress = 0.0f;
            emit uploadingUpdated(key);
            emit listUploadingFileChanged();
        }
        break;
    case TransferResult::NetworkLost:
        diag(result.error);
        diag(redacted(key));
        if (auto it = m_uploading.find(key); it != m_uploading.end()) {
            // The service has no resumable upload: whatever was sent is lost.
            it->progress = 0.0f;
            if (live.resumedAfterPause) {
                // The connection died while it was paused: resuming sends the file again.
                it->status = UploadState::waiting;
                emit uploadingUpdated(key);
                emit listUploadingFileChanged();
                uploadFileToServer(key, live.context);
                return;
            }
            if (!live.paused)
                it->status = UploadState::paused_network_error;
            emit uploadingUpdated(key);
            emit listUploadingFileChanged();
        }
        break;
    case TransferResult::Cancelled:
        break;
    case TransferResult::LocalError:
        diag(result.error);
        markFailed(key, localized(QString::fromUtf8(N_NOOP("The file could not be read.")), language()));
        break;
    case TransferResult::Refused:
        diag(result.error);
        markFailed(key, serverErrorText());
        break;
    }
    // A cancelled upload shows 0 again once its request has ended.
    if (auto it = m_uploading.find(key); it != m_uploading.end()) {
        if ((it->status == UploadState::waiting && !bodyArrived) ||
            (m_invalidSessionUpload && it->status != UploadState::finished)) {
            if (it->progress != 0.0f) {
                it->progress = 0.0f;
                emit uploadingUpdated(key);
                emit listUploadingFileChanged();
            }
        }
    }
}

void UploadModel::record(const QString &key, PersistenceController *context)
{
    // Written with the other records that finish within kRecordGatherMs, in one transaction
    // (one commit per record cost more than the upload of a small file); the entry
    // leaves the list once its record is stored. Everything the record needs is taken now,
    // the signed-in user included, so that a sign-out or a delete before the write changes
    // nothing of it.
    const Uploading &entry = m_uploading[key];
    PendingRecord pending;
    pending.key = key;
    pending.entryId = entry.id;
    pending.context = context;
    pending.email = logUserEmail();
    pending.record.id = QUuid::createUuid();
    pending.record.name = entry.uploadFromLocation;
    pending.record.size = entry.size;
    pending.record.linkCode = entry.linkCode;
    pending.record.locationUpload = entry.uploadToLocation;
    m_pendingRecords.push_back(std::move(pending));
    m_recording.insert(key);
    if (!m_recordTimer->isActive())
        m_recordTimer->start();
}

void UploadModel::flushRecords()
{
    m_recordTimer->stop();
    std::vector<PendingRecord> batch = std::exchange(m_pendingRecords, {});
    // One write per store and user, in the order the uploads finished.
    for (size_t first = 0; first < batch.size();) {
        size_t end = first + 1;
        while (end < batch.size() && batch[end].context == batch[first].context &&
               batch[end].email == batch[first].email)
            ++end;
        PersistenceController &store =
            batch[first].context ? *batch[first].context : PersistenceController::shared();
        const auto users = store.fetchUsers(batch[first].email);
        bool stored = false;
        if (users && !users->isEmpty()) {
            QList<UploadedEntity> records;
            records.reserve(qsizetype(end - first));
            for (size_t i = first; i < end; ++i) {
                batch[i].record.ofUser = users->first().rowId;
                records.append(batch[i].record);
            }
            stored = store.insertUploaded(records);
        }
        // A failed lookup or write is reported for each record; without a user the entries
        // stay listed as finished, with their links.
        if (!users || (!users->isEmpty() && !stored)) {
            const QString line = QStringLiteral("save uploaded file error : ") + store.lastError();
            for (size_t i = first; i < end; ++i)
                diag(line);
        }
        for (size_t i = first; i < end; ++i) {
            const PendingRecord &done = batch[i];
            m_recording.remove(done.key);
            if (!stored)
                continue;
            diagSoon(QStringLiteral("uploaded file saved."));
            // Only the entry this record belongs to (a repeated address lists a new one).
            if (auto it = m_uploading.constFind(done.key); it != m_uploading.cend() && it->id == done.entryId)
                removeEntry(done.key);
        }
        first = end;
    }
}

// ---------------------------------------------------------------- control

void UploadModel::cancelUpload(const QString &key, bool isError)
{
    bool touched = false;
    for (TransferId id : liveIds(key)) {
        Live &live = m_live[id];
        if (live.cancelled)
            continue;
        live.cancelled = true;
        m_engine->cancel(id);
        touched = true;
    }
    if (m_queued.remove(key)) {
        std::erase_if(m_queue, [&](const auto &item) { return item.first == key; });
        touched = true;
    }
    if (touched) {
        if (auto it = m_uploading.find(key); it != m_uploading.end()) {
            it->status = isError ? UploadState::server_busy : UploadState::waiting;
            emit uploadingUpdated(key);
            emit listUploadingFileChanged();
        }
    }
}

void UploadModel::pauseUpload(const QString &key, bool isError)
{
    bool touched = false;
    for (TransferId id : liveIds(key)) {
        Live &live = m_live[id];
        if (live.cancelled)
            continue;
        live.paused = true;
        live.resumedAfterPause = false;
        m_engine->pause(id);
        touched = true;
    }
    if (touched) {
        if (auto it = m_uploading.find(key); it != m_uploading.end()) {
            it->status = isError ? UploadState::paused_network_error : UploadState::paused;
            emit uploadingUpdated(key);
            emit listUploadingFileChanged();
        }
    }
}

void UploadModel::resumeUpload(const QString &key)
{
    auto it = m_uploading.find(key);
    bool touched = false;
    for (TransferId id : liveIds(key)) {
        Live &live = m_live[id];
        if (live.cancelled)
            continue;
        if (live.paused) {
            live.paused = false;
            live.resumedAfterPause = true;
            live.resumeMark = -1;  // set by the next report
            m_engine->resume(id);
        }
        touched = true;
    }
    if (touched) {
        if (it != m_uploading.end()) {
            it->status = UploadState::uploading;
            emit uploadingUpdated(key);
            emit listUploadingFileChanged();
        }
        return;
    }
    // Its request is gone (the network or the host dropped it): send the file again.
    if (it != m_uploading.end() && (it->status == UploadState::paused_network_error ||
                                    it->status == UploadState::paused)) {
        it->status = UploadState::waiting;
        it->progress = 0.0f;
        emit uploadingUpdated(key);
        emit listUploadingFileChanged();
        uploadFileToServer(key, nullptr);
    }
}

void UploadModel::deleteUpload(const QString &key)
{
    for (TransferId id : liveIds(key)) {
        m_engine->cancel(id);
        m_live.remove(id);
    }
    m_keyIds.remove(key);
    if (m_queued.remove(key))
        std::erase_if(m_queue, [&](const auto &item) { return item.first == key; });
    removeEntry(key);
}

void UploadModel::cancelAll()
{
    // The uploads that finished are recorded for the user who is leaving.
    flushRecords();
    // Address requests first: their late replies belong to the account that is leaving, and
    // none may start an upload.
    m_addressRequests->reset();
    m_addressBatch->cancel();
    // The list is emptied when an upload was running (or waiting for its slot); with nothing
    // running the entries stay listed.
    if (m_live.isEmpty() && m_queue.empty())
        return;
    // Only our own transfers: downloads share the engine.
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it)
        m_engine->cancel(it.key());
    m_live.clear();
    m_keyIds.clear();
    m_queue.clear();
    m_queued.clear();
    m_uploading.clear();
    m_entryContext.clear();
    emit uploadingReset();
    emit listUploadingFileChanged();
}

// ---------------------------------------------------------------- upload-location tree

void UploadModel::getFolderList(int index, int isDirOnly, int limit, const QString &path,
                                const std::optional<UploadListFolder> &parentFolder)
{
    // Latest call wins: an older top listing answering late never replaces a newer tree.
    const bool hasParent = parentFolder.has_value();
    m_treeOp->run(folderlisting::request(path, index, isDirOnly, limit),
                  [this, hasParent](const ApiOutcome &outcome, const OperationResult &) {
                      const auto children = folderlisting::read(outcome, std::nullopt);
                      if (!children || hasParent)
                          return;
                      m_listFolder = {folderlisting::rootWith(*children)};
                      emit listFolderChanged();
                  });
}

void UploadModel::getSubFolderList(int index, int isDirOnly, int limit, const QString &path,
                                   const UploadListFolder &parentFolder,
                                   std::function<void(const UploadListFolder &)> completion,
                                   QObject *context)
{
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    m_subTreeOp->run(folderlisting::request(path, index, isDirOnly, limit),
                     [this, parentFolder, completion = std::move(completion), guard,
                      guarded](const ApiOutcome &outcome, const OperationResult &) {
                         const auto children =
                             folderlisting::read(outcome, folderlisting::childParentPath(parentFolder));
                         if (!children || m_listFolder.isEmpty())
                             return;
                         if (guarded && !guard)
                             return;  // the asking row is gone
                         UploadListFolder node = parentFolder;
                         node.subFolders = *children;
                         if (completion)
                             completion(node);
                     });
}

}  // namespace nuvexa
