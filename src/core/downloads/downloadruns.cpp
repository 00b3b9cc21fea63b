#include "core/downloads/downloadruns.h"

#include "core/app/diagnostics.h"
#include "core/common/bytecount.h"
#include "core/downloads/downloadmodel.h"
#include "core/fs/fileidentity.h"
#include "core/fs/partrecord.h"
#include "core/net/urls.h"
#include "core/operations/operation.h"
#include "core/store/historyrecords.h"
#include "core/transfers/proxyrefusal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

#include <utility>

#include <sys/stat.h>

namespace nuvexa {

namespace {

const char *kHttpRefused = N_NOOP("The storage host answered with HTTP status %1; nothing was saved.");
const char *kTransferFailed = N_NOOP("The download failed.");
const char *kNoFolder = N_NOOP("The save folder does not exist.");
const char *kFolderElsewhere = N_NOOP("The save folder now leads to another folder.");

// The row's reason for a fault of its file on this computer: a fixed text, worded again whenever
// the row is shown. The folder is in the row already; the system's own words go to the log.
const char *localCause(TransferResult::TargetFault fault)
{
    using Fault = TransferResult::TargetFault;
    switch (fault) {
    case Fault::NoSpace: return N_NOOP("There is not enough space on the disk to save the file.");
    case Fault::TooLarge: return N_NOOP("The file is too large for the save folder's disk.");
    case Fault::FolderGone: return kNoFolder;
    case Fault::FolderElsewhere: return kFolderElsewhere;
    case Fault::FolderUnwritable: return N_NOOP("The save folder cannot be written to.");
    case Fault::PartGone: return N_NOOP("The partial file is no longer there.");
    case Fault::PartChanged: return N_NOOP("The partial file was changed by another program.");
    case Fault::NotPermitted: return N_NOOP("Saving the file was not permitted.");
    case Fault::NameRefused: return N_NOOP("The save folder does not accept the file's name.");
    case Fault::NameTooLong: return N_NOOP("The file's name is too long for the save folder.");
    case Fault::None:
    case Fault::Unwritable: break;
    }
    return N_NOOP("The file could not be saved.");
}

// Nothing of the download is at its partial file's path any more, or another program's file
// is: whatever stands there is left as it is, now and at the row's end.
bool leftThePath(TransferResult::TargetFault fault)
{
    using Fault = TransferResult::TargetFault;
    return fault == Fault::PartGone || fault == Fault::PartChanged;
}

// The save folder's path no longer leads to the folder the partial file was made in: the file
// stays with its row, and goes, through the folder it was made in, when the row is started
// again, deleted, or the run ends.
bool folderStoppedMatching(TransferResult::TargetFault fault)
{
    using Fault = TransferResult::TargetFault;
    return fault == Fault::FolderGone || fault == Fault::FolderElsewhere;
}

// Whether the open folder `fd` was removed: a removed folder keeps no link to it.
bool isRemovedFolder(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) != 0 || st.st_nlink == 0;
}

// A resume from what the partial file holds: the transfer reads it from the file it opened.
constexpr qint64 kWhatThePartHolds = -1;

// How long the quit waits for the files being placed before it leaves a stuck one to the
// process's end.
constexpr auto kPlacingQuitWait = std::chrono::seconds(2);

}  // namespace

DownloadRuns::DownloadRuns(DownloadModel &model, TransferEngine *engine)
    : QObject(&model),
      m_placer(new DownloadPlacer(this)),
      m_records(new HistoryRecords(HistoryRecords::Table::Downloaded, this)),
      m_engine(engine ? engine : &TransferEngine::shared())
{
    connect(m_placer, &DownloadPlacer::placed, this, &DownloadRuns::onPlaced);
    connect(m_records, &HistoryRecords::stored, this, &DownloadRuns::onStored);
    connect(m_records, &HistoryRecords::notStored, this, &DownloadRuns::onNotStored);
    m_engine->setConcurrencyLimit(TransferRequest::Download, m_maxConcurrent);
    connect(m_engine, &TransferEngine::reserved, this, &DownloadRuns::onReserved);
    connect(m_engine, &TransferEngine::progress, this, &DownloadRuns::onProgress);
    connect(m_engine, &TransferEngine::finished, this, &DownloadRuns::onFinished);
}

