#include "core/store/persistencecontroller.h"

#include "core/app/diagnostics.h"
#include "core/app/settings.h"
#include "core/fs/ownfolder.h"
#include "core/fs/privatefile.h"
#include "core/store/historyworker.h"
#include "core/store/walcheckpointer.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStore, "nuvexa.store", QtWarningMsg)

namespace nuvexa {

namespace {
QAtomicInt g_counter;

// Log pages past which a commit copies the log back itself: only reached when the copying
// thread cannot open the file, and then the log still stays bounded.
constexpr int kBackstopPages = 10000;

QSqlDatabase db(const QString &name) { return QSqlDatabase::database(name, false); }

std::optional<qint64> ownerFrom(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toLongLong();
}

QVariant ownerTo(const std::optional<qint64> &o) { return o ? QVariant(*o) : QVariant(QMetaType(QMetaType::LongLong)); }

std::mutex &openingHookMutex()
{
    static std::mutex m;
    return m;
}

std::function<void(PersistenceController::OpeningStage)> &openingHookSlot()
{
    static std::function<void(PersistenceController::OpeningStage)> hook;
    return hook;
}

std::function<void(PersistenceController::OpeningStage)> openingHook()
{
    std::lock_guard lock(openingHookMutex());
    return openingHookSlot();
}

// An exclusive lock on a file beside the history, held by one start's opening at a time (also
// between threads of one process: each opening has its own open file).
class HistoryLock {
public:
    explicit HistoryLock(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                if (const auto &hook = openingHook())
                    hook(PersistenceController::OpeningStage::WaitingForOtherStart);
            int r;
            do
                r = ::flock(m_fd, LOCK_EX);
            while (r != 0 && errno == EINTR);
            if (r != 0) {
                ::close(m_fd);
                m_fd = -1;
            }
        }
    }
    ~HistoryLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);  // releases the lock
    }
    HistoryLock(const HistoryLock &) = delete;
    HistoryLock &operator=(const HistoryLock &) = delete;
    // Without it nothing is moved.
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
}  // namespace

PersistenceController &PersistenceController::shared()
{
    static PersistenceController *p = [] {
        auto *created = new PersistenceController(false);
        // It lives to the end of the process; its copying thread ends with the application
        // object, before the globals that the SQL connections use go.
        qAddPostRoutine([] {
            shared().m_worker.reset();  // ends a deletion under way first
            shared().m_checkpoints.reset();
        });
        return created;
    }();
    return *p;
}

QString PersistenceController::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/DownloadFile.sqlite");
}

PersistenceController::PersistenceController(bool inMemory, const QString &path)
{
    m_connection = QStringLiteral("nuvexa-store-%1").arg(g_counter.fetchAndAddRelaxed(1));
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_inMemory = inMemory;
    if (inMemory) {
        m_path = QStringLiteral(":memory:");
        d.setDatabaseName(m_path);
        if (!d.open()) {
            m_lastError = d.lastError().text();
            diag(QStringLiteral("Unresolved error %1, {}").arg(m_lastError));
            return;
        }
        m_open = prepareSchema();
        return;
    }
    m_path = path.isEmpty() ? defaultPath() : path;
    // The data folder is the client's own: owner-only, made so or found so.
    if (m_path == defaultPath())
        fs::makeOwnDataFolder();
    else
        QDir().mkpath(QFileInfo(m_path).absolutePath());
    // One start at a time judges the file and renews it: a second start meeting the same damaged
    // file waits, then finds the first one's new history, which reads.
    HistoryLock lock(m_path + QStringLiteral(".lock"));
    if (!openOnDisk(lock.held()))
        return;
    m_open = prepareSchema();
    if (!m_open) {
        diag(QStringLiteral("Unresolved error %1, {}").arg(m_lastError));
        return;
    }
    if (exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kBackstopPages)))
        m_checkpoints = std::make_unique<WalCheckpointer>(m_path);
    m_worker = std::make_unique<HistoryWorker>(m_path);
    // The user signed in when the history was renewed keeps recording into the new one.
    if (!m_movedAsideTo.isEmpty() && Settings::instance().logIsLogin()) {
        const QString email = Settings::instance().logUserEmail();
        const auto users = email.isEmpty() ? std::nullopt : fetchUsers(email);
        if (users && users->isEmpty())
            insertUser({0, email, QString(), QUuid::createUuid()});
    }
}

