#pragma once
// The history's thread: every read and write of a store on disk, in the order given, on one
// connection of its own, so that the window never waits on the file and this store's own writes
// never wait for one another's locks. After writes it copies the write-ahead log back into the
// file (the copy syncs the disk, which can take seconds while many files are being written).
// Writes the file refuses for a while (another program holds it past the wait, the disk is full)
// are kept here and tried again while it runs.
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
    // Writes that come within `gather` of the first one are copied back together; kept writes are
    // tried again every `retry`.
    explicit HistoryWorker(const QString &path, std::chrono::milliseconds gather = std::chrono::seconds(1),
                           std::chrono::milliseconds retry = std::chrono::seconds(2));
    // Runs every write still waiting (a record or a deletion is never lost nor left half done)
    // and drops the reads not started.
    ~HistoryWorker();
    HistoryWorker(const HistoryWorker &) = delete;
    HistoryWorker &operator=(const HistoryWorker &) = delete;

    // `job` gets the worker's connection, open, or closed when it could not be opened (its
    // lastError() tells why). A write runs even when the worker is being stopped.
    void post(std::function<void(HistoryConnection &)> job, bool write);

    // How a kept write is tried.
    enum class Attempt {
        First,  // as asked, waiting for the file as long as any statement does
        Behind,  // not tried: the writes kept before it are still refused (the connection's last
                 // error says why), so it is kept behind them
        Again,  // a later try, waiting for the file only briefly
        Last,  // the worker's end: nobody takes what it did any more
    };
    // A write the file may refuse for a while: `job` returns whether it wrote. One that did not is
    // kept, in the order asked, and tried again before the next kept write and every `retry`
    // while the worker runs; once more as the worker ends, after which the `records` of each
    // still unwritten are counted in the log.
    void postKept(std::function<bool(HistoryConnection &, Attempt)> job, int records);

private:
    struct Job {
        std::function<void(HistoryConnection &)> run;
        bool write = false;
        std::function<bool(HistoryConnection &, Attempt)> kept;  // set for a kept write
        int records = 0;
    };
    void run();
    // Runs a kept write behind those kept before it. True when something was written.
    bool runKept(Job job, HistoryConnection &connection);
    // Tries the kept writes again in order, up to the first the file still refuses. True when
    // something was written.
    bool tryKeptAgain(HistoryConnection &connection);
    // The end's try of every kept write: the first waits as long as any statement, the others
    // hardly at all; what is left is counted in the log.
    void tryKeptLast(HistoryConnection &connection);

    const QString m_path;
    const std::chrono::milliseconds m_gather;
    const std::chrono::milliseconds m_retry;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    std::deque<Job> m_kept;  // refused writes, in order (the worker's thread alone)
    std::thread m_thread;
};

}  // namespace nuvexa