DownloadRuns::~DownloadRuns()
{
    // Without a quit (a model of its own ending), its end takes the same steps.
    writeFinishedRecords();
    removeUnfinishedFiles();
}

void DownloadRuns::writeFinishedRecords()
{
    // A file placed is recorded; one whose folder does not answer in time is left to the
    // process's end, unrecorded.
    m_placer->settle(kPlacingQuitWait);
    m_records->writeNow();
}

void DownloadRuns::removeUnfinishedFiles()
{
    // Downloads do not carry over to the next run, so no partial file of this run is left
    // behind: the transfer thread lets go of each before it goes, and a folder's placing thread
    // removes those it has not placed yet.
    m_placer->abandon();
    QList<TransferId> ids;
    for (auto it = m_transfers.cbegin(); it != m_transfers.cend(); ++it) {
        if (it->id)
            ids.append(it->id);
        else if (!m_placing.contains(it.key()))
            removePartFile(it->partPath, it->partIdentity, it->folder);
    }
    // Ended by us just before: their ends will not be read now.
    for (auto it = m_dropped.cbegin(); it != m_dropped.cend(); ++it)
        if (it->discard)
            ids.append(it.key());
    m_engine->discardDownloads(ids);
    m_transfers.clear();
    m_idToKey.clear();
    m_dropped.clear();
    m_placing.clear();
    m_leftPlacings.clear();
    retryLeftFiles();
}

void DownloadRuns::removePartFile(const QString &path, const FileIdentity &made, const fs::FolderHold &folder)
{
    if (path.isEmpty())
        return;
    // Only while it is the file this download made: one the user (or another program) put at
    // its name meanwhile is theirs. Through the folder held since the press first: its path may
    // lead to another folder by now, and the file is in the one it was made in. A folder that
    // stood in for the noted one at the start (mounted again) holds it at its path.
    fs::Removal removal = fs::Removal::Gone;
    if (folder)
        removal = fs::removeIfSameAt(folder->fd(), QFile::encodeName(QFileInfo(path).fileName()).toStdString(), made);
    if (removal == fs::Removal::Gone || removal == fs::Removal::Other)
        removal = fs::removeIfSame(path, made);
    if (removal != fs::Removal::Kept)
        return;
    // Its folder does not let it go now (made read-only meanwhile): tried again at the next
    // removal, the sign-out and the quit.
    const LeftFile left{path, made, folder};
    for (const LeftFile &l : std::as_const(m_leftFiles))
        if (l.path == path && l.made == made)
            return;
    m_leftFiles.append(left);
}

void DownloadRuns::leaveThePath(const QString &key)
{
    // What stands there is another program's now, or nothing: the run's record of partial files
    // stops naming it too, or a later start would remove it as this run's leftover.
    const Transfer t = m_transfers.take(key);
    fs::PartRecord::forget(t.partIdentity, t.partPath);
}

void DownloadRuns::retryLeftFiles()
{
    const auto left = std::exchange(m_leftFiles, {});
    for (const LeftFile &l : left)
        if (!isPartOfTransfer(l.path))
            removePartFile(l.path, l.made, l.folder);
}

bool DownloadRuns::keepsItsFile(const Transfer &t, TransferResult::TargetFault fault)
{
    if (folderStoppedMatching(fault))
        return true;
    // Gone from its path, but still in the folder it was made in (that folder moved away and
    // another made at its path): it is the download's, and stays with the row as above.
    if (fault != TransferResult::TargetFault::PartGone || !t.folder || t.partIdentity.isNull())
        return false;
    const QByteArray name = QFile::encodeName(QFileInfo(t.partPath).fileName());
    return fs::identityAt(t.folder->fd(), name.constData()).isSameInode(t.partIdentity);
}

