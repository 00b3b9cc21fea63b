#include <nuvexa/emulator.h>

#include "context.h"
#include "demoseed.h"
#include "requestscope.h"
#include "routes.h"
#include "state.h"
#include "tls.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace nuvexa::emu {

namespace {

void registerAllRoutes(Context &ctx)
{
    registerUserRoutes(ctx);
    registerWebRoutes(ctx);
    registerDownloadRoutes(ctx);
    registerUploadRoutes(ctx);
    registerFileOpsRoutes(ctx);
    registerAccountRoutes(ctx);
    registerFollowRoutes(ctx);
}

constexpr size_t kWorkerThreads = 96;  // one per open connection
constexpr size_t kKeepAliveMaxCount = 100000;
constexpr size_t kMaxRecords = 100000;  // a long-running emulator forgets the oldest requests

bool isApiPath(const std::string &path) { return path.rfind("/api/", 0) == 0; }

// The port of either end of a connected socket.
int socketPort(int fd, bool peer)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    auto *sa = reinterpret_cast<sockaddr *>(&addr);
    if ((peer ? ::getpeername(fd, sa, &len) : ::getsockname(fd, sa, &len)) != 0)
        return -1;
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port);
    return -1;
}

int localPort(int fd) { return socketPort(fd, false); }
int peerPort(int fd) { return socketPort(fd, true); }

}  // namespace

struct Emulator::Impl {
    Options options;
    std::unique_ptr<State> state;
    bool stateLoaded = false;

    std::unique_ptr<httplib::SSLServer> server;
    std::unique_ptr<Context> ctx;
    std::thread thread;
    std::atomic<bool> listenDone{false};
    int port = 0;
    std::string caFile;

    std::chrono::seconds readTimeout{300};
    std::chrono::seconds writeTimeout{300};
    std::chrono::seconds keepAliveTimeout{300};

    // Faults. `faultGeneration` changes when they are cleared, which releases stalls.
    std::mutex faultMutex;
    std::condition_variable faultCv;
    std::vector<std::pair<std::string, Fault>> faults;
    unsigned long long faultGeneration = 0;
    bool stopping = false;
    // TLS handshakes held after the client's hello while set (under `faultMutex`).
    bool holdingHandshakes = false;
    int heldHandshakes = 0;

    mutable std::mutex recordMutex;
    std::deque<std::pair<long long, RecordedRequest>> records;
    long long nextRecordSeq = 0;

    // Connections that have sent a request: fd -> the client's port. stop() shuts them down so
    // that workers blocked on a paused peer (or idle in keep-alive) end at once instead of
    // after their time-out.
    struct Connection {
        int remotePort = -1;
        bool busy = false;  // between the request line and the end of the reply
    };
    std::mutex connMutex;
    std::map<int, Connection> connections;

    // A fixed pool of worker threads that forgets a worker's connection when its job ends.
    class Pool : public httplib::TaskQueue {
    public:
        Pool(Impl *impl, size_t n) : m_impl(impl)
        {
            for (size_t i = 0; i < n; ++i)
                m_threads.emplace_back([this] { run(); });
        }
        void enqueue(std::function<void()> fn) override
        {
            {
                std::lock_guard lock(m_mutex);
                m_jobs.push_back(std::move(fn));
            }
            m_cv.notify_one();
        }
        void shutdown() override
        {
            {
                std::lock_guard lock(m_mutex);
                m_shutdown = true;
            }
            m_cv.notify_all();
            for (auto &t : m_threads)
                t.join();
        }

