#pragma once
// The local history: users, finished downloads and finished uploads, in SQLite.
#include "core/fs/fileidentity.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace nuvexa {

class HistoryConnection;
class HistoryWorker;

struct UserEntity {
    qint64 rowId = 0;
    QString email;
    QString password;  // stored empty: the password lives only in the secret store
    QUuid userId;
};

struct DownloadedFileEntity {
    QUuid id;
    QString linkCode;
    QString location;
    QString name;
    QString size;
    std::optional<qint64> ofUser;  // owner's rowId
};

struct UploadedEntity {
    QUuid id;
    QString linkCode;
    QString locationUpload;
    QString name;
    QString size;
    std::optional<qint64> ofUser;
};

class PersistenceController : public QObject {
    Q_OBJECT
public:
    // The two tables of finished transfers.
    enum class History { Downloaded, Uploaded };
    Q_ENUM(History)

    // The application's store, opened on first use in the data folder.
    static PersistenceController &shared();
    // inMemory: nothing written to disk. `path` overrides the file (tests).
    explicit PersistenceController(bool inMemory = false, const QString &path = {});
    // The developer previews' store: in memory, holding ten finished-download records that
    // belong to no user ("pending", "12", "Margherita", "4"). The application never opens it.
    static std::unique_ptr<PersistenceController> preview();
    ~PersistenceController();
    PersistenceController(const PersistenceController &) = delete;
    PersistenceController &operator=(const PersistenceController &) = delete;

    bool isOpen() const { return m_open; }
    QString lastError() const { return m_lastError; }
    QString filePath() const { return m_path; }
    static QString defaultPath();
    // A history file found damaged at the opening (not a database, or malformed), or of another
    // shape (a table of the client's without a column it reads or writes), was moved aside, with
    // its log, under a dated name beside it: the path it went to, given once (the user is told
    // once); empty otherwise. A new one was made unless takeNotOpened() says so.
    QString takeMovedAside();
    // The history on disk could not be opened (a folder in its place, a folder that cannot be
    // written, a damaged file that could not be moved aside, a file stamped by a version of the
    // client this one does not know, left as it is): nothing is recorded in this run. True once.
    bool takeNotOpened();
    // Why, where the user can do something about it.
    enum class Unopened {
        Other,
        // Its folder is on a file system that keeps no permissions (a memory stick's, shown open
        // to others): it cannot be kept to this user, so it is not used.
        NoPermissions,
    };
    Unopened whyNotOpened() const { return m_whyNotOpened; }

    // Where an opening of a history on disk stands, for tests that hold one there.
    enum class OpeningStage {
        WaitingForOtherStart,  // another start is judging or renewing this history: waits for it
        JudgedDamaged,  // the file was found damaged or of another shape and is about to be moved aside
    };
    // Called on the opening thread at each stage; empty: none. Tests only.
    static void setOpeningHook(std::function<void(OpeningStage)> hook);
    // The writes of records, told on the thread that runs them once their transaction holds the
    // file for writing; empty: none. Tests only.
    enum class Write { Insert, Delete };
    static void setWriteHook(std::function<void(History, Write)> hook);
    // Called on the history's thread before each copy of its log into the file, before the file
    // is judged for it; empty: none. Tests only.
    static void setCopyHook(std::function<void()> hook);

    // "email == %@" on users. nullopt on a query error.
    std::optional<QList<UserEntity>> fetchUsers(const QString &email);
    bool insertUser(const UserEntity &user);  // fills nothing back; userId must be set
    // The same two, never waiting on the window's thread: run on the history's thread after every
    // read and write asked before, and answered here by `done`, unless `context` is gone by then.
    // A user found before, like every answer of a store in memory, is given at once.
    using UsersFound = std::function<void(const std::optional<QList<UserEntity>> &users, const QString &error)>;
    void fetchUsersInBackground(const QString &email, QObject *context, UsersFound done);
    void insertUserInBackground(const UserEntity &user, QObject *context,
                                std::function<void(bool ok, const QString &error)> done);

