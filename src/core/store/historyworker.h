#pragma once
// The history's thread: every read and write of a store on disk, in the order given, on one
// connection of its own, so that the window never waits on the file and this store's own writes
// never wait for one another's locks. After writes it copies the write-ahead log back into the
// file (the copy syncs the disk, which can take seconds while many files are being written).
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace nuvexa {

class HistoryConnection;

class HistoryWorker {
public:
    // Writes that come within `gather` of the first one are copied back together.
    explicit HistoryWorker(const QString &path, std::chrono::milliseconds gather = std::chrono::seconds(1));
    // Runs every write still waiting (a record or a deletion is never lost nor left half done)
    // and drops the reads not started.
    ~HistoryWorker();
    HistoryWorker(const HistoryWorker &) = delete;
    HistoryWorker &operator=(const HistoryWorker &) = delete;

    // `job` gets the worker's connection, open, or closed when it could not be opened (its
    // lastError() tells why). A write runs even when the worker is being stopped.
    void post(std::function<void(HistoryConnection &)> job, bool write);

private:
    struct Job {
        std::function<void(HistoryConnection &)> run;
        bool write = false;
    };
    void run();

    const QString m_path;
    const std::chrono::milliseconds m_gather;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace nuvexa
