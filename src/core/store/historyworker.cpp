#include "core/store/historyworker.h"

#include "core/app/diagnostics.h"
#include "core/store/historyconnection.h"

#include <QAtomicInt>
#include <QFile>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace nuvexa {

namespace {
QAtomicInt g_connections;

std::mutex g_copyHookMutex;
std::function<void()> g_copyHook;

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// Whether the log holds pages the file has not taken yet, as the log's index in the shared
// memory that every connection to the file uses says: its header (kept twice, so that a read
// half way through a change is seen), and the count of the log's frames already copied into the
// file. nullopt when it cannot be read.
std::optional<bool> pagesLeftInLog(sqlite3 *handle)
{
    sqlite3_file *file = nullptr;
    if (!handle || sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return std::nullopt;
    volatile void *index = nullptr;
    constexpr int kIndexPage = 32768;
    if (file->pMethods->xShmMap(file, 0, kIndexPage, 0, &index) != SQLITE_OK || !index)
        return std::nullopt;
    constexpr int kHeader = 48;  // each copy of the header
    constexpr int kFrames = 16;  // in the header: the last valid frame of the log
    constexpr int kCopied = 96;  // after both copies: the frames copied into the file
    constexpr quint32 kIndexVersion = 3007000;
    unsigned char read[kCopied + 4];
    for (int tries = 0; tries < 5; ++tries) {
        std::atomic_thread_fence(std::memory_order_acquire);
        std::memcpy(read, const_cast<const void *>(index), sizeof read);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (std::memcmp(read, read + kHeader, kHeader) != 0)
            continue;  // a writer is changing it
        quint32 version = 0;
        quint32 frames = 0;
        quint32 copied = 0;
        std::memcpy(&version, read, 4);
        std::memcpy(&frames, read + kFrames, 4);
        std::memcpy(&copied, read + kCopied, 4);
        if (version != kIndexVersion || read[12] == 0)
            return std::nullopt;
        return copied < frames;
    }
    return std::nullopt;
}

// `again`: the connection was open before, and what others wrote since is not known.
void openOn(QSqlDatabase &db, HistoryConnection &connection, bool again = false)
{
    if (!db.open()) {
        connection.setLastError(db.lastError().text());
        qCWarning(lcStore) << "history connection failed:" << connection.lastError();
        return;
    }
    // Per connection: commits sync only when the log is copied back; the owner of a record must
    // exist; the copies are this thread's own.
    // The log is copied back by this thread alone, each copy with the file judged first: a copy
    // made by a commit would change the file as something else does.
    for (const QString &pragma :
         {QStringLiteral("PRAGMA synchronous = NORMAL"), QStringLiteral("PRAGMA foreign_keys = ON"),
          QStringLiteral("PRAGMA wal_autocheckpoint = 0")})
        connection.exec(pragma);
    if (again)
        connection.forgetLook();
    else
        connection.othersWrote();  // the first look: what is in the file now is what is read
}

}  // namespace

HistoryWorker::HistoryWorker(const QString &path, Renewal renewal, std::chrono::milliseconds gather,
                             std::chrono::milliseconds retry)
    : m_path(path),
      m_renewal(std::move(renewal)),
      m_gather(gather),
      m_retry(retry),
      m_thread([this] { run(); })
{}

HistoryWorker::AtPath HistoryWorker::atPath() const
{
    struct stat now {};
    if (::stat(QFile::encodeName(m_path).constData(), &now) != 0 || quint64(now.st_dev) != m_device
        || quint64(now.st_ino) != m_inode)
        return AtPath::Gone;
    return qint64(now.st_size) == m_size && qint64(now.st_mtim.tv_sec) == m_mtime.first
            && qint64(now.st_mtim.tv_nsec) == m_mtime.second
        ? AtPath::AsLeft
        : AtPath::Changed;
}

void HistoryWorker::setCopyHook(std::function<void()> hook)
{
    std::lock_guard lock(g_copyHookMutex);
    g_copyHook = std::move(hook);
}

void HistoryWorker::noteOpened(HistoryConnection &connection)
{
    // The count first: a commit made between the two moves it, and is not taken for the file's.
    m_dataVersion = connection.dataVersion();
    // Noted once SQLite has the file open: the file it opened is the one at the path now.
    struct stat opened {};
    m_noted = ::stat(QFile::encodeName(m_path).constData(), &opened) == 0;
    m_device = quint64(opened.st_dev);
    m_inode = quint64(opened.st_ino);
    m_size = qint64(opened.st_size);
    m_mtime = {qint64(opened.st_mtim.tv_sec), qint64(opened.st_mtim.tv_nsec)};
    // Its side files are made by the first read, which the opening ran: the connection holds
    // them open from then on, so no other file takes their inodes while it does.
    m_sides = {fs::identityOfPath(m_path + QStringLiteral("-wal")),
               fs::identityOfPath(m_path + QStringLiteral("-shm"))};
}

HistoryWorker::SideFiles HistoryWorker::ownSideFiles() const
{
    SideFiles own;
    const fs::FileIdentity log = fs::identityOfPath(m_path + QStringLiteral("-wal"));
    const fs::FileIdentity shared = fs::identityOfPath(m_path + QStringLiteral("-shm"));
    if (!m_sides.log.isNull() && m_sides.log.isSameInode(log))
        own.log = log;
    if (!m_sides.shared.isNull() && m_sides.shared.isSameInode(shared))
        own.shared = shared;
    return own;
}

HistoryWorker::Writer HistoryWorker::writerOfChange(QSqlDatabase &db, HistoryConnection &connection)
{
    const std::optional<qint64> version = connection.dataVersion();
    if (!version)
        return HistoryConnection::isDamage(connection.lastErrorCode()) ? Writer::Outside : Writer::Unknown;
    // Another connection committed: another start, whose copies of the log write the file.
    if (!m_dataVersion || *version != *m_dataVersion)
        return Writer::Others;
    // Nobody committed, and the file took every page of the log: another program copied the log
    // into it. Otherwise something wrote the file under pages it has not taken yet, which a copy
    // would write over what was put there.
    const std::optional<bool> left = pagesLeftInLog(handleOf(db));
    return left && !*left ? Writer::Others : Writer::Outside;
}

void HistoryWorker::foundDamaged(QSqlDatabase &db, HistoryConnection &connection, const QString &why)
{
    connection.takeDamageSeen();
    const bool atItsPath = m_noted && atPath() != AtPath::Gone;
    diag(QStringLiteral("history: found damaged while in use, nothing more is written into it: ") + why);
    if (atItsPath && m_renewal.damaged)
        m_renewal.damaged(fs::identityOfPath(m_path));
    if (db.isOpen()) {
        // Let go without copying the log into it: the file stays as it was found, and its log
        // stays beside it, for the next start to set aside with it.
        if (sqlite3 *handle = handleOf(db))
            sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, static_cast<int *>(nullptr));
        m_sidesLeft = ownSideFiles();
        connection.clearStatements();
        db.close();
    }
    connection.setDamaged(why);
}

