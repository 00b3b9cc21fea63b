#include "core/app/diagnostics.h"

#include <QtGlobal>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace nuvexa {
namespace {

// The two outputs the queue serves, by index.
constexpr int kOut = 0;
constexpr int kErr = 1;
constexpr int kOutputFd[2] = {STDOUT_FILENO, STDERR_FILENO};

// Lines for one output, asked for one after the other.
struct Chunk {
    int output = kOut;
    std::string bytes;
};

struct Queue {
    std::mutex mutex;
    std::condition_variable linesCame;  // the writer waits on it
    std::condition_variable wrote;  // diagFlush() waits on it
    std::vector<Chunk> queued;  // lines not yet taken by the writer, each ending in '\n'
    std::size_t queuedBytes = 0;
    std::size_t inFlight = 0;  // bytes the writer has taken and not yet written
    unsigned long long accepted = 0;  // lines queued so far
    unsigned long long written = 0;  // of those, how many the writer is done with
    long long dropped[2] = {};  // lines dropped since the queue was last written out, per output
    bool started = false;
    bool noThread = false;  // the writer could not be started: lines are written by their caller
    bool closed[2] = {};  // that output is a pipe nobody can read any more
    // Set once the process exits: lines asked for after it (by what is taken down then) wait for
    // the writer until then, since nothing after them would.
    std::optional<std::chrono::steady_clock::time_point> exitDeadline;
    bool writerEnded = false;  // the exit's wait is over: the writer takes no more lines

    bool dropping() const { return dropped[kOut] > 0 || dropped[kErr] > 0; }
};

constexpr auto kExitWait = std::chrono::seconds(2);

bool waitWritten(Queue &q, std::unique_lock<std::mutex> &lock, std::chrono::steady_clock::time_point until)
{
    const unsigned long long target = q.accepted;
    return q.wrote.wait_until(lock, until, [&] { return q.written >= target; });
}

// Never destroyed: the writer may still be blocked on an output while the process exits.
Queue &queue()
{
    static Queue *q = [] {
        auto *created = new Queue;
        std::atexit([] {
            Queue &exiting = queue();
            std::unique_lock lock(exiting.mutex);
            exiting.exitDeadline = std::chrono::steady_clock::now() + kExitWait;
            (void)waitWritten(exiting, lock, *exiting.exitDeadline);
            exiting.writerEnded = true;
        });
        return created;
    }();
    return *q;
}

// Writes all of `bytes` to descriptor `fd`, waiting as long as the reader makes it; false when
// it is closed for good.
bool writeOut(int fd, const std::string &bytes)
{
    const char *at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n > 0) {
            at += n;
            left -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone else made the shared descriptor non-blocking: wait for room as a blocking
            // write would.
            pollfd p{fd, POLLOUT, 0};
            (void)::poll(&p, 1, -1);
            continue;
        }
        if (n < 0 && errno == EPIPE)
            return false;
        return true;  // another failure (a full disk): these lines are lost, later ones may go
    }
    return true;
}

// Writes `bytes` to `output` only where it has room now, so that no caller is held; with the
// queue's lock held, no writer's batch goes out meanwhile.
void writeIfRoom(Queue &q, int output, const std::string &bytes)
{
    pollfd p{kOutputFd[output], POLLOUT, 0};
    if (q.closed[output] || ::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT))
        return;
    q.closed[output] = !writeOut(kOutputFd[output], bytes);
}

void writerLoop(Queue &q)
{
    // A closed output answers EPIPE here, and its signal ends nothing.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    std::vector<Chunk> batch;
    std::unique_lock lock(q.mutex);
    for (;;) {
        q.linesCame.wait(lock, [&] { return !q.queued.empty() || q.dropping(); });
        if (q.queued.empty()) {
            // Written out after a drop: each gap is told on its output, where it is.
            for (const int output : {kOut, kErr}) {
                if (q.dropped[output] > 0 && !q.closed[output]) {
                    const QString told =
                        output == kOut ? diagDroppedLine(q.dropped[output]) : logDroppedLine(q.dropped[output]);
                    q.queued.push_back({output, told.toStdString() + '\n'});
                    q.queuedBytes += q.queued.back().bytes.size();
                    ++q.accepted;
                }
                q.dropped[output] = 0;
            }
            if (q.queued.empty())
                continue;
        }
        batch.swap(q.queued);
        q.inFlight = q.queuedBytes;
        q.queuedBytes = 0;
        const unsigned long long upTo = q.accepted;
        bool open[2] = {!q.closed[kOut], !q.closed[kErr]};
        lock.unlock();
        for (const Chunk &chunk : batch)
            if (open[chunk.output])
                open[chunk.output] = writeOut(kOutputFd[chunk.output], chunk.bytes);
        lock.lock();
        for (const int output : {kOut, kErr}) {
            if (!open[output]) {
                // Its lines still queued are passed over when taken; no more are queued.
                q.closed[output] = true;
                q.dropped[output] = 0;
            }
        }
        q.inFlight = 0;
        q.written = upTo;
        q.wrote.notify_all();
        batch.clear();
        if (batch.capacity() > 64)
            std::vector<Chunk>().swap(batch);
    }
}