    bool insertDownloaded(const DownloadedFileEntity &e);
    // All of them in one transaction (a burst of finished downloads): all are stored, or none.
    bool insertDownloaded(const QList<DownloadedFileEntity> &records);
    // "ofUser.email == %@"
    std::optional<QList<DownloadedFileEntity>> fetchDownloaded(const QString &email);
    // Every record, whoever owns it (the previews' store holds records of no user).
    std::optional<QList<DownloadedFileEntity>> fetchAllDownloaded();
    // The records of these ids, in one transaction; with `ofEmail`, only those of the users with
    // that e-mail (a list deletes what its user selected, never another account's records).
    bool deleteDownloaded(const QList<QUuid> &ids, const std::optional<QString> &ofEmail = std::nullopt);
    // Every record, of every account.
    bool deleteAllDownloaded();

    // What came of recording finished transfers in the background.
    enum class Recorded {
        Stored,
        Failed,  // the history is not open, or refused them in a way no wait cures (the error says
                 // why): they are never recorded in this run
        Kept,  // the history refused them for now (the error says why): they are kept on its thread
               // and written again while the run lasts
    };
    // Records `records` for the user with `email` (their owner is set here; the user's row is
    // written first when the history has none, as part of the same kept write), after every read
    // and write asked before and before every one asked after, never on the window's thread;
    // `done` gets the outcome on this thread, unless `context` is gone by then: after Kept once
    // more, when they are written at last or refused for good. A store in memory records at once.
    void recordInBackground(const QList<DownloadedFileEntity> &records, const QString &email, QObject *context,
                            std::function<void(Recorded, const QString &error)> done);
    void recordInBackground(const QList<UploadedEntity> &records, const QString &email, QObject *context,
                            std::function<void(Recorded, const QString &error)> done);

    bool insertUploaded(const UploadedEntity &e);
    // All of them in one transaction (a burst of finished uploads): all are stored, or none.
    bool insertUploaded(const QList<UploadedEntity> &records);
    std::optional<QList<UploadedEntity>> fetchUploaded(const QString &email);
    bool deleteUploaded(const QList<QUuid> &ids, const std::optional<QString> &ofEmail = std::nullopt);

    // fetchDownloaded and fetchUploaded read the file each time they are called: the finished
    // lists keep their own rows (read() once, then this store's signals). The reads of the
    // history from the file so far (tests and benchmarks count them):
    int historyReads() const { return m_historyReads; }

    // Reads the records of `email` in `table` off the window's thread, after every write asked
    // before: downloadedLoaded/uploadedLoaded bring them, or historyLoadFailed tells why not. A
    // store in memory reads at once. False when the store is not open (lastError).
    bool read(History table, const QString &email);
    // Looks whether another connection (another start of the client) wrote to the file since the
    // last look: then historyReloaded tells every table. The look waits for no write under way,
    // nor for a kept record's try: while one is out, it is taken after it, in order with the other
    // ends.
    void lookForOthersWrites();

    // Deletes the records of `ids` of the users with `ofEmail` in one transaction on the store's
    // own thread: they leave the lists (historyRemoved) and every read at once. A failed
    // deletion brings them back (historyReloaded) and says so (historyDeleteFailed); the end of
    // the store waits for a deletion under way. A store in memory deletes at once. False when the
    // deletion could not be made or started (lastError).
    bool deleteInBackground(History table, const QList<QUuid> &ids, const QString &ofEmail);
    // Reads and writes asked of the history's thread whose ends have not come back yet, records
    // kept there to be written again among them (tests and benchmarks count them).
    int jobsOut() const { return m_jobsOut; }

