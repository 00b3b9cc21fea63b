#include "core/uploads/uploadtransfers.h"

#include "core/app/localization.h"
#include "core/uploads/uploadmodel.h"

#include "core/app/diagnostics.h"
#include "core/app/enums.h"
#include "core/app/settings.h"
#include "core/net/urls.h"
#include "core/operations/operation.h"
#include "core/store/historyrecords.h"
#include "core/transfers/proxyrefusal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUpload, "nuvexa.upload", QtWarningMsg)

namespace nuvexa {

namespace {

// An upload address without its query (it may carry credentials of the storage host).
QString redacted(const QString &key) { return redactedUrl(QUrl(key)); }

// More than curl's send buffer and the socket buffers can take in before a dead connection
// shows.
constexpr qint64 kBufferedAfterResume = 16LL << 20;

// The row's reason for a fault of its local file: a fixed text, worded again whenever the row
// is shown, so that a language switch reaches it. The path is in the row already.
const char *localCause(TransferResult::SourceFault fault)
{
    using Fault = TransferResult::SourceFault;
    switch (fault) {
    case Fault::Changed: return N_NOOP("The file changed while it was being uploaded.");
    case Fault::Gone: return N_NOOP("The file is no longer there.");
    case Fault::FolderElsewhere: return N_NOOP("The folder the file was picked in now leads to another folder.");
    case Fault::NotRegular: return N_NOOP("The file is no longer a regular file.");
    case Fault::None:
    case Fault::Unreadable: break;
    }
    return N_NOOP("The file could not be read.");
}

}  // namespace

UploadTransfers::UploadTransfers(UploadModel *model, TransferEngine *engine, HistoryRecords *records)
    : QObject(model),
      m_model(model),
      m_engine(engine),
      m_records(records)
{
    qRegisterMetaType<nuvexa::TransferId>("nuvexa::TransferId");
    qRegisterMetaType<nuvexa::TransferResult>("nuvexa::TransferResult");
    connect(m_engine, &TransferEngine::progress, this, &UploadTransfers::onProgress);
    connect(m_engine, &TransferEngine::finished, this, &UploadTransfers::onFinished);
    connect(m_records, &HistoryRecords::stored, this, &UploadTransfers::onStored);
    connect(m_records, &HistoryRecords::notStored, this, &UploadTransfers::onNotStored);
    // The transfer thread starts each file's successor itself; this thread hands it every
    // file at once instead of one per finished upload.
    m_engine->setConcurrencyLimit(TransferRequest::Upload, m_maxConcurrent);
}

UploadTransfers::~UploadTransfers()
{
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it)
        m_engine->cancel(it.key());
}

QString UploadTransfers::serverErrorText() { return QString::fromLatin1(outcome::ServerError); }

// ---------------------------------------------------------------- entries

void UploadTransfers::putEntry(const Uploading &entry, bool added)
{
    m_uploading.insert(entry.uploadUrl, entry);
    if (added)
        emit uploadingAdded(entry.uploadUrl);
    else
        emit uploadingUpdated(entry.uploadUrl);
    emit listUploadingFileChanged();
}

void UploadTransfers::removeEntry(const QString &key)
{
    m_entryContext.remove(key);
    m_spent.remove(key);
    if (m_uploading.remove(key) == 0)
        return;
    emit uploadingRemoved(key);
    emit listUploadingFileChanged();
}

void UploadTransfers::announce(const QString &key)
{
    emit uploadingUpdated(key);
    emit listUploadingFileChanged();
}

void UploadTransfers::onStored(const QString &key, const QString &entry)
{
    // Only the entry this record belongs to (a repeated address lists a new one).
    if (auto it = m_uploading.constFind(key); it != m_uploading.cend() && it->id.toString() == entry)
        removeEntry(key);
}

void UploadTransfers::onNotStored(const QString &key, const QString &entry)
{
    // A row that waits to leave draws nothing; this one stays until its record is stored (or for
    // the run), so it shows what was sent, where to, and its link.
    auto it = m_uploading.find(key);
    if (it == m_uploading.end() || it->id.toString() != entry || it->status != UploadState::finished
        || it->recordNotStored)
        return;
    it->recordNotStored = true;
    announce(key);
}

// ---------------------------------------------------------------- streaming

void UploadTransfers::startSoon(const QString &key, PersistenceController *context)
{
    if (enqueue(key, context))
        schedulePump();
}

void UploadTransfers::setMaxConcurrentUploads(int n)
{
    m_maxConcurrent = qMax(1, n);
    m_engine->setConcurrencyLimit(TransferRequest::Upload, m_maxConcurrent);
}