bool PersistenceController::openOnDisk(bool locked)
{
    const auto fail = [this](const QString &error) {
        m_lastError = error;
        diag(QStringLiteral("Unresolved error %1, {}").arg(m_lastError));
        return false;
    };
    // Owner-only from the first byte; SQLite's side files copy the mode. A link to a regular file
    // is used through the link; anything else in its place is left alone.
    const fs::PrivateFile kind = fs::makePrivateFile(m_path);
    if (kind == fs::PrivateFile::NotAFile)
        return fail(QStringLiteral("the history's place holds no regular file"));
    struct stat judged {};
    const QByteArray name = QFile::encodeName(m_path);
    if (::stat(name.constData(), &judged) != 0)
        return fail(QStringLiteral("cannot open the history: ") + QString::fromLocal8Bit(std::strerror(errno)));

    std::optional<bool> damaged;
    {
        // Judged through a read-only connection: closing it writes nothing into the file and
        // removes none of its side files, whatever it found.
        const QString judge = m_connection + QStringLiteral("-judge");
        {
            QSqlDatabase j = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), judge);
            j.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            j.setDatabaseName(m_path);
            if (j.open())
                damaged = isDamaged(judge);
            else
                m_lastError = j.lastError().text();
            j.close();
        }
        QSqlDatabase::removeDatabase(judge);
    }
    if (damaged.value_or(false)) {
        if (!locked)
            return fail(QStringLiteral("cannot move the damaged history aside: its lock cannot be taken"));
        if (const auto &hook = openingHook())
            hook(OpeningStage::JudgedDamaged);
        // Nothing could be read from it, nor written to it: it is kept aside for the user and a
        // new history starts, rather than every finished transfer going unrecorded.
        bool sidesMoved = true;
        m_movedAsideTo = moveAside(m_path, quint64(judged.st_dev), quint64(judged.st_ino), &sidesMoved);
        if (m_movedAsideTo.isEmpty())
            return fail(m_lastError);
        diag(QStringLiteral("damaged history moved to ") + m_movedAsideTo);
        // A new file beside the old log would take its pages in.
        if (!sidesMoved)
            return fail(QStringLiteral("a side file of the damaged history could not be moved"));
        if (fs::makePrivateFile(m_path) != fs::PrivateFile::Regular)
            return fail(QStringLiteral("cannot make a new history"));
    }
    QSqlDatabase d = db(m_connection);
    d.setDatabaseName(m_path);
    if (!d.open())
        return fail(d.lastError().text());
    return true;
}

bool PersistenceController::prepareSchema()
{
    // With WAL, NORMAL syncs only when the log is copied back, not at every commit: a folder of
    // thousands of files commits a history row for each, and a sync each stalled this thread and
    // the transfers' writes. The copies run on a thread of their own (below). A power cut may
    // lose the last rows but never leaves the file broken.
    const bool ok = exec(QStringLiteral("PRAGMA foreign_keys = ON"))
        && (m_inMemory || exec(QStringLiteral("PRAGMA journal_mode = WAL")))
        && (m_inMemory || exec(QStringLiteral("PRAGMA synchronous = NORMAL")))
        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS UserEntity ("
                               " rowid INTEGER PRIMARY KEY,"
                               " email TEXT NOT NULL, password TEXT NOT NULL DEFAULT '',"
                               " userId TEXT)"))
        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS DownloadedFileEntity ("
                               " id TEXT PRIMARY KEY, linkCode TEXT, location TEXT, name TEXT,"
                               " size TEXT, ofUser INTEGER REFERENCES UserEntity(rowid) ON DELETE SET NULL)"))
        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS UploadedEntity ("
                               " id TEXT PRIMARY KEY, linkCode TEXT, locationUpload TEXT, name TEXT,"
                               " size TEXT, ofUser INTEGER REFERENCES UserEntity(rowid) ON DELETE SET NULL)"))
        && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS UserEntity_email ON UserEntity(email)"));
    if (!ok && m_inMemory)
        diag(QStringLiteral("Unresolved error %1, {}").arg(m_lastError));
    return ok;
}

bool PersistenceController::isDamaged(const QString &connection)
{
    // Reading the schema is enough to find a file that is not a database or whose first pages
    // are broken; a full check would read the whole file at every start.
    QSqlQuery q(db(connection));
    if (q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && q.next())
        return false;
    const QSqlError error = q.lastError();
    m_lastError = error.text();
    // Only these two mean the file itself is bad: busy or locked (another client on the same
    // settings folder) and every other failure leave it where it is.
    constexpr int kCorrupt = 11;  // SQLITE_CORRUPT
    constexpr int kNotADatabase = 26;  // SQLITE_NOTADB
    bool isNumber = false;
    const int primary = error.nativeErrorCode().toInt(&isNumber) & 0xff;
    return isNumber && (primary == kCorrupt || primary == kNotADatabase);
}

