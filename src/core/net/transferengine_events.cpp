// A lane's sockets, its timer and its wake-ups.
#include "core/net/transferengine_p.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace nuvexa {

namespace {

int curlEvents(uint32_t events)
{
    int bits = 0;
    if (events & EPOLLIN)
        bits |= CURL_CSELECT_IN;
    if (events & EPOLLOUT)
        bits |= CURL_CSELECT_OUT;
    // A closed or failed socket: curl learns what happened by reading or writing it.
    if (events & (EPOLLERR | EPOLLHUP))
        bits |= CURL_CSELECT_IN | CURL_CSELECT_OUT;
    return bits;
}

}  // namespace

bool TransferEngine::Lane::setUp(const curlapi::Api *api)
{
    curl = api;
    tls = transfer::openSslTuning(api);
    multi = api->multi_init();
    epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!multi || epollFd < 0 || wakeFd < 0)
        return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wakeFd;
    if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &ev) != 0)
        return false;
    api->multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Lane::onSocket);
    api->multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    api->multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Lane::onTimer);
    api->multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    api->multi_setopt(multi, CURLMOPT_MAXCONNECTS, transfer::kKeptConnections);
    // Per lane: a share is used by one thread at a time.
    share = api->share_init();
    if (share) {
        api->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        api->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    return true;
}

void TransferEngine::Lane::tearDown()
{
    if (multi)
        curl->multi_cleanup(multi);
    if (share)
        curl->share_cleanup(share);
    if (epollFd >= 0)
        ::close(epollFd);
    if (wakeFd >= 0)
        ::close(wakeFd);
    multi = nullptr;
    share = nullptr;
    epollFd = wakeFd = -1;
}

// A wake-up only for a thread that sleeps, once per batch: a busy thread (or one woken already)
// looks at its queue and the line before it sleeps. Paired with the checks around the wait in
// `run` (both sequentially consistent): either the thread sees `pending` and does not sleep, or
// this sees `sleeping` and wakes it. The counter stays set until the lane reads it, so a wake-up
// written just before the lane enters epoll is not lost.
void TransferEngine::Lane::wake()
{
    if (pending.exchange(true) || !sleeping.load())
        return;
    const uint64_t one = 1;
    // A full counter already wakes the lane: nothing is lost when this write fails.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
}

int TransferEngine::Lane::onSocket(CURL *easy, curl_socket_t s, int what, void *lane, void *watched)
{
    auto *l = static_cast<Lane *>(lane);
    if (what == CURL_POLL_REMOVE) {
        // Gone already when curl closed it first: nothing to undo then. curl forgets the mark.
        ::epoll_ctl(l->epollFd, EPOLL_CTL_DEL, s, nullptr);
        return 0;
    }
    Transfer *t = nullptr;
    if (l->curl->easy_getinfo(easy, CURLINFO_PRIVATE, &t) == CURLE_OK && t)
        t->socket = s;
    epoll_event ev{};
    ev.events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
    ev.data.fd = s;
    // curl keeps a mark with each socket it hands over: set once the socket is watched, so that
    // a change is one call and a new socket is added without a failed change first.
    if (watched && ::epoll_ctl(l->epollFd, EPOLL_CTL_MOD, s, &ev) == 0)
        return 0;
    if (::epoll_ctl(l->epollFd, EPOLL_CTL_ADD, s, &ev) != 0 && errno == EEXIST)
        ::epoll_ctl(l->epollFd, EPOLL_CTL_MOD, s, &ev);
    l->curl->multi_assign(l->multi, s, l);
    return 0;
}

int TransferEngine::Lane::onTimer(CURLM *, long timeoutMs, void *lane)
{
    auto *l = static_cast<Lane *>(lane);
    l->timerSet = timeoutMs >= 0;
    if (l->timerSet)
        l->timerDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return 0;
}

int TransferEngine::Lane::waitMs(std::chrono::steady_clock::time_point handOver) const
{
    const auto now = std::chrono::steady_clock::now();
    int ms = std::min(transfer::kPollMs, reportsDueInMs());
    const auto until = [&](std::chrono::steady_clock::time_point due) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        ms = std::min<int>(ms, int(std::max<long long>(0, left)));
    };
    if (timerSet)
        until(timerDue);
    if (handOver != std::chrono::steady_clock::time_point::max())
        until(handOver);
    return std::max(0, ms);
}

void TransferEngine::Lane::wait(std::chrono::steady_clock::time_point handOver) { takeEvents(waitMs(handOver)); }

void TransferEngine::Lane::takeEvents(int ms)
{
    epoll_event events[16];
    const int n = ::epoll_wait(epollFd, events, 16, ms);
    int running = 0;
    for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wakeFd) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t r = ::read(wakeFd, &count, sizeof count);
            continue;
        }
        // New bytes on the socket: whatever its transfer left buffered may complete now.
        for (auto &[id, t] : transfers)
            if (t->socket == fd)
                t->tlsRetryAt = {};
        curl->multi_socket_action(multi, fd, curlEvents(events[i].events), &running);
    }
}

void TransferEngine::Lane::runTimer()
{
    if (!timerSet || std::chrono::steady_clock::now() < timerDue)
        return;
    timerSet = false;
    int running = 0;
    curl->multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
}

}  // namespace nuvexa