    // Why the history refuses records for now.
    enum class Refusal {
        Held,  // another program holds it past the wait
        DiskFull,
        Other,
    };
    // Finished transfers whose records the history refused: kept, to be written again.
    int recordsWaiting() const { return m_recordsWaiting; }
    Refusal whyRecordsWait() const { return m_whyRecordsWait; }
    // Records wait to be written: true once each time they begin to wait after every earlier one
    // was written (the user is told once a wave).
    bool takeRecordsWaiting() { return m_recordsWaiting > 0 && !std::exchange(m_recordsWaitingTold, true); }
    // Finished transfers whose records the history refused in a way no wait cures (a file that
    // lacks what they are written into, or whose rules they break): never recorded in this run.
    int recordsNotRecorded() const { return m_recordsNotRecorded; }
    // Such records were refused: true once, and once more each time the history refuses them
    // again after it took a record.
    bool takeRecordsNotRecorded() { return m_recordsNotRecorded > 0 && !std::exchange(m_notRecordedTold, true); }
    // Waits until everything asked of the history's thread so far is done, and takes its ends
    // here (records added, deletions ended, recordInBackground's answers): the quit's step, so
    // that nothing finished is left unwritten. At once for a store in memory.
    void waitForWrites();

    // Deletions started and not ended yet, of both tables or of one.
    int deletionsOut() const { return int(m_deletingDownloaded.size() + m_deletingUploaded.size()); }
    int deletionsOut(History table) const { return int(deletingOf(table).size()); }

signals:
    // What this store wrote to a table, told in the order the writes ran (a signal never comes
    // before the end of a read asked earlier, whose records are as the file was before it):
    // records added after every other (of any user: `ofUser` tells whose), records deleted (by
    // deleteInBackground as soon as it is asked: the rows leave at once).
    // Reloaded: what was read of the table may no longer be what the file holds (another start
    // wrote, a write failed, a user was added, every record was deleted): a list reads again.
    // A record refused in the background changes nothing of the file, and reloads nothing.
    void downloadedAdded(const QList<nuvexa::DownloadedFileEntity> &records);
    void uploadedAdded(const QList<nuvexa::UploadedEntity> &records);
    void historyRemoved(nuvexa::PersistenceController::History table, const QList<QUuid> &ids);
    void historyReloaded(nuvexa::PersistenceController::History table);
    // A read asked by read() ended: the records of `email` (`owners`: the rowids of the users with
    // that e-mail), in the order of the table's rows, without those of deletions under way.
    void downloadedLoaded(const QString &email, const QSet<qint64> &owners,
                          const QList<nuvexa::DownloadedFileEntity> &records);
    void uploadedLoaded(const QString &email, const QSet<qint64> &owners, const QList<nuvexa::UploadedEntity> &records);
    void historyLoadFailed(nuvexa::PersistenceController::History table, const QString &email, const QString &error);
    // This store wrote a row of the user with `email` (the sign-in's, or the one written with the
    // account's first records): the records of `rowId` are that e-mail's from now on. Told in
    // order with the writes, before the records written with it are told added.
    void userAdded(const QString &email, qint64 rowId);
    // A deletion of deleteInBackground() failed: nothing of it was deleted.
    void historyDeleteFailed(nuvexa::PersistenceController::History table, const QString &error);
    // deletionsOut(table) changed.
    void deletionsChanged(nuvexa::PersistenceController::History table);
    // recordsWaiting(), whyRecordsWait() or recordsNotRecorded() changed.
    void recordsWaitingChanged();

private:
    // A statement on the window's connection (the opening): false after a failure.
    bool exec(const QString &sql);
    // The tables, the log mode, the stamp; false after a failure.
    bool prepareSchema();
    // The same on `connection`, open; false after a failure (its lastError() tells).
    static bool makeSchema(HistoryConnection &connection, bool inMemory);
    // Makes the history at `path` again as a first start makes it, after the file was removed or
    // replaced while the client runs (on the history's thread); false, `why` set, when the path
    // cannot be opened as a history (a folder in its place, a file that is not one). `log` and
    // `shared`: the side files the client's connection let go of with the old file (null where
    // none), moved aside when no other connection holds them.
    static bool makeAgain(const QString &path, const fs::FileIdentity &log, const fs::FileIdentity &shared,
                          QString *why);
    // Notes beside the history at `path` that `file` was found damaged while in use: the next
    // start sets it aside while it is still the file there.
    static void markDamaged(const QString &path, const fs::FileIdentity &file);
    // Opens the file on disk, judges it and renews it when damaged or of another shape (only
    // while `locked`, the one start doing so); false when it cannot be used.
    bool openOnDisk(bool locked);
    // Moves the file at `path`, while it is still the one judged (`device`, `inode`), and its side
    // files to a dated name beside it, never over an existing name: the new path, or empty.
    // `sidesMoved` is false when a side file had to stay.
    QString moveAside(const QString &path, quint64 device, quint64 inode, bool *sidesMoved);

