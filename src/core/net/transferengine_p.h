#pragma once
// The transfer engine's inside, shared by its parts: the line of waiting starts and the lanes
// (transferengine.cpp), the libcurl set-up and callbacks (transferengine_curl.cpp), a lane's
// sockets, timer and wake-ups (transferengine_events.cpp), its TLS: the trusted authorities and
// the OpenSSL tuning (transferengine_tls.cpp), and the outcomes and reports for the thread the
// engine lives on (transferengine_reports.cpp).
//
// The engine runs its transfers on one or more lanes, each a thread with its own libcurl multi
// handle: receiving and decrypting a burst of files keeps one core busy, and a second lane
// halves the time. The line is one for all lanes (`LanesAndLine`, under its mutex): a lane with
// room takes the first start waiting, so transfers start in the order they were started and at
// most the kind's limit run unpaused at once across the lanes, each lane taking its share of it.
#include "core/net/curlapi.h"
#include "core/net/partwatch.h"
#include "core/net/transferengine.h"

#include <QByteArray>
#include <QHash>
#include <QLoggingCategory>
#include <QString>
#include <QTemporaryFile>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <time.h>
#include <unordered_map>
#include <utility>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace nuvexa {

namespace transfer {

// A coarse monotonic clock: read once or twice for every received chunk, so it must be cheap
// (a few milliseconds of resolution are plenty for idle checks and progress pacing).
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
    }
};

// Bytes gathered before one write(): curl's receive chunk. Larger writes made the kernel fill
// the page cache with large folios, and writing thousands of files cost the transfer thread
// up to twice the time (64 KiB and 256 KiB measured against 16 KiB).
constexpr size_t kWriteBufferSize = 16 * 1024;
constexpr long kCaCacheSeconds = 24 * 3600;  // the parsed CA store is kept this long
constexpr auto kCaCheckInterval = std::chrono::seconds(1);  // extra CA files looked at again
// Connections a lane keeps open between transfers. libcurl's default follows the transfers
// running at that moment (four each), so a moment with one running closed the others' and the
// next requests paid new handshakes.
constexpr long kKeptConnections = 32;
constexpr size_t kSpareHandles = 16;  // ended transfers' handles kept for the next ones
constexpr long kUploadBufferSize = 1 << 20;  // curl's send buffer (max 2 MiB)
constexpr long kMinUploadBufferSize = 16 * 1024;  // curl's smallest send buffer
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr int kPollMs = 250;  // idle checks run at least this often
constexpr auto kProgressGather = std::chrono::milliseconds(16);  // progress waits this long
// Memory goes back to the system after nothing has run for this long: the ends of a burst come
// together, and the callers free what they kept for them as the ends reach them.
constexpr auto kTrimQuiet = std::chrono::milliseconds(300);
// How long the engine's end waits for its lanes before it leaves a stuck one to the process's end.
constexpr auto kQuitWait = std::chrono::seconds(3);

struct OpenSsl;  // transferengine_tls.cpp
struct TrustSet;  // transferengine_tls.cpp
// The OpenSSL that libcurl runs on, for its tuning (null: libcurl's plain way, also when
// NUVEXA_PLAIN_TLS is set to anything but 0); looked up once.
const OpenSsl *openSslTuning(const curlapi::Api *curl);

}  // namespace transfer

struct TransferEngine::Lane {
    struct Transfer {
        Lane *lane = nullptr;
        TransferId id = 0;
        TransferRequest req;
        CURL *easy = nullptr;
        curl_slist *headers = nullptr;
        int fd = -1;
        int folderFd = -1;  // the chosen folder, open only while a file is made or checked in it
        bool isDownload = true;

        // Response of the current (last) status line.
        int status = 0;
        qint64 contentLength = -1;
        qint64 rangeStart = -1;
        qint64 rangeEnd = -1;
        qint64 rangeTotal = -1;
        QByteArray etag;
        QByteArray lastModified;
        QByteArray date;
        bool headersDone = false;
        bool accepted = false;  // download body is being written
        bool rejected = false;  // download answered with a status whose body is not kept
        bool otherVersion = false;  // rejected: a resume's 206 of another file than the one resumed
        bool restarted = false;

