#include "core/net/transferengine_p.h"

#include "core/net/urls.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>
#include <unordered_set>

Q_LOGGING_CATEGORY(lcTransfer, "nuvexa.transfer", QtWarningMsg)

namespace nuvexa {

using transfer::Clock;
using transfer::kPollMs;

void TransferEngine::Impl::post(Command c)
{
    std::vector<Command> one;
    one.push_back(std::move(c));
    post(std::move(one));
}

void TransferEngine::Impl::post(std::vector<Command> batch)
{
    if (batch.empty())
        return;
    {
        std::lock_guard lock(mutex);
        for (Command &c : batch)
            commands.push_back(std::move(c));
    }
    // A wake-up only for a thread that sleeps, once per batch: a busy thread (or one woken
    // already) looks at the queue before it sleeps. Paired with the checks around the poll
    // below (both sequentially consistent): either the thread sees `pending` and does not
    // sleep, or this sees `sleeping` and wakes it.
    if (!pending.exchange(true) && sleeping.load())
        curl->multi_wakeup(multi);
}

void TransferEngine::Impl::run()
{
    pthread_setname_np(pthread_self(), threadName);
    bool quit = false;
    std::deque<Command> batch;
    while (!quit) {
        // Most rounds carry no command: look at the queue only when one was posted.
        batch.clear();
        if (pending.exchange(false)) {
            std::lock_guard lock(mutex);
            batch.swap(commands);
        }
        for (Command &c : batch) {
            switch (c.kind) {
            case Command::Start:
                if (limits[c.request.kind] > 0)
                    waiting[c.request.kind].emplace(c.id, std::move(c));
                else
                    startTransfer(c);
                break;
            case Command::Pause: setPaused(c.id, true); break;
            case Command::Resume: setPaused(c.id, false); break;
            case Command::Cancel: cancel(c); break;
            case Command::Limit: limits[c.request.kind] = c.limit; break;
            case Command::StartNow: startNow(c.id); break;
            case Command::Trim: trimDue = true; break;
            case Command::Quit: quit = true; break;
            }
        }
        if (quit)
            break;
        if (!batch.empty())
            lastBusy = Clock::now();
        startWaiting();

        int running = 0;
        curl->multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg *m = curl->multi_info_read(multi, &left)) {
            if (m->msg != CURLMSG_DONE)
                continue;
            Transfer *t = nullptr;
            curl->easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &t);
            if (t)
                complete(*t, m->data.result, false);
        }
        checkIdle();
        startWaiting();
        postReports();
        if (!transfers.empty())
            lastBusy = Clock::now();
        trimWhenIdle();
        sleeping.store(true);
        if (!pending.load())
            curl->multi_poll(multi, nullptr, 0, std::min(kPollMs, reportsDueInMs()), nullptr);
        sleeping.store(false);
    }
    // Shutting down: whatever is still running ends here without signals.
    for (int kind = 0; kind < 2; ++kind) {
        waiting[kind].clear();
        held[kind].clear();
    }
    while (!transfers.empty()) {
        Transfer &t = *transfers.begin()->second;
        flush(t);
        closeFile(t);
        // A file made by this start that nothing was written into holds nothing to resume.
        if (t.reservedHere && t.base + t.bytes == 0)
            discardFile(t);
        curl->multi_remove_handle(multi, t.easy);
        curl->easy_cleanup(t.easy);
        curl->slist_free_all(t.headers);
        transfers.erase(transfers.begin());
    }
    freeSpareHandles();
}

CURL *TransferEngine::Impl::takeHandle()
{
    if (spareHandles.empty())
        return curl->easy_init();
    CURL *easy = spareHandles.back();
    spareHandles.pop_back();
    return easy;
}

void TransferEngine::Impl::putBackHandle(CURL *easy)
{
    if (spareHandles.size() >= transfer::kSpareHandles) {
        curl->easy_cleanup(easy);
        return;
    }
    // Every option goes back to its default; the handle's buffers stay.
    curl->easy_reset(easy);
    spareHandles.push_back(easy);
}