void HistoryWorker::judgeAfter(QSqlDatabase &db, HistoryConnection &connection)
{
    if (connection.takeDamageSeen() && db.isOpen())
        foundDamaged(db, connection, connection.lastError());
}

bool HistoryWorker::copyBack(QSqlDatabase &db, HistoryConnection &connection)
{
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(g_copyHookMutex);
            hook = g_copyHook;
        }
        if (hook)
            hook();
    }
    if (!db.isOpen())
        return true;
    // Judged as before a write: the copy would write the log's pages over whatever was put into
    // the file since this connection last left it.
    const AtPath at = m_noted ? atPath() : AtPath::AsLeft;
    if (at == AtPath::Changed) {
        switch (writerOfChange(db, connection)) {
        case Writer::Outside:
            foundDamaged(db, connection,
                         connection.takeDamageSeen() ? connection.lastError()
                                                     : QStringLiteral("the file was written by another program"));
            return true;
        case Writer::Unknown: return false;
        case Writer::Others: break;
        }
    }
    // Passive: never waits for, nor holds up, another start that writes.
    if (connection.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"))) {
        // The file as this copy left it.
        if (m_noted && at != AtPath::Gone)
            noteOpened(connection);
        return true;
    }
    qCWarning(lcStore) << "checkpoint failed:" << connection.lastError();
    if (HistoryConnection::isDamage(connection.lastErrorCode())) {
        foundDamaged(db, connection, connection.lastError());
        return true;
    }
    // Held by another copy, a full disk, an I/O error: tried again later, as a write answered so
    // waits. What it copied before it failed is this connection's own.
    if (m_noted && at != AtPath::Gone)
        noteOpened(connection);
    return false;
}

