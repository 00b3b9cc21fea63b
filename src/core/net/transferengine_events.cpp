#include "core/net/transferengine_p.h"

#include <QCryptographicHash>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <dlfcn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

namespace nuvexa {

// The OpenSSL that libcurl loaded, reached in its libraries (never loaded here).
// Its read-ahead: a read takes what the socket holds, up to the buffer's size, instead of a
// record's header and then its body; the records it buffered are handed to curl by `drainTls`,
// since curl asks only the socket whether there is more to read.
// Its certificate store: parsed once for the process (`trustFor`), where libcurl would parse the
// system's bundle again for every lane's multi handle, tens of milliseconds each.
struct transfer::OpenSsl {
    decltype(&::SSL_CTX_ctrl) ctxCtrl = nullptr;
    decltype(&::SSL_CTX_set_default_read_buffer_len) setReadBufferLen = nullptr;
    decltype(&::SSL_has_pending) hasPending = nullptr;
    decltype(&::SSL_CTX_set1_cert_store) ctxSetStore = nullptr;
    decltype(&::X509_STORE_new) storeNew = nullptr;
    decltype(&::X509_STORE_free) storeFree = nullptr;
    decltype(&::X509_STORE_load_file) storeLoadFile = nullptr;
    decltype(&::X509_STORE_set_flags) storeSetFlags = nullptr;
    decltype(&::ERR_clear_error) clearErrors = nullptr;
};

// A set of trusted authorities: the parsed store, and the name libcurl knows it by. libcurl
// reuses a connection or resumes a TLS session only for the same certificate folder, so the
// folder named carries the set's identity: what was verified under one set never serves
// another. The store itself replaces libcurl's in `onSslContext`; the system's folder, which
// holds the same authorities as its bundle, is the first the name lists.
struct transfer::TrustSet {
    const OpenSsl *ssl = nullptr;
    X509_STORE *store = nullptr;
    QByteArray name;
    ~TrustSet() { ssl->storeFree(store); }
};

namespace {

// Large enough for the records that arrive between two rounds of a busy lane, small enough to
// keep per connection.
constexpr size_t kTlsReadBuffer = 128 * 1024;
// Records handed over per round before the lane looks at its line and its sockets again.
constexpr int kDrainPasses = 64;

const transfer::OpenSsl *loadOpenSsl(const curlapi::Api *curl)
{
    const curl_version_info_data *info = curl->version_info(CURLVERSION_NOW);
    if (!info || !info->ssl_version || std::strncmp(info->ssl_version, "OpenSSL/3.", 10) != 0)
        return nullptr;
    void *ssl = ::dlopen("libssl.so.3", RTLD_NOLOAD | RTLD_LAZY);
    void *crypto = ::dlopen("libcrypto.so.3", RTLD_NOLOAD | RTLD_LAZY);
    if (!ssl || !crypto)
        return nullptr;
    // The handles stay open: libcurl holds the libraries for the process's life anyway.
    static transfer::OpenSsl o;
    using curlapi::resolveSymbol;
    const bool ok = resolveSymbol(ssl, "SSL_CTX_ctrl", o.ctxCtrl)
        && resolveSymbol(ssl, "SSL_CTX_set_default_read_buffer_len", o.setReadBufferLen)
        && resolveSymbol(ssl, "SSL_has_pending", o.hasPending)
        && resolveSymbol(ssl, "SSL_CTX_set1_cert_store", o.ctxSetStore)
        && resolveSymbol(crypto, "X509_STORE_new", o.storeNew) && resolveSymbol(crypto, "X509_STORE_free", o.storeFree)
        && resolveSymbol(crypto, "X509_STORE_load_file", o.storeLoadFile)
        && resolveSymbol(crypto, "X509_STORE_set_flags", o.storeSetFlags)
        && resolveSymbol(crypto, "ERR_clear_error", o.clearErrors);
    return ok ? &o : nullptr;
}

// The process's store for the last set of authorities asked for, shared by every lane.
struct SharedTrust {
    std::mutex mutex;
    QByteArray key;
    std::shared_ptr<transfer::TrustSet> set;
};

SharedTrust &sharedTrust()
{
    static SharedTrust *shared = new SharedTrust;  // kept to the end: a lane may end after statics
    return *shared;
}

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

bool TransferEngine::Impl::setUp(const curlapi::Api *api)
{
    curl = api;
    static const transfer::OpenSsl *const openSsl = loadOpenSsl(api);
    tls = openSsl;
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
    api->multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
    api->multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    api->multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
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

void TransferEngine::Impl::tearDown()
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
void TransferEngine::Impl::wake()
{
    if (pending.exchange(true) || !sleeping.load())
        return;
    const uint64_t one = 1;
    // A full counter already wakes the lane: nothing is lost when this write fails.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
}

int TransferEngine::Impl::onSocket(CURL *easy, curl_socket_t s, int what, void *lane, void *watched)
{
    auto *l = static_cast<Impl *>(lane);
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

int TransferEngine::Impl::onTimer(CURLM *, long timeoutMs, void *lane)
{
    auto *l = static_cast<Impl *>(lane);
    l->timerSet = timeoutMs >= 0;
    if (l->timerSet)
        l->timerDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return 0;
}

CURLcode TransferEngine::Impl::onSslContext(CURL *, void *context, void *transfer)
{
    const auto *t = static_cast<Transfer *>(transfer);
    const transfer::OpenSsl *ssl = t->impl->tls;
    auto *ctx = static_cast<SSL_CTX *>(context);
    ssl->ctxCtrl(ctx, SSL_CTRL_SET_READ_AHEAD, 1, nullptr);
    // A read that meets a session ticket or another handshake message goes on to the records
    // after it, so a read that gives nothing means the buffer ends inside a record.
    ssl->ctxCtrl(ctx, SSL_CTRL_MODE, SSL_MODE_AUTO_RETRY, nullptr);
    ssl->setReadBufferLen(ctx, kTlsReadBuffer);
    if (t->trust)
        ssl->ctxSetStore(ctx, t->trust->store);  // one more reference, the context's own
    return CURLE_OK;
}

void TransferEngine::Impl::useOpenSsl(Transfer &t)
{
    if (!tls)
        return;
    curl->easy_setopt(t.easy, CURLOPT_SSL_CTX_FUNCTION, &Impl::onSslContext);
    curl->easy_setopt(t.easy, CURLOPT_SSL_CTX_DATA, &t);
    if (!t.trust)
        return;  // libcurl's own store, from the bundle `useTrust` named
    curl->easy_setopt(t.easy, CURLOPT_CAINFO, static_cast<char *>(nullptr));
    curl->easy_setopt(t.easy, CURLOPT_CAPATH, t.trust->name.constData());
}

std::shared_ptr<transfer::TrustSet> TransferEngine::Impl::trustFor(const QByteArray &key,
                                                                   const QList<QByteArray> &files)
{
    SharedTrust &shared = sharedTrust();
    std::lock_guard lock(shared.mutex);
    if (shared.set && shared.key == key)
        return shared.set;
    auto set = std::make_shared<transfer::TrustSet>();
    set->ssl = tls;
    set->store = tls->storeNew();
    if (!set->store || tls->storeLoadFile(set->store, transfer::kSystemBundle) != 1) {
        tls->clearErrors();
        qCWarning(lcTransfer) << "cannot read the system's CA certificates" << transfer::kSystemBundle;
        return nullptr;
    }
    for (const QByteArray &file : files) {
        if (!file.isEmpty() && tls->storeLoadFile(set->store, file.constData()) != 1)
            qCWarning(lcTransfer) << "cannot read the extra CA certificates" << file;
    }
    tls->clearErrors();  // the thread's error queue is libcurl's to read
    // As libcurl sets up its own: an authority in the store is trusted even when it is not a
    // root.
    tls->storeSetFlags(set->store, X509_V_FLAG_PARTIAL_CHAIN);
    set->name = transfer::kSystemCertDir;
    if (!key.isEmpty())
        set->name += ':' + QByteArray(transfer::kSystemCertDir) + "/nuvexa-trust-"
            + QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    shared.key = key;
    shared.set = set;
    return set;
}

int TransferEngine::Impl::waitMs(std::chrono::steady_clock::time_point handOver) const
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

void TransferEngine::Impl::wait(std::chrono::steady_clock::time_point handOver)
{
    epoll_event events[16];
    const int n = ::epoll_wait(epollFd, events, 16, waitMs(handOver));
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

void TransferEngine::Impl::runTimer()
{
    if (!timerSet || std::chrono::steady_clock::now() < timerDue)
        return;
    timerSet = false;
    int running = 0;
    curl->multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
}

std::chrono::steady_clock::time_point TransferEngine::Impl::drainTls()
{
    using std::chrono::steady_clock;
    if (!tls)
        return steady_clock::time_point::max();
    const auto now = steady_clock::now();
    int running = 0;
    for (int pass = 0; pass < kDrainPasses; ++pass) {
        bool moved = false;
        // Only the callbacks run inside curl here, and they add or remove no transfer.
        for (auto &[id, t] : transfers) {
            if (t->paused || t->socket == CURL_SOCKET_BAD || now < t->tlsRetryAt)
                continue;
            curl_tlssessioninfo *info = nullptr;
            if (curl->easy_getinfo(t->easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info
                || info->backend != CURLSSLBACKEND_OPENSSL || !info->internals
                || !tls->hasPending(static_cast<const SSL *>(info->internals)))
                continue;
            const unsigned before = t->delivered;
            curl->multi_socket_action(multi, t->socket, CURL_CSELECT_IN, &running);
            if (t->delivered != before) {
                moved = true;
                t->tlsBackoffMs = 1;
                continue;
            }
            // Nothing came out: most likely the start of a record, whose rest the socket
            // brings. A handshake step consumes records without any, so ask again later.
            t->tlsRetryAt = now + std::chrono::milliseconds(t->tlsBackoffMs);
            t->tlsBackoffMs = std::min(t->tlsBackoffMs * 2, transfer::kPollMs);
        }
        if (!moved)
            break;
        if (pass + 1 == kDrainPasses)
            return now;  // records may be left: the next round comes at once
    }
    auto next = steady_clock::time_point::max();
    for (const auto &[id, t] : transfers)
        if (t->tlsRetryAt > now)
            next = std::min(next, t->tlsRetryAt);
    return next;
}

}  // namespace nuvexa