QList<TransferId> UploadTransfers::liveIds(const QString &key) const
{
    QList<TransferId> ids;
    for (auto it = m_keyIds.constFind(key); it != m_keyIds.cend() && it.key() == key; ++it)
        ids.append(it.value());
    return ids;
}

void UploadTransfers::uploadFileToServer(const QString &key, PersistenceController *context)
{
    // One that the engine holds back for a slot starts now, beyond the limit, as a start of
    // the user's asks; one already sending is left alone.
    for (TransferId id : liveIds(key)) {
        const Live &live = m_live[id];
        if (!live.cancelled && !live.paused)
            m_engine->startNow(id);
    }
    if (enqueue(key, context))
        pumpQueue();
}

void UploadTransfers::notePlaceAgain(const QString &key)
{
    const auto it = m_uploading.find(key);
    // Not while it is sent: its file is open already.
    if (it == m_uploading.end() || it->place.isNull() || isSending(key))
        return;
    const fs::PickedPlace again = fs::notedAgain(it->place);
    // No folder there now: the file cannot be read beneath it, and the row says so at the start.
    if (!again.isNull())
        it->place = again;
}

bool UploadTransfers::isSending(const QString &key) const
{
    if (m_queued.contains(key))
        return true;
    for (TransferId id : liveIds(key))
        if (!m_live.value(id).cancelled)
            return true;
    return false;
}

bool UploadTransfers::isRecording(const QString &key) const { return m_records->isRecording(key); }

bool UploadTransfers::enqueue(const QString &key, PersistenceController *context)
{
    if (!m_uploading.contains(key))
        return false;
    // A file whose name cannot be sent has no upload address: its row stays failed.
    if (UploadModel::isUnsentKey(key))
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
    // Finished (its record written, waiting to be, or not stored): there is nothing left to
    // send; its address is spent on the file the host keeps.
    if (m_records->isRecording(key) || m_uploading.constFind(key)->status == UploadState::finished)
        return false;
    m_queue.emplace_back(key, context);
    m_queued.insert(key);
    m_spent.remove(key);
    return true;
}

void UploadTransfers::schedulePump()
{
    // Files whose addresses arrive together go to the transfer thread in one hand-over.
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pumpScheduled = false;
            pumpQueue();
        },
        Qt::QueuedConnection);
}

void UploadTransfers::pumpQueue()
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
        request.sourcePlace = entry->place;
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

void UploadTransfers::onProgress(TransferId id, qint64 done, qint64 total)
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
    announce(key);
}

void UploadTransfers::onFinished(TransferId id, const TransferResult &result)
{
    auto liveIt = m_live.find(id);
    if (liveIt == m_live.end())
        return;
    const Live live = *liveIt;
    m_live.erase(liveIt);
    m_keyIds.remove(live.key, id);
    handleUploadReply(live.key, live, result);
}

void UploadTransfers::markFailed(const QString &key, const QString &message, bool asSent, Cause cause)
{
    auto it = m_uploading.find(key);
    if (it == m_uploading.end())
        return;
    it->status = UploadState::server_busy;
    it->progress = 0.0f;
    it->errorMsg = message;
    it->errorAsSent = asSent;
    it->failedLocally = cause == Cause::Local;
    announce(key);
}

