#include "diagnostics.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace nuvexa {

namespace {

// Lines are written by a thread of their own: a burst of them (thousands of finished
// transfers) would otherwise hold the caller in one write to standard output per line. The
// writer gathers what arrives within a moment and writes it at once; every line queued is
// written before the program ends.
class Writer {
public:
    Writer() : m_thread([this] { loop(); }) {}

    // Writes what is queued and ends the thread; later lines are written by their callers.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    // False once the writer has stopped (lines written while the program ends).
    bool post(std::string line)
    {
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return false;
            wake = m_pending.empty();
            m_pending += line;
        }
        if (wake)
            m_wake.notify_one();
        return true;
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
            if (!m_stopping) {
                // Let the rest of a burst arrive, then write it with one call.
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                lock.lock();
            }
            std::string out;
            out.swap(m_pending);
            const bool stop = m_stopping;
            lock.unlock();
            if (!out.empty()) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                std::fflush(stdout);
            }
            lock.lock();
            if (stop && m_pending.empty())
                return;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_pending;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace

void diag(const QString &line)
{
    const QByteArray b = line.toUtf8();
    std::string text(b.constData(), size_t(b.size()));
    text += '\n';
    // Never destroyed: a line may come from any destructor at exit. The writer stops (after
    // writing everything queued) when the program ends normally.
    static Writer *const writer = [] {
        auto *w = new Writer;
        std::atexit([] { writer->stop(); });
        return w;
    }();
    if (writer->post(std::move(text)))
        return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace nuvexa
