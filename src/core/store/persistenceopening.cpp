// The opening of the history: the file judged, a damaged one or one of another shape moved aside
// under one start's lock, one stamped by an unknown version left alone, and the schema made.
#include "core/store/persistencecontroller.h"

#include "core/app/diagnostics.h"
#include "core/app/settings.h"
#include "core/fs/ownfolder.h"
#include "core/fs/privatefile.h"
#include "core/store/historyconnection.h"
#include "core/store/historyworker.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace nuvexa {

namespace {
QAtomicInt g_counter;

// The stamp (PRAGMA user_version) of the histories of this shape. The ones made before the stamp
// carry none (0) and are of the same shape.
constexpr int kHistoryVersion = 1;

// A table of the client's, the columns it reads and writes in it, and how it is made.
struct TableShape {
    QString name;
    QStringList columns;
    QString create;
};

const QList<TableShape> &clientTables()
{
    static const QList<TableShape> tables{
        {QStringLiteral("UserEntity"),
         {QStringLiteral("rowid"), QStringLiteral("email"), QStringLiteral("password"), QStringLiteral("userId")},
         QStringLiteral("CREATE TABLE IF NOT EXISTS UserEntity ("
                        " rowid INTEGER PRIMARY KEY,"
                        " email TEXT NOT NULL, password TEXT NOT NULL DEFAULT '',"
                        " userId TEXT)")},
        {QStringLiteral("DownloadedFileEntity"),
         {QStringLiteral("id"), QStringLiteral("linkCode"), QStringLiteral("location"), QStringLiteral("name"),
          QStringLiteral("size"), QStringLiteral("ofUser")},
         QStringLiteral("CREATE TABLE IF NOT EXISTS DownloadedFileEntity ("
                        " id TEXT PRIMARY KEY, linkCode TEXT, location TEXT, name TEXT,"
                        " size TEXT, ofUser INTEGER REFERENCES UserEntity(rowid) ON DELETE SET NULL)")},
        {QStringLiteral("UploadedEntity"),
         {QStringLiteral("id"), QStringLiteral("linkCode"), QStringLiteral("locationUpload"), QStringLiteral("name"),
          QStringLiteral("size"), QStringLiteral("ofUser")},
         QStringLiteral("CREATE TABLE IF NOT EXISTS UploadedEntity ("
                        " id TEXT PRIMARY KEY, linkCode TEXT, locationUpload TEXT, name TEXT,"
                        " size TEXT, ofUser INTEGER REFERENCES UserEntity(rowid) ON DELETE SET NULL)")},
    };
    return tables;
}

// What the judge found of the history file at the opening.
enum class Judged {
    Usable,  // the client's shape, stamped by it or made before the stamp: used, a missing table made
    Damaged,  // not a database, or its schema cannot be read
    OtherShape,  // a table of the client's lacks a column it reads or writes
    UnknownStamp,  // stamped by a version this client does not know: left as it is
    Unread,  // it could not be read now (busy, locked): left as it is, and not used
};

// Judges the file open on `connection` (read-only); `why` gets what was wrong.
Judged judgeHistory(const QString &connection, QString *why)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery q(db);
    const auto failed = [&q, why] {
        const QSqlError error = q.lastError();
        *why = error.text();
        // Only these two mean the file itself is bad: busy or locked (another client on the same
        // settings folder) and every other failure leave it where it is.
        constexpr int kCorrupt = 11;  // SQLITE_CORRUPT
        constexpr int kNotADatabase = 26;  // SQLITE_NOTADB
        bool isNumber = false;
        const int primary = error.nativeErrorCode().toInt(&isNumber) & 0xff;
        return isNumber && (primary == kCorrupt || primary == kNotADatabase) ? Judged::Damaged : Judged::Unread;
    };
    // One read transaction: the schema, the stamp and the columns are of one state of the file.
    if (!q.exec(QStringLiteral("BEGIN")))
        return failed();
    const auto end = qScopeGuard([&] {
        q.finish();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    });
    // Reading the schema is enough to find a file that is not a database or whose first pages
    // are broken; a full check would read the whole file at every start.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next())
        return failed();
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return failed();
    // A later version may keep in its tables what this one would not write, or read: its file
    // is not this client's to change.
    const qint64 stamp = q.value(0).toLongLong();
    if (stamp != 0 && stamp != kHistoryVersion) {
        *why = QStringLiteral("the history carries the stamp %1 of a version this client does not know").arg(stamp);
        return Judged::UnknownStamp;
    }
    for (const TableShape &table : clientTables()) {
        if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table.name)))
            return failed();
        QSet<QString> found;
        while (q.next())
            found.insert(q.value(1).toString().toLower());
        if (q.lastError().isValid())
            return failed();
        // A table missing is made, as in a new history.
        if (found.isEmpty())
            continue;
        for (const QString &column : table.columns)
            if (!found.contains(column.toLower())) {
                *why = QStringLiteral("the history's table %1 has no column %2").arg(table.name, column);
                return Judged::OtherShape;
            }
    }
    return Judged::Usable;
}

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