void UploadTransfers::handleUploadReply(const QString &key, const Live &live, const TransferResult &result)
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
            markFailed(key, serverErrorText(), false, Cause::Service);
            break;
        }
        const QJsonObject reply = doc.object();
        // The members only: a file's link is not written to the log.
        diag(QStringLiteral("upload reply: ")
             + (doc.isObject() ? reply.keys().join(QLatin1Char(',')) : QStringLiteral("not an object")));
        if (doc.isObject() && reply.contains(QStringLiteral("error"))) {
            // A refusal is never recorded, whatever else the reply carries.
            const QJsonValue error = reply.value(QStringLiteral("error"));
            const bool sent = error.isString() && !error.toString().trimmed().isEmpty();
            markFailed(key, sent ? error.toString() : serverErrorText(), sent, Cause::Service);
            // The host may have taken the body before refusing (or refuses an address it spent
            // on a body whose answer was lost): sent again, the file asks for a new one.
            if (m_uploading.contains(key))
                m_spent.insert(key);
            m_model->setInvalidSessionUpload(true);
            break;
        }
        const QJsonValue link = reply.value(QStringLiteral("url"));
        const bool ok = result.httpStatus >= 200 && result.httpStatus < 300;
        if (!doc.isObject() || !link.isString() || !ok) {
            markFailed(key, serverErrorText(), false, Cause::Service);
            break;
        }
        auto it = m_uploading.find(key);
        if (it == m_uploading.end())
            break;  // deleted meanwhile: nothing is recorded
        it->linkCode = upgradeScheme(link.toString());
        it->status = UploadState::finished;
        it->progress = 1.0f;
        it->errorMsg.clear();
        it->errorAsSent = false;
        it->failedLocally = false;
        announce(key);
        m_records->record(key, it->id.toString(), live.context, Settings::instance().sessionUserEmail(),
                          {QUuid::createUuid(), it->linkCode, it->uploadToLocation, it->uploadFromLocation, it->size});
        break;
    }
    case TransferResult::TimedOut:
        diag(result.error);
        diag(redacted(key));
        if (auto it = m_uploading.find(key); it != m_uploading.end()) {
            it->status = UploadState::timeout;
            it->progress = 0.0f;
            announce(key);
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
                announce(key);
                // Through the model: a file that changed meanwhile needs a new address.
                m_model->uploadFileToServer(key, live.context);
                return;
            }
            if (!live.paused)
                it->status = UploadState::paused_network_error;
            // A proxy that refused the tunnel is told as such; no host answered, so the file
            // keeps its address for the resume.
            const char *refusal = proxyRefusal(result);
            it->errorMsg = refusal ? QString::fromLatin1(refusal) : QString();
            it->errorAsSent = false;
            announce(key);
        }
        break;
    case TransferResult::Cancelled: break;
    case TransferResult::LocalError:
        diag(result.error);
        // What went out was not the file as it is: never recorded as uploaded.
        if (result.sourceFault == TransferResult::SourceFault::Changed)
            m_spent.insert(key);
        markFailed(key, QString::fromUtf8(localCause(result.sourceFault)), false, Cause::Local);
        break;
    case TransferResult::Refused:
        diag(result.error);
        markFailed(key, serverErrorText(), false, Cause::Service);
        break;
    }
    // A cancelled upload shows 0 again once its request has ended.
    if (auto it = m_uploading.find(key); it != m_uploading.end()) {
        if ((it->status == UploadState::waiting && !bodyArrived)
            || (m_model->invalidSessionUpload() && it->status != UploadState::finished)) {
            if (it->progress != 0.0f) {
                it->progress = 0.0f;
                announce(key);
            }
        }
    }
}

// ---------------------------------------------------------------- control

void UploadTransfers::cancelUpload(const QString &key, bool isError)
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
    auto it = m_uploading.find(key);
    if (it == m_uploading.end())
        return;
    if (touched) {
        it->status = isError ? UploadState::server_busy : UploadState::waiting;
        announce(key);
        return;
    }
    // A row that failed (a lost connection, a time-out, a refusal) has no transfer left to stop:
    // it waits as a cancelled one does, and its Upload sends the file again.
    if (UploadModel::isUnsentKey(key) || it->status == UploadState::waiting || it->status == UploadState::finished)
        return;
    it->status = isError ? UploadState::server_busy : UploadState::waiting;
    it->progress = 0.0f;
    it->errorMsg.clear();
    it->errorAsSent = false;
    it->failedLocally = false;
    announce(key);
}

void UploadTransfers::pauseUpload(const QString &key, bool isError)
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
            announce(key);
        }
    }
}

void UploadTransfers::resumeUpload(const QString &key)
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
            announce(key);
        }
        return;
    }
    // Its request is gone (the network or the host dropped it): send the file again.
    if (it != m_uploading.end()
        && (it->status == UploadState::paused_network_error || it->status == UploadState::paused)) {
        it->status = UploadState::waiting;
        it->progress = 0.0f;
        it->errorMsg.clear();
        announce(key);
        m_model->uploadFileToServer(key, nullptr);
    }
}

void UploadTransfers::deleteUpload(const QString &key)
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

void UploadTransfers::cancelAll()
{
    // Only our own transfers (downloads share the engine), as one step: none of the waiting
    // ones starts while the running ones free their slots.
    m_engine->cancel(m_live.keys());
    m_live.clear();
    m_keyIds.clear();
    m_queue.clear();
    m_queued.clear();
    m_entryContext.clear();
    m_spent.clear();
    // Every entry goes, live or not: a failed one would let the next account send the leaving
    // one's file to the address the service gave the leaving one.
    if (m_uploading.isEmpty())
        return;
    m_uploading.clear();
    emit uploadingReset();
    emit listUploadingFileChanged();
}

}  // namespace nuvexa