bool DownloadRuns::isPartOfTransfer(const QString &path) const
{
    for (auto it = m_transfers.cbegin(); it != m_transfers.cend(); ++it)
        if (it->partPath == path)
            return true;
    return false;
}

void DownloadRuns::setMaxConcurrent(int n)
{
    m_maxConcurrent = qMax(1, n);
    m_engine->setConcurrencyLimit(TransferRequest::Download, m_maxConcurrent);
}

void DownloadRuns::setAddressesOut(bool out) { m_addressesOut = out; }

// ---- the table ----

Downloading *DownloadRuns::entry(const QString &key)
{
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &*it;
}

void DownloadRuns::setState(const QString &key, DownloadState state)
{
    if (Downloading *e = entry(key)) {
        e->state = state;
        emit entryChanged(key);
    }
}

void DownloadRuns::fail(const QString &key, DownloadState state, const QString &reason, const QString &detail)
{
    Downloading *e = entry(key);
    if (!e)
        return;
    e->state = state;
    e->progress = 0;
    e->receivedBytes = 0;
    e->errorMessage = reason;
    e->errorDetail = detail;
    emit entryChanged(key);
}

QString DownloadRuns::listAndStart(const QString &key, const Downloading &entry)
{
    if (!isStorageAddress(key))
        return QString::fromLatin1(outcome::ServerError);
    const bool existed = m_entries.contains(key);
    m_entries.insert(key, entry);
    if (existed)
        emit entryChanged(key);
    else
        emit entryAdded(key);
    QString why;
    if (startListed(key, &why))
        return {};
    // Nothing started (the folder went away): nothing stays listed.
    remove({key});
    return why;
}

void DownloadRuns::remove(const QStringList &keys)
{
    drop(keys);
    for (const QString &key : keys)
        if (m_entries.remove(key) > 0)
            emit entryRemoved(key);
}

void DownloadRuns::replaceAll(const DownloadingMap &entries)
{
    // An entry taken out of the table takes its transfer and partial file with it.
    QStringList gone;
    for (auto it = m_transfers.cbegin(); it != m_transfers.cend(); ++it)
        if (!entries.contains(it.key()))
            gone << it.key();
    drop(gone);
    m_entries = entries;
    emit entriesReset();
}

void DownloadRuns::clear()
{
    // The downloads that finished are recorded for the user who is leaving, with those whose
    // files are being placed (the sign-out waits a moment for them; one that hangs is recorded
    // when it ends).
    m_placer->settle(kPlacingQuitWait);
    m_records->flush();
    drop(m_transfers.keys());
    if (m_entries.isEmpty())
        return;
    m_entries.clear();
    emit entriesReset();
}

// ---- transfers ----

void DownloadRuns::drop(const QStringList &keys)
{
    QList<TransferId> live;
    for (const QString &key : keys) {
        const auto it = m_transfers.find(key);
        if (it == m_transfers.end())
            continue;
        if (const auto placing = m_placing.constFind(key); placing != m_placing.cend()) {
            // Its file is being placed, which cannot be taken back: the outcome is taken when
            // it comes.
            m_leftPlacings.insert(*placing, {*it, m_entries.value(key)});
            m_placing.erase(placing);
        } else if (it->id) {
            // The transfer thread removes its file once it has let go of it.
            m_idToKey.remove(it->id);
            m_dropped.insert(it->id, {true, it->folder});
            live.append(it->id);
        } else {
            removePartFile(it->partPath, it->partIdentity, it->folder);
        }
        m_transfers.erase(it);
    }
    m_engine->cancel(live, /*discardFiles=*/true);
    retryLeftFiles();
    trimWhenIdle();
}

void DownloadRuns::trimWhenIdle()
{
    if (!m_transfers.isEmpty() || m_trimAsked || m_addressesOut)
        return;
    m_trimAsked = true;
    m_engine->trimMemorySoon();
}

