#include "core/net/transferengine_p.h"

#include "core/net/proxyenvironment.h"
#include "core/net/urls.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>
#include <unordered_set>

Q_LOGGING_CATEGORY(lcTransfer, "nuvexa.transfer", QtWarningMsg)

namespace nuvexa {

using transfer::Clock;
using transfer::kPollMs;

namespace {

// Every lane's, of every engine: the allocator's arenas are the process's, so one trim serves
// them all, once all of them are quiet (a lane done with a burst's requests while the others
// still download would trim for nothing).
std::atomic<int> lanesRunning{0};  // lanes with unpaused transfers
std::atomic<Clock::duration::rep> lastBusyAnywhere{0};
std::atomic<Clock::duration::rep> lastTrim{0};

}  // namespace

void TransferEngine::Lane::noteActivity(bool asked)
{
    // A paused transfer keeps its lane from trimming, not the others.
    const bool running =
        std::any_of(transfers.cbegin(), transfers.cend(), [](const auto &e) { return !e.second->paused; });
    if (running != countedRunning) {
        lanesRunning.fetch_add(running ? 1 : -1);
        countedRunning = running;
    }
    if (asked || running)
        lastBusyAnywhere.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void TransferEngine::Lane::post(Command c)
{
    std::vector<Command> one;
    one.push_back(std::move(c));
    post(std::move(one));
}

void TransferEngine::Lane::post(std::vector<Command> batch)
{
    if (batch.empty())
        return;
    {
        std::lock_guard lock(mutex);
        for (Command &c : batch)
            commands.push_back(std::move(c));
    }
    wake();
}

void TransferEngine::Lane::noteOpened()
{
    const int now = ++all->openFiles;
    int peak = all->peakOpenFiles.load();
    while (now > peak && !all->peakOpenFiles.compare_exchange_weak(peak, now)) {
    }
}

void TransferEngine::Lane::run()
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
            case Command::Start: startTransfer(c); break;
            case Command::Pause: setPaused(c.id, true); break;
            case Command::Resume: setPaused(c.id, false); break;
            case Command::Cancel: cancel(c); break;
            case Command::Trim: trimDue = true; break;
            case Command::Quit: quit = true; break;
            }
        }
        if (quit)
            break;
        noteActivity(!batch.empty());
        takeWaiting();

        runTimer();
        const auto handOver = drainTls();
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
        takeWaiting();
        postReports();
        noteActivity(false);
        trimWhenIdle();
        sleeping.store(true);
        if (!pending.load())
            wait(handOver);
        sleeping.store(false);
    }
    // Shutting down: whatever is still running ends here without signals.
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
    noteActivity(false);
    freeSpareHandles();
    endedPromise.set_value();
}

CURL *TransferEngine::Lane::takeHandle()
{
    if (spareHandles.empty())
        return curl->easy_init();
    CURL *easy = spareHandles.back();
    spareHandles.pop_back();
    return easy;
}

void TransferEngine::Lane::putBackHandle(CURL *easy)
{
    if (spareHandles.size() >= transfer::kSpareHandles) {
        curl->easy_cleanup(easy);
        return;
    }
    // Every option goes back to its default; the handle's buffers stay.
    curl->easy_reset(easy);
    spareHandles.push_back(easy);
}

void TransferEngine::Lane::freeSpareHandles()
{
    for (CURL *easy : spareHandles)
        curl->easy_cleanup(easy);
    spareHandles.clear();
}

// A batch of many transfers leaves freed memory scattered over the allocator's arenas; once
// nothing has run or waited for a moment it is handed back to the system, here rather than on
// the main thread (the cost grows with the heap), and once for the whole burst.
void TransferEngine::Lane::trimWhenIdle()
{
    if (!trimDue || !transfers.empty())
        return;
    const auto now = Clock::now();
    const auto busyAnywhere = Clock::time_point(Clock::duration(lastBusyAnywhere.load(std::memory_order_relaxed)));
    if (lanesRunning.load() > 0 || now - busyAnywhere < transfer::kTrimQuiet)
        return;
    {
        std::lock_guard lock(all->mutex);
        for (int kind = 0; kind < 2; ++kind)
            if (!all->waiting[kind].empty() || !all->held[kind].empty())
                return;
    }
    trimDue = false;
    freeSpareHandles();
    // The first lane to get here trims for the others.
    auto trimmed = lastTrim.load();
    if (trimmed <= busyAnywhere.time_since_epoch().count()
        && lastTrim.compare_exchange_strong(trimmed, now.time_since_epoch().count()))
        malloc_trim(0);
}