// The mark beside the history of a file found damaged while in use: its identity, as a line of
// numbers.
QString damageMarkOf(const QString &path) { return path + QStringLiteral(".found-damaged"); }

std::optional<fs::FileIdentity> readDamageMark(const QString &path)
{
    const int fd = ::open(QFile::encodeName(damageMarkOf(path)).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    fs::FileIdentity marked;
    const QList<QByteArray> fields = QByteArray(text, n > 0 ? int(n) : 0).trimmed().split(' ');
    // One that cannot be read marks no file: it is removed as one of another file is.
    if (fields.size() != 8)
        return fs::FileIdentity();
    bool ok = true;
    const auto number = [&ok](const QByteArray &field) {
        bool isNumber = false;
        const qint64 value = field.toLongLong(&isNumber);
        ok = ok && isNumber;
        return value;
    };
    marked.device = quint64(number(fields[0]));
    marked.inode = quint64(number(fields[1]));
    marked.hasBirth = number(fields[2]) != 0;
    marked.birthSec = number(fields[3]);
    marked.birthNsec = quint32(number(fields[4]));
    marked.size = number(fields[5]);
    marked.mtimeSec = number(fields[6]);
    marked.mtimeNsec = quint32(number(fields[7]));
    // Noted as the client let go of the file: where the file system keeps no birth time, the file
    // still holding that size and time is the one marked.
    marked.settled = true;
    return ok ? marked : fs::FileIdentity();
}

void removeDamageMark(const QString &path) { ::unlink(QFile::encodeName(damageMarkOf(path)).constData()); }

// Whether any connection holds the shared memory `shared` (each holds a lock on it while it has
// it open), as the system's table of locks says: read there, since a descriptor of this
// process's own opened and closed on the file would drop the locks SQLite holds on it here.
// True when the table cannot be read.
bool heldByAConnection(const fs::FileIdentity &shared)
{
    QFile table(QStringLiteral("/proc/locks"));
    if (!table.open(QIODevice::ReadOnly))
        return true;
    const QByteArray file = QByteArray::number(::major(dev_t(shared.device)), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(::minor(dev_t(shared.device)), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(shared.inode);
    for (const QByteArray &line : table.readAll().split('\n'))
        for (const QByteArray &field : line.simplified().split(' '))
            if (field == file)
                return true;
    return false;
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

QString PersistenceController::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/DownloadFile.sqlite");
}

PersistenceController::PersistenceController(bool inMemory, const QString &path)
{
    m_connection = QStringLiteral("nuvexa-store-%1").arg(g_counter.fetchAndAddRelaxed(1));
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_own = std::make_unique<HistoryConnection>(m_connection);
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
    // The data folder is the client's own: owner-only, made so or found so. In another user's
    // (the client run as root with their home), or in one Qt names beside the user's own, nothing
    // is made, and no history is opened.
    if (m_path != defaultPath()) {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
    } else if (const fs::OwnFolder own = fs::makeOwnDataFolder();
               own == fs::OwnFolder::OtherUsers || own == fs::OwnFolder::Misnamed) {
        m_lastError = own == fs::OwnFolder::OtherUsers
            ? QStringLiteral("the history's folder belongs to another user")
            : QStringLiteral("the history's folder is named by %1, whose value is not valid UTF-8")
                  .arg(fs::misnamedBy(fs::UserPlace::Data));
        diag(QStringLiteral("Unresolved error %1, {}").arg(m_lastError));
        return;
    } else if (own == fs::OwnFolder::NoPermissions) {
        m_whyNotOpened = Unopened::NoPermissions;
        m_lastError = QStringLiteral("the history's folder cannot be made owner-only: its file system keeps no "
                                     "permissions");
        diag(QStringLiteral("Unresolved error %1, {}").arg(m_lastError));
        return;
    }
    // Another user's history (the client run as root in their home) is neither opened nor made
    // owner-only, and nothing is made beside it: not even the lock below.
    if (struct stat found{};
        ::stat(QFile::encodeName(m_path).constData(), &found) == 0 && found.st_uid != ::geteuid()) {
        m_lastError = QStringLiteral("the history belongs to another user");
        diag(QStringLiteral("Unresolved error %1, {}").arg(m_lastError));
        return;
    }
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
    // From here on every read and write of the records goes through the history's thread. The
    // opening's connection goes: one that could only read the file would keep the file's shared
    // memory read-only for every connection of this process, the history's thread's too.
    m_own->clearStatements();
    QSqlDatabase::database(m_connection, false).close();
    // A history removed while the client runs is made again at its path before the next write,
    // and what the lists read of the old one is read again.
    HistoryWorker::Renewal renewal;
    renewal.make = [path = m_path](const HistoryWorker::SideFiles &own, QString *why) {
        return makeAgain(path, own.log, own.shared, why);
    };
    renewal.damaged = [path = m_path](const fs::FileIdentity &file) { markDamaged(path, file); };
    renewal.made = [this] {
        QMetaObject::invokeMethod(
            this, [this] { othersWrote(true); }, Qt::QueuedConnection);
    };
    m_worker = std::make_unique<HistoryWorker>(m_path, std::move(renewal));
    // The user signed in when the history was renewed keeps recording into the new one.
    if (!m_movedAsideTo.isEmpty() && Settings::instance().logIsLogin()) {
        const QString email = Settings::instance().sessionUserEmail();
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
    // A file the last run found damaged while in use is set aside as it stands, whatever a judge
    // reading through its log would find; a mark of a file no longer there goes. Under the lock
    // alone: without it the file is left unused.
    bool markedDamaged = false;
    if (const std::optional<fs::FileIdentity> marked = readDamageMark(m_path)) {
        markedDamaged = marked->isSameFile(fs::identityOfPath(m_path));
        if (!markedDamaged && locked)
            removeDamageMark(m_path);
        if (markedDamaged && !locked)
            return fail(QStringLiteral("cannot move the history aside: its lock cannot be taken"));
    }
    // Owner-only from the first byte; SQLite's side files copy the mode. A link to a regular file
    // is used through the link; anything else in its place is left alone.
    const fs::PrivateFile kind = fs::makePrivateFile(m_path);
    if (kind == fs::PrivateFile::NotAFile)
        return fail(QStringLiteral("the history's place holds no regular file"));
    struct stat judged {};
    const QByteArray name = QFile::encodeName(m_path);
    if (::stat(name.constData(), &judged) != 0)
        return fail(QStringLiteral("cannot open the history: ") + QString::fromLocal8Bit(std::strerror(errno)));

    Judged found = markedDamaged ? Judged::Damaged : Judged::Unread;
    if (markedDamaged) {
        m_lastError = QStringLiteral("the last run found the history damaged");
    } else {
        // Judged through a read-only connection: closing it writes nothing into the file and
        // removes none of its side files, whatever it found.
        const QString judge = m_connection + QStringLiteral("-judge");
        {
            QSqlDatabase j = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), judge);
            j.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            j.setDatabaseName(m_path);
            if (j.open())
                found = judgeHistory(judge, &m_lastError);
            else
                m_lastError = j.lastError().text();
            j.close();
        }
        QSqlDatabase::removeDatabase(judge);
    }
    // A file that could not be judged is not used: its stamp and its shape are unknown.
    if (found == Judged::Unread || found == Judged::UnknownStamp)
        return fail(m_lastError);
    if (found != Judged::Usable) {
        if (found == Judged::OtherShape)
            diag(QStringLiteral("history of another shape: ") + m_lastError);
        if (!locked)
            return fail(QStringLiteral("cannot move the history aside: its lock cannot be taken"));
        if (const auto &hook = openingHook())
            hook(OpeningStage::JudgedDamaged);
        // Its records could not be read, nor new ones written: it is kept aside for the user and
        // a new history starts, rather than every finished transfer going unrecorded.
        bool sidesMoved = true;
        m_movedAsideTo = moveAside(m_path, quint64(judged.st_dev), quint64(judged.st_ino), &sidesMoved);
        if (m_movedAsideTo.isEmpty())
            return fail(m_lastError);
        diag((found == Judged::Damaged ? QStringLiteral("damaged history moved to ")
                                       : QStringLiteral("history of another shape moved to "))
             + m_movedAsideTo);
        if (markedDamaged)
            removeDamageMark(m_path);
        // A new file beside the old log would take its pages in.
        if (!sidesMoved)
            return fail(QStringLiteral("a side file of the damaged history could not be moved"));
        if (fs::makePrivateFile(m_path) != fs::PrivateFile::Regular)
            return fail(QStringLiteral("cannot make a new history"));
    }
    QSqlDatabase d = QSqlDatabase::database(m_connection, false);
    d.setDatabaseName(m_path);
    if (!d.open())
        return fail(d.lastError().text());
    return true;
}

bool PersistenceController::prepareSchema()
{
    if (makeSchema(*m_own, m_inMemory))
        return true;
    m_lastError = m_own->lastError();
    if (m_inMemory)
        diag(QStringLiteral("Unresolved error %1, {}").arg(m_lastError));
    return false;
}

bool PersistenceController::makeSchema(HistoryConnection &connection, bool inMemory)
{
    // With WAL, NORMAL syncs only when the log is copied back, not at every commit: a folder of
    // thousands of files commits a history row for each, and a sync each stalled this thread and
    // the transfers' writes. The copies run on a thread of their own (below). A power cut may
    // lose the last rows but never leaves the file broken.
    bool ok = connection.exec(QStringLiteral("PRAGMA foreign_keys = ON"))
        && (inMemory || connection.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
        && (inMemory || connection.exec(QStringLiteral("PRAGMA synchronous = NORMAL")));
    for (const TableShape &table : clientTables())
        ok = ok && connection.exec(table.create);
    ok = ok && connection.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS UserEntity_email ON UserEntity(email)"));
    if (!ok)
        return false;
    // Judged of this shape: a history made before the stamp gets it. One that cannot be stamped
    // now (another program writing) is used all the same and stamped at a later start.
    QSqlQuery q(QSqlDatabase::database(connection.name(), false));
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        diag(QStringLiteral("the history's stamp could not be read: ") + q.lastError().text());
        return true;
    }
    const bool unstamped = q.value(0).toInt() == 0;
    q.finish();
    if (unstamped && !q.exec(QStringLiteral("PRAGMA user_version = %1").arg(kHistoryVersion)))
        diag(QStringLiteral("the history could not be stamped: ") + q.lastError().text());
    return true;
}

void PersistenceController::markDamaged(const QString &path, const fs::FileIdentity &file)
{
    if (file.isNull())
        return;
    HistoryLock lock(path + QStringLiteral(".lock"));
    const QByteArray line = QByteArray::number(file.device) + ' ' + QByteArray::number(file.inode) + ' '
        + QByteArray::number(file.hasBirth ? 1 : 0) + ' ' + QByteArray::number(file.birthSec) + ' '
        + QByteArray::number(file.birthNsec) + ' ' + QByteArray::number(file.size) + ' '
        + QByteArray::number(file.mtimeSec) + ' ' + QByteArray::number(file.mtimeNsec) + '\n';
    const int fd = ::open(QFile::encodeName(damageMarkOf(path)).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, line.constData(), size_t(line.size())) != ssize_t(line.size()))
        diag(QStringLiteral("history: the damaged file could not be marked for the next start: ")
             + QString::fromLocal8Bit(std::strerror(errno)));
    if (fd >= 0)
        ::close(fd);
}

namespace {

// Moves the side files `sides` of the history at `path` to a dated name beside it, never over an
// existing name: the name they went to (with their endings), or empty, `why` set.
QString moveSidesAside(const QString &path, const QList<QByteArray> &sides, QString *why)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0; n < 100; ++n) {
        const QString aside =
            path + QStringLiteral(".removed-") + stamp + (n ? QStringLiteral("-%1").arg(n) : QString());
        if (QFileInfo::exists(aside + QStringLiteral("-wal")) || QFileInfo::exists(aside + QStringLiteral("-shm")))
            continue;
        for (const QByteArray &side : sides)
            if (::renameat2(AT_FDCWD, (QFile::encodeName(path) + side).constData(), AT_FDCWD,
                            (QFile::encodeName(aside) + side).constData(), RENAME_NOREPLACE)
                    != 0
                && errno != ENOENT) {
                *why = QStringLiteral("the side files of the removed history could not be moved aside: ")
                    + QString::fromLocal8Bit(std::strerror(errno));
                return {};
            }
        return aside;
    }
    *why = QStringLiteral("the side files of the removed history could not be moved aside: no free name");
    return {};
}

}  // namespace