bool DownloadRuns::isStorageAddress(const QString &key)
{
    if (isAcceptableStorageUrl(key))
        return true;
    diag(QStringLiteral("not a secure storage address: ") + redactedUrl(QUrl(key)));
    return false;
}

void DownloadRuns::markDownloading(const QString &key)
{
    if (Downloading *e = entry(key)) {
        e->state = DownloadState::downloading;
        e->errorMessage.clear();
        e->errorDetail.clear();
        emit entryChanged(key);
    }
}

bool DownloadRuns::startFresh(const QString &key, QString *why)
{
    return isStorageAddress(key) && notedAgain(key, why) && startListed(key, why);
}

bool DownloadRuns::notedAgain(const QString &key, QString *why)
{
    // The row's Download is a press as the dialog's is: the folder is noted again from its path,
    // whatever it was noted as before. A row listed by hand has none noted.
    Downloading *e = entry(key);
    if (!e || e->savingFolder.isNull())
        return true;
    fs::FolderHold hold;
    const QByteArray path = QFile::encodeName(e->systemSavingLocation);
    const fs::FolderId now =
        QDir::isAbsolutePath(e->systemSavingLocation) ? fs::folderIdOf(path, &hold) : fs::FolderId{};
    if (now.isNull()) {
        // Something that is no folder there is not "none".
        struct stat st {};
        const char *reason = !path.isEmpty() && ::stat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode)
            ? kFolderElsewhere
            : kNoFolder;
        if (why)
            *why = QString::fromLatin1(reason);
        fail(key, DownloadState::waiting, QString::fromLatin1(reason));
        return false;
    }
    e->savingFolder = now;
    e->savingFolderHold = hold;
    return true;
}

bool DownloadRuns::startListed(const QString &key, QString *why)
{
    // Without an entry there is no folder to save into: nothing would keep the file.
    if (!m_entries.contains(key))
        return false;
    // A second start of the same address ends the first.
    drop({key});
    if (!startTransfer(key, 0, why))
        return false;
    markDownloading(key);
    return true;
}

bool DownloadRuns::startTransfer(const QString &key, qint64 resumeFrom, QString *why)
{
    const auto listed = m_entries.constFind(key);
    const bool isListed = listed != m_entries.cend();
    Transfer t = m_transfers.value(key);
    TransferRequest req;
    req.kind = TransferRequest::Download;
    req.url = QUrl(key);
    req.idleTimeoutSec = m_idleTimeoutSec;
    // Made, resumed and placed in the folder chosen at the press only.
    if (isListed)
        req.folderId = listed->savingFolder;
    const fs::FolderHold heldFolder = isListed ? listed->savingFolderHold : fs::FolderHold{};
    // Without a validator from the last whole answer nothing could tell the rest from another
    // version's: the file is fetched whole.
    if (resumeFrom == 0 || t.partPath.isEmpty() || !QFileInfo::exists(t.partPath) || t.validator.isEmpty()) {
        resumeFrom = 0;
        removePartFile(t.partPath, t.partIdentity, t.folder);
        const QString folder = isListed ? listed->systemSavingLocation : QString();
        // The transfer judges the folder's path when it starts. Here only what is known without
        // reading the path again: the folder noted at the press removed since (the press judged
        // the path already); a row without a noted folder is judged by its path.
        if (heldFolder ? isRemovedFolder(heldFolder->fd()) : !isSaveFolder(folder)) {
            m_transfers.remove(key);
            if (why)
                *why = QString::fromLatin1(kNoFolder);
            fail(key, DownloadState::waiting, QString::fromLatin1(kNoFolder));
            return false;
        }
        QString name = storageFileName(req.url);
        if (name.isEmpty())
            name = listed->name;
        // The partial file is made when the transfer starts: one waiting for its turn holds
        // none, and the name is free at that moment.
        t = Transfer{};
        t.folder = heldFolder;
        req.reserveFolder = folder;
        req.reserveName = name;
    } else {
        req.targetPath = t.partPath;
        req.targetIdentity = t.partIdentity;
        req.resumeFrom = resumeFrom;
        req.ifRange = t.validator;
        req.expectedTotal = t.total;
    }
    t.id = m_engine->start(req);
    m_idToKey.insert(t.id, key);
    m_transfers.insert(key, t);
    m_trimAsked = false;
    return true;
}

