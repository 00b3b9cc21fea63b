#pragma once
// The running downloads: the table of entries, one per storage address, and the transfer behind
// each on the transfer thread (started, paused, resumed, cancelled), its progress and end written
// into its entry, and the partial file that the engine made for it when it started. The download
// model publishes the table as it is here (listDownloadingFile) and calls down for every change;
// each change of an entry is told once, by key, after it was made.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/downloads/downloading.h"
#include "core/downloads/downloadplacer.h"
#include "core/downloads/downloadsaver.h"
#include "core/net/transferengine.h"

namespace nuvexa {

class DownloadModel;
class HistoryRecords;

class DownloadRuns : public QObject {
    Q_OBJECT
public:
    // `model` is also its parent; a finished download is recorded in the store, for the user, that
    // its entry carries.
    DownloadRuns(DownloadModel &model, TransferEngine *engine);
    ~DownloadRuns() override;

    TransferEngine *engine() const { return m_engine; }
    void setIdleTimeoutSec(int s) { m_idleTimeoutSec = s; }
    void setMaxConcurrent(int n);
    int maxConcurrent() const { return m_maxConcurrent; }
    // Address requests are still out: the burst is not over, so memory is not handed back yet.
    void setAddressesOut(bool out);

    // The running downloads by storage address.
    const DownloadingMap &entries() const { return m_entries; }
    // Lists `entry` under `key` (in place of an entry of that key) and starts its download;
    // empty when it started, else why not as a fixed English text ("Server error" for an address
    // that is not a secure storage address, which is not listed at all); nothing then stays
    // listed.
    QString listAndStart(const QString &key, const Downloading &entry);
    // A fresh transfer for a listed entry (a second start of the same address ends the first);
    // false when none could start, the entry then says why (and so does `why`).
    bool startFresh(const QString &key, QString *why = nullptr);
    void pause(const QString &key, bool isError);
    void resume(const QString &key);
    void cancel(const QString &key);
    // The entries leave, their transfers ending as one step (none of the waiting ones starts
    // while the running ones free their slots), their partial files removed.
    void remove(const QStringList &keys);
    // The whole table replaced: a transfer whose key is not in `entries` ends with its file.
    void replaceAll(const DownloadingMap &entries);
    // Sign-out: every transfer ends, live or not, and the table empties.
    void clear();
    TransferId transferIdOf(const QString &key) const { return m_transfers.value(key).id; }

    // Quit, while the model is still whole: the rows of the finished downloads are written.
    void writeFinishedRecords();
    // Quit: the downloads that did not finish end, their partial files with them (the
    // transfer threads let go of them first).
    void removeUnfinishedFiles();

signals:
    // An entry came, changed or left; the whole table was replaced.
    void entryAdded(const QString &key);
    void entryChanged(const QString &key);
    void entryRemoved(const QString &key);
    void entriesReset();

private:
    struct Transfer {
        TransferId id = 0;  // 0: no live transfer
        QString partPath;  // the partial file in the save folder, once the transfer made it
        FileIdentity partIdentity;  // that file as its last transfer left it: a resume continues that one only
        // The folder noted at the press its transfer started under, held open: the partial file
        // is removed through it where the folder's path leads elsewhere by then.
        fs::FolderHold folder;
        // What a Range resume asks with in If-Range, from the last whole answer (empty: none
        // it could be resumed by).
        QByteArray validator;
        qint64 total = -1;  // the whole file's size as its last whole answer gave it; -1: not given
        qint64 resumedAt = -1;  // bytes held when the user resumed; -1 when not resumed since
        bool reconnected = false;
    };

    // A placing whose row left meanwhile: what its outcome is taken with.
    struct LeftPlacing {
        Transfer transfer;  // its partial file and the folder it was made in
        Downloading entry;  // as the row was when it left
    };