// Opens the connection when it is closed, or again when a write found it open for reading only:
// SQLite opens a file it may not write for reading alone and never changes that, so a file
// made writable again (remounted, its mode or attributes mended) is written only through a new
// connection.
void HistoryWorker::openForWriting(QSqlDatabase &db, HistoryConnection &connection, bool write)
{
    // A file removed (or replaced) while it is open would take the writes where no start reads
    // them: before a write it is let go, and the history is made again at its path. Where that
    // cannot be done (a folder put there), every write is refused, and none goes anywhere else;
    // reads fail meanwhile.
    struct stat found {};
    const AtPath at = m_noted ? atPath() : AtPath::AsLeft;
    // A file found damaged is not opened again: its writes are refused and its reads fail, until
    // another file stands at the path.
    if (connection.damaged() && (!write || at != AtPath::Gone))
        return;
    const bool renew = connection.placeLost() || at == AtPath::Gone
        || (!db.isOpen() && ::stat(QFile::encodeName(m_path).constData(), &found) != 0);
    // A read goes on with the file open, or fails with none.
    if (renew && !write && (db.isOpen() || connection.placeLost()))
        return;
    if (renew) {
        if (db.isOpen()) {
            qCWarning(lcStore) << "the history file was removed or replaced while open:" << m_path;
            connection.clearStatements();
            // Closed before the new file is made: the log and shared memory it leaves behind
            // would be read into the new one. Those at their names are still the ones it held:
            // they are the client's own to move aside.
            m_sidesLeft = ownSideFiles();
            db.close();
        }
        m_noted = false;
        QString why;
        if (!m_renewal.make || !m_renewal.make(m_sidesLeft, &why)) {
            if (!connection.placeLost())
                diag(QStringLiteral("history: cannot be made again at its path: ") + why);
            connection.setPlaceLost(why);
            return;
        }
        m_sidesLeft = {};
        connection.clearPlaceLost();
        connection.clearDamaged();
        openOn(db, connection, true);
        if (db.isOpen()) {
            noteOpened(connection);
            if (m_renewal.made)
                m_renewal.made();
        }
        return;
    }
    // The file written by something else than this connection (another start's copy of its
    // log, or a program that damaged it): the pages this connection keeps may no longer be the
    // file's, so it reads the file afresh, and a damaged one is refused rather than written.
    bool changed = write && db.isOpen() && at == AtPath::Changed;
    if (changed) {
        switch (writerOfChange(db, connection)) {
        case Writer::Outside:
            foundDamaged(db, connection,
                         connection.takeDamageSeen() ? connection.lastError()
                                                     : QStringLiteral("the file was written by another program"));
            return;
        // Not let go (letting go copies the log into the file): the write goes into the log alone,
        // and the file is judged again before the copy.
        case Writer::Unknown: changed = false; break;
        case Writer::Others: break;
        }
    }
    if (!connection.takeReadOnly() && db.isOpen() && !changed)
        return;
    const bool again = db.isOpen();
    if (again) {
        connection.clearStatements();
        db.close();
    }
    openOn(db, connection, again);
    if (db.isOpen())
        noteOpened(connection);
}

HistoryWorker::~HistoryWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void HistoryWorker::post(std::function<void(HistoryConnection &)> job, bool write)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({std::move(job), write, {}, 0});
    }
    m_wake.notify_one();
}

void HistoryWorker::postKept(std::function<bool(HistoryConnection &)> write, Tell tell, int records)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({{}, true, std::move(write), std::move(tell), records});
    }
    m_wake.notify_one();
}

HistoryWorker::Answer HistoryWorker::answerOf(const HistoryConnection &connection)
{
    // SQLite's primary codes.
    switch (connection.lastErrorCode()) {
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
        return Answer::Held;
    case 13:  // SQLITE_FULL
        return Answer::DiskFull;
    // SQLITE_READONLY (8), like every other answer, waits: the connection is opened again before
    // the next try, and the file may be writable by then.
    // The statement itself does not fit the file (no such table or column), or the row breaks
    // what the file asks of it, or the file is damaged: the same write is refused however long
    // it waits. A damaged file is set aside by the next start.
    case 1:  // SQLITE_ERROR
    case 11:  // SQLITE_CORRUPT
    case 19:  // SQLITE_CONSTRAINT
    case 20:  // SQLITE_MISMATCH
    case 26:  // SQLITE_NOTADB
        return Answer::Refused;
    default: return Answer::Waits;
    }
}

HistoryWorker::Answer HistoryWorker::attempt(Job &job, HistoryConnection &connection)
{
    // Nothing is tried on a connection let go with its removed or damaged file.
    if (connection.placeLost() || connection.damaged())
        return Answer::Refused;
    if (job.kept(connection))
        return Answer::Written;
    const Answer answer = answerOf(connection);
    if (waits(answer)) {
        m_keptAnswer = answer;
        m_keptError = connection.lastError();
    }
    return answer;
}