// Takes the first starts waiting while fewer than the kind's limit run unpaused, and this lane
// runs fewer than its share of the limit (the others take the rest).
void TransferEngine::Lane::takeWaiting()
{
    std::vector<Command> taken;
    {
        std::lock_guard lock(all->mutex);
        for (int kind = 0; kind < 2; ++kind) {
            std::map<TransferId, Command> &line = all->waiting[kind];
            const int limit = all->limits[kind].load();
            const int share = limit > 0 ? (limit + all->laneCount - 1) / all->laneCount : 0;
            while (!line.empty() && (limit <= 0 || (all->runningOf(kind) < limit && laneRunning[kind] < share))) {
                Command c = std::move(line.begin()->second);
                line.erase(line.begin());
                ++laneRunning[kind];
                all->owner[c.id] = this;
                taken.push_back(std::move(c));
            }
        }
    }
    for (Command &c : taken)
        startTransfer(c);
}

void TransferEngine::Lane::uncount(Transfer &t)
{
    if (!t.counted)
        return;
    t.counted = false;
    std::lock_guard lock(all->mutex);
    --laneRunning[t.req.kind];
}

void TransferEngine::Lane::countAgain(Transfer &t)
{
    if (t.counted)
        return;
    t.counted = true;
    std::lock_guard lock(all->mutex);
    ++laneRunning[t.req.kind];
}

void TransferEngine::Lane::cancel(const Command &c)
{
    // Each id once: ending a transfer frees it. Those that ended meanwhile are gone already.
    std::vector<Transfer *> running;
    std::unordered_set<TransferId> seen;
    for (TransferId id : c.ids) {
        if (!seen.insert(id).second)
            continue;
        auto it = transfers.find(id);
        if (it != transfers.end())
            running.push_back(it->second.get());
    }
    for (Transfer *t : running) {
        // A file made by this start that nothing was written into holds nothing to resume.
        const bool discard = t->isDownload && (c.discardFiles || (t->reservedHere && t->base + t->bytes == 0));
        const QString path = t->req.targetPath;
        // Let go of first: what it is left with is then part of what tells it apart.
        flush(*t);
        closeFile(*t);
        // Removed only while it is the file this download made or opened: another file put at
        // its name meanwhile stays.
        const FileIdentity file = t->identity.isNull() ? t->req.targetIdentity : t->identity;
        complete(*t, CURLE_ABORTED_BY_CALLBACK, /*cancelled=*/true);  // `t` is gone from here on
        if (discard)
            fs::removeIfSame(path, file);
    }
    if (c.done)
        c.done->set_value();
}

void TransferEngine::Lane::discardFile(Transfer &t)
{
    if (t.isDownload)
        fs::removeIfSame(t.req.targetPath, t.identity.isNull() ? t.req.targetIdentity : t.identity);
}

void TransferEngine::Lane::setPaused(TransferId id, bool pause)
{
    auto it = transfers.find(id);
    if (it == transfers.end())
        return;  // ended meanwhile
    Transfer &t = *it->second;
    if (t.paused == pause)
        return;
    t.paused = pause;
    if (pause) {
        uncount(t);
        // The partial file holds every byte received so far while paused, and the caller is
        // told that much: the last report may be up to an interval older.
        flush(t);
        curl->easy_pause(t.easy, CURLPAUSE_ALL);
        reportWhatItHas(t);
    } else {
        countAgain(t);
        t.lastActivity = Clock::now();
        t.tlsRetryAt = {};  // curl may have left records in TLS when it paused
        curl->easy_pause(t.easy, CURLPAUSE_CONT);
    }
}

