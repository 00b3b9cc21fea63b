#include "net/transferengine.h"

#include "net/curlapi.h"
#include "net/urls.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

Q_LOGGING_CATEGORY(lcTransfer, "nuvexa.transfer", QtWarningMsg)

namespace nuvexa {

namespace {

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

constexpr size_t kWriteBufferSize = 256 * 1024;   // bytes gathered before one write()
constexpr long kUploadBufferSize = 1 << 20;         // curl's send buffer (max 2 MiB)
constexpr long kMinUploadBufferSize = 16 * 1024;    // curl's smallest send buffer
constexpr qsizetype kMaxReplyBody = 1 << 20;        // upload reply kept in memory
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr int kPollMs = 250;                        // idle checks run at least this often
constexpr auto kProgressGather = std::chrono::milliseconds(16);  // progress waits this long

const char *kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

QByteArray readWholeFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool isNetworkLoss(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SSL_CONNECT_ERROR:  // the handshake was cut, not refused on trust grounds
        return true;
    default:
        return false;
    }
}

bool writeAll(int fd, const char *data, size_t len)
{
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        len -= size_t(n);
    }
    return true;
}

// "bytes 100-199/1000" -> start 100, total 1000 (-1 for "*").
bool parseContentRange(const QByteArray &value, qint64 *start, qint64 *total)
{
    QByteArray v = value.trimmed();
    if (!v.startsWith("bytes "))
        return false;
    v = v.mid(6).trimmed();
    const int dash = v.indexOf('-');
    const int slash = v.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return false;
    bool ok = false;
    *start = v.left(dash).toLongLong(&ok);
    if (!ok)
        return false;
    const QByteArray t = v.mid(slash + 1);
    *total = t == "*" ? -1 : t.toLongLong(&ok);
    return ok || t == "*";
}

}  // namespace

struct TransferEngine::Impl {
    struct Transfer {
        Impl *impl = nullptr;
        TransferId id = 0;
        TransferRequest req;
        CURL *easy = nullptr;
        curl_slist *headers = nullptr;
        int fd = -1;
        bool isDownload = true;

        // Response of the current (last) status line.
        int status = 0;
        qint64 contentLength = -1;
        qint64 rangeStart = -1;
        qint64 rangeTotal = -1;
        QByteArray etag;
        bool headersDone = false;
        bool accepted = false;   // download body is being written
        bool rejected = false;   // download answered with a status whose body is not kept
        bool restarted = false;

        std::vector<char> buffer;  // gathered download bytes not yet written
        size_t buffered = 0;
        qint64 base = 0;           // file offset the body starts at
        qint64 bytes = 0;          // body bytes moved
        qint64 total = -1;

        qint64 uploadSize = 0;
        QByteArray replyBody;

        bool paused = false;
        bool timedOut = false;
        QString localError;
        Clock::time_point lastActivity;
        Clock::time_point lastProgress;
        qint64 lastReportedDone = -1;
        qint64 lastReportedTotal = -2;
    };

    struct Command {
        enum Kind { Start, Pause, Resume, Cancel, Limit, Quit };
        Kind kind = Quit;
        TransferId id = 0;
        TransferRequest request;
        QByteArray caFile;  // NUVEXA_CA_CERTS when the transfer was started
        int limit = 0;  // Limit: for request.kind, 0 for none

        static Command make(Kind kind, TransferId id = 0)
        {
            Command c;
            c.kind = kind;
            c.id = id;
            return c;
        }
    };

    TransferEngine *q = nullptr;
    std::thread thread;
    const curlapi::Api *curl = nullptr;  // set with `multi`, at the first transfer
    CURLM *multi = nullptr;
    std::mutex mutex;
    std::deque<Command> commands;
    std::atomic<bool> pending{false};
    std::atomic<bool> sleeping{false};
    std::atomic<int> openFiles{0};
    std::atomic<int> peakOpenFiles{0};
    void noteOpened()
    {
        const int now = ++openFiles;
        int peak = peakOpenFiles.load();
        while (now > peak && !peakOpenFiles.compare_exchange_weak(peak, now)) {
        }
    }
    std::unordered_map<TransferId, std::unique_ptr<Transfer>> transfers;  // thread side
    // Thread side, per kind: how many may run unpaused at once (0: any number), and the starts
    // waiting for their turn. Ids rise in the order transfers were started, so a map by id is
    // that order; one paused while waiting is held aside and goes back to its place on resume.
    int limits[2] = {0, 0};
    std::map<TransferId, Command> waiting[2];
    std::map<TransferId, Command> held[2];