        std::vector<char> buffer;  // gathered download bytes not yet written
        size_t buffered = 0;
        qint64 base = 0;  // file offset the body starts at
        // File offset the body ends at, as its headers say (-1: not said): the end of a 206's
        // range. A body that runs on past it is cut there (`pastRange`), nothing past it written.
        qint64 bodyEnd = -1;
        bool pastRange = false;
        qint64 bytes = 0;  // body bytes moved
        qint64 total = -1;

        qint64 uploadSize = 0;
        // The upload's file as it was opened: a body read from a file that changes meanwhile is
        // part old and part new, and is not sent as the file.
        FileIdentity source;
        TransferResult::SourceFault sourceFault = TransferResult::SourceFault::None;
        QByteArray replyBody;
        bool replyTooLarge = false;  // ended by its reply's size
        bool unsent = false;  // never sent: its batch had ended
        qint64 reportedSent = 0;  // body bytes told to `req.bodySent`

        bool paused = false;
        bool timedOut = false;
        bool tunnelled = false;  // through an HTTP proxy, in a tunnel asked for with CONNECT
        bool proxyRefused = false;
        int proxyStatus = 0;
        bool reservedHere = false;  // the file was made by this start
        bool freshFile = false;  // `fd` is that file, still empty and not yet given a body
        FileIdentity identity;  // the file `fd` is, once opened or made
        bool counted = false;  // among its kind's running ones (started, not paused)
        QString localError;
        TransferResult::TargetFault targetFault = TransferResult::TargetFault::None;
        // Where the transfer's last write into its file ended: the file is opened to append, so
        // a file shortened or grown by another program meanwhile never ends there again.
        qint64 fileEnd = 0;
        // The change time the transfer's last write (or its opening the file) left the file with:
        // another program's write moves it, even one in place that puts the modification time
        // back. One in the same clock tick as the transfer's own leaves it as it was.
        timespec partChanged{};
        transfer::Clock::time_point partNotedAt;  // when that was noted
        transfer::Clock::time_point endCheckedAt;  // when that was last looked at
        // Other programs' opens of the file, and a hash of what the transfer wrote: a foreign
        // write in the same tick as its own leaves the change time as it was.
        std::unique_ptr<transfer::PartWatch> watch;
        transfer::Clock::time_point lastActivity;
        transfer::Clock::time_point lastProgress;
        qint64 lastReportedDone = -1;
        qint64 lastReportedTotal = -2;

        unsigned delivered = 0;  // calls of the header and body callbacks, to see curl move
        curl_socket_t socket = CURL_SOCKET_BAD;  // its connection's, as curl last handed it over
        // What TLS buffered gave nothing the last time (a record's start, whose rest the socket
        // brings): asked again at the socket's next event, or at this time, later each time.
        std::chrono::steady_clock::time_point tlsRetryAt;
        int tlsBackoffMs = 1;
        // The authorities its connection is verified against, kept until it ends.
        std::shared_ptr<transfer::TrustSet> trust;
        // The first option libcurl refused of those the transfer rests on, with the reason: it
        // is then not sent.
        QString refusedOption;
    };

    struct Command {
        enum Kind { Start, Pause, Resume, Cancel, Trim, Quit };
        Kind kind = Quit;
        TransferId id = 0;
        TransferRequest request;
        QByteArray caFiles;  // NUVEXA_CA_CERTS when the transfer was started
        // The proxy for its address ("" for none), chosen where it was started: a lane left
        // running at the process's end touches none of the process's rules.
        QByteArray proxy;
        std::vector<TransferId> ids;  // Cancel
        bool discardFiles = false;  // Cancel
        std::shared_ptr<std::promise<void>> done;  // Cancel: kept once the thread has let go

        static Command make(Kind kind, TransferId id = 0)
        {
            Command c;
            c.kind = kind;
            c.id = id;
            return c;
        }
    };