    // Runs `job` on the connection of the records (the history's thread for a store on disk)
    // after everything asked before, and waits for what it gives.
    template <typename Job>
    auto call(Job job) -> decltype(job(std::declval<HistoryConnection &>()));
    // Runs `job` there without waiting: `done` gets what it gave on this thread, in the order the
    // jobs were asked. A store in memory runs both at once.
    template <typename Result>
    void later(std::function<Result(HistoryConnection &)> job, std::function<void(Result)> done, bool write);
    template <typename Record>
    void recordLater(const QList<Record> &records, const QString &email, QObject *context,
                     std::function<void(Recorded, const QString &error)> done);
    template <typename Record>
    bool insertNow(const QList<Record> &records);
    template <typename Record>
    bool deleteNow(const QList<QUuid> &ids, const std::optional<QString> &ofEmail);

    // What a read on the history's thread brought.
    template <typename Record>
    struct Read {
        std::optional<QList<Record>> records;
        std::optional<QList<UserEntity>> users;  // those with the e-mail read
        QString error;
        std::optional<bool> othersWrote;  // another start wrote since the last look
    };
    template <typename Record>
    void readLater(const QString &email);
    template <typename Record>
    void readEnded(const QString &email, const Read<Record> &read);
    template <typename Record>
    std::optional<QList<Record>> fetchNow(const QString &email);
    // Tells what a write on the window's connection did, after the ends of the jobs that ran
    // before it: at once when none is out, otherwise behind them.
    void tellInOrder(std::function<void()> tell);
    template <typename Record>
    void tellAdded(const QList<Record> &records);
    // The deletions started and not ended, in the order asked: the ids of each.
    QList<QList<QUuid>> &deletingOf(History table)
    {
        return table == History::Downloaded ? m_deletingDownloaded : m_deletingUploaded;
    }
    const QList<QList<QUuid>> &deletingOf(History table) const
    {
        return table == History::Downloaded ? m_deletingDownloaded : m_deletingUploaded;
    }
    void deletionEnded(History table, bool ok, const QString &error);
    // A user was added (its rowid, when known): the lists take its records as that e-mail's, and
    // read again at their next showing.
    void tellUserAdded(const QString &email, std::optional<qint64> rowId);
    // What a look for other starts' writes found (nullopt: it failed).
    void othersWrote(std::optional<bool> wrote);
    QString m_connection;
    QString m_path;
    bool m_open = false;
    QString m_lastError;
    QString m_movedAsideTo;
    bool m_inMemory = false;
    bool m_notOpenedTold = false;
    Unopened m_whyNotOpened = Unopened::Other;
    // The window's connection: the opening, and every read and write of a store in memory.
    std::unique_ptr<HistoryConnection> m_own;
    std::unique_ptr<HistoryWorker> m_worker;  // on-disk stores only
    // Asked of the worker, their ends not yet taken here; a kept record until its last end.
    int m_jobsOut = 0;
    int m_recordsWaiting = 0;
    Refusal m_whyRecordsWait = Refusal::Other;
    bool m_recordsWaitingTold = false;
    int m_recordsNotRecorded = 0;
    bool m_notRecordedTold = false;
    bool m_lookOut = false;  // a look for other starts' writes waits behind a job
    // Users found by email. Users are never deleted, so a user found stays found; a lookup that
    // found none is asked again (the user may be added by another instance).
    QHash<QString, QList<UserEntity>> m_users;
    QList<QList<QUuid>> m_deletingDownloaded;
    QList<QList<QUuid>> m_deletingUploaded;
    int m_historyReads = 0;
};

}  // namespace nuvexa
