#pragma once
// The local history: users, finished downloads and finished uploads, in SQLite.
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

class HistoryWorker;
class WalCheckpointer;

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
    // A history file found damaged at the opening (not a database, or malformed) was moved
    // aside, with its log, under a dated name beside it: the path it went to, given once (the
    // user is told once); empty otherwise. A new one was made unless takeNotOpened() says so.
    QString takeMovedAside();
    // The history on disk could not be opened (a folder in its place, a folder that cannot be
    // written, a damaged file that could not be moved aside): nothing is recorded in this run.
    // True once.
    bool takeNotOpened();

    // Where an opening of a history on disk stands, for tests that hold one there.
    enum class OpeningStage {
        WaitingForOtherStart,  // another start is judging or renewing this history: waits for it
        JudgedDamaged,  // the file was found damaged and is about to be moved aside
    };
    // Called on the opening thread at each stage; empty: none. Tests only.
    static void setOpeningHook(std::function<void(OpeningStage)> hook);

    // "email == %@" on users. nullopt on a query error.
    std::optional<QList<UserEntity>> fetchUsers(const QString &email);
    bool insertUser(const UserEntity &user);  // fills nothing back; userId must be set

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

    bool insertUploaded(const UploadedEntity &e);
    // All of them in one transaction (a burst of finished uploads): all are stored, or none.
    bool insertUploaded(const QList<UploadedEntity> &records);
    std::optional<QList<UploadedEntity>> fetchUploaded(const QString &email);
    bool deleteUploaded(const QList<QUuid> &ids, const std::optional<QString> &ofEmail = std::nullopt);

    // fetchDownloaded and fetchUploaded cache what they read for the user last asked for, and
    // keep it in step with what this store writes: the lists shown each time a tab comes into
    // view cost no read of a large history. What another connection (another start of the
    // client) writes is seen at the next fetch (the file's change counter), which then reads
    // again. The reads of the history from the file so far (tests and benchmarks count them):
    int historyReads() const { return m_historyReads; }
    // Whether the records cached for `table` are those of `email`, as read and written since:
    // then the signals below tell every change of them.
    bool caches(History table, const QString &email) const;

    // Where the records of `email` in `table` stand for a list about to show them.
    enum class Readiness {
        Cached,  // kept: fetchDownloaded/fetchUploaded give them without a read
        Reading,  // being read off this thread: downloadedLoaded/uploadedLoaded bring them, or
                  // historyLoadFailed tells why not
        Failed,  // could not be read (lastError)
    };
    // Makes them ready: when they are not kept (never read, another start wrote, another user
    // was read), a store on disk reads them on its own thread and a store in memory at once.
    Readiness prepare(History table, const QString &email);

    // Deletes the records of `ids` of the users with `ofEmail` in one transaction on the store's
    // own thread: they leave the cache (historyRemoved) and every fetch at once. A failed
    // deletion brings them back (historyReloaded) and says so (historyDeleteFailed); the end of
    // the store waits for a deletion under way. A store in memory deletes at once. False when the
    // deletion could not be made or started (lastError).
    bool deleteInBackground(History table, const QList<QUuid> &ids, const QString &ofEmail);
    // Deletions started and not ended yet.
    int deletionsOut() const { return m_deletionsOut; }

signals:
    // The cached records of a table changed by this store's writes, as the lists show them:
    // records of the cached user added after every other, records deleted. Reloaded: nothing is
    // cached any more (another start wrote, a write failed, another user was read, or every
    // record was deleted): what a list shows is read again at its next fetch.
    void downloadedAdded(const QList<nuvexa::DownloadedFileEntity> &records);
    void uploadedAdded(const QList<nuvexa::UploadedEntity> &records);
    void historyRemoved(nuvexa::PersistenceController::History table, const QList<QUuid> &ids);
    void historyReloaded(nuvexa::PersistenceController::History table);
    // A read started by prepare() ended: the records of `email`, in the order of the table's rows,
    // with this store's writes since applied; kept when that user is still the one asked for.
    void downloadedLoaded(const QString &email, const QList<nuvexa::DownloadedFileEntity> &records);
    void uploadedLoaded(const QString &email, const QList<nuvexa::UploadedEntity> &records);
    void historyLoadFailed(nuvexa::PersistenceController::History table, const QString &email, const QString &error);
    // A deletion of deleteInBackground() failed: nothing of it was deleted.
    void historyDeleteFailed(nuvexa::PersistenceController::History table, const QString &error);