bool PersistenceController::makeAgain(const QString &path, const fs::FileIdentity &log, const fs::FileIdentity &shared,
                                      QString *why)
{
    // Under the lock of a start's opening: a start judging or renewing the file meanwhile is
    // waited for.
    HistoryLock lock(path + QStringLiteral(".lock"));
    const QByteArray name = QFile::encodeName(path);
    // A file found damaged is never used again; the mark of one no longer at the path goes.
    if (const std::optional<fs::FileIdentity> marked = readDamageMark(path)) {
        if (marked->isSameFile(fs::identityOfPath(path))) {
            *why = QStringLiteral("the history at its path was found damaged");
            return false;
        }
        removeDamageMark(path);
    }
    // The log and shared memory the client's own connection let go of with the old file are
    // still at their names: they are the client's to move aside, as a damaged history's are,
    // unless another connection still holds them (another start that has the old file open). A
    // new file beside them would take their pages in.
    const fs::FileIdentity logNow = fs::identityOfPath(path + QStringLiteral("-wal"));
    const fs::FileIdentity sharedNow = fs::identityOfPath(path + QStringLiteral("-shm"));
    const bool held = !sharedNow.isNull() && heldByAConnection(sharedNow);
    QList<QByteArray> own;
    bool others = false;
    for (const auto &[side, noted, now] : {std::tuple(QByteArrayLiteral("-wal"), log, logNow),
                                           std::tuple(QByteArrayLiteral("-shm"), shared, sharedNow)}) {
        if (now.isNull())
            continue;
        if (!held && !noted.isNull() && noted.isSameInode(now))
            own.append(side);
        else
            others = true;
    }
    struct stat there {};
    const bool removed = ::lstat(name.constData(), &there) != 0 && errno == ENOENT;
    // Left without their file and not the client's own: another program has the removed file open.
    if (removed && others) {
        *why = QStringLiteral("the side files of the removed history are still there");
        return false;
    }
    if (!own.isEmpty()) {
        const QString aside = moveSidesAside(path, own, why);
        if (aside.isEmpty())
            return false;
        diag(QStringLiteral("the side files of the removed history moved to ") + aside);
    }
    // Owner-only from the first byte, as at a first start; anything else in its place is left
    // alone.
    switch (fs::makePrivateFile(path)) {
    case fs::PrivateFile::NotAFile: *why = QStringLiteral("the history's place holds no regular file"); return false;
    case fs::PrivateFile::Failed:
        *why = QStringLiteral("cannot make the history: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    case fs::PrivateFile::Regular:
    case fs::PrivateFile::Linked: break;
    }
    const QString connection = QStringLiteral("nuvexa-store-again-%1").arg(g_counter.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        // A file another program put there is judged as at a start; only the start moves a
        // damaged one aside.
        QSqlDatabase judge = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        judge.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        judge.setDatabaseName(path);
        Judged found = Judged::Unread;
        if (judge.open())
            found = judgeHistory(connection, why);
        else
            *why = judge.lastError().text();
        judge.close();
        if (found == Judged::Usable) {
            QSqlDatabase made = QSqlDatabase::database(connection, false);
            made.setConnectOptions();
            if (made.open()) {
                HistoryConnection c(connection);
                ok = makeSchema(c, false);
                if (!ok)
                    *why = c.lastError();
                c.clearStatements();
            } else {
                *why = made.lastError().text();
            }
            made.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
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

}  // namespace nuvexa
