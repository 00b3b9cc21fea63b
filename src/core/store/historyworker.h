#pragma once
// The history's slow work kept off the window's thread: reading a large history and deleting
// many records of it, on a connection of its own to the same file (the write-ahead log lets it
// read and write beside the window's connection). Jobs run one at a time, in the order given.
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QSqlDatabase;

namespace nuvexa {

class HistoryWorker {
public:
    explicit HistoryWorker(const QString &path);
    // Runs every write still waiting (a deletion is never lost nor left half done) and drops the
    // reads not started.
    ~HistoryWorker();
    HistoryWorker(const HistoryWorker &) = delete;
    HistoryWorker &operator=(const HistoryWorker &) = delete;

    // `job` gets the worker's connection, open, or closed when it could not be opened (its
    // lastError() tells why). A write runs even when the worker is being stopped.
    void post(std::function<void(QSqlDatabase &)> job, bool write);

private:
    struct Job {
        std::function<void(QSqlDatabase &)> run;
        bool write = false;
    };
    void run();

    const QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace nuvexa