    private:
        void run()
        {
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lock(m_mutex);
                    m_cv.wait(lock, [this] { return m_shutdown || !m_jobs.empty(); });
                    if (m_jobs.empty())
                        return;
                    job = std::move(m_jobs.front());
                    m_jobs.pop_front();
                }
                job();
                m_impl->connectionEnded();
            }
        }
        Impl *m_impl;
        std::vector<std::thread> m_threads;
        std::mutex m_mutex;
        std::condition_variable m_cv;
        std::deque<std::function<void()>> m_jobs;
        bool m_shutdown = false;
    };

    static int &threadConnection()
    {
        static thread_local int fd = -1;
        return fd;
    }

    void connectionSeen(const httplib::Request &req)
    {
        if (!req.ssl)
            return;
        const int fd = SSL_get_fd(req.ssl);
        if (fd < 0)
            return;
        threadConnection() = fd;
        std::lock_guard lock(connMutex);
        connections[fd] = {req.remote_port, true};
    }

    void replyWritten()
    {
        const int fd = threadConnection();
        if (fd < 0)
            return;
        std::lock_guard lock(connMutex);
        auto it = connections.find(fd);
        if (it != connections.end())
            it->second.busy = false;
    }

    bool isOurs(int fd, int remotePort) const { return localPort(fd) == port && peerPort(fd) == remotePort; }

    // New time-outs reach a connection only when it starts: kept-alive idle connections are
    // ended so that the clients' next requests come on fresh ones. (Clients retry a request
    // on a reused connection that turns out closed.)
    void endIdleConnections()
    {
        std::lock_guard lock(connMutex);
        for (const auto &[fd, c] : connections)
            if (!c.busy && isOurs(fd, c.remotePort))
                ::shutdown(fd, SHUT_RDWR);
    }

    void connectionEnded()
    {
        int &fd = threadConnection();
        if (fd < 0)
            return;
        std::lock_guard lock(connMutex);
        connections.erase(fd);
        fd = -1;
    }

    void shutdownConnections()
    {
        std::lock_guard lock(connMutex);
        for (const auto &[fd, c] : connections) {
            // Only a socket that is still this server's connection to that client.
            if (isOurs(fd, c.remotePort))
                ::shutdown(fd, SHUT_RDWR);
        }
    }

    // The last resort of stop(): connections that never completed a request (a client that
    // connected and went quiet) are not in `connections`. Every connected socket of this
    // process whose local end is the server's port is one of them: the listening socket is
    // closed by now, and clients get ephemeral ports.
    void shutdownAllServerSockets()
    {
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            const std::string name = entry.path().filename().string();
            char *end = nullptr;
            const long fd = std::strtol(name.c_str(), &end, 10);
            if (!end || *end || fd < 0)
                continue;
            if (localPort(static_cast<int>(fd)) == port && peerPort(static_cast<int>(fd)) > 0)
                ::shutdown(static_cast<int>(fd), SHUT_RDWR);
        }
    }

    // Runs inside the worker's SSL_accept once the client's hello has been read: a held
    // handshake waits here, the client's hello unanswered.
    static int onClientHello(SSL *, int *, void *arg)
    {
        auto *impl = static_cast<Impl *>(arg);
        std::unique_lock lock(impl->faultMutex);
        if (!impl->holdingHandshakes || impl->stopping)
            return SSL_CLIENT_HELLO_SUCCESS;
        ++impl->heldHandshakes;
        impl->faultCv.wait(lock, [impl] { return impl->stopping || !impl->holdingHandshakes; });
        --impl->heldHandshakes;
        return SSL_CLIENT_HELLO_SUCCESS;
    }

    // Finds and counts the fault for a path: the longest matching prefix wins.
    std::optional<Fault> takeFault(const std::string &path, unsigned long long *generation)
    {
        std::lock_guard lock(faultMutex);
        *generation = faultGeneration;
        auto best = faults.end();
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (path.rfind(it->first, 0) == 0 && (best == faults.end() || it->first.size() > best->first.size()))
                best = it;
        }
        if (best == faults.end())
            return std::nullopt;
        Fault f = best->second;
        if (best->second.times > 0 && --best->second.times == 0)
            faults.erase(best);
        return f;
    }

    // Runs before routing, on the worker thread: records the request and applies its fault.
    httplib::Server::HandlerResponse beforeRouting(const httplib::Request &req, httplib::Response &res)
    {
        connectionSeen(req);
        auto &scope = detail::currentRequest();
        scope = {};
        {
            RecordedRequest r;
            r.method = req.method;
            r.path = req.path;
            const auto q = req.target.find('?');
            if (q != std::string::npos)
                r.rawQuery = req.target.substr(q + 1);
            for (const auto &[k, v] : req.headers) {
                // cpp-httplib adds these itself; they were not sent.
                if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT")
                    continue;
                r.headers.emplace(k, v);
            }
            std::lock_guard lock(recordMutex);
            scope.recordSeq = nextRecordSeq++;
            records.emplace_back(scope.recordSeq, std::move(r));
            if (records.size() > kMaxRecords)
                records.pop_front();
        }
        scope.fault = takeFault(req.path, &scope.faultGeneration);
        if (!scope.fault)
            return httplib::Server::HandlerResponse::Unhandled;
        const Fault &f = *scope.fault;
        std::unique_lock lock(faultMutex);
        if (f.delayMs > 0) {
            faultCv.wait_for(lock, std::chrono::milliseconds(f.delayMs), [this] { return stopping; });
        }
        if (f.stall) {
            const auto gen = faultGeneration;
            faultCv.wait(lock, [&] { return stopping || faultGeneration != gen; });
        }
        const bool stopped = stopping;
        lock.unlock();
        if (stopped) {
            res.status = 503;
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (f.status != 0) {
            res.status = f.status;
            res.set_content(f.body, f.contentType);
            // The request body (if any) stays unread: the connection cannot be reused.
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (f.jsonBytes > 0) {
            serveLargeJson(res, f.jsonBytes, f.announceLength);
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // Holds the request being handled until the faults are cleared (after its fault was taken)
    // or the server stops.
    void holdUntilCleared()
    {
        const auto gen = detail::currentRequest().faultGeneration;
        std::unique_lock lock(faultMutex);
        faultCv.wait(lock, [&] { return stopping || faultGeneration != gen; });
    }

    // A JSON array of `total` bytes ("[", padding, rows, "{}]"), made block by block as it is
    // written. Its type carries a charset so that the library leaves it uncompressed: the
    // client is to see it grow to its full size.
    static void serveLargeJson(httplib::Response &res, long long total, bool announced)
    {
        static const std::string row = R"({"linkcode":"filler00","name":"row","size":"1024"},)";
        static const std::string tail = "{}]";
        const size_t size = static_cast<size_t>(std::max<long long>(total, 1 + static_cast<long long>(tail.size())));
        const size_t inner = size - 1 - tail.size();
        const size_t rows = inner / row.size();
        const size_t pad = inner - rows * row.size();
        const size_t rowsEnd = 1 + pad + rows * row.size();
        auto byteAt = [rowsEnd, pad](size_t p) {
            if (p == 0)
                return '[';
            if (p < 1 + pad)
                return ' ';
            if (p < rowsEnd)
                return row[(p - 1 - pad) % row.size()];
            return tail[p - rowsEnd];
        };
        auto write = [size, byteAt](size_t offset, size_t length, httplib::DataSink &sink) {
            constexpr size_t kBlock = 64 * 1024;
            std::string block(std::min({length, kBlock, size - offset}), '\0');
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = byteAt(offset + i);
            return sink.write(block.data(), block.size());
        };
        res.status = 200;
        const char *type = "application/json; charset=UTF-8";
        if (announced) {
            res.set_content_provider(size, type, write);
        } else {
            res.set_chunked_content_provider(type, [size, write](size_t offset, httplib::DataSink &sink) {
                if (offset >= size) {
                    sink.done();
                    return true;
                }
                return write(offset, size - offset, sink);
            });
        }
    }

    // Runs after the handler, just before the reply is written.
    void afterRouting(const httplib::Request &req, httplib::Response &res)
    {
        auto &scope = detail::currentRequest();
        {
            std::lock_guard lock(recordMutex);
            for (auto it = records.rbegin(); it != records.rend(); ++it) {
                if (it->first == scope.recordSeq) {
                    if (isApiPath(req.path) && !req.body.empty())
                        it->second.body = req.body;
                    it->second.ended = true;
                    break;
                }
                if (it->first < scope.recordSeq)
                    break;
            }
        }
        if (scope.fault && scope.fault->dropAfterBytes >= 0)
            cutAfter(res, scope.fault->dropAfterBytes, scope.fault->dropCleanly);
        if (scope.fault && scope.fault->bytesPerSecond > 0)
            pace(res, scope.fault->bytesPerSecond);
    }

    // Serves a reply body in tenths of a second's worth, about `rate` bytes a second, as a
    // slow storage host does; at a few bytes a second a JSON reply trickles a byte at a time.
    void pace(httplib::Response &res, long long rate)
    {
        if (!streamBody(res))
            return;
        auto inner = std::move(res.content_provider_);
        auto next = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
        const size_t step = static_cast<size_t>(std::max<long long>(1, rate / 10));
        res.content_provider_ = [this, inner, next, rate, step](size_t offset, size_t length, httplib::DataSink &sink) {
            {
                std::unique_lock lock(faultMutex);
                faultCv.wait_until(lock, *next, [this] { return stopping; });
                if (stopping)
                    return false;
            }
            const size_t n = std::min(length, step);
            // Each piece is due a piece's time after the previous one was sent, or after now when
            // this worker was held up (a busy machine): what is late goes out no faster, so a
            // trickle never turns into a burst.
            *next = std::max(*next, std::chrono::steady_clock::now())
                + std::chrono::microseconds(static_cast<long long>(n) * 1000000 / rate);
            return inner(offset, n, sink);
        };
    }

    // Ends the current connection the way a lost network does: no TLS close_notify (which a
    // client may take for a clean end of the body), a reset at close.
    static void abortConnection()
    {
        const int fd = threadConnection();
        if (fd < 0)
            return;
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::shutdown(fd, SHUT_RDWR);
    }

    // Ends the current connection after what was written has gone out: a FIN with no TLS
    // close_notify, so the body is seen as cut, with every byte sent before it received.
    static void endConnection()
    {
        const int fd = threadConnection();
        if (fd >= 0)
            ::shutdown(fd, SHUT_WR);
    }

    // Sends at most `limit` bytes of the reply body, then fails the write, which closes the
    // connection with the body incomplete.
    // A plain reply body becomes a content provider, which a fault can then wrap; false when
    // there is no body at all.
    static bool streamBody(httplib::Response &res)
    {
        if (!res.body.empty()) {
            auto body = std::make_shared<std::string>(std::move(res.body));
            res.body.clear();
            res.content_length_ = body->size();
            res.content_provider_ = [body](size_t offset, size_t length, httplib::DataSink &sink) {
                return sink.write(body->data() + offset, std::min(length, body->size() - offset));
            };
        }
        return static_cast<bool>(res.content_provider_);
    }

    static void cutAfter(httplib::Response &res, long long limit, bool cleanly)
    {
        if (!streamBody(res))
            return;
        httplib::ContentProvider inner = std::move(res.content_provider_);
        auto remaining = std::make_shared<long long>(limit);
        res.content_provider_ = [inner, remaining, cleanly](size_t offset, size_t length, httplib::DataSink &sink) {
            if (*remaining <= 0) {
                cleanly ? endConnection() : abortConnection();
                return false;
            }
            auto original = sink.write;
            bool cut = false;
            sink.write = [&](const char *data, size_t n) {
                if (cut)
                    return false;
                const size_t k = static_cast<size_t>(std::min<long long>(*remaining, static_cast<long long>(n)));
                const bool ok = k == 0 || original(data, k);
                *remaining -= static_cast<long long>(k);
                if (k < n) {
                    cut = true;
                    cleanly ? endConnection() : abortConnection();
                    return false;
                }
                return ok;
            };
            const bool ok = inner(offset, length, sink);
            sink.write = original;
            return ok && !cut;
        };
    }

    void applyTimeouts()
    {
        server->set_read_timeout(readTimeout);
        server->set_write_timeout(writeTimeout);
        server->set_keep_alive_timeout(keepAliveTimeout.count());
    }
};

Emulator::Emulator(Options options) : d(std::make_unique<Impl>())
{
    if (options.appKey.empty())
        options.appKey = NUVEXA_DEFAULT_APP_KEY;
    if (options.trafficVerifyCode.empty())
        options.trafficVerifyCode = NUVEXA_DEFAULT_TRAFFIC_VERIFY_CODE;
    if (options.dataDir.empty())
        options.dataDir = (std::filesystem::temp_directory_path() / "nuvexa-emulator").string();
    if (options.caOut.empty())
        options.caOut = options.dataDir + "/ca.pem";
    d->options = std::move(options);
    d->state = std::make_unique<State>(d->options.dataDir);
}

Emulator::~Emulator() { stop(); }

bool Emulator::start(std::string *error)
{
    if (d->server)
        return true;
    std::string err;
    auto fail = [&](const std::string &message) {
        if (error)
            *error = message;
        d->server.reset();
        d->ctx.reset();
        return false;
    };

    std::error_code ec;
    std::filesystem::create_directories(d->options.dataDir, ec);
    if (ec)
        return fail("cannot create " + d->options.dataDir + ": " + ec.message());

    if (!d->stateLoaded) {
        // A data folder that holds a saved state goes on from it; otherwise the seed.
        const bool resumed = std::filesystem::exists(d->state->stateFile()) && d->state->load(&err);
        if (!resumed) {
            if (!reseed(&err))
                return fail(err);
        }
        d->stateLoaded = true;
    }

    Credentials creds;
    if (!makeCredentials(d->options.dataDir, d->options.hostName, creds, &err))
        return fail(err);
    // A copy elsewhere when asked; the data folder's own is already there.
    if (d->options.caOut != authorityCertPath(d->options.dataDir)
        && !writeFileAtomically(d->options.caOut, toPem(creds.caCert.get()), 0644, &err))
        return fail(err);
    d->caFile = d->options.caOut;

    d->server = std::make_unique<httplib::SSLServer>(creds.serverCert.get(), creds.serverKey.get());
    if (!d->server->is_valid())
        return fail("cannot set up TLS");
    auto &srv = *d->server;
    Impl *impl = d.get();
    SSL_CTX_set_client_hello_cb(srv.ssl_context(), &Impl::onClientHello, impl);
    const size_t workers = d->options.workerThreads > 0 ? size_t(d->options.workerThreads) : kWorkerThreads;
    srv.new_task_queue = [impl, workers] { return new Impl::Pool(impl, workers); };
    d->applyTimeouts();
    srv.set_keep_alive_max_count(kKeepAliveMaxCount);
    // Small replies go out at once (no Nagle wait on the client's delayed ACK).
    srv.set_tcp_nodelay(true);
    srv.set_pre_routing_handler(
        [impl](const httplib::Request &req, httplib::Response &res) { return impl->beforeRouting(req, res); });
    srv.set_post_routing_handler(
        [impl](const httplib::Request &req, httplib::Response &res) { impl->afterRouting(req, res); });
    // Called once the reply is written.
    srv.set_logger([impl](const httplib::Request &req, const httplib::Response &res) {
        impl->replyWritten();
        // Method, path and status only: queries and bodies may carry tokens and passwords.
        if (impl->options.logRequests)
            std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    });

    d->ctx = std::make_unique<Context>(srv, *d->state, d->options);
    d->ctx->setAnswerHold([impl] { impl->holdUntilCleared(); });
    registerAllRoutes(*d->ctx);

    // The library listens with a backlog of five: a client opening a dozen connections at once
    // (a download burst beside its address requests) would have some of its handshakes dropped
    // and retried a second later, which no real service does. The listening socket is caught as
    // it is made and listens again with room for every worker.
    int listening = -1;
    srv.set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        if (listening < 0)
            listening = sock;
    });
    if (d->options.port == 0) {
        d->port = srv.bind_to_any_port("127.0.0.1");
        if (d->port <= 0)
            return fail("cannot bind 127.0.0.1");
    } else {
        if (!srv.bind_to_port("127.0.0.1", d->options.port))
            return fail("cannot bind 127.0.0.1:" + std::to_string(d->options.port));
        d->port = d->options.port;
    }
    srv.set_socket_options(httplib::default_socket_options);
    if (listening >= 0 && ::listen(listening, int(workers)) != 0)
        return fail("cannot listen on 127.0.0.1");
    d->ctx->setPort(d->port);
    {
        std::lock_guard lock(d->faultMutex);
        d->stopping = false;
    }
    d->listenDone = false;
    d->thread = std::thread([impl] {
        impl->server->listen_after_bind();
        impl->listenDone = true;
    });
    // The socket is listening already (connections queue up); wait for the accept loop too.
    for (int i = 0; i < 5000 && !srv.is_running() && !d->listenDone; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!srv.is_running()) {
        srv.stop();
        d->thread.join();
        return fail("the server did not start");
    }
    return true;
}

void Emulator::stop()
{
    if (!d->server)
        return;
    {
        std::lock_guard lock(d->faultMutex);
        d->stopping = true;
    }
    d->faultCv.notify_all();
    d->server->stop();
    // Workers may sit on a connection whose peer went quiet; end those connections until the
    // pool has joined.
    for (int round = 0; !d->listenDone; ++round) {
        d->shutdownConnections();
        if (round >= 100 && round % 100 == 0)
            d->shutdownAllServerSockets();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    d->thread.join();
    d->server.reset();
    d->ctx.reset();
    if (d->options.saveState)
        d->state->save();
}

int Emulator::port() const { return d->port; }

std::string Emulator::baseUrl() const { return "https://" + hostOf(d->options) + ":" + std::to_string(d->port) + "/"; }

std::string Emulator::caFile() const { return d->caFile; }

State &Emulator::state() { return *d->state; }

bool Emulator::reseed(std::string *error)
{
    return d->options.seedFile.empty() ? d->state->loadSeedJson(kDemoSeedJson, error)
                                       : d->state->loadSeedFile(d->options.seedFile, error);
}

void Emulator::setSessionLifetime(std::chrono::seconds lifetime) { d->state->setSessionLifetime(lifetime); }

void Emulator::expireAllSessions() { d->state->expireAllSessions(); }

void Emulator::setTimeouts(std::chrono::seconds read, std::chrono::seconds write, std::chrono::seconds keepAlive)
{
    d->readTimeout = read;
    d->writeTimeout = write;
    d->keepAliveTimeout = keepAlive;
    // A running server takes them for connections it accepts from now on, and ends its idle
    // ones so that no kept-alive connection goes on with the old values.
    if (d->server) {
        d->applyTimeouts();
        d->endIdleConnections();
    }
}

void Emulator::addFault(const std::string &pathPrefix, Fault fault)
{
    if (fault.times == 0)
        return;
    std::lock_guard lock(d->faultMutex);
    d->faults.emplace_back(pathPrefix, std::move(fault));
}

void Emulator::clearFaults()
{
    {
        std::lock_guard lock(d->faultMutex);
        d->faults.clear();
        ++d->faultGeneration;
        d->holdingHandshakes = false;
    }
    d->faultCv.notify_all();
}

void Emulator::holdHandshakes(bool hold)
{
    {
        std::lock_guard lock(d->faultMutex);
        d->holdingHandshakes = hold;
    }
    d->faultCv.notify_all();
}

int Emulator::handshakesHeld() const
{
    std::lock_guard lock(d->faultMutex);
    return d->heldHandshakes;
}

std::vector<RecordedRequest> Emulator::requests() const
{
    std::lock_guard lock(d->recordMutex);
    std::vector<RecordedRequest> out;
    out.reserve(d->records.size());
    for (const auto &[seq, r] : d->records)
        out.push_back(r);
    return out;
}

int Emulator::storageDownloadsServing() const { return d->ctx ? d->ctx->storageLoad.serving() : 0; }

int Emulator::storageDownloadsPeak() const { return d->ctx ? d->ctx->storageLoad.peak() : 0; }

void Emulator::resetStoragePeak()
{
    if (d->ctx)
        d->ctx->storageLoad.resetPeak();
}

void Emulator::clearRequests()
{
    std::lock_guard lock(d->recordMutex);
    d->records.clear();
}

}  // namespace nuvexa::emu
