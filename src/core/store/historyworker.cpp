#include "core/store/historyworker.h"

#include <QAtomicInt>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <pthread.h>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace nuvexa {

namespace {
QAtomicInt g_connections;
}

HistoryWorker::HistoryWorker(const QString &path) : m_path(path), m_thread([this] { run(); }) {}

HistoryWorker::~HistoryWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void HistoryWorker::post(std::function<void(QSqlDatabase &)> job, bool write)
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
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_jobs.empty())
                break;  // stopped, nothing left
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            if (m_stop && !job.write)
                continue;  // nobody waits for a read any more
            lock.unlock();
            if (!db.isOpen() && db.open()) {
                // Per connection: commits sync only when the log is copied back, as the window's
                // connection does.
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("PRAGMA synchronous = NORMAL")))
                    qCWarning(lcStore) << "history connection:" << q.lastError().text();
            }
            job.run(db);
            lock.lock();
        }
        lock.unlock();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace nuvexa