void TransferEngine::Lane::checkIdle()
{
    // A lane that a loaded machine kept from running may find a transfer's idle time passed
    // while its bytes wait on the socket or in TLS: those are taken first, so that only a peer
    // that sent nothing times out.
    const auto pastIdle = [](const Transfer &t, Clock::time_point at) {
        return !t.paused && at - t.lastActivity >= std::chrono::seconds(std::max(1, t.req.idleTimeoutSec));
    };
    if (std::any_of(transfers.cbegin(), transfers.cend(),
                    [&, at = Clock::now()](const auto &e) { return pastIdle(*e.second, at); })) {
        takeEvents(0);
        (void)drainTls();
    }
    const auto now = Clock::now();
    std::vector<Transfer *> expired;
    std::vector<Transfer *> unwritten;
    for (auto &[id, t] : transfers) {
        if (t->paused)
            continue;
        if (pastIdle(*t, now)) {
            expired.push_back(t.get());
        } else if (now - t->lastActivity >= transfer::kProgressInterval
                   && now - t->lastProgress >= transfer::kProgressInterval) {
            // Stalled: what came before the stall is written and told, or the row would stay
            // at the last report for as long as the stall lasts.
            if (flush(*t))
                reportWhatItHas(*t);
            else
                unwritten.push_back(t.get());
        }
    }
    for (Transfer *t : unwritten)
        complete(*t, CURLE_WRITE_ERROR, false);
    for (Transfer *t : expired) {
        t->timedOut = true;
        complete(*t, CURLE_OPERATION_TIMEDOUT, false);
    }
}

bool TransferEngine::LanesAndLine::ensureLanes()
{
    if (!lanes.empty())
        return true;
    if (!unavailable.isEmpty())
        return false;
    // libcurl itself, its global set-up, the multi handles and the threads wait for the first
    // transfer: start-up (the login screen) needs none of them.
    const curlapi::Api *api = curlapi::load(&unavailable);
    if (!api) {
        if (unavailable.isEmpty())
            unavailable = QStringLiteral("libcurl could not start");
        return false;
    }
    curl = api;
    for (int i = 0; i < laneCount; ++i) {
        auto lane = std::make_unique<Lane>();
        lane->all = this;
        lane->q = q;
        lane->threadName = threadName;
        if (!lane->setUp(api)) {
            lane->tearDown();
            break;
        }
        lanes.push_back(std::move(lane));
    }
    if (lanes.empty()) {
        unavailable = QStringLiteral("libcurl could not start");
        return false;
    }
    laneCount = int(lanes.size());
    for (auto &lane : lanes) {
        Lane *l = lane.get();
        l->ended = l->endedPromise.get_future();
        l->thread = std::thread([l] { l->run(); });
    }
    return true;
}

TransferEngine::Lane *TransferEngine::LanesAndLine::assign(Command &c)
{
    Lane *best = lanes.front().get();
    for (const auto &lane : lanes)
        if (lane->laneRunning[0] + lane->laneRunning[1] < best->laneRunning[0] + best->laneRunning[1])
            best = lane.get();
    ++best->laneRunning[c.request.kind];
    owner[c.id] = best;
    return best;
}

int TransferEngine::LanesAndLine::runningOf(int kind) const
{
    int running = 0;
    for (const auto &lane : lanes)
        running += lane->laneRunning[kind];
    return running;
}

std::map<TransferId, TransferEngine::Lane::Command>::node_type
TransferEngine::LanesAndLine::takeFrom(std::map<TransferId, Command> (&lines)[2], TransferId id)
{
    for (auto &line : lines)
        if (auto node = line.extract(id))
            return node;
    return {};
}

void TransferEngine::LanesAndLine::postToOwner(Command c)
{
    if (const auto it = owner.find(c.id); it != owner.end())
        it->second->post(std::move(c));
}

void TransferEngine::LanesAndLine::wakeAll()
{
    for (const auto &lane : lanes)
        lane->wake();
}

void TransferEngine::LanesAndLine::endWaiting(Command c, bool discardFile)
{
    TransferResult r;
    r.outcome = TransferResult::Cancelled;
    const TransferRequest &req = c.request;
    // A resume waiting for its turn already has its partial file.
    if (req.kind == TransferRequest::Download) {
        r.targetPath = req.targetPath;
        r.total = -1;
        r.targetIdentity = req.targetIdentity;
        if (discardFile)
            fs::removeIfSame(req.targetPath, req.targetIdentity);
    }
    TransferEngine *engine = q;
    const TransferId id = c.id;
    QMetaObject::invokeMethod(
        q,
        [engine, id, r] {
            engine->d->live.remove(id);
            emit engine->finished(id, r);
        },
        Qt::QueuedConnection);
}