void DownloadRuns::pause(const QString &key, bool isError)
{
    const Transfer t = m_transfers.value(key);
    if (!t.id || !m_engine->isLive(t.id))
        return;
    m_engine->pause(t.id);
    setState(key, isError ? DownloadState::paused_network_error : DownloadState::paused);
}

void DownloadRuns::resume(const QString &key)
{
    const Downloading *e = entry(key);
    if (!e)
        return;
    auto t = m_transfers.find(key);
    if (t == m_transfers.end())
        return;
    const DownloadState state = e->state;
    if (state == DownloadState::paused && t->id && m_engine->isLive(t->id)) {
        // The same transfer goes on; should the host have dropped the connection meanwhile,
        // its failure with nothing received since is answered by a Range request.
        t->resumedAt = e->receivedBytes;
        t->reconnected = false;
        m_engine->resume(t->id);
        setState(key, DownloadState::downloading);
        return;
    }
    if ((state == DownloadState::paused_network_error || state == DownloadState::paused) && !t->id) {
        // The connection is gone: continue from what the partial file holds.
        t->resumedAt = -1;
        if (startTransfer(key, kWhatThePartHolds))
            markDownloading(key);
    }
}

void DownloadRuns::cancel(const QString &key)
{
    // Its file is being placed: the row shows how that ends.
    if (!m_transfers.contains(key) || m_placing.contains(key))
        return;
    drop({key});
    if (Downloading *e = entry(key)) {
        e->state = DownloadState::waiting;
        e->progress = 0;
        e->downloadedAmount = 0;
        e->receivedBytes = 0;
        emit entryChanged(key);
    }
}

void DownloadRuns::onReserved(TransferId id, const QString &path, const FileIdentity &file)
{
    const QString key = m_idToKey.value(id);
    const auto t = m_transfers.find(key);
    if (!key.isEmpty() && t != m_transfers.end() && t->id == id) {
        t->partPath = path;
        t->partIdentity = file;
    }
}

void DownloadRuns::onProgress(TransferId id, qint64 done, qint64 total)
{
    const QString key = m_idToKey.value(id);
    Downloading *e = key.isEmpty() ? nullptr : entry(key);
    if (!e)
        return;
    e->receivedBytes = done;
    e->totalBytes = total;
    if (total > 0)
        e->progress = float(std::min(done, total)) / float(total);
    else
        e->progress = total == 0 ? 1.0f : 0.0f;
    e->totalSize = total >= 0 ? formatFileByteCount(total) : QString();
    emit entryChanged(key);
}

void DownloadRuns::onDropped(const Dropped &dropped, const TransferResult &result)
{
    // Cancelled or replaced by us: its end is only written out.
    diag(result.error.isEmpty() ? QStringLiteral("cancelled") : result.error);
    diag(QStringLiteral("finished"));
    // It ended before the cancel reached it, so the transfer thread left its file: nobody
    // will resume it.
    if (dropped.discard && result.outcome != TransferResult::Cancelled)
        removePartFile(result.targetPath, result.targetIdentity, dropped.folder);
}