void TransferEngine::Impl::freeSpareHandles()
{
    for (CURL *easy : spareHandles)
        curl->easy_cleanup(easy);
    spareHandles.clear();
}

// A batch of many transfers leaves freed memory scattered over the allocator's arenas; once
// nothing has run or waited for a moment it is handed back to the system, here rather than on
// the main thread (the cost grows with the heap), and once for the whole burst.
void TransferEngine::Impl::trimWhenIdle()
{
    if (!trimDue || !transfers.empty())
        return;
    for (int kind = 0; kind < 2; ++kind)
        if (!waiting[kind].empty() || !held[kind].empty())
            return;
    if (Clock::now() - lastBusy < transfer::kTrimQuiet)
        return;
    trimDue = false;
    freeSpareHandles();
    malloc_trim(0);
}

// Starts waiting transfers of a limited kind while fewer than its limit run unpaused.

void TransferEngine::Impl::startWaiting()
{
    for (int kind = 0; kind < 2; ++kind) {
        std::map<TransferId, Command> &queue = waiting[kind];
        if (queue.empty())
            continue;
        int running = 0;
        for (const auto &[id, t] : transfers)
            if (!t->paused && t->req.kind == kind)
                ++running;
        const int limit = limits[kind];
        while (!queue.empty() && (limit <= 0 || running < limit)) {
            Command c = std::move(queue.begin()->second);
            queue.erase(queue.begin());
            startTransfer(c);
            if (transfers.count(c.id))  // a file that could not be opened ended at once
                ++running;
        }
    }
}

// Moves a waiting start between its place in line and the paused ones held aside.
void TransferEngine::Impl::holdWaiting(TransferId id, bool hold)
{
    for (int kind = 0; kind < 2; ++kind) {
        auto &from = hold ? waiting[kind] : held[kind];
        if (auto node = from.extract(id)) {
            (hold ? held[kind] : waiting[kind]).insert(std::move(node));
            return;
        }
    }
}

// A start waiting its turn (not one held back while paused) begins now, beyond the limit.
void TransferEngine::Impl::startNow(TransferId id)
{
    for (int kind = 0; kind < 2; ++kind) {
        if (auto node = waiting[kind].extract(id)) {
            startTransfer(node.mapped());
            return;
        }
    }
}

void TransferEngine::Impl::cancelWaiting(TransferId id, bool discardFile)
{
    for (int kind = 0; kind < 2; ++kind) {
        for (auto *line : {&waiting[kind], &held[kind]}) {
            auto node = line->extract(id);
            if (!node)
                continue;
            Transfer t;  // never begun: no handle, nothing open
            t.impl = this;
            t.id = id;
            t.req = std::move(node.mapped().request);
            t.isDownload = t.req.kind == TransferRequest::Download;
            // A resume waiting for its turn already has its partial file.
            const QString path = t.isDownload && discardFile ? t.req.targetPath : QString();
            report(t, TransferResult::Cancelled);
            if (!path.isEmpty())
                ::unlink(QFile::encodeName(path).constData());
            return;
        }
    }
}

void TransferEngine::Impl::cancel(const Command &c)
{
    // The waiting ones first: a running one that ends frees a slot, and nothing of this
    // step may take it. Each id once: ending a transfer frees it.
    std::vector<Transfer *> running;
    std::unordered_set<TransferId> seen;
    for (TransferId id : c.ids) {
        if (!seen.insert(id).second)
            continue;
        auto it = transfers.find(id);
        if (it != transfers.end())
            running.push_back(it->second.get());
        else
            cancelWaiting(id, c.discardFiles);
    }
    for (Transfer *t : running) {
        // A file made by this start that nothing was written into holds nothing to resume.
        const bool discard = t->isDownload && (c.discardFiles || (t->reservedHere && t->base + t->bytes == 0));
        const QString path = t->req.targetPath;
        complete(*t, CURLE_ABORTED_BY_CALLBACK, /*cancelled=*/true);  // `t` is gone from here on
        if (discard && !path.isEmpty())
            ::unlink(QFile::encodeName(path).constData());
    }
    if (c.done)
        c.done->set_value();
}