    // The listed entry of `key`; null when not listed.
    Downloading *entry(const QString &key);
    // A secure storage address (the rest is logged, redacted).
    static bool isStorageAddress(const QString &key);
    // startFresh() for an address already known to be one.
    bool startListed(const QString &key, QString *why);
    // The entry's save folder noted again from its path, as at a press; false when no folder is
    // there now, the entry then says why (and so does `why`).
    bool notedAgain(const QString &key, QString *why);
    // The entry runs again: its state and no reason left from an earlier failure.
    void markDownloading(const QString &key);
    void setState(const QString &key, DownloadState state);
    // The entry falls back to `state` with a reason (progress reset): a fixed English text,
    // looked up when shown, whose "%1" is `detail`.
    void fail(const QString &key, DownloadState state, const QString &reason, const QString &detail = {});
    bool startTransfer(const QString &key, qint64 resumeFrom, QString *why = nullptr);
    // Ends the transfers of the keys as one step and removes their partial files.
    void drop(const QStringList &keys);
    void onReserved(TransferId id, const QString &path, const FileIdentity &file);
    void onProgress(TransferId id, qint64 done, qint64 total);
    void onFinished(TransferId id, const TransferResult &result);
    // A transfer ended by us: whether its file goes too, and the folder it was made in.
    struct Dropped {
        bool discard = false;
        fs::FolderHold folder;
    };
    void onDropped(const Dropped &dropped, const TransferResult &result);
    // The finished download's file is placed off this thread; onPlaced takes the outcome.
    void finish(const QString &key);
    void onPlaced(DownloadPlacer::Ticket ticket, const QString &key, const DownloadSaver::Placed &placed);
    // A placing whose row left, or started again, meanwhile: its outcome stands (a rename is
    // not taken back), and a file it placed is recorded as the row would have had it.
    void onLeftPlacing(const QString &key, const LeftPlacing &left, const DownloadSaver::Placed &placed);
    // Removes a partial file nothing works on any more, only while it is the file made, found
    // through `folder` (the folder it was made in) or its path; kept for a later try when it
    // cannot go now.
    void removePartFile(const QString &path, const FileIdentity &made, const fs::FolderHold &folder);
    void retryLeftFiles();
    // The row lets go of its partial file's path for good (leftThePath): it is neither removed
    // nor resumed by this run, nor by a later start.
    void leaveThePath(const QString &key);
    bool isPartOfTransfer(const QString &path) const;
    // Whether a transfer that failed with `fault` leaves its partial file with its row, to be
    // removed through the folder it was made in: that folder's path leads elsewhere now, or the
    // file is still in it though gone from its path.
    static bool keepsItsFile(const Transfer &t, TransferResult::TargetFault fault);
    // The row of the download that saved `savedPath` is stored: that download leaves the table.
    void onStored(const QString &key, const QString &savedPath);
    // Its row cannot be stored in this run: the finished download stays shown as finished.
    void onNotStored(const QString &key, const QString &savedPath);
    // Hands memory back once a burst is over (nothing runs, no address request is out).
    void trimWhenIdle();

    DownloadSaver m_saver;
    DownloadPlacer *m_placer;
    QHash<QString, DownloadPlacer::Ticket> m_placing;  // key -> its file's placing, still out
    QHash<DownloadPlacer::Ticket, LeftPlacing> m_leftPlacings;
    HistoryRecords *m_records;
    TransferEngine *m_engine;
    int m_idleTimeoutSec = 60;
    int m_maxConcurrent = 6;
    DownloadingMap m_entries;  // key -> the listed download
    QHash<QString, Transfer> m_transfers;  // key -> its transfer and partial file
    QHash<TransferId, QString> m_idToKey;  // live transfer -> key
    QHash<TransferId, Dropped> m_dropped;  // ended by us
    struct LeftFile {
        QString path;
        FileIdentity made;
        fs::FolderHold folder;
    };
    QList<LeftFile> m_leftFiles;  // partial files that could not be removed yet
    bool m_addressesOut = false;
    bool m_trimAsked = false;  // this burst has asked for its trim
};

}  // namespace nuvexa
