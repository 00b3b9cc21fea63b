#include "core/store/historyworker.h"

#include "core/store/historyconnection.h"

#include <QAtomicInt>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>

#include <pthread.h>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace nuvexa {

namespace {
QAtomicInt g_connections;

// Log pages past which a commit copies the log back itself: only reached when the copies below
// keep failing, and then the log still stays bounded.
constexpr int kBackstopPages = 10000;

void openOn(QSqlDatabase &db, HistoryConnection &connection)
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
    connection.othersWrote();  // the first look: what is in the file now is what is read
}
}  // namespace

HistoryWorker::HistoryWorker(const QString &path, std::chrono::milliseconds gather)
    : m_path(path),
      m_gather(gather),
      m_thread([this] { run(); })
{}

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
        m_jobs.push_back({std::move(job), write});
    }
    m_wake.notify_one();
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
        std::unique_lock lock(m_mutex);
        for (;;) {
            const auto woken = [this] { return m_stop || !m_jobs.empty(); };
            if (copyDue)
                m_wake.wait_until(lock, copyAt, woken);
            else
                m_wake.wait(lock, woken);
            if (m_jobs.empty() && m_stop)
                break;  // the last connection to close copies what is left
            if (copyDue && Clock::now() >= copyAt && !m_stop) {
                copyDue = false;
                lock.unlock();
                // Passive: never waits for, nor holds up, another start that writes.
                if (db.isOpen() && !connection.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")))
                    qCWarning(lcStore) << "checkpoint failed:" << connection.lastError();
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
            if (!db.isOpen())
                openOn(db, connection);
            job.run(connection);
            // The rest of a burst of writes joins this copy.
            if (job.write && !copyDue) {
                copyDue = true;
                copyAt = Clock::now() + m_gather;
            }
            lock.lock();
        }
        lock.unlock();
        connection.clearStatements();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace nuvexa