QString PersistenceController::moveAside(const QString &path, quint64 device, quint64 inode, bool *sidesMoved)
{
    const QByteArray from = QFile::encodeName(path);
    struct stat now {};
    if (::lstat(from.constData(), &now) != 0 || quint64(now.st_dev) != device || quint64(now.st_ino) != inode) {
        m_lastError = QStringLiteral("the damaged history is a link, or was replaced: it stays where it is");
        return {};
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0; n < 100; ++n) {
        const QString aside =
            path + QStringLiteral(".damaged-") + stamp + (n ? QStringLiteral("-%1").arg(n) : QString());
        if (QFileInfo::exists(aside + QStringLiteral("-wal")) || QFileInfo::exists(aside + QStringLiteral("-shm")))
            continue;
        // Never over an existing name, and never by copying: where the file system cannot rename
        // that way the file stays where it is.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(aside).constData(), RENAME_NOREPLACE)
            != 0) {
            if (errno == EEXIST)
                continue;
            m_lastError = QStringLiteral("cannot move the damaged history aside: ")
                + QString::fromLocal8Bit(std::strerror(errno));
            return {};
        }
        // Its log and shared memory belong to it: left here, they would be read into the new
        // file. One that cannot go stays as it is.
        for (const char *side : {"-wal", "-shm"}) {
            const QByteArray sideFrom = from + side;
            if (::renameat2(AT_FDCWD, sideFrom.constData(), AT_FDCWD,
                            QFile::encodeName(aside + QLatin1String(side)).constData(), RENAME_NOREPLACE)
                    != 0
                && errno != ENOENT)
                *sidesMoved = false;
        }
        return aside;
    }
    m_lastError = QStringLiteral("cannot move the damaged history aside: no free name");
    return {};
}

QString PersistenceController::takeMovedAside() { return std::exchange(m_movedAsideTo, QString()); }

bool PersistenceController::takeNotOpened() { return !m_inMemory && !m_open && !std::exchange(m_notOpenedTold, true); }

void PersistenceController::setOpeningHook(std::function<void(OpeningStage)> hook)
{
    std::lock_guard lock(openingHookMutex());
    openingHookSlot() = std::move(hook);
}

void PersistenceController::written()
{
    if (m_checkpoints)
        m_checkpoints->soon();
}

std::unique_ptr<PersistenceController> PersistenceController::preview()
{
    auto store = std::make_unique<PersistenceController>(true);
    if (!store->isOpen())
        return store;  // the open failure is reported already
    QSqlDatabase d = db(store->m_connection);
    d.transaction();
    for (int i = 0; i < 10; ++i) {
        DownloadedFileEntity e;
        e.id = QUuid::createUuid();
        e.name = QStringLiteral("pending");
        e.size = QStringLiteral("12");
        e.location = QStringLiteral("Margherita");
        e.linkCode = QStringLiteral("4");
        if (!store->insertDownloaded(e)) {
            d.rollback();
            diag(QStringLiteral("Unresolved error %1, {}").arg(store->m_lastError));
            return store;
        }
    }
    if (!d.commit()) {
        store->m_lastError = d.lastError().text();
        diag(QStringLiteral("Unresolved error %1, {}").arg(store->m_lastError));
    }
    return store;
}

PersistenceController::~PersistenceController()
{
    m_worker.reset();  // a deletion under way ends first
    m_checkpoints.reset();
    m_statements.clear();
    {
        QSqlDatabase d = db(m_connection);
        if (d.isValid())
            d.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool PersistenceController::exec(const QString &sql)
{
    QSqlQuery q(db(m_connection));
    if (!q.exec(sql)) {
        m_lastError = q.lastError().text();
        qCWarning(lcStore) << "statement failed:" << m_lastError;
        return false;
    }
    return true;
}

QSqlQuery *PersistenceController::run(const QString &sql, const QVariantList &binds)
{
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return nullptr;
    }
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery q(db(m_connection));
        q.setForwardOnly(true);  // rows are read once, in order: none is kept for going back
        if (!q.prepare(sql)) {
            m_lastError = q.lastError().text();
            return nullptr;
        }
        it = m_statements.insert(sql, q);
    }
    QSqlQuery &q = *it;
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        q.finish();
        return nullptr;
    }
    return &q;
}

bool PersistenceController::execute(const QString &sql, const QVariantList &binds)
{
    QSqlQuery *q = run(sql, binds);
    if (!q)
        return false;
    q->finish();
    written();
    return true;
}

