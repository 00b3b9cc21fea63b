#include "core/app/diagnostics.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace nuvexa {
namespace {

constexpr int kGatherMs = 100;

struct Pending {
    std::mutex mutex;
    QByteArray lines;  // gathered, each ending in '\n'
    bool scheduled = false;
};

Pending &pending()
{
    static Pending *p = [] {
        auto *created = new Pending;
        std::atexit(diagFlush);
        return created;
    }();
    return *p;
}

// Writes the gathered lines and `more`; the caller holds the lock.
void writeLocked(Pending &p, const QByteArray &more)
{
    if (!p.lines.isEmpty()) {
        std::fwrite(p.lines.constData(), 1, size_t(p.lines.size()), stdout);
        p.lines.clear();
    }
    if (!more.isEmpty())
        std::fwrite(more.constData(), 1, size_t(more.size()), stdout);
    std::fflush(stdout);
}

}  // namespace

void diag(const QString &line)
{
    const QByteArray b = line.toUtf8() + '\n';
    Pending &p = pending();
    std::lock_guard lock(p.mutex);
    writeLocked(p, b);
}

void diagFlush()
{
    Pending &p = pending();
    std::lock_guard lock(p.mutex);
    if (!p.lines.isEmpty())
        writeLocked(p, {});
}

void diagSoon(const QString &line)
{
    Pending &p = pending();
    QCoreApplication *app = QCoreApplication::instance();
    {
        std::lock_guard lock(p.mutex);
        if (!app || app->thread() != QThread::currentThread()) {  // no loop of ours to wait for
            writeLocked(p, line.toUtf8() + '\n');
            return;
        }
        p.lines += line.toUtf8();
        p.lines += '\n';
        if (p.scheduled)
            return;
        p.scheduled = true;
    }
    QTimer::singleShot(kGatherMs, app, [] {
        Pending &q = pending();
        std::lock_guard lock(q.mutex);
        q.scheduled = false;
        writeLocked(q, {});
    });
}

}  // namespace nuvexa