// Queues `bytes` (one line or more, each ending in '\n') for `output`.
void put(int output, std::string bytes)
{
    Queue &q = queue();
    std::unique_lock lock(q.mutex);
    if (q.closed[output])
        return;
    if (q.writerEnded) {
        // Past the exit's wait: the caller writes, once the writer is done with every line before.
        if (q.written == q.accepted)
            writeIfRoom(q, output, bytes);
        return;
    }
    if (!q.started) {
        q.started = true;
        try {
            std::thread([&q] { writerLoop(q); }).detach();
        } catch (const std::system_error &) {
            q.noThread = true;
        }
    }
    if (q.noThread) {
        q.closed[output] = !writeOut(kOutputFd[output], bytes);
        return;
    }
    if (q.dropping() || q.queuedBytes + q.inFlight + bytes.size() > kDiagQueueBytes) {
        ++q.dropped[output];
        return;
    }
    const bool wasEmpty = q.queued.empty();
    q.queuedBytes += bytes.size();
    if (!wasEmpty && q.queued.back().output == output)
        q.queued.back().bytes += bytes;
    else
        q.queued.push_back({output, std::move(bytes)});
    ++q.accepted;
    if (wasEmpty)
        q.linesCame.notify_one();
    if (q.exitDeadline)
        (void)waitWritten(q, lock, *q.exitDeadline);
}

// The last line before Qt aborts: written by the caller, after the lines asked for before it (at
// most 2 s for them), where standard error has room for it; an abort is never held for good.
void putFatal(std::string bytes)
{
    Queue &q = queue();
    std::unique_lock lock(q.mutex);
    if (q.started && !q.noThread && !q.writerEnded)
        (void)waitWritten(q, lock, std::chrono::steady_clock::now() + kExitWait);
    writeIfRoom(q, kErr, bytes);
}

// Whether Qt may abort after the handler returns: a fatal message; a critical one under
// QT_FATAL_CRITICALS; a warning or a critical one under QT_FATAL_WARNINGS.
bool abortsAfter(QtMsgType type)
{
    static const bool fatalWarnings = !qEnvironmentVariableIsEmpty("QT_FATAL_WARNINGS");
    static const bool fatalCriticals = !qEnvironmentVariableIsEmpty("QT_FATAL_CRITICALS");
    return type == QtFatalMsg || (type == QtCriticalMsg && fatalCriticals)
        || ((type == QtWarningMsg || type == QtCriticalMsg) && fatalWarnings);
}

void qtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = qFormatLogMessage(type, context, message);
    if (line.isNull())
        return;  // Qt writes no empty message either
    std::string bytes = line.toStdString();
    bytes += '\n';
    if (abortsAfter(type))
        putFatal(std::move(bytes));
    else
        put(kErr, std::move(bytes));
}

}  // namespace

QString diagDroppedLine(long long count)
{
    return QStringLiteral("[%1 diagnostic lines dropped: standard output was not read]").arg(count);
}

QString logDroppedLine(long long count)
{
    return QStringLiteral("[%1 log lines dropped: standard error was not read]").arg(count);
}

void diag(const QString &line)
{
    std::string bytes = line.toStdString();
    bytes += '\n';
    put(kOut, std::move(bytes));
}

bool diagFlush(std::chrono::milliseconds most)
{
    Queue &q = queue();
    std::unique_lock lock(q.mutex);
    return waitWritten(q, lock, std::chrono::steady_clock::now() + most);
}

void diagTakeQtMessages() { qInstallMessageHandler(qtMessage); }

}  // namespace nuvexa