std::optional<QList<UserEntity>> PersistenceController::fetchUsers(const QString &email)
{
    if (const auto it = m_users.constFind(email); it != m_users.constEnd())
        return *it;
    QSqlQuery *q =
        run(QStringLiteral("SELECT rowid, email, password, userId FROM UserEntity WHERE email = ?"), {email});
    if (!q)
        return std::nullopt;
    QList<UserEntity> out;
    while (q->next())
        out.append(
            {q->value(0).toLongLong(), q->value(1).toString(), q->value(2).toString(), QUuid(q->value(3).toString())});
    q->finish();
    if (!out.isEmpty())
        m_users.insert(email, out);
    return out;
}

bool PersistenceController::insertUser(const UserEntity &user)
{
    m_users.remove(user.email);
    // Records of the new user would be that e-mail's too.
    if (m_cachedDownloaded.email == user.email)
        forget(m_cachedDownloaded);
    if (m_cachedUploaded.email == user.email)
        forget(m_cachedUploaded);
    return execute(QStringLiteral("INSERT INTO UserEntity (email, password, userId) VALUES (?, ?, ?)"),
                   {user.email, user.password.isNull() ? QStringLiteral("") : user.password,
                    user.userId.toString(QUuid::WithoutBraces)});
}

// The two history tables have the same shape; only the table and its location column differ
// (both fixed names, never input). `rows` rows of values in one statement.
// The largest of `sizes` (largest first) that `left` still fills, else 1: a few fixed statement
// sizes keep the prepared statements few.
static qsizetype chunkFor(qsizetype left, std::initializer_list<qsizetype> sizes)
{
    for (const qsizetype size : sizes)
        if (left >= size)
            return size;
    return 1;
}

static QString historyInsert(const char *table, const char *locationColumn, qsizetype rows)
{
    QString sql = QStringLiteral("INSERT INTO %1 (id, linkCode, %2, name, size, ofUser) VALUES ")
                      .arg(QLatin1String(table), QLatin1String(locationColumn));
    for (qsizetype i = 0; i < rows; ++i)
        sql += i == 0 ? QStringLiteral("(?, ?, ?, ?, ?, ?)") : QStringLiteral(", (?, ?, ?, ?, ?, ?)");
    return sql;
}

bool PersistenceController::insertHistory(const char *table, const char *locationColumn, const QUuid &id,
                                          const QString &linkCode, const QString &location, const QString &name,
                                          const QString &size, const std::optional<qint64> &owner)
{
    return execute(historyInsert(table, locationColumn, 1),
                   {id.toString(QUuid::WithoutBraces), linkCode, location, name, size, ownerTo(owner)});
}

template <typename Record>
bool PersistenceController::insertHistory(const char *table, const char *locationColumn, QString Record::*location,
                                          const QList<Record> &records)
{
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return false;
    }
    QSqlDatabase d = db(m_connection);
    if (!d.transaction()) {
        m_lastError = d.lastError().text();
        return false;
    }
    // Several rows per statement: a burst of thousands of records costs a few hundred
    // statements. Chunks of fixed sizes keep the prepared statements few.
    qsizetype at = 0;
    while (at < records.size()) {
        const qsizetype chunk = chunkFor(records.size() - at, {64, 16, 4});
        QVariantList binds;
        binds.reserve(chunk * 6);
        for (qsizetype i = 0; i < chunk; ++i) {
            const Record &e = records.at(at + i);
            binds << e.id.toString(QUuid::WithoutBraces) << e.linkCode << e.*location << e.name << e.size
                  << ownerTo(e.ofUser);
        }
        if (!execute(historyInsert(table, locationColumn, chunk), binds)) {
            d.rollback();
            return false;
        }
        at += chunk;
    }
    if (!d.commit()) {
        m_lastError = d.lastError().text();
        d.rollback();
        return false;
    }
    return true;
}

static QString historySelect(const char *table, const char *locationColumn, bool ofEmail)
{
    const QString columns = QStringLiteral("SELECT d.id, d.linkCode, d.%2, d.name, d.size, d.ofUser FROM %1 d")
                                .arg(QLatin1String(table), QLatin1String(locationColumn));
    return ofEmail ? columns
            + QStringLiteral(" JOIN UserEntity u ON d.ofUser = u.rowid"
                             " WHERE u.email = ? ORDER BY d.rowid")
                   : columns + QStringLiteral(" ORDER BY d.rowid");
}