std::unordered_map<TransferEngine::Lane *, TransferEngine::Lane::Command>
TransferEngine::LanesAndLine::cancelCommands(const QList<TransferId> &ids, bool discardFiles)
{
    std::unordered_map<Lane *, Command> toLanes;
    if (lanes.empty())
        return toLanes;
    // The waiting ones leave the line first, in one step: a running one that ends frees a
    // slot, and nothing of this cancel may take it.
    std::vector<Command> lineLeft;
    {
        std::lock_guard lock(mutex);
        for (TransferId id : ids) {
            if (!live.contains(id))
                continue;
            auto node = takeFrom(waiting, id);
            if (!node)
                node = takeFrom(held, id);
            if (node) {
                lineLeft.push_back(std::move(node.mapped()));
                continue;
            }
            if (const auto it = owner.find(id); it != owner.end()) {
                Command &mine = toLanes[it->second];
                mine.kind = Command::Cancel;
                mine.discardFiles = discardFiles;
                mine.ids.push_back(id);
            }
        }
    }
    for (Command &c : lineLeft)
        endWaiting(std::move(c), discardFiles);
    return toLanes;
}

namespace {
// Made with the first use; a run that does not end it ends it with the process's statics.
std::unique_ptr<TransferEngine> &sharedEngine()
{
    static std::unique_ptr<TransferEngine> engine;
    return engine;
}
}  // namespace

TransferEngine &TransferEngine::shared()
{
    std::unique_ptr<TransferEngine> &engine = sharedEngine();
    // Two lanes: a burst of files keeps one transfer thread busy.
    if (!engine)
        engine = std::make_unique<TransferEngine>(nullptr, "nuvexa-transfer", 2);
    return *engine;
}

void TransferEngine::endShared() { sharedEngine().reset(); }

TransferEngine::TransferEngine(QObject *parent, const char *threadName, int lanes)
    : QObject(parent),
      d(new LanesAndLine)
{
    d->threadName = threadName;
    d->laneCount = std::max(1, lanes);
    qRegisterMetaType<nuvexa::TransferResult>();
    qRegisterMetaType<nuvexa::FileIdentity>();
    qRegisterMetaType<nuvexa::TransferId>("nuvexa::TransferId");
    d->q = this;
}

TransferEngine::~TransferEngine()
{
    // Nothing reaches this object from here on, not even from a lane that outlives it.
    d->quitting.store(true);
    for (const auto &lane : d->lanes)
        lane->post(Lane::Command::make(Lane::Command::Quit));
    // A lane stuck in a system call (an open or a read on a hung mount) must not hold the
    // quit up: after a few seconds it is left running, with everything it may still touch,
    // and the process's end takes it.
    const auto deadline = std::chrono::steady_clock::now() + transfer::kQuitWait;
    bool allEnded = true;
    for (const auto &lane : d->lanes)
        allEnded &= lane->ended.wait_until(deadline) == std::future_status::ready;
    for (const auto &lane : d->lanes) {
        if (!lane->thread.joinable())
            continue;
        if (lane->ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            lane->thread.detach();
            continue;
        }
        lane->thread.join();
        if (allEnded)
            lane->tearDown();
    }
    if (!allEnded) {
        // Plain stderr: the process's end may have taken the logging categories already.
        std::fputs("nuvexa: a transfer thread did not end in time; it is left to the process's end\n", stderr);
        return;  // `d` stays: the stuck lane still uses it
    }
    delete d;
}

TransferId TransferEngine::start(const TransferRequest &request)
{
    return start(QList<TransferRequest>{request}).constFirst();
}

QList<TransferId> TransferEngine::start(const QList<TransferRequest> &requests)
{
    const bool ready = !requests.isEmpty() && d->ensureLanes();
    const QByteArray caFiles = qgetenv("NUVEXA_CA_CERTS");
    const ProxyEnvironment proxies = ProxyEnvironment::process();
    QList<TransferId> ids;
    ids.reserve(requests.size());
    std::unordered_map<Lane *, std::vector<Lane::Command>> now;
    bool lined = false;
    std::unique_lock lock(d->mutex, std::defer_lock);
    if (ready)
        lock.lock();
    for (const TransferRequest &request : requests) {
        const TransferId id = d->nextId++;
        ids.append(id);
        d->live.insert(id, false);
        const bool acceptable = isAcceptableStorageUrl(request.url);
        // No proxy that may be used for it: not made at all rather than made around the proxy.
        const std::optional<QUrl> proxy = proxies.proxyFor(request.url);
        if (!ready || !acceptable || !proxy) {
            TransferResult r;
            r.outcome = TransferResult::Refused;
            r.error = !acceptable ? QStringLiteral("only https addresses with a host are fetched")
                : !proxy          ? proxies.unusable()->reason()
                                  : d->unavailable;
            QMetaObject::invokeMethod(
                this,
                [this, id, r] {
                    d->live.remove(id);
                    emit finished(id, r);
                },
                Qt::QueuedConnection);
            continue;
        }
        Lane::Command c = Lane::Command::make(Lane::Command::Start, id);
        c.request = request;
        c.caFiles = caFiles;
        c.proxy = proxy->toEncoded();
        if (d->limits[request.kind].load() > 0) {
            d->waiting[request.kind].emplace(id, std::move(c));
            lined = true;
        } else {
            Lane *lane = d->assign(c);
            now[lane].push_back(std::move(c));
        }
    }
    if (ready)
        lock.unlock();
    for (auto &[lane, batch] : now)
        lane->post(std::move(batch));
    if (lined)
        d->wakeAll();
    return ids;
}