void DownloadRuns::onFinished(TransferId id, const TransferResult &result)
{
    const auto trimAtBurstEnd = qScopeGuard([this] { trimWhenIdle(); });
    if (const auto dropped = m_dropped.constFind(id); dropped != m_dropped.cend()) {
        const Dropped was = *dropped;
        m_dropped.erase(dropped);
        onDropped(was, result);
        return;
    }
    const QString key = m_idToKey.take(id);
    if (key.isEmpty())
        return;  // not one of ours (uploads share the engine)
    auto t = m_transfers.find(key);
    if (t == m_transfers.end() || t->id != id)
        return;
    t->id = 0;
    if (t->partPath.isEmpty())
        t->partPath = result.targetPath;
    // What the transfer left its file with: from here on it tells that file from another one
    // given its inode.
    if (!result.targetIdentity.isNull() && result.targetPath == t->partPath
        && (t->partIdentity.isNull() || t->partIdentity.isSameInode(result.targetIdentity)))
        t->partIdentity = result.targetIdentity;
    // A resume continues the file the last whole answer named: its validator and its size, or
    // none where that answer gave none.
    if (result.httpStatus == 200) {
        t->validator = result.validator;
        t->total = result.total;
    }
    // Written out only when the transfer failed.
    const auto shownKey = [&key] { return redactedUrl(QUrl(key)); };

    if (result.outcome == TransferResult::Finished) {
        diag(QStringLiteral("finished"));
        finish(key);
        return;
    }
    // Every other end of a transfer closes its lines with "finished" as well.
    const auto finishedLine = qScopeGuard([] { diag(QStringLiteral("finished")); });
    switch (result.outcome) {
    case TransferResult::Finished:
    case TransferResult::Cancelled: return;
    case TransferResult::NetworkLost: {
        diag(result.error);
        diag(shownKey());
        if (!m_entries.contains(key)) {
            drop({key});
            return;
        }
        // Progress comes once an interval and none at the cut: the row shows what the partial
        // file was left holding of the whole, where a resume goes on from.
        if (Downloading *e = entry(key); e && !t->partIdentity.isNull() && t->partIdentity.settled) {
            const qint64 total = result.total >= 0 ? result.total : e->totalBytes;
            e->receivedBytes = t->partIdentity.size;
            if (total > 0) {
                e->totalBytes = total;
                e->progress = float(std::min(e->receivedBytes, total)) / float(total);
                e->totalSize = formatFileByteCount(total);
            }
        }
        if (const char *refusal = proxyRefusal(result)) {
            // No host answered, so nothing of the partial file is in doubt: it stays for a
            // resume once the proxy lets it through.
            t->resumedAt = -1;
            if (Downloading *e = entry(key)) {
                e->state = DownloadState::paused_network_error;
                e->errorMessage = QString::fromLatin1(refusal);
                e->errorDetail.clear();
                emit entryChanged(key);
            }
            return;
        }
        // Resumed, but the host had closed the paused connection meanwhile (what it had sent
        // before still arrives, then the end): continue with a Range request once, instead
        // of asking the user again.
        if (t->resumedAt >= 0 && !t->reconnected) {
            t->reconnected = true;
            t->resumedAt = -1;
            startTransfer(key, kWhatThePartHolds);
            return;
        }
        t->resumedAt = -1;
        setState(key, DownloadState::paused_network_error);
        return;
    }
    case TransferResult::TimedOut:
        diag(result.error);
        diag(shownKey());
        drop({key});
        if (Downloading *e = entry(key)) {
            e->state = DownloadState::timeout;
            e->progress = 0;
            e->receivedBytes = 0;
            emit entryChanged(key);
        }
        return;
    case TransferResult::HttpError:
        diag(result.error);
        if ((result.httpStatus == 416 || result.otherVersion) && QFileInfo(t->partPath).size() > 0) {
            // The partial file no longer fits the host's file (or the host would not say it
            // does): fetch it whole.
            startTransfer(key, 0);
            return;
        }
        drop({key});
        fail(key, DownloadState::waiting, QString::fromLatin1(kHttpRefused), QString::number(result.httpStatus));
        return;
    case TransferResult::LocalError:
        diag(QStringLiteral("file error: ") + result.error);
        // Kept with the row where keepsItsFile(); otherwise left or removed.
        if (!keepsItsFile(*t, result.targetFault)) {
            if (leftThePath(result.targetFault))
                leaveThePath(key);
            else
                drop({key});
        }
        fail(key, DownloadState::waiting, QString::fromLatin1(localCause(result.targetFault)));
        return;
    case TransferResult::Refused:
        diag(result.error);
        drop({key});
        fail(key, DownloadState::waiting, QString::fromLatin1(kTransferFailed));
        return;
    }
}

