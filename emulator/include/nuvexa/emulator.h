#pragma once
// A stand-in for the Nuvexa service: one HTTPS server on loopback that answers the API,
// serves storage downloads with Range, takes uploads, and serves the web pages. Used in
// process by tests and benchmarks, and as the `nuvexa-emulator` executable.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nuvexa::emu {

// A fault applied to the next matching requests. Matching is by path prefix
// ("/api/user/login", "/storage/").
struct Fault {
    int status = 0;  // answer with this HTTP status and `body` instead
    std::string body;  // body for `status` (sent as is)
    std::string contentType = "application/json";
    int delayMs = 0;  // wait before answering
    long long dropAfterBytes = -1;  // bodies served: cut the connection after N bytes
    // With `dropAfterBytes`: the connection is ended once those bytes have gone out, without a
    // reset, so that the client gets every one of them (a reset drops what it had not read yet).
    bool dropCleanly = false;
    bool stall = false;  // hold the request without answering until cleared or stopped
    bool expireSession = false;  // answer as if the session had expired
    int times = 1;  // how many requests it applies to; -1 = every one
    // Bodies served (JSON replies too), and bodies uploaded to the storage host: paced to about
    // this many bytes a second.
    long long bytesPerSecond = 0;
    // Answer 200 with a JSON array of made-up rows this many bytes long, made as it is sent
    // (nothing of it is held); with `announceLength` false it goes in chunks, without a
    // Content-Length, so that only its growth tells its size.
    long long jsonBytes = 0;
    bool announceLength = true;
    // Bodies uploaded to the storage host: the file is stored as usual, its address spent, and
    // then its answer is lost (`dropAnswer`: the connection is cut instead) or held until the
    // faults are cleared or the server stops (`holdAnswer`).
    bool dropAnswer = false;
    bool holdAnswer = false;
    // Storage downloads, as from a host that serves another version of a file than the one a
    // resume asked for: `ignoreIfRange` serves a Range whatever If-Range says; a non-empty `etag`
    // is sent (and If-Range compared with it) in place of the file's own, as by a host whose
    // validator does not follow its files; `rangeBytes` > 0 answers a Range with at most that many
    // bytes from its start, its Content-Range saying so (less than asked, the rest left out).
    bool ignoreIfRange = false;
    std::string etag;
    long long rangeBytes = 0;
    // Storage downloads, as from hosts whose answers to a resume cannot be trusted as they are:
    // `pastRangeBytes` > 0 answers a Range with a 206 in chunks, without a Content-Length,
    // whose body runs that many bytes past the end its Content-Range gives; `noEtag` sends no
    // ETag at all (an If-Range tag then never matches); `lastModifiedOnly` sends no ETag but the
    // file's modification time as Last-Modified, with a Date, and compares If-Range with it as
    // a date.
    long long pastRangeBytes = 0;
    // `trailingBytes` > 0 answers a Range with its 206 as usual, its Content-Length the range's
    // length, and then sends that many bytes more on the connection, which stays open: the next
    // request sent on it reads them before its own answer.
    long long trailingBytes = 0;
    bool noEtag = false;
    bool lastModifiedOnly = false;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string rawQuery;  // as sent, without '?'
    std::multimap<std::string, std::string> headers;
    std::string body;  // empty for streamed bodies
    // Its route has ended: the answer is being written, or the connection was cut instead (a
    // body that stopped coming past the read time-out ends so).
    bool ended = false;
};

struct Options {
    std::string seedFile;  // JSON fixture of accounts and files (empty: built-in demo seed)
    std::string dataDir;  // state and stored files; created when missing
    int port = 0;  // 0: an ephemeral port
    std::string caOut;  // where to write the CA certificate (default: dataDir/ca.pem)
    std::string appKey;  // accepted application key (default: the build's key)
    std::string trafficVerifyCode;  // accepted traffic verify code (default: the build's)
    bool saveState = true;  // write the state to dataDir/state.json at stop (a later start resumes it)
    bool logRequests = false;  // one line per request on standard error: method, path, status
    int workerThreads = 0;  // connections served at once (0: the default, 96)
    // The name the addresses it hands out carry, also in its certificate besides 127.0.0.1 and
    // localhost (empty: 127.0.0.1). It still listens on 127.0.0.1 only: a client reaches it by
    // another name through a proxy that maps that name there.
    std::string hostName;
};

class State;

class Emulator {
public:
    explicit Emulator(Options options);
    ~Emulator();
    Emulator(const Emulator &) = delete;
    Emulator &operator=(const Emulator &) = delete;

    // Binds 127.0.0.1, starts serving on its own threads; returns once it accepts.
    bool start(std::string *error = nullptr);
    void stop();

    int port() const;
    std::string baseUrl() const;  // "https://HOST:PORT/", HOST the options' hostName or 127.0.0.1
    std::string caFile() const;  // PEM of the certificate authority that signed the server

    State &state();
    // Loads the seed again (the file of the options, or the built-in one): every account,
    // file and list as seeded, every session ended. False with a message when it cannot.
    bool reseed(std::string *error = nullptr);

    void setSessionLifetime(std::chrono::seconds lifetime);
    void expireAllSessions();
    // Default 300 s each. On a running server they apply to new connections; idle kept-alive
    // connections are closed so that the next requests come on new ones.
    void setTimeouts(std::chrono::seconds read, std::chrono::seconds write, std::chrono::seconds keepAlive);

    void addFault(const std::string &pathPrefix, Fault fault);
    void clearFaults();  // also releases stalled requests and held handshakes

    // With `hold`, every new connection's TLS handshake waits once the client's hello has
    // arrived: the client sees no answer to it, as from a service that stalls while setting up
    // TLS. Released (the handshakes go on) by holdHandshakes(false), clearFaults() or stop().
    void holdHandshakes(bool hold);
    // Handshakes waiting under holdHandshakes(true) now.
    int handshakesHeld() const;

    // Storage downloads (GET /storage/...) being served now, and the most served at once
    // since the start or the last resetStoragePeak(): a download counts from its request until
    // its last byte is written to the connection.
    int storageDownloadsServing() const;
    int storageDownloadsPeak() const;
    void resetStoragePeak();

    std::vector<RecordedRequest> requests() const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace nuvexa::emu
