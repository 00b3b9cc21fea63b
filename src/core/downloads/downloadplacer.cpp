#include "core/downloads/downloadplacer.h"

#include "core/fs/fileidentity.h"

#include <QFile>
#include <QHash>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

namespace nuvexa {

namespace {

// A folder's thread waits this long for more files before it ends: the files of a burst finish
// one after another.
constexpr auto kLinger = std::chrono::seconds(1);

struct Job {
    DownloadPlacer::Ticket ticket = 0;
    QString key;
    Downloading entry;
    QString partPath;
    FileIdentity written;
    std::string partBytes;  // the partial file's path as the file system's bytes, for a quit
};

struct Done {
    DownloadPlacer::Ticket ticket = 0;
    QString key;
    DownloadSaver::Placed placed;
};

}  // namespace

struct DownloadPlacer::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    DownloadPlacer *owner = nullptr;  // null once it is gone
    QHash<QString, std::deque<Job>> waiting;  // by folder; a folder listed has its thread
    std::vector<Done> done;
    int out = 0;  // asked for and not done
    bool deliveryAsked = false;
    std::atomic<bool> abandoned = false;
};

void DownloadPlacer::placeInFolder(const std::shared_ptr<Shared> &d, const QString &folder)
{
    pthread_setname_np(pthread_self(), "nuvexa-place");
    const DownloadSaver saver;
    std::unique_lock lock(d->mutex);
    for (;;) {
        auto queue = d->waiting.find(folder);
        if (queue->empty()) {
            d->changed.wait_for(lock, kLinger, [&] { return d->abandoned || !d->waiting.find(folder)->empty(); });
            queue = d->waiting.find(folder);
            if (queue->empty()) {
                d->waiting.erase(queue);
                return;
            }
        }
        std::deque<Job> batch = std::exchange(*queue, {});
        lock.unlock();
        std::vector<Done> outcomes;
        DownloadSaver::Folders folders;
        for (Job &job : batch) {
            Done o{job.ticket, job.key, {}};
            if (!d->abandoned)
                o.placed = saver.place(job.key, job.entry, job.partPath, job.written, folders, &d->abandoned);
            // The quit came first: the download ends with its run, its partial file with it.
            if (d->abandoned && o.placed.path.isEmpty())
                fs::removeIfSame(job.partBytes, job.written);
            outcomes.push_back(std::move(o));
        }
        // The names reach the disk before any of them is recorded; where they cannot, none is.
        QString error;
        if (folders.sync(&error) != 0)
            for (Done &o : outcomes)
                if (!o.placed.path.isEmpty())
                    o.placed = {QString(), TransferResult::TargetFault::Unwritable,
                                error + QStringLiteral(" (the file stays at %1)").arg(o.placed.path)};
        lock.lock();
        d->out -= int(batch.size());
        if (d->owner && !outcomes.empty()) {
            d->done.insert(d->done.end(), std::make_move_iterator(outcomes.begin()),
                           std::make_move_iterator(outcomes.end()));
            if (!std::exchange(d->deliveryAsked, true))
                QMetaObject::invokeMethod(
                    d->owner, [owner = d->owner] { owner->deliver(); }, Qt::QueuedConnection);
        }
        d->changed.notify_all();
    }
}

DownloadPlacer::DownloadPlacer(QObject *parent) : QObject(parent), d(std::make_shared<Shared>()) { d->owner = this; }

DownloadPlacer::~DownloadPlacer()
{
    abandon();
    std::lock_guard lock(d->mutex);
    d->owner = nullptr;
}

DownloadPlacer::Ticket DownloadPlacer::place(const QString &key, const Downloading &entry, const QString &partPath,
                                             const FileIdentity &written)
{
    const Ticket ticket = ++m_last;
    const QString folder = entry.systemSavingLocation;
    std::lock_guard lock(d->mutex);
    const bool hasThread = d->waiting.contains(folder);
    d->waiting[folder].push_back({ticket, key, entry, partPath, written, QFile::encodeName(partPath).toStdString()});
    ++d->out;
    if (hasThread)
        d->changed.notify_all();
    else
        std::thread(placeInFolder, d, folder).detach();
    return ticket;
}

bool DownloadPlacer::settle(std::chrono::milliseconds wait)
{
    bool settled = false;
    {
        std::unique_lock lock(d->mutex);
        // After the quit's abandon, what is still out is left as it is.
        settled = d->changed.wait_for(lock, d->abandoned ? std::chrono::milliseconds(0) : wait,
                                      [this] { return d->out == 0; });
    }
    deliver();
    return settled;
}

void DownloadPlacer::abandon()
{
    std::lock_guard lock(d->mutex);
    d->abandoned = true;
    d->done.clear();
    d->changed.notify_all();
}

void DownloadPlacer::deliver()
{
    std::vector<Done> done;
    {
        std::lock_guard lock(d->mutex);
        done = std::exchange(d->done, {});
        d->deliveryAsked = false;
    }
    for (const Done &o : done)
        emit placed(o.ticket, o.key, o.placed);
}

}  // namespace nuvexa
