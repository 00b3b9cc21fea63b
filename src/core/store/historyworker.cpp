#include "core/store/historyworker.h"

#include "core/app/diagnostics.h"
#include "core/store/historyconnection.h"

#include <QAtomicInt>
#include <QFile>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>

#include <pthread.h>
#include <sys/stat.h>

#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace nuvexa {

namespace {
QAtomicInt g_connections;

// Log pages past which a commit copies the log back itself: only reached when the copies below
// keep failing, and then the log still stays bounded.
constexpr int kBackstopPages = 10000;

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
    for (const QString &pragma :
         {QStringLiteral("PRAGMA synchronous = NORMAL"), QStringLiteral("PRAGMA foreign_keys = ON"),
          QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kBackstopPages)})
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

void HistoryWorker::noteOpened()
{
    // Noted once SQLite has the file open: the file it opened is the one at the path now.
    struct stat opened {};
    m_noted = ::stat(QFile::encodeName(m_path).constData(), &opened) == 0;
    m_device = quint64(opened.st_dev);
    m_inode = quint64(opened.st_ino);
    m_size = qint64(opened.st_size);
    m_mtime = {qint64(opened.st_mtim.tv_sec), qint64(opened.st_mtim.tv_nsec)};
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
            // would be read into the new one.
            db.close();
        }
        m_noted = false;
        QString why;
        if (!m_renewal.make || !m_renewal.make(&why)) {
            if (!connection.placeLost())
                diag(QStringLiteral("history: cannot be made again at its path: ") + why);
            connection.setPlaceLost(why);
            return;
        }
        connection.clearPlaceLost();
        openOn(db, connection, true);
        if (db.isOpen()) {
            noteOpened();
            if (m_renewal.made)
                m_renewal.made();
        }
        return;
    }
    // The file written by something else than this connection (another start's copy of its
    // log, or a program that damaged it): the pages this connection keeps may no longer be the
    // file's, so it reads the file afresh, and a damaged one is refused rather than written.
    const bool changed = write && db.isOpen() && at == AtPath::Changed;
    if (!connection.takeReadOnly() && db.isOpen() && !changed)
        return;
    const bool again = db.isOpen();
    if (again) {
        connection.clearStatements();
        db.close();
    }
    openOn(db, connection, again);
    if (db.isOpen())
        noteOpened();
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
    // Nothing is tried on a connection let go with its removed file.
    if (connection.placeLost())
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
    // A lost place refuses them all.
    if (m_kept.empty() || (!connection.isOpen() && !connection.placeLost()))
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
        if (!connection.placeLost() && job.kept(connection))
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
                retryAt = Clock::now() + m_retry;
                lock.lock();
                continue;
            }
            if (copyDue && Clock::now() >= copyAt && !m_stop) {
                copyDue = false;
                lock.unlock();
                // Passive: never waits for, nor holds up, another start that writes.
                if (db.isOpen() && !connection.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")))
                    qCWarning(lcStore) << "checkpoint failed:" << connection.lastError();
                // The file as this copy left it.
                if (db.isOpen() && m_noted && atPath() != AtPath::Gone)
                    noteOpened();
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