void TransferEngine::Impl::discardFile(Transfer &t)
{
    if (t.isDownload && !t.req.targetPath.isEmpty())
        ::unlink(QFile::encodeName(t.req.targetPath).constData());
}

void TransferEngine::Impl::setPaused(TransferId id, bool pause)
{
    auto it = transfers.find(id);
    if (it == transfers.end()) {
        // Still waiting for its turn: it keeps its place, and is passed over while paused.
        holdWaiting(id, pause);
        return;
    }
    Transfer &t = *it->second;
    if (t.paused == pause)
        return;
    t.paused = pause;
    if (pause) {
        // The partial file holds every byte received so far while paused.
        flush(t);
        curl->easy_pause(t.easy, CURLPAUSE_ALL);
    } else {
        t.lastActivity = Clock::now();
        curl->easy_pause(t.easy, CURLPAUSE_CONT);
    }
}

void TransferEngine::Impl::checkIdle()
{
    const auto now = Clock::now();
    std::vector<Transfer *> expired;
    for (auto &[id, t] : transfers) {
        if (t->paused)
            continue;
        if (now - t->lastActivity >= std::chrono::seconds(std::max(1, t->req.idleTimeoutSec)))
            expired.push_back(t.get());
    }
    for (Transfer *t : expired) {
        t->timedOut = true;
        complete(*t, CURLE_OPERATION_TIMEDOUT, false);
    }
}

TransferEngine &TransferEngine::shared()
{
    static TransferEngine engine;
    return engine;
}

TransferEngine::TransferEngine(QObject *parent, const char *threadName) : QObject(parent), d(new Impl)
{
    d->threadName = threadName;
    qRegisterMetaType<nuvexa::TransferResult>();
    qRegisterMetaType<nuvexa::TransferId>("nuvexa::TransferId");
    d->q = this;
}

TransferEngine::~TransferEngine()
{
    if (d->thread.joinable()) {
        d->post(Impl::Command::make(Impl::Command::Quit));
        d->thread.join();
    }
    if (d->multi)
        d->curl->multi_cleanup(d->multi);
    if (d->share)
        d->curl->share_cleanup(d->share);
    delete d;
}

TransferId TransferEngine::start(const TransferRequest &request)
{
    return start(QList<TransferRequest>{request}).constFirst();
}