bool HistoryWorker::runKept(Job job, HistoryConnection &connection)
{
    // In the order asked: a new record waits behind those refused before it, and is not tried
    // while they are still refused (it would wait for the same lock, or fill the same disk).
    const bool before = tryKeptAgain(connection);
    if (!m_kept.empty()) {
        job.tell(Attempt::Behind, m_keptAnswer, m_keptError);
        m_kept.push_back(std::move(job));
        return before;
    }
    const Answer answer = attempt(job, connection);
    job.tell(Attempt::First, answer, answer == Answer::Written ? QString() : connection.lastError());
    if (waits(answer))
        m_kept.push_back(std::move(job));
    return answer == Answer::Written || before;
}

bool HistoryWorker::tryKeptAgain(HistoryConnection &connection)
{
    // A lost place, or a damaged file, refuses them all.
    if (m_kept.empty() || (!connection.isOpen() && !connection.placeLost() && !connection.damaged()))
        return false;
    bool wrote = false;
    connection.waitBriefly(true);
    while (!m_kept.empty()) {
        Job &job = m_kept.front();
        const Answer answer = attempt(job, connection);
        if (waits(answer))
            break;
        job.tell(Attempt::Again, answer, answer == Answer::Written ? QString() : connection.lastError());
        wrote = wrote || answer == Answer::Written;
        m_kept.pop_front();
    }
    connection.waitBriefly(false);
    return wrote;
}

void HistoryWorker::tryKeptLast(HistoryConnection &connection)
{
    if (m_kept.empty())
        return;
    int left = 0;
    QString why;
    bool first = true;
    for (Job &job : m_kept) {
        if (!connection.placeLost() && !connection.damaged() && job.kept(connection))
            continue;
        left += job.records;
        why = connection.lastError();
        // The wait for the file is spent once.
        if (std::exchange(first, false))
            connection.waitBriefly(true);
    }
    m_kept.clear();
    if (left > 0)
        diag(QStringLiteral("history: records of %1 finished transfers could not be written and are lost: %2")
                 .arg(left)
                 .arg(why));
}

void HistoryWorker::run()
{
    pthread_setname_np(pthread_self(), "nuvexa-history");
    // A connection of this thread's own: a connection is used only by the thread that made it.
    const QString name = QStringLiteral("nuvexa-history-%1").arg(g_connections.fetchAndAddRelaxed(1));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_path);
        HistoryConnection connection(name);
        using Clock = std::chrono::steady_clock;
        bool copyDue = false;  // the log is to be copied back, at copyAt
        Clock::time_point copyAt{};
        Clock::time_point retryAt{};  // when the kept writes are tried again
        std::unique_lock lock(m_mutex);
        for (;;) {
            const auto woken = [this] { return m_stop || !m_jobs.empty(); };
            if (copyDue || !m_kept.empty())
                m_wake.wait_until(lock, !m_kept.empty() && (!copyDue || retryAt < copyAt) ? retryAt : copyAt, woken);
            else
                m_wake.wait(lock, woken);
            if (m_jobs.empty() && m_stop)
                break;  // the last connection to close copies what is left
            if (!m_kept.empty() && Clock::now() >= retryAt && !m_stop) {
                lock.unlock();
                openForWriting(db, connection, true);
                if (tryKeptAgain(connection) && !copyDue) {
                    copyDue = true;
                    copyAt = Clock::now() + m_gather;
                }
                judgeAfter(db, connection);
                retryAt = Clock::now() + m_retry;
                lock.lock();
                continue;
            }
            if (copyDue && Clock::now() >= copyAt && !m_stop) {
                copyDue = false;
                lock.unlock();
                if (!copyBack(db, connection)) {
                    copyDue = true;
                    copyAt = Clock::now() + m_retry;
                }
                judgeAfter(db, connection);
                lock.lock();
                continue;
            }
            if (m_jobs.empty())
                continue;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            if (m_stop && !job.write)
                continue;  // nobody waits for a read any more
            lock.unlock();
            openForWriting(db, connection, job.write);
            bool wrote = job.write;
            if (job.kept) {
                const bool hadKept = !m_kept.empty();
                wrote = runKept(std::move(job), connection);
                if (!hadKept && !m_kept.empty())
                    retryAt = Clock::now() + m_retry;
            } else {
                job.run(connection);
            }
            judgeAfter(db, connection);
            // The rest of a burst of writes joins this copy.
            if (wrote && !copyDue) {
                copyDue = true;
                copyAt = Clock::now() + m_gather;
            }
            lock.lock();
        }
        lock.unlock();
        if (!m_kept.empty())
            openForWriting(db, connection, true);
        tryKeptLast(connection);
        connection.clearStatements();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace nuvexa