    // Main-thread view: live until `finished` has been emitted.
    QHash<TransferId, bool> live;  // id -> paused
    TransferId nextId = 1;

    // CA bundle (thread side), rebuilt when the extra file changes.
    QByteArray caKey;
    QByteArray caBlob;

    void post(Command c)
    {
        std::vector<Command> one;
        one.push_back(std::move(c));
        post(std::move(one));
    }

    void post(std::vector<Command> batch)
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

    // ---- transfer thread ----

    void run()
    {
        pthread_setname_np(pthread_self(), "nuvexa-transfer");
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
                case Command::Cancel: {
                    auto it = transfers.find(c.id);
                    if (it != transfers.end())
                        complete(*it->second, CURLE_ABORTED_BY_CALLBACK, /*cancelled=*/true);
                    else
                        cancelWaiting(c.id);
                    break;
                }
                case Command::Limit: limits[c.request.kind] = c.limit; break;
                case Command::Quit: quit = true; break;
                }
            }
            if (quit)
                break;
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
            curl->multi_remove_handle(multi, t.easy);
            curl->easy_cleanup(t.easy);
            curl->slist_free_all(t.headers);
            transfers.erase(transfers.begin());
        }
    }

    const QByteArray &caBundle(const QByteArray &extraFile)
    {
        QByteArray key = extraFile;
        if (!extraFile.isEmpty()) {
            const QFileInfo fi(QString::fromLocal8Bit(extraFile));
            key += '|' + QByteArray::number(fi.size()) + '|'
                   + QByteArray::number(fi.lastModified().toMSecsSinceEpoch());
        }
        if (key != caKey || caBlob.isEmpty()) {
            caKey = key;
            caBlob = readWholeFile(QString::fromLatin1(kSystemBundle));
            if (!extraFile.isEmpty()) {
                const QByteArray extra = readWholeFile(QString::fromLocal8Bit(extraFile));
                if (extra.isEmpty())
                    qCWarning(lcTransfer) << "cannot read the extra CA certificates"
                                          << extraFile;
                caBlob += '\n' + extra + '\n';
            }
        }
        return caBlob;
    }

    void startTransfer(Command &c)
    {
        auto owned = std::make_unique<Transfer>();
        Transfer &t = *owned;
        t.impl = this;
        t.id = c.id;
        t.req = std::move(c.request);
        t.isDownload = t.req.kind == TransferRequest::Download;
        t.lastActivity = Clock::now();

        if (!t.isDownload) {
            const QByteArray path = QFile::encodeName(t.req.sourcePath);
            t.fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            if (t.fd < 0 || ::fstat(t.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                t.localError = QStringLiteral("cannot read %1: %2")
                                   .arg(t.req.sourcePath, QString::fromLocal8Bit(strerror(errno)));
                if (t.fd >= 0)
                    ::close(t.fd);
                t.fd = -1;
                report(t, TransferResult::LocalError);
                return;
            }
            noteOpened();
            t.uploadSize = st.st_size;
            t.total = st.st_size;
        }

        CURL *e = curl->easy_init();
        t.easy = e;
        const QByteArray url = t.req.url.toEncoded();
        curl->easy_setopt(e, CURLOPT_URL, url.constData());
        curl->easy_setopt(e, CURLOPT_PRIVATE, &t);
        curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
        curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        // The address is fetched as the service wrote it (a file named "." stays itself).
        curl->easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
        curl->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        const QByteArray &bundle = caBundle(c.caFile);
        if (!bundle.isEmpty()) {
            curl_blob blob{const_cast<char *>(bundle.constData()), size_t(bundle.size()),
                           CURL_BLOB_COPY};
            curl->easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
        }
        curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(std::max(1, t.req.idleTimeoutSec)));
        curl->easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
        // curl's own receive buffer stays at its default (16 KiB): many downloads may run at
        // once, and TLS hands over one record (16 KiB) per read anyway.
        curl->easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl->easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
        curl->easy_setopt(e, CURLOPT_WRITEDATA, &t);

        for (const auto &h : t.req.headers) {
            const QByteArray line = h.first + ": " + h.second;
            t.headers = curl->slist_append(t.headers, line.constData());
        }
        if (t.isDownload) {
            if (t.req.resumeFrom > 0) {
                const QByteArray range = QByteArray::number(t.req.resumeFrom) + '-';
                curl->easy_setopt(e, CURLOPT_RANGE, range.constData());
                if (!t.req.ifRange.isEmpty())
                    t.headers = curl->slist_append(t.headers, ("If-Range: " + t.req.ifRange).constData());
            }
        } else {
            curl->easy_setopt(e, CURLOPT_READFUNCTION, &Impl::onRead);
            curl->easy_setopt(e, CURLOPT_READDATA, &t);
            // A small file needs no large send buffer: allocating and freeing 1 MiB per file
            // costs more than sending it.
            curl->easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE,
                              long(std::clamp<qint64>(t.uploadSize, kMinUploadBufferSize, kUploadBufferSize)));
            if (t.req.method == "PUT") {
                curl->easy_setopt(e, CURLOPT_UPLOAD, 1L);
                curl->easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(t.uploadSize));
            } else {
                curl->easy_setopt(e, CURLOPT_POST, 1L);
                curl->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.uploadSize));
                if (t.req.method != "POST")
                    curl->easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.req.method.constData());
            }
            if (!t.req.contentType.isEmpty())
                t.headers = curl->slist_append(t.headers, ("Content-Type: " + t.req.contentType).constData());
            // No "100 Continue" round trip: the address was handed out for this body.
            t.headers = curl->slist_append(t.headers, "Expect:");
        }
        curl->easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

        transfers.emplace(t.id, std::move(owned));
        curl->multi_add_handle(multi, e);
    }

    // Starts waiting transfers of a limited kind while fewer than its limit run unpaused.
    void startWaiting()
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
    void holdWaiting(TransferId id, bool hold)
    {
        for (int kind = 0; kind < 2; ++kind) {
            auto &from = hold ? waiting[kind] : held[kind];
            if (auto node = from.extract(id)) {
                (hold ? held[kind] : waiting[kind]).insert(std::move(node));
                return;
            }
        }
    }

    void cancelWaiting(TransferId id)
    {
        for (int kind = 0; kind < 2; ++kind) {
            for (auto *line : {&waiting[kind], &held[kind]}) {
                auto node = line->extract(id);
                if (!node)
                    continue;
                Transfer t;  // never begun: no handle, no file
                t.impl = this;
                t.id = id;
                t.req = std::move(node.mapped().request);
                t.isDownload = t.req.kind == TransferRequest::Download;
                report(t, TransferResult::Cancelled);
                return;
            }
        }
    }

    void setPaused(TransferId id, bool pause)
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

    void checkIdle()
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

    static size_t onHeader(char *data, size_t size, size_t n, void *user)
    {
        auto &t = *static_cast<Transfer *>(user);
        const size_t len = size * n;
        t.lastActivity = Clock::now();
        QByteArray line(data, qsizetype(len));
        if (line.startsWith("HTTP/")) {
            // A new response (also after an interim 1xx): start over.
            const QList<QByteArray> parts = line.simplified().split(' ');
            t.status = parts.size() > 1 ? parts[1].toInt() : 0;
            t.contentLength = -1;
            t.rangeStart = -1;
            t.rangeTotal = -1;
            t.etag.clear();
            t.headersDone = false;
            return len;
        }
        line = line.trimmed();
        if (line.isEmpty()) {
            if (t.status >= 200)
                return t.impl->headersComplete(t) ? len : 0;
            return len;
        }
        const int colon = line.indexOf(':');
        if (colon <= 0)
            return len;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qint64 v = value.toLongLong(&ok);
            t.contentLength = ok ? v : -1;
        } else if (name == "etag") {
            t.etag = value;
        } else if (name == "content-range") {
            qint64 start = -1, total = -1;
            if (parseContentRange(value, &start, &total)) {
                t.rangeStart = start;
                t.rangeTotal = total;
            }
        }
        return len;
    }

    // Decides what becomes of a download's body once its final headers are in.
    bool headersComplete(Transfer &t)
    {
        t.headersDone = true;
        if (!t.isDownload) {
            t.total = t.uploadSize;
            return true;
        }
        const qint64 from = t.req.resumeFrom;
        if (t.status == 200) {
            t.base = 0;
            t.restarted = from > 0;
            t.total = t.contentLength;
        } else if (t.status == 206 && from > 0 && t.rangeStart == from) {
            t.base = from;
            t.total = t.rangeTotal >= 0
                          ? t.rangeTotal
                          : (t.contentLength >= 0 ? from + t.contentLength : -1);
        } else {
            t.rejected = true;
            return false;  // nothing of this body is kept
        }
        if (!openTarget(t))
            return false;
        t.accepted = true;
        maybeProgress(t, true);
        return true;
    }

    bool openTarget(Transfer &t)
    {
        const QByteArray path = QFile::encodeName(t.req.targetPath);
        t.fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (t.fd < 0) {
            t.localError = QStringLiteral("cannot write %1: %2")
                               .arg(t.req.targetPath, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        noteOpened();
        struct stat st {};
        if (::fstat(t.fd, &st) != 0 || (t.base > 0 && st.st_size < t.base)) {
            t.localError = QStringLiteral("the partial file %1 is shorter than expected")
                               .arg(t.req.targetPath);
            return false;
        }
        if (::ftruncate(t.fd, t.base) != 0 || ::lseek(t.fd, t.base, SEEK_SET) != t.base) {
            t.localError = QStringLiteral("cannot write %1: %2")
                               .arg(t.req.targetPath, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        t.buffer.resize(kWriteBufferSize);
        t.buffered = 0;
        return true;
    }

    static size_t onWrite(char *data, size_t size, size_t n, void *user)
    {
        auto &t = *static_cast<Transfer *>(user);
        const size_t len = size * n;
        t.lastActivity = Clock::now();
        if (!t.isDownload) {
            const qsizetype room = kMaxReplyBody - t.replyBody.size();
            if (room > 0)
                t.replyBody.append(data, std::min<qsizetype>(room, qsizetype(len)));
            return len;
        }
        if (!t.accepted)
            return 0;
        // A pause asked for before the transfer was set up does not stick in curl: hold the
        // body here (curl keeps this chunk and delivers it again after the resume).
        if (t.paused)
            return CURL_WRITEFUNC_PAUSE;
        size_t done = 0;
        while (done < len) {
            const size_t chunk = std::min(len - done, t.buffer.size() - t.buffered);
            memcpy(t.buffer.data() + t.buffered, data + done, chunk);
            t.buffered += chunk;
            done += chunk;
            if (t.buffered == t.buffer.size() && !t.impl->flush(t))
                return 0;
        }
        t.bytes += qint64(len);
        t.impl->maybeProgress(t, false);
        return len;
    }

    static size_t onRead(char *buffer, size_t size, size_t n, void *user)
    {
        auto &t = *static_cast<Transfer *>(user);
        if (t.paused)
            return CURL_READFUNC_PAUSE;
        t.lastActivity = Clock::now();
        const qint64 want = std::min<qint64>(qint64(size * n), t.uploadSize - t.bytes);
        if (want <= 0)
            return 0;
        ssize_t got;
        do {
            got = ::read(t.fd, buffer, size_t(want));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            t.localError = got == 0
                ? QStringLiteral("%1 became shorter while it was sent").arg(t.req.sourcePath)
                : QStringLiteral("cannot read %1: %2")
                      .arg(t.req.sourcePath, QString::fromLocal8Bit(strerror(errno)));
            return CURL_READFUNC_ABORT;
        }
        t.bytes += got;
        t.impl->maybeProgress(t, false);
        return size_t(got);
    }

    bool flush(Transfer &t)
    {
        if (t.fd < 0 || t.buffered == 0 || !t.isDownload)
            return true;
        if (!writeAll(t.fd, t.buffer.data(), t.buffered)) {
            if (t.localError.isEmpty())
                t.localError = QStringLiteral("cannot write %1: %2")
                                   .arg(t.req.targetPath, QString::fromLocal8Bit(strerror(errno)));
            t.buffered = 0;
            return false;
        }
        t.buffered = 0;
        return true;
    }

    void closeFile(Transfer &t)
    {
        if (t.fd >= 0) {
            ::close(t.fd);
            t.fd = -1;
            --openFiles;
        }
    }

    void maybeProgress(Transfer &t, bool force)
    {
        const auto now = Clock::now();
        if (!force && now - t.lastProgress < kProgressInterval)
            return;
        t.lastProgress = now;
        emitProgress(t);
    }

    void emitProgress(Transfer &t)
    {
        const qint64 done = t.base + t.bytes;
        const qint64 total = t.total;
        if (done == t.lastReportedDone && total == t.lastReportedTotal)
            return;
        t.lastReportedDone = done;
        t.lastReportedTotal = total;
        const TransferId id = t.id;
        TransferEngine *engine = q;
        queueReport([engine, id, done, total] { emit engine->progress(id, done, total); }, false);
    }

    // Reports for the main thread, gathered and posted together: with thousands of small files,
    // one post per report would wake the main thread thousands of times a second. The end of a
    // transfer whose kind has no limit goes at the end of the round (its successor is started
    // from the main thread); anything else waits up to a frame for company.
    std::vector<std::function<void()>> toMain;
    bool roundDue = false;  // a queued report goes at the end of this round
    Clock::time_point firstReport;

    void queueReport(std::function<void()> report, bool dueThisRound)
    {
        if (toMain.empty())
            firstReport = Clock::now();
        roundDue = roundDue || dueThisRound;
        toMain.push_back(std::move(report));
    }

    // How long the loop may sleep before reports are due, in ms.
    int reportsDueInMs() const
    {
        if (toMain.empty())
            return kPollMs;
        const auto waited = Clock::now() - firstReport;
        if (roundDue || waited >= kProgressGather)
            return 0;
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(kProgressGather - waited).count()) + 1;
    }

    void postReports()
    {
        if (toMain.empty() || reportsDueInMs() > 0)
            return;
        roundDue = false;
        QMetaObject::invokeMethod(
            q,
            [reports = std::exchange(toMain, {})] {
                for (const auto &report : reports)
                    report();
            },
            Qt::QueuedConnection);
    }

    void complete(Transfer &t, CURLcode rc, bool cancelled)
    {
        TransferResult::Outcome outcome;
        long status = 0;
        curl->easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        const bool flushed = flush(t);
        QString error;

        if (cancelled) {
            outcome = TransferResult::Cancelled;
        } else if (!t.localError.isEmpty() || !flushed) {
            outcome = TransferResult::LocalError;
            error = t.localError;
        } else if (t.timedOut) {
            outcome = TransferResult::TimedOut;
            error = QStringLiteral("no data for %1 s").arg(t.req.idleTimeoutSec);
        } else if (rc == CURLE_OK) {
            if (t.isDownload) {
                if (t.rejected || !t.headersDone || !(status == 200 || status == 206)) {
                    outcome = TransferResult::HttpError;
                    error = QStringLiteral("HTTP status %1").arg(status);
                } else {
                    outcome = TransferResult::Finished;
                    if (!t.accepted)
                        t.accepted = true;
                }
            } else {
                outcome = status >= 200 && status < 300 ? TransferResult::Finished
                                                        : TransferResult::HttpError;
                if (outcome == TransferResult::HttpError)
                    error = QStringLiteral("HTTP status %1").arg(status);
            }
        } else if (t.rejected && rc == CURLE_WRITE_ERROR) {
            outcome = TransferResult::HttpError;
            error = QStringLiteral("HTTP status %1").arg(status);
        } else if (isNetworkLoss(rc)) {
            outcome = TransferResult::NetworkLost;
            error = QString::fromUtf8(curl->easy_strerror(rc));
        } else if (rc == CURLE_OPERATION_TIMEDOUT) {
            outcome = TransferResult::TimedOut;
            error = QString::fromUtf8(curl->easy_strerror(rc));
        } else {
            outcome = TransferResult::Refused;
            error = QString::fromUtf8(curl->easy_strerror(rc));
        }
        t.status = int(status);
        // A finished download's file ends here; an empty body still leaves an empty file.
        if (outcome == TransferResult::Finished && t.isDownload && t.fd < 0) {
            if (!openTarget(t)) {
                outcome = TransferResult::LocalError;
                error = t.localError;
            }
        }
        if (outcome == TransferResult::Finished && t.isDownload && t.total < 0)
            t.total = t.base + t.bytes;
        if (outcome == TransferResult::Finished)
            emitProgress(t);
        closeFile(t);
        report(t, outcome, error);
    }

    void report(Transfer &t, TransferResult::Outcome outcome, const QString &error = {})
    {
        TransferResult r;
        r.outcome = outcome;
        r.httpStatus = t.status;
        r.body = t.replyBody;
        r.etag = t.etag;
        r.bytes = t.bytes;
        r.total = t.total;
        r.restarted = t.restarted;
        r.error = error.isEmpty() ? t.localError : error;
        qCDebug(lcTransfer) << "transfer" << t.id << redactedUrl(t.req.url) << "ended" << outcome
                            << r.httpStatus << r.error;

        if (t.easy) {
            curl->multi_remove_handle(multi, t.easy);
            curl->easy_cleanup(t.easy);
            t.easy = nullptr;
        }
        curl->slist_free_all(t.headers);
        t.headers = nullptr;
        closeFile(t);

        const TransferId id = t.id;
        TransferEngine *engine = q;
        Impl *impl = this;
        // A limited kind's successor starts here, not on the main thread: its end can wait
        // for company like progress does.
        queueReport(
            [engine, impl, id, r] {
                impl->live.remove(id);
                emit engine->finished(id, r);
            },
            limits[t.req.kind] <= 0);
        transfers.erase(id);  // `t` is gone from here on
    }
};

TransferEngine &TransferEngine::shared()
{
    static TransferEngine engine;
    return engine;
}

TransferEngine::TransferEngine(QObject *parent) : QObject(parent), d(new Impl)
{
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
            if (d->multi)
                d->thread = std::thread([this] { d->run(); });
            else
                unavailable = QStringLiteral("libcurl could not start");
        }
    }
    const QByteArray caFile = qgetenv("NUVEXA_CA_CERTS");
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
            r.error = !acceptable ? QStringLiteral("only https addresses with a host are fetched")
                                  : unavailable;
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
        c.caFile = caFile;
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

void TransferEngine::cancel(TransferId id)
{
    if (d->live.contains(id))
        d->post(Impl::Command::make(Impl::Command::Cancel, id));
}

void TransferEngine::cancelAll()
{
    for (auto it = d->live.cbegin(); it != d->live.cend(); ++it)
        d->post(Impl::Command::make(Impl::Command::Cancel, it.key()));
}

bool TransferEngine::isLive(TransferId id) const { return d->live.contains(id); }

bool TransferEngine::isPaused(TransferId id) const { return d->live.value(id, false); }

int TransferEngine::liveCount() const { return int(d->live.size()); }

int TransferEngine::openFileCount() const { return d->openFiles.load(); }
int TransferEngine::peakOpenFileCount() const { return d->peakOpenFiles.load(); }

}  // namespace nuvexa