QList<TransferId> TransferEngine::start(const QList<TransferRequest> &requests)
{
    // libcurl itself, its global set-up, the multi handle and the thread wait for the first
    // transfer: start-up (the login screen) needs none of them.
    QString unavailable;
    if (!d->multi && !requests.isEmpty()) {
        if (const curlapi::Api *api = curlapi::load(&unavailable)) {
            d->curl = api;
            d->multi = api->multi_init();
            d->share = api->share_init();
            if (d->share) {
                api->share_setopt(d->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
                api->share_setopt(d->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            }
            if (d->multi)
                d->thread = std::thread([this] { d->run(); });
            else
                unavailable = QStringLiteral("libcurl could not start");
        }
    }
    const QByteArray caFiles = qgetenv("NUVEXA_CA_CERTS");
    QList<TransferId> ids;
    ids.reserve(requests.size());
    std::vector<Impl::Command> commands;
    for (const TransferRequest &request : requests) {
        const TransferId id = d->nextId++;
        ids.append(id);
        d->live.insert(id, false);
        const bool acceptable = isAcceptableStorageUrl(request.url);
        if (!d->multi || !acceptable) {
            TransferResult r;
            r.outcome = TransferResult::Refused;
            r.error = !acceptable ? QStringLiteral("only https addresses with a host are fetched") : unavailable;
            QMetaObject::invokeMethod(
                this,
                [this, id, r] {
                    d->live.remove(id);
                    emit finished(id, r);
                },
                Qt::QueuedConnection);
            continue;
        }
        Impl::Command c = Impl::Command::make(Impl::Command::Start, id);
        c.request = request;
        c.caFiles = caFiles;
        commands.push_back(std::move(c));
    }
    d->post(std::move(commands));
    return ids;
}

void TransferEngine::setConcurrencyLimit(TransferRequest::Kind kind, int limit)
{
    Impl::Command c = Impl::Command::make(Impl::Command::Limit);
    c.request.kind = kind;
    c.limit = std::max(0, limit);
    if (d->multi)
        d->post(std::move(c));
    else
        d->limits[kind] = c.limit;  // no thread yet: it reads the limit once started
}

void TransferEngine::pause(TransferId id)
{
    auto it = d->live.find(id);
    if (it == d->live.end() || it.value())
        return;
    it.value() = true;
    d->post(Impl::Command::make(Impl::Command::Pause, id));
}

void TransferEngine::resume(TransferId id)
{
    auto it = d->live.find(id);
    if (it == d->live.end() || !it.value())
        return;
    it.value() = false;
    d->post(Impl::Command::make(Impl::Command::Resume, id));
}

void TransferEngine::startNow(TransferId id)
{
    auto it = d->live.find(id);
    if (it == d->live.end() || it.value())
        return;
    d->post(Impl::Command::make(Impl::Command::StartNow, id));
}

void TransferEngine::cancel(TransferId id) { cancel(QList<TransferId>{id}); }

void TransferEngine::cancel(const QList<TransferId> &ids, bool discardFiles)
{
    Impl::Command c = Impl::Command::make(Impl::Command::Cancel);
    c.discardFiles = discardFiles;
    for (TransferId id : ids)
        if (d->live.contains(id))
            c.ids.push_back(id);
    if (!c.ids.empty())
        d->post(std::move(c));
}

void TransferEngine::cancelAll() { cancel(d->live.keys()); }

void TransferEngine::discardDownloads(const QList<TransferId> &ids, int waitMs)
{
    Impl::Command c = Impl::Command::make(Impl::Command::Cancel);
    c.discardFiles = true;
    for (TransferId id : ids)
        if (d->live.contains(id))
            c.ids.push_back(id);
    if (!c.ids.empty() && d->thread.joinable()) {
        c.done = std::make_shared<std::promise<void>>();
        std::future<void> letGo = c.done->get_future();
        d->post(std::move(c));
        // A few milliseconds as a rule; a thread stuck in a write does not hold the quit up.
        letGo.wait_for(std::chrono::milliseconds(waitMs));
    }
    // Those that ended before the cancel reached them: their ends may never be read now.
    std::lock_guard lock(d->endedMutex);
    for (TransferId id : ids) {
        const auto it = d->endedFiles.find(id);
        if (it == d->endedFiles.end())
            continue;
        ::unlink(QFile::encodeName(it->second).constData());
        d->endedFiles.erase(it);
    }
}

void TransferEngine::trimMemorySoon()
{
    if (d->multi)
        d->post(Impl::Command::make(Impl::Command::Trim));
}

bool TransferEngine::isLive(TransferId id) const { return d->live.contains(id); }

bool TransferEngine::isPaused(TransferId id) const { return d->live.value(id, false); }

int TransferEngine::liveCount() const { return int(d->live.size()); }

int TransferEngine::openFileCount() const { return d->openFiles.load(); }
int TransferEngine::peakOpenFileCount() const { return d->peakOpenFiles.load(); }
int TransferEngine::connectionsMade() const { return d->connectionsMade.load(); }

}  // namespace nuvexa