    LanesAndLine *all = nullptr;
    TransferEngine *q = nullptr;
    const char *threadName = "nuvexa-transfer";
    std::thread thread;
    std::promise<void> endedPromise;  // kept when `run` returns
    std::future<void> ended;
    const curlapi::Api *curl = nullptr;  // set with `multi`, at the first transfer
    CURLM *multi = nullptr;
    // The lane sleeps in epoll on the sockets curl hands over and on `wakeFd`, and keeps curl's
    // timer: curl then acts on the sockets that are ready, where a poll of every transfer's
    // socket in every round cost a system call each.
    int epollFd = -1;
    int wakeFd = -1;
    bool timerSet = false;
    std::chrono::steady_clock::time_point timerDue;
    const transfer::OpenSsl *tls = nullptr;  // null: libcurl's TLS is not the OpenSSL known here
    // TLS sessions and name lookups shared by every transfer (all on the transfer thread):
    // a new connection to a host resumes the last session instead of a full handshake.
    CURLSH *share = nullptr;
    // Handles of ended transfers, reset and kept for the next ones: a handle keeps the buffers
    // it allocated, which a new one allocates again for every file of a burst.
    std::vector<CURL *> spareHandles;
    CURL *takeHandle();
    void putBackHandle(CURL *easy);
    void freeSpareHandles();
    std::mutex mutex;
    std::deque<Command> commands;
    std::atomic<bool> pending{false};
    std::atomic<bool> sleeping{false};
    void noteOpened();
    transfer::PartWatches partWatches;  // outlives the transfers that hold its watches
    std::unordered_map<TransferId, std::unique_ptr<Transfer>> transfers;  // thread side
    int laneRunning[2] = {0, 0};  // this lane's counted transfers, by kind (under all->mutex)
    bool trimDue = false;  // something ran, or a trim was asked for, since the last trim
    bool countedRunning = false;  // among the process's lanes with unpaused transfers
    // After a round: the lane ran something, or was `asked` something, now.
    void noteActivity(bool asked);

    // The trusted authorities (thread side), looked at again when an extra file changes: the
    // process's parsed store, or without it a bundle file that libcurl parses, written here
    // when there are extra files.
    QByteArray caFiles;  // NUVEXA_CA_CERTS as last looked at
    transfer::Clock::time_point caCheckDue;
    std::optional<QByteArray> caKey;  // the extra files' state, once looked at
    std::shared_ptr<transfer::TrustSet> trust;
    QByteArray caPath;
    // The copies of libcurl's bundle with the extra files, the newest last: a set of files used
    // again (an extra file gone and back) names the same copy, so its connections serve again.
    std::deque<std::pair<QByteArray, std::unique_ptr<QTemporaryFile>>> caCopies;
    bool caCacheRefusalTold = false;  // libcurl keeps no parsed store (before 7.87): said once

    void post(Command c);
    void post(std::vector<Command> batch);
    void wake();  // transferengine_events.cpp

    // ---- events (transferengine_events.cpp) ----
    bool setUp(const curlapi::Api *api);  // false: this lane cannot run (tear it down)
    void tearDown();
    static int onSocket(CURL *easy, curl_socket_t s, int what, void *lane, void *watched);
    static int onTimer(CURLM *multi, long timeoutMs, void *lane);
    // How long the lane may sleep: until curl's timer, a report, or the next TLS hand-over.
    int waitMs(std::chrono::steady_clock::time_point handOver) const;
    // Sleeps until a socket, the timer, a report, a command or `handOver` is due; acts on the sockets.
    void wait(std::chrono::steady_clock::time_point handOver);
    // Acts on the sockets that are ready, waiting at most `ms` for one.
    void takeEvents(int ms);
    void runTimer();