template <typename Record>
static QList<Record> recordsFrom(QSqlQuery &q)
{
    QList<Record> out;
    while (q.next())
        out.append({QUuid(q.value(0).toString()), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                    q.value(4).toString(), ownerFrom(q.value(5))});
    q.finish();
    return out;
}

template <typename Record>
std::optional<QList<Record>> PersistenceController::fetchHistory(const char *table, const char *locationColumn,
                                                                 const std::optional<QString> &email)
{
    QSqlQuery *q = email ? run(historySelect(table, locationColumn, true), {*email})
                         : run(historySelect(table, locationColumn, false), {});
    if (!q)
        return std::nullopt;
    ++m_historyReads;
    QList<Record> out = recordsFrom<Record>(*q);
    dropDeleting(cacheOf<Record>(), out);
    return out;
}

void PersistenceController::forgetOthersWrites()
{
    // While this store's own thread deletes, the counter changes with its commit too: the look is
    // taken again when the deletion has ended.
    if (m_deletionsOut > 0)
        return;
    // Changes only with commits of other connections, not with this one's.
    QSqlQuery *q = run(QStringLiteral("PRAGMA data_version"), {});
    qint64 version = -1;
    if (q && q->next())
        version = q->value(0).toLongLong();
    if (q)
        q->finish();
    if (version < 0 || version != m_dataVersion) {
        forget(m_cachedDownloaded);
        forget(m_cachedUploaded);
        // A user another start added is looked up again.
        m_users.clear();
    }
    m_dataVersion = version;
}

template <typename Record>
std::optional<QList<Record>> PersistenceController::fetchCached(CachedHistory<Record> &cache, const char *table,
                                                                const char *locationColumn, const QString &email)
{
    forgetOthersWrites();
    if (cache.valid && cache.email == email)
        return cache.records;
    forget(cache);
    cache.reading = email;  // a read out for another user is not kept when it ends
    const auto users = fetchUsers(email);
    auto out = fetchHistory<Record>(table, locationColumn, email);
    if (out && users) {
        cache.email = email;
        cache.owners.clear();
        for (const UserEntity &u : *users)
            cache.owners.insert(u.rowId);
        cache.records = *out;
        cache.valid = true;
    }
    return out;
}

template <typename Record>
void PersistenceController::cacheInserted(CachedHistory<Record> &cache, const QList<Record> &records)
{
    if (cache.readsOut > 0)
        cache.insertedSince.append(records);
    if (!cache.valid)
        return;
    // New rows come after every row there is, as the read orders them. A record of no user or
    // of another e-mail is not the cached user's.
    QList<Record> added;
    for (const Record &r : records)
        if (r.ofUser && cache.owners.contains(*r.ofUser))
            added.append(r);
    if (added.isEmpty())
        return;
    cache.records.append(added);
    if constexpr (std::is_same_v<Record, DownloadedFileEntity>)
        emit downloadedAdded(added);
    else
        emit uploadedAdded(added);
}

template <typename Record>
void PersistenceController::forget(CachedHistory<Record> &cache)
{
    ++cache.changes;
    if (!cache.valid)
        return;
    cache.valid = false;
    cache.records.clear();
    emit historyReloaded(cache.table);
}

bool PersistenceController::caches(History table, const QString &email) const
{
    const bool valid = table == History::Downloaded ? m_cachedDownloaded.valid : m_cachedUploaded.valid;
    const QString &cached = table == History::Downloaded ? m_cachedDownloaded.email : m_cachedUploaded.email;
    return valid && cached == email;
}

template <typename Record>
void PersistenceController::cacheDeleted(CachedHistory<Record> &cache, const QList<QUuid> &ids,
                                         const std::optional<QString> &ofEmail)
{
    if (cache.readsOut > 0)
        cache.deletedSince.append({ids, ofEmail});
    // A deletion kept to another e-mail's records left the cached user's as they were.
    if (!cache.valid || ids.isEmpty() || (ofEmail && *ofEmail != cache.email))
        return;
    const QSet<QUuid> gone(ids.cbegin(), ids.cend());
    if (cache.records.removeIf([&](const Record &r) { return gone.contains(r.id); }) > 0)
        emit historyRemoved(cache.table, ids);
}

// Deletes the records of `ids` (of the users with `email` alone, when given) by sets of ids: a
// selection of a hundred thousand records is a few hundred statements, not one per record.
// Chunks of fixed sizes keep the prepared statements few.
static QString historyDelete(const char *table, bool ofEmail, qsizetype ids)
{
    QString sql = QStringLiteral("DELETE FROM %1 WHERE ").arg(QLatin1String(table));
    if (ofEmail)
        sql += QStringLiteral("ofUser IN (SELECT rowid FROM UserEntity WHERE email = ?) AND ");
    sql += QStringLiteral("id IN (?");
    for (qsizetype i = 1; i < ids; ++i)
        sql += QStringLiteral(", ?");
    return sql + QLatin1Char(')');
}