void TransferEngine::setConcurrencyLimit(TransferRequest::Kind kind, int limit)
{
    {
        std::lock_guard lock(d->mutex);
        d->limits[kind] = std::max(0, limit);
        // Without a limit nothing waits: the lanes take the whole line.
    }
    d->wakeAll();
}

void TransferEngine::pause(TransferId id)
{
    auto it = d->live.find(id);
    if (it == d->live.end() || it.value())
        return;
    it.value() = true;
    std::lock_guard lock(d->mutex);
    // Still waiting for its turn: it keeps its place, and is passed over while paused.
    if (auto node = LanesAndLine::takeFrom(d->waiting, id)) {
        const int kind = node.mapped().request.kind;
        d->held[kind].insert(std::move(node));
        return;
    }
    d->postToOwner(Lane::Command::make(Lane::Command::Pause, id));
}

void TransferEngine::resume(TransferId id)
{
    auto it = d->live.find(id);
    if (it == d->live.end() || !it.value())
        return;
    it.value() = false;
    std::unique_lock lock(d->mutex);
    if (auto node = LanesAndLine::takeFrom(d->held, id)) {
        const int kind = node.mapped().request.kind;
        d->waiting[kind].insert(std::move(node));
        lock.unlock();
        d->wakeAll();
        return;
    }
    d->postToOwner(Lane::Command::make(Lane::Command::Resume, id));
}

void TransferEngine::startNow(TransferId id)
{
    auto it = d->live.find(id);
    if (it == d->live.end() || it.value())
        return;
    std::unique_lock lock(d->mutex);
    if (auto node = LanesAndLine::takeFrom(d->waiting, id)) {
        Lane::Command c = std::move(node.mapped());
        Lane *lane = d->assign(c);
        lock.unlock();
        lane->post(std::move(c));
    }
}

void TransferEngine::cancel(TransferId id) { cancel(QList<TransferId>{id}); }

void TransferEngine::cancel(const QList<TransferId> &ids, bool discardFiles)
{
    for (auto &[lane, command] : d->cancelCommands(ids, discardFiles))
        lane->post(std::move(command));
}

void TransferEngine::cancelAll() { cancel(d->live.keys()); }

void TransferEngine::discardDownloads(const QList<TransferId> &ids, int waitMs)
{
    std::vector<std::future<void>> letGo;
    for (auto &[lane, command] : d->cancelCommands(ids, true)) {
        command.done = std::make_shared<std::promise<void>>();
        letGo.push_back(command.done->get_future());
        lane->post(std::move(command));
    }
    // A few milliseconds as a rule; a thread stuck in a write does not hold the quit up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (std::future<void> &f : letGo)
        f.wait_until(deadline);
    // Those that ended before the cancel reached them: their ends may never be read now.
    std::lock_guard lock(d->endedMutex);
    for (TransferId id : ids) {
        const auto it = d->endedFiles.find(id);
        if (it == d->endedFiles.end())
            continue;
        fs::removeIfSame(it->second.first, it->second.second);
        d->endedFiles.erase(it);
    }
}

void TransferEngine::trimMemorySoon()
{
    for (const auto &lane : d->lanes)
        lane->post(Lane::Command::make(Lane::Command::Trim));
}

bool TransferEngine::isLive(TransferId id) const { return d->live.contains(id); }

bool TransferEngine::isPaused(TransferId id) const { return d->live.value(id, false); }

int TransferEngine::liveCount() const { return int(d->live.size()); }

int TransferEngine::openFileCount() const { return d->openFiles.load(); }
int TransferEngine::peakOpenFileCount() const { return d->peakOpenFiles.load(); }
int TransferEngine::connectionsMade() const { return d->connectionsMade.load(); }

bool TransferEngine::tlsTuned() const { return !d->lanes.empty() && d->lanes.front()->tls != nullptr; }

}  // namespace nuvexa