    // ---- TLS (transferengine_tls.cpp) ----
    // The authorities a transfer is verified against: the system's (libcurl's own bundle and
    // folder) and the extra files, as a store shared by the process's lanes with the tuning,
    // else as libcurl reads them.
    // Notes a refused option the transfer rests on (its protocols, HTTP version, certificate
    // checks and authorities): the transfer then fails with the reason instead of going out.
    void need(Transfer &t, CURLcode rc, const char *option);
    void useTrust(Transfer &t, const QByteArray &extraFiles);
    // `caPath` for the files of `key`: libcurl's bundle, or a copy with the extra files.
    void useCaBundle(const QByteArray &key, const QList<QByteArray> &files);
    // The process's store for the extra files named by `key` (null when it cannot be made).
    std::shared_ptr<transfer::TrustSet> trustFor(const QByteArray &key, const QList<QByteArray> &files);
    static CURLcode onSslContext(CURL *easy, void *context, void *transfer);
    // OpenSSL's read-ahead and the trusted store for a transfer (without `tls`, nothing).
    void useOpenSsl(Transfer &t);
    // Hands the records TLS buffered to curl; returns when to do it again (max: at no set time).
    std::chrono::steady_clock::time_point drainTls();

    // ---- transfer thread ----
    void run();
    void takeWaiting();
    void uncount(Transfer &t);  // it no longer runs (paused or ended): its slot is free
    void countAgain(Transfer &t);  // resumed: it runs again, beyond the limit if need be
    void trimWhenIdle();
    void cancel(const Command &c);
    void discardFile(Transfer &t);
    void setPaused(TransferId id, bool pause);
    void checkIdle();

    // ---- libcurl set-up and callbacks ----
    void startTransfer(Command &c);
    static size_t onHeader(char *data, size_t size, size_t n, void *user);
    bool headerLine(Transfer &t, QByteArray line);
    bool headersComplete(Transfer &t);
    // Whether a resume's 206 continues the very file it resumes.
    static bool continuesThePart(const Transfer &t);
    // What a resume of the answer's file asks with in If-Range (see TransferResult::validator).
    static QByteArray validatorOf(const Transfer &t);
    // The target file ready for a body from `base`, with an empty write buffer.
    bool openTarget(Transfer &t);
    // Opens `folder` into `folderFd` while it is still the folder the request names; otherwise
    // false with the fault set.
    bool openChosenFolder(Transfer &t, const QString &folder);
    static void closeChosenFolder(Transfer &t);
    // Opens the named target file, never through a link, refusing what is not a regular file
    // or not the one the request names; made when missing only with `create`.
    bool openTargetFile(Transfer &t, bool create);
    // Places the open target file at `base`, checking that it holds that much.
    bool placeTarget(Transfer &t);
    static size_t onWrite(char *data, size_t size, size_t n, void *user);
    static size_t onRead(char *buffer, size_t size, size_t n, void *user);
    static int onXferInfo(void *user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);
    bool flush(Transfer &t);
    // Writes to a download's file, checked before (targetIntact, once a clock tick) and noted
    // after (notePartChanged); false, with the failure said, when either fails or the write does.
    bool writeToPart(Transfer &t, const char *data, size_t len);
    // Notes the change time the transfer's own last change left its file with.
    bool notePartChanged(Transfer &t);
    // A download's file could not be made, written or moved: `err` (the system's error number)
    // becomes its cause, and with the path its reason for the log. The first failure stands.
    void targetFailed(Transfer &t, int err, bool naming = false);
    // Whether a download's file is still the body as written so far: not removed, ending where
    // the last write ended, its change time the one that write left. When not, the transfer's
    // failure says so.
    bool targetIntact(Transfer &t);
    // Whether a download's file still holds the bytes the transfer wrote, as its watch judges
    // (transferengine_curl.cpp); when not, the transfer's failure says so.
    bool partUntouched(Transfer &t);
    // Whether an upload's file is still as it was opened (fs::anyChangeSince: its change time
    // too); when not, the transfer's failure says so.
    bool sourceUnchanged(Transfer &t);
    void closeFile(Transfer &t);

