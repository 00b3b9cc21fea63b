#pragma once
// The history's thread: every read and write of a store on disk, in the order given, on one
// connection of its own, so that the window never waits on the file and this store's own writes
// never wait for one another's locks. After writes it copies the write-ahead log back into the
// file (the copy syncs the disk, which can take seconds while many files are being written).
// Writes the file refuses for a while (another program holds it past the wait, the disk is full)
// are kept here and tried again while it runs. Writes go only into the file at the history's
// path: one removed while it is open is made again there.
#include "core/fs/fileidentity.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

class QSqlDatabase;

namespace nuvexa {

class HistoryConnection;

class HistoryWorker {
public:
    // The log and the shared memory beside the file, as the connection held them when it let go
    // of a removed or damaged file (null where it held none).
    struct SideFiles {
        fs::FileIdentity log;
        fs::FileIdentity shared;
    };
    // What the worker does when, before a write, the file at its path is no longer the one it
    // opened (removed, or another put there): `make` makes the history at the path again as a
    // first start makes it (false, `why` set, when the path cannot be opened as a history), the
    // side files the connection let go of given, and `made` is told, on the worker's thread, once
    // the worker has opened the new one. `damaged` is told, on the worker's thread, of the file
    // the worker found damaged while in use, as it stands at the path, before it is let go.
    struct Renewal {
        std::function<bool(const SideFiles &own, QString *why)> make;
        std::function<void()> made;
        std::function<void(const fs::FileIdentity &file)> damaged;
    };
    // Called on the worker's thread before each copy of the log into the file, before the file is
    // judged for it; empty: none. Tests only.
    static void setCopyHook(std::function<void()> hook);
    // Writes that come within `gather` of the first one are copied back together; kept writes are
    // tried again every `retry`.
    explicit HistoryWorker(const QString &path, Renewal renewal = {},
                           std::chrono::milliseconds gather = std::chrono::seconds(1),
                           std::chrono::milliseconds retry = std::chrono::seconds(2));
    // Runs every write still waiting (a record or a deletion is never lost nor left half done)
    // and drops the reads not started.
    ~HistoryWorker();
    HistoryWorker(const HistoryWorker &) = delete;
    HistoryWorker &operator=(const HistoryWorker &) = delete;

    // `job` gets the worker's connection, open, or closed when it could not be opened (its
    // lastError() tells why). A write runs even when the worker is being stopped.
    void post(std::function<void(HistoryConnection &)> job, bool write);

    // What the file answered a kept write: read here alone, where it is decided which answers
    // wait.
    enum class Answer {
        Written,  // or nothing was left to write
        Held,  // another program holds the file past the wait: waits
        DiskFull,  // waits
        Waits,  // refused for another reason a wait may cure
        Refused,  // the file as it stands can never take it (no such table or column, a constraint
                  // or a type it breaks, a damaged file, a path that cannot be opened again): never
                  // kept
    };
    // The answer of the last failure on `connection`.
    static Answer answerOf(const HistoryConnection &connection);
    static bool waits(Answer answer) { return answer != Answer::Written && answer != Answer::Refused; }

    // Where a kept write's answer is told.
    enum class Attempt {
        First,  // as asked, waiting for the file as long as any statement does
        Behind,  // not tried: the writes kept before it still wait, so it is kept behind them, for
                 // the same answer
        Again,  // a later try, waiting for the file only briefly: told once it no longer waits
    };
    // A write the file may refuse for a while: `write` tries it and returns whether it wrote. One
    // whose answer waits is kept, in the order asked, and tried again before the next kept write
    // and every `retry` while the worker runs; once more as the worker ends, after which the
    // `records` of each still unwritten are counted in the log. `tell` gets, on this thread, the
    // answer of the first try (or the one it is kept behind for), then that of the later try
    // that no longer waits; never that of the end's try.
    using Tell = std::function<void(Attempt, Answer, const QString &error)>;
    void postKept(std::function<bool(HistoryConnection &)> write, Tell tell, int records);

private:
    struct Job {
        std::function<void(HistoryConnection &)> run;
        bool write = false;
        std::function<bool(HistoryConnection &)> kept;  // set for a kept write
        Tell tell;
        int records = 0;
    };
    void run();
    // Opens the connection when it is closed, and for a `write` again when it can only read, or
    // at the path's file when the one it has open is no longer there (the history is then made
    // again).
    void openForWriting(QSqlDatabase &db, HistoryConnection &connection, bool write);
    // The file at the path: the one the connection opened, as this connection last left it, or
    // written since by something else, or another file or none.
    enum class AtPath { AsLeft, Changed, Gone };
    AtPath atPath() const;
    // Notes the file at the path as the connection has it now, with the count of other
    // connections' commits and the side files it holds.
    void noteOpened(HistoryConnection &connection);
    // What wrote the file at the path since this connection last left it.
    enum class Writer {
        Others,  // another start (its commits, its copies of the log they share), or a copy of
                 // that log by another program: the file is read afresh
        Outside,  // nothing of SQLite's: the file is taken as damaged
        Unknown,  // it could not be told now (the file busy): nothing is copied into it meanwhile
    };
    Writer writerOfChange(QSqlDatabase &db, HistoryConnection &connection);
    // Copies the log back into the file, the file judged first: false when it is to be tried
    // again later.
    bool copyBack(QSqlDatabase &db, HistoryConnection &connection);
    // The file the connection has open is damaged: noted beside it for the next start, let go
    // without a copy of the log into it (nothing more is written into it), and every write
    // refused until another file stands at the path.
    void foundDamaged(QSqlDatabase &db, HistoryConnection &connection, const QString &why);
    // After a job: a statement that met a damaged file makes it found damaged.
    void judgeAfter(QSqlDatabase &db, HistoryConnection &connection);
    // The side files at the path that are the ones this connection holds, before it lets go.
    SideFiles ownSideFiles() const;
    // Runs a kept write behind those kept before it. True when something was written.
    bool runKept(Job job, HistoryConnection &connection);
    // Tries a kept write: its answer; one that waits is kept as why they wait.
    Answer attempt(Job &job, HistoryConnection &connection);
    // Tries the kept writes again in order, up to the first the file still refuses. True when
    // something was written.
    bool tryKeptAgain(HistoryConnection &connection);
    // The end's try of every kept write: the first waits as long as any statement, the others
    // hardly at all; what is left is counted in the log.
    void tryKeptLast(HistoryConnection &connection);

    const QString m_path;
    const Renewal m_renewal;
    // The device and inode of the file the connection opened, once noted.
    bool m_noted = false;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    // Its size and modification time as this connection last left it, and the count of other
    // connections' commits then.
    qint64 m_size = 0;
    std::pair<qint64, qint64> m_mtime;
    std::optional<qint64> m_dataVersion;
    // The side files the connection holds, as noted with the file, and those it let go of with
    // a removed or damaged file, until the history is made again.
    SideFiles m_sides;
    SideFiles m_sidesLeft;
    const std::chrono::milliseconds m_gather;
    const std::chrono::milliseconds m_retry;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    std::deque<Job> m_kept;  // refused writes, in order (the worker's thread alone)
    Answer m_keptAnswer = Answer::Waits;  // why they wait
    QString m_keptError;
    std::thread m_thread;
};

}  // namespace nuvexa
