#include "core/uploads/uploadmodel.h"

#include "core/app/diagnostics.h"
#include "core/app/enums.h"
#include "core/app/settings.h"
#include "core/app/shownname.h"
#include "core/common/bytecount.h"
#include "core/folders/folderlisting.h"
#include "core/fs/folderwalk.h"
#include "core/net/apiclient.h"
#include "core/net/jsonvalues.h"
#include "core/net/urls.h"
#include "core/operations/backgroundrequests.h"
#include "core/operations/operation.h"
#include "core/store/historyrecords.h"
#include "core/store/persistencecontroller.h"
#include "core/transfers/linkcode.h"
#include "core/uploads/uploadpicker.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>
#include <memory>

namespace nuvexa {

namespace {

Settings &settings() { return Settings::instance(); }

// Upload-address requests out at once, unless set otherwise, each on a connection of its own:
// six, as browsers open to one host.
constexpr int kAddressRequests = 6;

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
    const auto fail = o.json.isObject() ? LinkCodeResponseFailModel::fromJson(o.json.toObject()) : std::nullopt;
    return fail ? OperationResult::service(false, fail->msg) : OperationResult::failure(serverError);
}

// The five lines written each time more of an upload-address request's body has gone out, as
// one block: the marker, the bytes since the last time, so far, in all, and the marker again.
void tellBodySent(qint64 sinceLast, qint64 sent, qint64 expected)
{
    const QString marker = QStringLiteral("URLSessionTaskDelegateURLSessionTaskDelegate");
    diag(QStringLiteral("%1\n%2\n%3\n%4\n%1").arg(marker).arg(sinceLast).arg(sent).arg(expected));
}

// What an upload-address reply means, read on the request thread: the result, whether a
// refusal's text is the service's own, and the upload address (upgraded to https; empty when
// the reply carried none that can be used).
// What the service said when it ended a batch's session: its message as sent.
OperationResult saidAtSessionEnd(const BackgroundRequests::Stopped &s)
{
    const QString msg = s.stoppedBy.msg();
    return msg.isEmpty() ? OperationResult::failure(QString::fromLatin1(outcome::ServerError))
                         : OperationResult::service(false, msg);
}

UploadModel::AddressAnswer readAddressAnswer(const ApiOutcome &o)
{
    UploadModel::AddressAnswer answer;
    answer.result = readUploadAddressReply(o);
    if (!answer.result.ok)
        return answer;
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
      m_languageAtCreation(LocalizationService::shared().language()),
      m_treeOp(new Operation(this, Operation::LatestWins)),
      m_subTreeOp(new Operation(this, Operation::Concurrent)),
      m_addressRequests(new Operation(this, Operation::Concurrent)),
      m_addressBatch(new BackgroundRequests(this, kAddressRequests)),
      m_records(new HistoryRecords(HistoryRecords::Table::Uploaded, this)),
      m_transfers(new UploadTransfers(this, engine ? engine : &TransferEngine::shared(), m_records))
{
    connect(m_addressRequests, &Operation::busyChanged, this, &UploadModel::isLoadingDataChanged);
    connect(m_transfers, &UploadTransfers::listUploadingFileChanged, this, &UploadModel::listUploadingFileChanged);
    connect(m_transfers, &UploadTransfers::uploadingAdded, this, &UploadModel::uploadingAdded);
    connect(m_transfers, &UploadTransfers::uploadingUpdated, this, &UploadModel::uploadingUpdated);
    connect(m_transfers, &UploadTransfers::uploadingRemoved, this, &UploadModel::uploadingRemoved);
    connect(m_transfers, &UploadTransfers::uploadingReset, this, &UploadModel::uploadingReset);
}

UploadModel::~UploadModel()
{
    // Finished uploads are recorded whatever happens next.
    m_records->writeNow();
    // Nothing of ours may keep sending once the model is gone.
    delete m_transfers;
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

void UploadModel::setIsShowAlert(bool v)
{
    m_isShowAlert = v;
    emit isShowAlertChanged();
}
void UploadModel::setAlertMsg(const QString &v)
{
    m_alertMsg = v;
    emit alertMsgChanged();
}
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
    m_selectedFileToUpload = selection;
    emit selectedFileToUploadChanged();
}

void UploadModel::clearSelectedFileToUpload()
{
    setSelectedFileToUpload({});
    setSkippedItems({});
}

void UploadModel::setSkippedItems(const QStringList &paths)
{
    if (paths == m_skippedItems)
        return;
    m_skippedItems = paths;
    emit skippedItemsChanged();
}

std::optional<Uploading> UploadModel::uploading(const QString &key) const
{
    const auto &entries = listUploadingFile();
    auto it = entries.constFind(key);
    if (it == entries.cend())
        return std::nullopt;
    return *it;
}

bool UploadModel::acknowledgeAlert()
{
    const bool closeDialog = m_successGetUploadLinkStorage;
    m_alertOwner.take(nullptr);
    m_refusalLines.clear();
    m_alertSessionEnd.reset();
    m_isShowAlert = false;
    m_alertMsg.clear();
    // Cleared by every OK, whatever the refusals left in it.
    m_isValidUploadFile = false;
    m_invalidSessionUpload = false;
    m_successGetUploadLinkStorage = false;
    emit isShowAlertChanged();
    emit alertMsgChanged();
    emit isValidUploadFileChanged();
    emit invalidSessionUploadChanged();
    emit successGetUploadLinkStorageChanged();
    return closeDialog;
}

void UploadModel::raisePickRefusal(const QString &message)
{
    // The pick's message in place of any start's: a start made before it no longer writes here.
    m_alertOwner.take(nullptr);
    m_alertSessionEnd.reset();
    raiseAlert(message);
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

int UploadModel::pendingAddressRequests() const { return m_addressRequests->openParts(); }

int UploadModel::addressAnswersWaiting() const { return m_addressBatch->answersWaiting(); }

void UploadModel::setLateOutcomes(LateOutcomes *presenter)
{
    m_addressRequests->setLateOutcomes(presenter, QStringLiteral("upload"));
}

void UploadModel::setMaxAddressRequests(int n) { m_addressBatch->setMaxInFlight(n); }

// ---------------------------------------------------------------- upload-address requests

QString UploadModel::startedText() const { return localized(QString::fromUtf8(N_NOOP("Uploading")), language()); }

OperationCall *UploadModel::getUploadUrl(PersistenceController *context)
{
    return startUploads(m_selectedFileToUpload, {m_selectedFileUploadLocation, m_isSaveToSecureArea}, context);
}

OperationCall *UploadModel::startUploads(const QMap<QString, FileUpload> &picks, const UploadTarget &target,
                                         PersistenceController *context)
{
    const QString address = logApiUrl() + QStringLiteral("api/session/upload");
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return nullptr;

    const QString token = logToken();
    const Headers headers = ApiClient::jsonAndCookie();
    const QString fileType = rawValue(FileTypeEnum::FILE);
    OperationCall *call = m_addressRequests->beginCall();
    const auto sessionEnd = std::make_shared<SessionEnd>();
    // One request per file, a part of the call, made, sent and read on the request thread.
    QList<QPair<BackgroundRequests::Make, BackgroundRequests::Read>> requests;
    auto jobs = std::make_shared<QList<std::shared_ptr<AddressJob>>>();
    for (auto it = picks.cbegin(); it != picks.cend(); ++it) {
        const FileUpload &file = it.value();
        if (file.type != fileType)
            continue;
        QString remotePath = QStringLiteral("/") + target.location;
        if (!file.uploadPath.isEmpty()) {
            if (!target.location.isEmpty())
                remotePath += QLatin1Char('/');
            remotePath += file.uploadPath;
        }
        if (!file.validName) {
            // A name that is not valid UTF-8 cannot be given to the service as it is.
            listFailed(file, remotePath, QString::fromUtf8(N_NOOP("not a valid file name")), false);
            continue;
        }
        auto job = std::make_shared<AddressJob>();
        job->file = file;
        job->remotePath = remotePath;
        job->secured = target.secured;
        job->context = context;
        job->part = call->addPart();
        job->start = call;
        job->sessionEnd = sessionEnd;
        jobs->append(job);
        requests.append(addressRequest(job, address, headers, token));
    }
    // Once the service says the session is gone, the files not yet asked for are not sent: the
    // files it stopped end together, told once with the service's words and their count.
    auto stopped = [this, jobs](const BackgroundRequests::Stopped &s) -> BackgroundRequests::Apply {
        return [this, jobs, s, said = saidAtSessionEnd(s)] {
            QList<AddressJob> ended;
            ended.reserve(s.count());
            for (const QList<int> &places : {s.answeredGone, s.notSent})
                for (int place : places)
                    ended.append(*jobs->at(place));
            endedBySession(ended, said);
        };
    };
    m_addressBatch->submit(requests, stopped);

    // The alert is this start's now.
    m_alertOwner.take(call);
    m_refusalLines.clear();
    m_alertSessionEnd = sessionEnd;
    m_alertMsg = startedText();
    m_isShowAlert = true;
    m_successGetUploadLinkStorage = true;
    emit alertMsgChanged();
    emit isShowAlertChanged();
    emit successGetUploadLinkStorageChanged();
    if (requests.isEmpty())
        call->finish(OperationResult::success());  // nothing to ask for
    else
        call->close();
    return call;
}

QPair<BackgroundRequests::Make, BackgroundRequests::Read>
UploadModel::addressRequest(const std::shared_ptr<AddressJob> &job, const QString &address, const Headers &headers,
                            const QString &token)
{
    auto make = [job, address, headers, token] {
        // The size announced is what will be sent: the file as it is now.
        bool regular = false;
        const fs::FileIdentity now = fs::identityOfPath(job->file.path, &regular);
        if (regular) {
            job->file.size = now.size;
            job->source = now;
        }
        RequestSpec request = RequestSpec::absolute("POST", address, headers);
        request.body = QJsonObject{{QStringLiteral("name"), job->file.fullName},
                                   {QStringLiteral("size"), QString::number(job->file.size)},
                                   {QStringLiteral("path"), job->remotePath},
                                   {QStringLiteral("token"), token},
                                   {QStringLiteral("secured"), job->secured ? 1 : 0}};
        request.bodySent = tellBodySent;
        return request;
    };
    auto read = [this, job](const ApiOutcome &o) -> BackgroundRequests::Apply {
        return [this, job = *job, answer = readAddressAnswer(o)] { handleAddressAnswer(job, answer); };
    };
    return {make, read};
}

bool UploadModel::askAddressAgain(const QString &key, PersistenceController *context)
{
    const auto &entries = listUploadingFile();
    const auto it = entries.constFind(key);
    if (it == entries.cend() || isUnsentKey(key) || it->status == UploadState::finished || m_transfers->isSending(key)
        || m_transfers->isRecording(key))
        return false;
    // Asked already: its answer replaces the row.
    if (m_addressAgain.contains(key))
        return true;
    // An address takes the size it was asked for, once: a file of another size now, or one
    // whose address a body may have spent (it changed while it went out, or the host refused
    // it), needs a new one. Rewritten at the same size, the file still fits its address.
    bool regular = false;
    const fs::FileIdentity now = fs::identityOfPath(it->uploadFromLocation, &regular);
    const bool resized = regular && fs::changeSince(it->source, now) == fs::FileChange::Resized;
    if (!resized && !m_transfers->addressMayBeSpent(key))
        return false;
    const QString address = logApiUrl() + QStringLiteral("api/session/upload");
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;

    FileUpload file;
    file.path = it->uploadFromLocation;
    file.fullName = it->name;
    file.name = it->name;
    file.type = rawValue(FileTypeEnum::FILE);
    file.size = regular ? now.size : it->totalBytes;
    file.place = it->place;
    // Nobody follows this call: the row alone tells how it went, as for any re-upload.
    OperationCall *call = m_addressRequests->beginCall();
    auto job = std::make_shared<AddressJob>();
    job->file = file;
    job->remotePath = it->uploadToLocation;
    job->secured = it->secured;
    job->context = context ? context : m_transfers->contextOf(key);
    job->part = call->addPart();
    job->start = call;
    job->sessionEnd = std::make_shared<SessionEnd>();
    job->replaces = key;
    job->replacesEntry = it->id;
    m_addressAgain.insert(key);
    auto stopped = [this, job](const BackgroundRequests::Stopped &s) -> BackgroundRequests::Apply {
        return [this, job = *job, said = saidAtSessionEnd(s)] {
            if (job.part.isLive() && leaveReplacedRow(job))
                endedBySession({job}, said);
        };
    };
    m_addressBatch->submit({addressRequest(job, address, ApiClient::jsonAndCookie(), logToken())}, stopped);
    call->close();
    // The row waits for its new address.
    Uploading waiting = *it;
    waiting.status = UploadState::waiting;
    waiting.progress = 0.0f;
    waiting.errorMsg.clear();
    waiting.errorAsSent = false;
    waiting.failedLocally = false;
    m_transfers->putEntry(waiting, false);
    return true;
}

bool UploadModel::leaveReplacedRow(const AddressJob &job)
{
    if (job.replaces.isEmpty())
        return true;
    m_addressAgain.remove(job.replaces);
    // The row asked again for leaves, unless it was deleted meanwhile; its answer's row takes
    // its place.
    const auto old = listUploadingFile().constFind(job.replaces);
    if (old == listUploadingFile().cend() || old->id != job.replacesEntry) {
        job.part.end(OperationResult::success());
        return false;
    }
    deleteUpload(job.replaces);
    return true;
}

void UploadModel::handleAddressAnswer(const AddressJob &job, const AddressAnswer &answer)
{
    // A sign-out since the request was made dropped the call: its answer lists and starts nothing.
    if (!job.part.isLive())
        return;
    if (!leaveReplacedRow(job))
        return;
    if (!answer.result.ok || answer.key.isEmpty()) {
        refuseFile(job,
                   answer.result.ok ? OperationResult::failure(QString::fromLatin1(outcome::ServerError))
                                    : answer.result);
        return;
    }
    const QString &key = answer.key;
    // One entry per address: a repeated address replaces the old entry and its upload.
    if (listUploadingFile().contains(key) || m_transfers->isQueued(key))
        deleteUpload(key);
    Uploading entry(job.file.fullName, formatFileByteCount(job.file.size), 0.0f, key, job.remotePath, QString(),
                    job.file.path);
    entry.totalBytes = job.file.size;
    entry.secured = job.secured;
    entry.source = job.source;
    entry.place = job.file.place;
    m_transfers->putEntry(entry, true);
    m_transfers->startSoon(key, job.context);
    job.part.end(OperationResult::success());
}

void UploadModel::refuseFile(const AddressJob &job, const OperationResult &refusal)
{
    // The file keeps a failed row with the reason (the service's refusal as sent; a fixed text
    // looked up whenever the row is shown); the line names it, in the interface language.
    const FileUpload &file = job.file;
    listFailed(file, job.remotePath, refusal.message, refusal.fromService);
    const QString message = refusal.fromService ? refusal.message : localized(refusal.message, language());
    // The local path in its shown form: a bidi control in it would run on into the reason.
    const QString line = shownName(file.path) + QStringLiteral(": ") + message;
    // The alert names the refusals of the start it belongs to; an earlier start's leave it be.
    if (m_alertOwner.owns(job.start)) {
        m_refusalLines.add(line);
        raiseAlert(alertText());
    }
    emit addressRefused(file.path, message);
    // Shown as it stands, by its starter or, once let go, at window level.
    job.part.end(OperationResult::service(false, line));
}

void UploadModel::endedBySession(const QList<AddressJob> &jobs, const OperationResult &said)
{
    // A sign-out since dropped the start: its files list nothing.
    QList<AddressJob> live;
    for (const AddressJob &job : jobs)
        if (job.part.isLive())
            live.append(job);
    if (live.isEmpty())
        return;
    const QString reason = said.fromService ? said.message : localized(said.message, language());
    QList<OperationCall::Part> parts;
    parts.reserve(live.size());
    for (const AddressJob &job : live) {
        listFailed(job.file, job.remotePath, reason, true);
        emit addressRefused(job.file.path, reason);
        parts.append(job.part);
    }
    SessionEnd &end = *live.first().sessionEnd;
    end.message = reason;
    end.notStarted = int(parts.size());
    OperationCall *start = live.first().start;
    const bool owned = m_alertOwner.owns(start);
    // One line for all of them, the service's words once; the start ends with its count.
    if (start)
        start->endStopped(parts, OperationResult::service(false, reason), language());
    if (owned)
        raiseAlert(alertText());
}

QString UploadModel::alertText() const
{
    QStringList lines;
    if (!m_refusalLines.isEmpty())
        lines << m_refusalLines.text(language());
    if (m_alertSessionEnd && m_alertSessionEnd->notStarted > 0) {
        if (!m_alertSessionEnd->message.isEmpty())
            lines << m_alertSessionEnd->message;
        lines << OperationCall::notStartedLine(m_alertSessionEnd->notStarted, language());
    }
    return lines.join(QLatin1Char('\n'));
}

void UploadModel::listFailed(const FileUpload &file, const QString &remotePath, const QString &reason, bool asSent)
{
    // The row's key is the file's own address, which is no upload address and is never sent.
    const QString key = unsentKey(file.path);
    if (listUploadingFile().contains(key))
        deleteUpload(key);
    Uploading entry(file.fullName, formatFileByteCount(file.size), 0.0f, key, remotePath, QString(), file.path,
                    UploadState::server_busy);
    entry.totalBytes = file.size;
    entry.errorMsg = reason;
    entry.errorAsSent = asSent;
    m_transfers->putEntry(entry, true);
}

QString UploadModel::unsentKey(const QString &localPath)
{
    return QUrl::fromLocalFile(localPath).toString(QUrl::FullyEncoded);
}

bool UploadModel::isUnsentKey(const QString &key) { return key.startsWith(QLatin1String("file:")); }

// ---------------------------------------------------------------- parts

// Each goes on from the published selection, which its picker writes back.
namespace {
template <typename Step>
void onPublishedPicks(UploadModel *model, Step step)
{
    UploadPicker picker(model);
    picker.resume(model->selectedFileToUpload(), model->skippedItems());
    step(picker);
}
}  // namespace

void UploadModel::getFile(const QStringList &chosen)
{
    onPublishedPicks(this, [&](UploadPicker &p) { p.getFile(chosen); });
}
void UploadModel::getDropFile(const QStringList &localPaths)
{
    onPublishedPicks(this, [&](UploadPicker &p) { p.getDropFile(localPaths); });
}
void UploadModel::getDropUrls(const QList<QUrl> &urls)
{
    onPublishedPicks(this, [&](UploadPicker &p) { p.getDropUrls(urls); });
}
void UploadModel::getFileInFolder(const FileUpload &folder)
{
    onPublishedPicks(this, [&](UploadPicker &p) { p.getFileInFolder(folder); });
}

void UploadModel::uploadFileToServer(const QString &key, PersistenceController *context)
{
    // A failed row's Re-upload is a press as the pick was: the folder its file was picked in is
    // noted again from its path. (The model's own sends again come with the row waiting.)
    if (const auto it = listUploadingFile().constFind(key); it != listUploadingFile().cend()
        && (it->status == UploadState::server_busy || it->status == UploadState::timeout))
        m_transfers->notePlaceAgain(key);
    if (askAddressAgain(key, context))
        return;
    m_transfers->uploadFileToServer(key, context);
}
void UploadModel::cancelUpload(const QString &key, bool isError) { m_transfers->cancelUpload(key, isError); }
void UploadModel::pauseUpload(const QString &key, bool isError) { m_transfers->pauseUpload(key, isError); }
void UploadModel::resumeUpload(const QString &key) { m_transfers->resumeUpload(key); }
void UploadModel::deleteUpload(const QString &key) { m_transfers->deleteUpload(key); }

void UploadModel::writeFinishedRecords() { m_records->writeNow(); }

void UploadModel::cancelAll()
{
    // The uploads that finished are recorded for the user who is leaving.
    m_records->flush();
    // Address requests first: their late replies belong to the account that is leaving, and
    // none may start an upload.
    m_addressRequests->reset();
    m_addressBatch->cancel();
    m_addressAgain.clear();
    m_transfers->cancelAll();
    // The location tree holds the leaving account's folders: the next account's dialog must not
    // show them while its own listing is out, nor take a late reply of theirs.
    m_treeOp->reset();
    m_subTreeOp->reset();
    if (!m_selectedLocationLinkCode.isEmpty() || !m_selectedFileUploadLocation.isEmpty()) {
        setSelectedFileUploadLocationLinkCode(QString());
        setSelectedFileUploadLocation(QString());
    }
    if (!m_listFolder.isEmpty()) {
        m_listFolder.clear();
        emit listFolderChanged();
    }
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

OperationCall *UploadModel::getSubFolderList(int index, int isDirOnly, int limit, const QString &path,
                                             const UploadListFolder &parentFolder,
                                             std::function<void(const UploadListFolder &)> completion)
{
    return folderlisting::listChildren(*m_subTreeOp, folderlisting::request(path, index, isDirOnly, limit),
                                       parentFolder, std::move(completion), [this] { return !m_listFolder.isEmpty(); });
}

}  // namespace nuvexa
