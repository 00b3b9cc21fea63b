#include "core/store/walcheckpointer.h"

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

WalCheckpointer::WalCheckpointer(const QString &path, std::chrono::milliseconds gather)
    : m_path(path),
      m_gather(gather),
      m_thread([this] { run(); })
{}

WalCheckpointer::~WalCheckpointer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void WalCheckpointer::soon()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_asked)
            return;
        m_asked = true;
    }
    m_wake.notify_one();
}

void WalCheckpointer::run()
{
    pthread_setname_np(pthread_self(), "nuvexa-store");
    // A connection of this thread's own: a connection is used only by the thread that made it.
    const QString name = QStringLiteral("nuvexa-checkpoint-%1").arg(g_connections.fetchAndAddRelaxed(1));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_path);
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_asked || m_stop; });
            // The rest of a burst of commits joins this copy.
            m_wake.wait_for(lock, m_gather, [this] { return m_stop; });
            if (m_stop)
                break;  // the last connection to close copies what is left
            m_asked = false;
            lock.unlock();
            if (db.isOpen() || db.open()) {
                // Passive: never waits for, nor holds up, the connection that writes.
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")))
                    qCWarning(lcStore) << "checkpoint failed:" << q.lastError().text();
            } else {
                qCWarning(lcStore) << "checkpoint connection failed:" << db.lastError().text();
            }
            lock.lock();
        }
        lock.unlock();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace nuvexa