bool PersistenceController::deleteHistory(const char *table, const QList<QUuid> &ids,
                                          const std::optional<QString> &email)
{
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return false;
    }
    QSqlDatabase d = db(m_connection);
    if (!d.transaction()) {
        m_lastError = d.lastError().text();
        return false;
    }
    qsizetype at = 0;
    while (at < ids.size()) {
        const qsizetype chunk = chunkFor(ids.size() - at, {500, 64, 8});
        QVariantList binds;
        binds.reserve(chunk + 1);
        if (email)
            binds << *email;
        for (qsizetype i = 0; i < chunk; ++i)
            binds << ids.at(at + i).toString(QUuid::WithoutBraces);
        if (!execute(historyDelete(table, email.has_value(), chunk), binds)) {
            d.rollback();
            return false;
        }
        at += chunk;
    }
    if (!d.commit()) {
        m_lastError = d.lastError().text();
        d.rollback();
        return false;
    }
    return true;
}

bool PersistenceController::insertDownloaded(const DownloadedFileEntity &e)
{
    return insertDownloaded(QList<DownloadedFileEntity>{e});
}

bool PersistenceController::insertDownloaded(const QList<DownloadedFileEntity> &records)
{
    const bool ok = records.size() == 1
        ? insertHistory("DownloadedFileEntity", "location", records[0].id, records[0].linkCode, records[0].location,
                        records[0].name, records[0].size, records[0].ofUser)
        : insertHistory("DownloadedFileEntity", "location", &DownloadedFileEntity::location, records);
    if (ok)
        cacheInserted(m_cachedDownloaded, records);
    else
        forget(m_cachedDownloaded);
    return ok;
}

std::optional<QList<DownloadedFileEntity>> PersistenceController::fetchDownloaded(const QString &email)
{
    return fetchCached(m_cachedDownloaded, "DownloadedFileEntity", "location", email);
}

std::optional<QList<DownloadedFileEntity>> PersistenceController::fetchAllDownloaded()
{
    return fetchHistory<DownloadedFileEntity>("DownloadedFileEntity", "location", std::nullopt);
}

bool PersistenceController::deleteDownloaded(const QList<QUuid> &ids, const std::optional<QString> &ofEmail)
{
    const bool ok = deleteHistory("DownloadedFileEntity", ids, ofEmail);
    if (ok)
        cacheDeleted(m_cachedDownloaded, ids, ofEmail);
    else
        forget(m_cachedDownloaded);
    return ok;
}

bool PersistenceController::deleteAllDownloaded()
{
    const bool ok = m_open && exec(QStringLiteral("DELETE FROM DownloadedFileEntity"));
    // Whatever was cached is gone, or no longer known.
    forget(m_cachedDownloaded);
    if (ok)
        written();
    return ok;
}

bool PersistenceController::insertUploaded(const UploadedEntity &e) { return insertUploaded(QList<UploadedEntity>{e}); }

bool PersistenceController::insertUploaded(const QList<UploadedEntity> &records)
{
    const bool ok = records.size() == 1
        ? insertHistory("UploadedEntity", "locationUpload", records[0].id, records[0].linkCode,
                        records[0].locationUpload, records[0].name, records[0].size, records[0].ofUser)
        : insertHistory("UploadedEntity", "locationUpload", &UploadedEntity::locationUpload, records);
    if (ok)
        cacheInserted(m_cachedUploaded, records);
    else
        forget(m_cachedUploaded);
    return ok;
}

std::optional<QList<UploadedEntity>> PersistenceController::fetchUploaded(const QString &email)
{
    return fetchCached(m_cachedUploaded, "UploadedEntity", "locationUpload", email);
}

bool PersistenceController::deleteUploaded(const QList<QUuid> &ids, const std::optional<QString> &ofEmail)
{
    const bool ok = deleteHistory("UploadedEntity", ids, ofEmail);
    if (ok)
        cacheDeleted(m_cachedUploaded, ids, ofEmail);
    else
        forget(m_cachedUploaded);
    return ok;
}

template <>
PersistenceController::CachedHistory<DownloadedFileEntity> &PersistenceController::cacheOf<DownloadedFileEntity>()
{
    return m_cachedDownloaded;
}