    // ---- outcomes and reports ----
    // Reports for the main thread, gathered and posted together: with thousands of small files,
    // one post per report would wake the main thread thousands of times a second. The end of a
    // transfer whose kind has no limit goes at the end of the round (its successor is started
    // from the main thread); anything else waits up to a frame for company.
    std::vector<std::function<void()>> toMain;
    bool roundDue = false;  // a queued report goes at the end of this round
    transfer::Clock::time_point firstReport;
    void maybeProgress(Transfer &t, bool force);
    void emitProgress(Transfer &t);
    // Told once more when it pauses or stalls: the last report may be an interval old.
    void reportWhatItHas(Transfer &t);
    void queueReport(std::function<void()> report, bool dueThisRound);
    int reportsDueInMs() const;  // how long the loop may sleep before reports are due, in ms
    void postReports();
    void complete(Transfer &t, CURLcode rc, bool cancelled);
    // The new connections its transfer opened (0: it ran on a kept one).
    long connectionsMadeBy(Transfer &t);
    // A failure before the host answered that its proxy made (it then notes its answer).
    bool refusedByProxy(Transfer &t, CURLcode rc);
    // The starts of `batch` still waiting in line end unsent, reported together.
    void endUnsent(const std::shared_ptr<std::atomic<bool>> &batch);
    void report(Transfer &t, TransferResult::Outcome outcome, const QString &error = {});
};

// What the lanes share: the line of waiting starts, the limits, who runs where, and the
// main thread's view.
struct TransferEngine::LanesAndLine {
    using Command = Lane::Command;

    TransferEngine *q = nullptr;
    const char *threadName = "nuvexa-transfer";
    int laneCount = 1;
    const curlapi::Api *curl = nullptr;  // set with the lanes, at the first transfer
    std::vector<std::unique_ptr<Lane>> lanes;
    QString unavailable;  // why there are no lanes, once tried

    // The line. Per kind: how many may run unpaused at once (0: any number; how many do is the
    // sum of the lanes' counts), and the starts waiting for their turn. Ids rise in the order
    // transfers were started, so a map by id is that order; one paused while waiting is held
    // aside and goes back to its place on resume. `owner` is the lane of each transfer given to
    // one, until it ends.
    std::mutex mutex;
    std::atomic<int> limits[2] = {0, 0};
    std::map<TransferId, Command> waiting[2];
    std::map<TransferId, Command> held[2];
    std::unordered_map<TransferId, Lane *> owner;

    std::atomic<bool> quitting{false};  // the engine is being destroyed: no more reports
    std::atomic<int> openFiles{0};
    std::atomic<int> peakOpenFiles{0};
    std::atomic<int> connectionsMade{0};

    // Main-thread view: live until `finished` has been emitted.
    QHash<TransferId, bool> live;  // id -> paused
    // Downloads that ended with their file in place, until their end reaches the main thread:
    // a quit that comes first still knows their files.
    std::mutex endedMutex;
    std::unordered_map<TransferId, std::pair<QString, FileIdentity>> endedFiles;
    TransferId nextId = 1;

    bool ensureLanes();
    // Under `mutex`: how many of `kind` run unpaused, on all lanes.
    int runningOf(int kind) const;
    // Under `mutex`: the start of `id` taken out of `lines` (waiting or held ones), if there.
    static std::map<TransferId, Command>::node_type takeFrom(std::map<TransferId, Command> (&lines)[2], TransferId id);
    // Under `mutex`: the lane with the fewest counted transfers, which runs `c` now.
    Lane *assign(Command &c);
    void wakeAll();
    // Under `mutex`: `c` to the lane running its transfer; dropped when none does (it ended).
    void postToOwner(Command c);
    // A start that never began, cancelled: its end goes to the main thread like any other.
    void endWaiting(Command c, bool discardFile);
    // The given live transfers end cancelled: those still in line here, the running ones by
    // the Cancel command of their lane, returned for posting.
    std::unordered_map<Lane *, Command> cancelCommands(const QList<TransferId> &ids, bool discardFiles);
};

}  // namespace nuvexa
