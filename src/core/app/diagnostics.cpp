#include "core/app/diagnostics.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace nuvexa {
namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable linesCame;  // the writer waits on it
    std::condition_variable wrote;  // diagFlush() waits on it
    std::string queued;  // lines not yet taken by the writer, each ending in '\n'
    std::size_t inFlight = 0;  // bytes the writer has taken and not yet written
    unsigned long long accepted = 0;  // lines queued so far
    unsigned long long written = 0;  // of those, how many the writer is done with
    long long dropped = 0;  // lines dropped since the queue was last written out
    bool started = false;
    bool noThread = false;  // the writer could not be started: lines are written by their caller
    bool closed = false;  // standard output is a pipe nobody can read any more
    // Set once the process exits: lines asked for after it (by what is taken down then) wait for
    // the writer until then, since nothing after them would.
    std::optional<std::chrono::steady_clock::time_point> exitDeadline;
};

constexpr auto kExitWait = std::chrono::seconds(2);

bool waitWritten(Queue &q, std::unique_lock<std::mutex> &lock, std::chrono::steady_clock::time_point until)
{
    const unsigned long long target = q.accepted;
    return q.wrote.wait_until(lock, until, [&] { return q.written >= target; });
}

// Never destroyed: the writer may still be blocked on standard output while the process exits.
Queue &queue()
{
    static Queue *q = [] {
        auto *created = new Queue;
        std::atexit([] {
            Queue &exiting = queue();
            std::unique_lock lock(exiting.mutex);
            exiting.exitDeadline = std::chrono::steady_clock::now() + kExitWait;
            (void)waitWritten(exiting, lock, *exiting.exitDeadline);
        });
        return created;
    }();
    return *q;
}

// Writes all of `bytes` to standard output, waiting as long as the reader makes it; false when
// standard output is closed for good.
bool writeOut(const std::string &bytes)
{
    const char *at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, at, left);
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
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            (void)::poll(&p, 1, -1);
            continue;
        }
        if (n < 0 && errno == EPIPE)
            return false;
        return true;  // another failure (a full disk): these lines are lost, later ones may go
    }
    return true;
}

void writerLoop(Queue &q)
{
    // A closed standard output answers EPIPE here, and its signal ends nothing.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    std::string batch;
    std::unique_lock lock(q.mutex);
    for (;;) {
        q.linesCame.wait(lock, [&] { return !q.queued.empty() || q.dropped > 0; });
        if (q.queued.empty()) {
            // Written out after a drop: the gap is told where it is.
            q.queued = diagDroppedLine(q.dropped).toStdString() + '\n';
            q.dropped = 0;
            ++q.accepted;
        }
        batch.swap(q.queued);
        q.inFlight = batch.size();
        const unsigned long long upTo = q.accepted;
        lock.unlock();
        const bool open = writeOut(batch);
        lock.lock();
        if (!open) {
            q.closed = true;
            q.queued.clear();
            q.dropped = 0;
        }
        q.inFlight = 0;
        q.written = q.closed ? q.accepted : upTo;
        q.wrote.notify_all();
        batch.clear();
        if (batch.capacity() > (std::size_t(1) << 20))
            std::string().swap(batch);
    }
}

}  // namespace

QString diagDroppedLine(long long count)
{
    return QStringLiteral("[%1 diagnostic lines dropped: standard output was not read]").arg(count);
}

void diag(const QString &line)
{
    std::string bytes = line.toStdString();
    bytes += '\n';
    Queue &q = queue();
    std::unique_lock lock(q.mutex);
    if (q.closed)
        return;
    if (!q.started) {
        q.started = true;
        try {
            std::thread([&q] { writerLoop(q); }).detach();
        } catch (const std::system_error &) {
            q.noThread = true;
        }
    }
    if (q.noThread) {
        q.closed = !writeOut(bytes);
        return;
    }
    if (q.dropped > 0 || q.queued.size() + q.inFlight + bytes.size() > kDiagQueueBytes) {
        ++q.dropped;
        return;
    }
    const bool wasEmpty = q.queued.empty();
    q.queued += bytes;
    ++q.accepted;
    if (wasEmpty)
        q.linesCame.notify_one();
    if (q.exitDeadline)
        (void)waitWritten(q, lock, *q.exitDeadline);
}

bool diagFlush(std::chrono::milliseconds most)
{
    Queue &q = queue();
    std::unique_lock lock(q.mutex);
    return waitWritten(q, lock, std::chrono::steady_clock::now() + most);
}

}  // namespace nuvexa