void DownloadRuns::finish(const QString &key)
{
    const Transfer t = m_transfers.value(key);
    const Downloading *e = entry(key);
    if (!e) {
        drop({key});
        return;
    }
    m_placing.insert(key, m_placer->place(key, *e, t.partPath, t.partIdentity));
}

void DownloadRuns::onPlaced(DownloadPlacer::Ticket ticket, const QString &key, const DownloadSaver::Placed &placed)
{
    if (placed.path.isEmpty()) {
        diag(QStringLiteral("file error: ") + placed.error);
    } else {
        diag(QStringLiteral("------"));
        diag(QUrl::fromLocalFile(placed.path).toString());
        diag(QStringLiteral("------"));
    }
    if (const auto left = m_leftPlacings.constFind(ticket); left != m_leftPlacings.cend()) {
        const LeftPlacing l = *left;
        m_leftPlacings.erase(left);
        onLeftPlacing(key, l, placed);
        return;
    }
    if (m_placing.value(key) != ticket)
        return;
    m_placing.remove(key);
    const auto trimAtBurstEnd = qScopeGuard([this] { trimWhenIdle(); });
    Downloading *e = entry(key);
    if (!e) {
        drop({key});
        return;
    }
    if (placed.path.isEmpty()) {
        // A partial file that is still the download's stays with the row, as an unfinished
        // download's does: a folder that let nothing be moved into it may not let it be
        // removed now either, and one whose path leads elsewhere now holds it still; the
        // retry, a delete, the sign-out and the quit remove it.
        if (leftThePath(placed.fault) && !keepsItsFile(m_transfers.value(key), placed.fault))
            leaveThePath(key);
        fail(key, DownloadState::waiting, QString::fromLatin1(localCause(placed.fault)));
        return;
    }
    m_transfers.remove(key);
    e->isSuccessDownload = true;
    e->state = DownloadState::finished;
    e->progress = 1;
    e->savedPath = placed.path;
    if (e->totalBytes < 0) {
        e->totalBytes = e->receivedBytes;
        e->totalSize = formatFileByteCount(e->receivedBytes);
    }
    emit entryChanged(key);
    // Recorded, it leaves the running list (onStored); otherwise it stays, finished, to be
    // fetched again.
    if (const Downloading *finished = entry(key))
        m_saver.record(key, *finished, *m_records);
}

void DownloadRuns::onLeftPlacing(const QString &key, const LeftPlacing &left, const DownloadSaver::Placed &placed)
{
    if (!placed.path.isEmpty()) {
        // A file placed is recorded, though its row is gone: the history names every file a
        // download put in the user's folder.
        Downloading finished = left.entry;
        finished.savedPath = placed.path;
        m_saver.record(key, finished, *m_records);
    } else if (leftThePath(placed.fault) && !keepsItsFile(left.transfer, placed.fault)) {
        fs::PartRecord::forget(left.transfer.partIdentity, left.transfer.partPath);
    } else {
        removePartFile(left.transfer.partPath, left.transfer.partIdentity, left.transfer.folder);
    }
}

void DownloadRuns::onStored(const QString &key, const QString &savedPath)
{
    // Only the download that saved this file: the address may have been started again since.
    const Downloading *e = entry(key);
    if (e && e->state == DownloadState::finished && e->savedPath == savedPath && m_entries.remove(key) > 0)
        emit entryRemoved(key);
}

void DownloadRuns::onNotStored(const QString &key, const QString &savedPath)
{
    // A row that waits to leave draws nothing; this one never leaves in this run, so it shows
    // what was saved where, and that it is done.
    Downloading *e = entry(key);
    if (!e || e->state != DownloadState::finished || e->savedPath != savedPath || !e->isSuccessDownload)
        return;
    e->isSuccessDownload = false;
    emit entryChanged(key);
}

}  // namespace nuvexa