private:
    bool exec(const QString &sql);
    // The tables, the log mode; false after a failure.
    bool prepareSchema();
    // Whether the file opened on `connection` cannot be read for being damaged (never for being
    // busy or locked).
    bool isDamaged(const QString &connection);
    // Opens the file on disk, judges it and renews it when damaged (only while `locked`, the
    // one start doing so); false when it cannot be used.
    bool openOnDisk(bool locked);
    // Moves the file at `path`, while it is still the one judged (`device`, `inode`), and its side
    // files to a dated name beside it, never over an existing name: the new path, or empty.
    // `sidesMoved` is false when a side file had to stay.
    QString moveAside(const QString &path, quint64 device, quint64 inode, bool *sidesMoved);
    // After a write: the log is copied back into the file soon, off this thread.
    void written();
    // Runs a statement with its values; the statement is prepared once per connection and kept
    // (a finished upload or download writes a record: parsing the SQL every time dominated).
    // Returns the statement to read from, or null after a failure; finish() it when read.
    QSqlQuery *run(const QString &sql, const QVariantList &binds);
    // run() for a statement that returns no rows: false after a failure.
    bool execute(const QString &sql, const QVariantList &binds);
    bool insertHistory(const char *table, const char *locationColumn, const QUuid &id, const QString &linkCode,
                       const QString &location, const QString &name, const QString &size,
                       const std::optional<qint64> &owner);
    template <typename Record>
    bool insertHistory(const char *table, const char *locationColumn, QString Record::*location,
                       const QList<Record> &records);
    template <typename Record>
    // nullopt `email`: every record, owned or not.
    std::optional<QList<Record>> fetchHistory(const char *table, const char *locationColumn,
                                              const std::optional<QString> &email);
    bool deleteHistory(const char *table, const QList<QUuid> &ids, const std::optional<QString> &email);

    // A cache of one history table: the records of one user as last read, with what this store
    // wrote since; dropped (not valid) whenever another connection may have written.
    template <typename Record>
    struct CachedHistory {
        explicit CachedHistory(History t) : table(t) {}
        History table;
        bool valid = false;
        QString email;
        QSet<qint64> owners;  // the rowids of the users with that e-mail
        QList<Record> records;  // in the order of the table's rows
        // Counts what makes a read started before it out of date (the cache forgotten).
        quint64 changes = 0;
        QString reading;  // the user of the last read started off this thread
        int readsOut = 0;
        // This store's writes while a read is out, applied to what it brings.
        QList<Record> insertedSince;
        QList<std::pair<QList<QUuid>, std::optional<QString>>> deletedSince;
        QHash<QUuid, int> deleting;  // the ids of deletions under way (how many of them)
    };
    template <typename Record>
    CachedHistory<Record> &cacheOf();
    template <typename Record>
    Readiness prepareCached(CachedHistory<Record> &cache, const char *table, const char *locationColumn,
                            const QString &email);
    template <typename Record>
    void startRead(CachedHistory<Record> &cache, const char *table, const char *locationColumn, const QString &email);
    template <typename Record>
    void readEnded(CachedHistory<Record> &cache, const char *table, const char *locationColumn, const QString &email,
                   quint64 asked, const std::optional<QList<Record>> &records, const QString &error);
    // The records of `cache`'s deletions under way left out of `records`.
    template <typename Record>
    static void dropDeleting(const CachedHistory<Record> &cache, QList<Record> &records);
    template <typename Record>
    void deletionEnded(CachedHistory<Record> &cache, const QList<QUuid> &ids, bool ok, const QString &error);
    template <typename Record>
    std::optional<QList<Record>> fetchCached(CachedHistory<Record> &cache, const char *table,
                                             const char *locationColumn, const QString &email);
    template <typename Record>
    void cacheInserted(CachedHistory<Record> &cache, const QList<Record> &records);
    template <typename Record>
    void cacheDeleted(CachedHistory<Record> &cache, const QList<QUuid> &ids, const std::optional<QString> &ofEmail);
    // Nothing of `cache` is trusted any more; the lists following it are told.
    template <typename Record>
    void forget(CachedHistory<Record> &cache);
    // Another connection wrote to the file since the last look: nothing cached is trusted.
    void forgetOthersWrites();
    QString m_connection;
    QString m_path;
    bool m_open = false;
    QString m_lastError;
    QString m_movedAsideTo;
    bool m_inMemory = false;
    bool m_notOpenedTold = false;
    QHash<QString, QSqlQuery> m_statements;
    std::unique_ptr<WalCheckpointer> m_checkpoints;  // on-disk stores only
    std::unique_ptr<HistoryWorker> m_worker;  // on-disk stores only
    int m_deletionsOut = 0;
    // Users found by email. Users are never deleted, so a user found stays found; a lookup that
    // found none is asked again (the user may be added by another instance).
    QHash<QString, QList<UserEntity>> m_users;
    CachedHistory<DownloadedFileEntity> m_cachedDownloaded{History::Downloaded};
    CachedHistory<UploadedEntity> m_cachedUploaded{History::Uploaded};
    qint64 m_dataVersion = -1;  // the file's change counter as last seen (-1: not yet)
    int m_historyReads = 0;
};

}  // namespace nuvexa