template <>
PersistenceController::CachedHistory<UploadedEntity> &PersistenceController::cacheOf<UploadedEntity>()
{
    return m_cachedUploaded;
}

template <typename Record>
void PersistenceController::dropDeleting(const CachedHistory<Record> &cache, QList<Record> &records)
{
    if (!cache.deleting.isEmpty())
        records.removeIf([&](const Record &r) { return cache.deleting.contains(r.id); });
}

PersistenceController::Readiness PersistenceController::prepare(History table, const QString &email)
{
    return table == History::Downloaded ? prepareCached(m_cachedDownloaded, "DownloadedFileEntity", "location", email)
                                        : prepareCached(m_cachedUploaded, "UploadedEntity", "locationUpload", email);
}

template <typename Record>
PersistenceController::Readiness PersistenceController::prepareCached(CachedHistory<Record> &cache, const char *table,
                                                                      const char *locationColumn, const QString &email)
{
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return Readiness::Failed;
    }
    if (!m_worker)
        return fetchCached(cache, table, locationColumn, email) ? Readiness::Cached : Readiness::Failed;
    forgetOthersWrites();
    if (cache.valid && cache.email == email)
        return Readiness::Cached;
    // A read of the same user already out brings what is asked now, unless something changed
    // since it started (it then reads again when it ends).
    if (cache.readsOut == 0 || cache.reading != email) {
        forget(cache);
        startRead(cache, table, locationColumn, email);
    }
    return Readiness::Reading;
}

template <typename Record>
void PersistenceController::startRead(CachedHistory<Record> &cache, const char *table, const char *locationColumn,
                                      const QString &email)
{
    cache.reading = email;
    ++cache.readsOut;
    const quint64 asked = cache.changes;
    m_worker->post(
        [this, table, locationColumn, email, asked](QSqlDatabase &connection) {
            std::optional<QList<Record>> records;
            QString error;
            if (connection.isOpen()) {
                QSqlQuery q(connection);
                q.setForwardOnly(true);
                if (q.prepare(historySelect(table, locationColumn, true))) {
                    q.addBindValue(email);
                    if (q.exec())
                        records = recordsFrom<Record>(q);
                }
                if (!records)
                    error = q.lastError().text();
            } else {
                error = connection.lastError().text();
            }
            QMetaObject::invokeMethod(
                this,
                [this, table, locationColumn, email, asked, records = std::move(records), error] {
                    readEnded(cacheOf<Record>(), table, locationColumn, email, asked, records, error);
                },
                Qt::QueuedConnection);
        },
        false);
}

template <typename Record>
void PersistenceController::readEnded(CachedHistory<Record> &cache, const char *table, const char *locationColumn,
                                      const QString &email, quint64 asked, const std::optional<QList<Record>> &records,
                                      const QString &error)
{
    --cache.readsOut;
    const bool latest = email == cache.reading;
    const auto users = records ? fetchUsers(email) : std::nullopt;
    if (records && users && latest && cache.changes != asked && !(cache.valid && cache.email == email)) {
        // The cache was forgotten while the read was out (another start wrote, a write failed):
        // what it read may be older than that.
        startRead(cache, table, locationColumn, email);
        return;
    }
    const auto done = [&cache] {
        if (cache.readsOut == 0) {
            cache.insertedSince.clear();
            cache.deletedSince.clear();
        }
    };
    if (!records || !users) {
        const QString why = records ? m_lastError : error;
        done();
        emit historyLoadFailed(cache.table, email, why);
        return;
    }
    ++m_historyReads;
    QList<Record> out = *records;
    QSet<qint64> owners;
    for (const UserEntity &u : *users)
        owners.insert(u.rowId);
    // This store's own writes since the read began, which it may or may not have seen.
    if (!cache.deletedSince.isEmpty()) {
        QSet<QUuid> gone;
        for (const auto &[ids, ofEmail] : std::as_const(cache.deletedSince))
            if (!ofEmail || *ofEmail == email)
                gone.unite(QSet<QUuid>(ids.cbegin(), ids.cend()));
        if (!gone.isEmpty())
            out.removeIf([&](const Record &r) { return gone.contains(r.id); });
    }
    if (!cache.insertedSince.isEmpty()) {
        QSet<QUuid> present;
        present.reserve(out.size());
        for (const Record &r : std::as_const(out))
            present.insert(r.id);
        for (const Record &r : std::as_const(cache.insertedSince))
            if (r.ofUser && owners.contains(*r.ofUser) && !present.contains(r.id))
                out.append(r);
    }
    dropDeleting(cache, out);
    done();
    if (latest) {
        if (cache.valid && cache.email == email) {
            out = cache.records;  // read again on this thread meanwhile, and kept in step since
        } else {
            forget(cache);
            cache.email = email;
            cache.owners = owners;
            cache.records = out;
            cache.valid = true;
        }
    }
    if constexpr (std::is_same_v<Record, DownloadedFileEntity>)
        emit downloadedLoaded(email, out);
    else
        emit uploadedLoaded(email, out);
}

// Deletes on the store's own thread, in one transaction taken at once for writing.
static bool deleteRecords(QSqlDatabase &connection, const char *table, const QList<QUuid> &ids, const QString &email,
                          QString *error)
{
    if (!connection.isOpen()) {
        *error = connection.lastError().text();
        return false;
    }
    QSqlQuery begin(connection);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        *error = begin.lastError().text();
        return false;
    }
    QHash<qsizetype, QSqlQuery> statements;  // one per statement size
    bool ok = true;
    qsizetype at = 0;
    while (ok && at < ids.size()) {
        const qsizetype chunk = chunkFor(ids.size() - at, {500, 64, 8});
        auto it = statements.find(chunk);
        if (it == statements.end()) {
            QSqlQuery q(connection);
            if (!q.prepare(historyDelete(table, true, chunk))) {
                *error = q.lastError().text();
                ok = false;
                break;
            }
            it = statements.insert(chunk, q);
        }
        QSqlQuery &q = *it;
        q.bindValue(0, email);
        for (qsizetype i = 0; i < chunk; ++i)
            q.bindValue(int(i + 1), ids.at(at + i).toString(QUuid::WithoutBraces));
        if (!q.exec()) {
            *error = q.lastError().text();
            ok = false;
        }
        q.finish();
        at += chunk;
    }
    statements.clear();
    QSqlQuery end(connection);
    if (ok && !end.exec(QStringLiteral("COMMIT"))) {
        *error = end.lastError().text();
        ok = false;
    }
    if (!ok)
        end.exec(QStringLiteral("ROLLBACK"));
    return ok;
}

bool PersistenceController::deleteInBackground(History table, const QList<QUuid> &ids, const QString &ofEmail)
{
    if (!m_worker)
        return table == History::Downloaded ? deleteDownloaded(ids, ofEmail) : deleteUploaded(ids, ofEmail);
    if (ids.isEmpty())
        return true;
    // Another start's writes so far are noticed before this store's own thread writes.
    forgetOthersWrites();
    ++m_deletionsOut;
    const char *name = table == History::Downloaded ? "DownloadedFileEntity" : "UploadedEntity";
    const auto leave = [&](auto &cache) {
        for (const QUuid &id : ids)
            ++cache.deleting[id];
        cacheDeleted(cache, ids, ofEmail);
    };
    if (table == History::Downloaded)
        leave(m_cachedDownloaded);
    else
        leave(m_cachedUploaded);
    m_worker->post(
        [this, table, name, ids, ofEmail](QSqlDatabase &connection) {
            QString error;
            const bool ok = deleteRecords(connection, name, ids, ofEmail, &error);
            QMetaObject::invokeMethod(
                this,
                [this, table, ids, ok, error] {
                    if (table == History::Downloaded)
                        deletionEnded(m_cachedDownloaded, ids, ok, error);
                    else
                        deletionEnded(m_cachedUploaded, ids, ok, error);
                },
                Qt::QueuedConnection);
        },
        true);
    return true;
}

template <typename Record>
void PersistenceController::deletionEnded(CachedHistory<Record> &cache, const QList<QUuid> &ids, bool ok,
                                          const QString &error)
{
    --m_deletionsOut;
    for (const QUuid &id : ids) {
        const auto it = cache.deleting.find(id);
        if (it != cache.deleting.end() && --*it <= 0)
            cache.deleting.erase(it);
    }
    if (!ok) {
        m_lastError = error;
        qCWarning(lcStore) << "deletion failed:" << error;
        // What the list shows is read again, with the records that stayed.
        forget(cache);
        emit historyDeleteFailed(cache.table, error);
        return;
    }
    written();
    if (m_deletionsOut > 0)
        return;
    // The file's counter moved with this store's own commit: that is no other start's write.
    // A start that wrote while the deletion held the file is taken for this store.
    if (QSqlQuery *q = run(QStringLiteral("PRAGMA data_version"), {})) {
        if (q->next())
            m_dataVersion = q->value(0).toLongLong();
        q->finish();
    }
}

}  // namespace nuvexa
