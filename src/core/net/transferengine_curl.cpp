#include "core/net/transferengine_p.h"

#include "core/fs/filenames.h"
#include "core/fs/partrecord.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace nuvexa {

using namespace transfer;

namespace {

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

// "bytes 100-199/1000" -> start 100, end 199, total 1000 (-1 for "*").
bool parseContentRange(const QByteArray &value, qint64 *start, qint64 *end, qint64 *total)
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
    *end = v.mid(dash + 1, slash - dash - 1).trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    const QByteArray t = v.mid(slash + 1);
    *total = t == "*" ? -1 : t.toLongLong(&ok);
    return ok || t == "*";
}

// The time an HTTP date names, in the form hosts send ("Sun, 06 Nov 1994 08:49:37 GMT"),
// whatever the process's locale; -1 for anything else.
qint64 httpDate(const QByteArray &value)
{
    static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    char day[4] = {}, month[4] = {};
    int consumed = 0;
    struct tm tm {};
    if (std::sscanf(value.constData(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d GMT%n", day, &tm.tm_mday, month,
                    &tm.tm_year, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed)
            != 7
        || consumed != value.size() || strlen(month) != 3)
        return -1;
    const char *at = strstr(kMonths, month);
    if (!at || (at - kMonths) % 3 != 0 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59
        || tm.tm_sec > 60)
        return -1;
    tm.tm_mon = int(at - kMonths) / 3;
    tm.tm_year -= 1900;
    return qint64(timegm(&tm));
}

// An entity tag that may go in If-Range: a strong one ("x"); a weak one (W/"x") never does.
bool isStrongTag(const QByteArray &value) { return value.size() >= 2 && value.startsWith('"') && value.endsWith('"'); }

}  // namespace

void TransferEngine::Lane::startTransfer(Command &c)
{
    auto owned = std::make_unique<Transfer>();
    Transfer &t = *owned;
    t.lane = this;
    t.id = c.id;
    t.req = std::move(c.request);
    t.isDownload = t.req.kind == TransferRequest::Download;
    t.lastActivity = Clock::now();
    t.counted = true;  // counted by whoever gave it to this lane
    if (t.req.dropped && t.req.dropped->load()) {
        report(t, TransferResult::Cancelled);
        return;
    }
    if (t.req.batchEnded && t.req.batchEnded->load()) {
        t.unsent = true;
        report(t, TransferResult::Cancelled);
        return;
    }

    if (t.isDownload && t.req.targetPath.isEmpty() && !t.req.reserveFolder.isEmpty()) {
        // The file is made now that the transfer starts: a download waiting for its turn
        // holds none.
        // Made in the folder chosen, opened now: a link put at its path meanwhile leads nowhere.
        if (!openChosenFolder(t, t.req.reserveFolder)) {
            report(t, TransferResult::LocalError);
            return;
        }
        // Kept open for the body: opening it again and asking its size cost as much as making it.
        const fs::Created part =
            fs::createFreeFile(t.req.reserveFolder, t.req.reserveName, QStringLiteral(".part"), &t.fd, t.folderFd);
        closeChosenFolder(t);
        if (part.path.isEmpty()) {
            const QString path = QDir(t.req.reserveFolder).filePath(t.req.reserveName);
            t.localError = QStringLiteral("cannot make %1.part: %2").arg(path, part.error);
            t.targetFault = part.errorNumber ? targetFaultOf(part.errorNumber, path, true)
                                             : TransferResult::TargetFault::Unwritable;
            report(t, TransferResult::LocalError);
            return;
        }
        noteOpened();
        t.req.targetPath = part.path;
        t.reservedHere = true;
        t.freshFile = true;
        t.identity = fs::identityOf(t.fd);
        t.watch = partWatches.watch(t.fd);
        // Noted before any of the body is written: should this run be killed, a later start removes it.
        fs::PartRecord::noteMade(t.identity, part.path);
        TransferEngine *engine = q;
        queueReport([engine, id = t.id, path = part.path, file = t.identity] { emit engine->reserved(id, path, file); },
                    false);
    }
    if (!t.isDownload && t.req.sourcePath.isEmpty()) {
        t.uploadSize = t.req.body.size();
        t.total = t.uploadSize;
    } else if (!t.isDownload) {
        // Opened without waiting: a pick replaced by a FIFO (or a device) would hold the lane
        // in open() until a writer came. What is not a regular file is refused before reading.
        // Beneath the folder it was picked in, where that is known: another folder, or a link,
        // put in the place of one on its way leads to files that were not picked.
        const bool placed = !t.req.sourcePlace.isNull();
        fs::FolderNow folderNow = fs::FolderNow::Noted;
        t.fd = placed ? fs::openPicked(t.req.sourcePlace, O_RDONLY | O_NONBLOCK, &folderNow)
                      : ::open(QFile::encodeName(t.req.sourcePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        bool regular = false;
        QString why;
        using Fault = TransferResult::SourceFault;
        if (t.fd >= 0)
            t.source = fs::identityOf(t.fd, &regular);
        if (t.fd < 0 || t.source.isNull()) {
            // A missing folder on the way is as gone as a missing file, and so is a link on it.
            const bool gone = errno == ENOENT || errno == ENOTDIR || (placed && errno == ELOOP);
            t.sourceFault = t.fd < 0 && gone ? Fault::Gone : Fault::Unreadable;
            if (t.fd < 0 && folderNow == fs::FolderNow::Elsewhere)
                t.sourceFault = Fault::FolderElsewhere;
            why = QString::fromLocal8Bit(strerror(errno));
        } else if (!regular) {
            t.sourceFault = Fault::NotRegular;
            why = QStringLiteral("not a regular file");
        } else if (::fcntl(t.fd, F_SETFL, ::fcntl(t.fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            t.sourceFault = Fault::Unreadable;
            why = QString::fromLocal8Bit(strerror(errno));
        }
        if (!why.isEmpty()) {
            // For the log; the caller words the fault for the user.
            t.localError = QStringLiteral("cannot read %1: %2").arg(t.req.sourcePath, why);
            if (t.fd >= 0)
                ::close(t.fd);
            t.fd = -1;
            report(t, TransferResult::LocalError);
            return;
        }
        noteOpened();
        t.uploadSize = t.source.size;
        t.total = t.source.size;
    }
    if (t.isDownload && !t.reservedHere && (t.req.resumeFrom != 0 || !t.req.targetIdentity.isNull())) {
        // A resume holds its file from its start: the file is checked once, and what it holds
        // is read from it, not from a name that may lead elsewhere by now.
        const bool chosen = openChosenFolder(t, QFileInfo(t.req.targetPath).path());
        closeChosenFolder(t);
        if (!chosen || !openTargetFile(t, false)) {
            report(t, TransferResult::LocalError);
            return;
        }
        struct stat st {};
        if (t.req.resumeFrom < 0)
            t.req.resumeFrom = ::fstat(t.fd, &st) == 0 ? st.st_size : 0;
    }

    CURL *e = takeHandle();
    t.easy = e;
    const QByteArray url = t.req.url.toEncoded();
    need(t, curl->easy_setopt(e, CURLOPT_URL, url.constData()), "CURLOPT_URL");
    curl->easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    need(t, curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https"), "CURLOPT_PROTOCOLS_STR");
    // The only version built and measured here (libcurl may prefer HTTP/2 over TLS).
    need(t, curl->easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)), "CURLOPT_HTTP_VERSION");
    need(t, curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L), "CURLOPT_FOLLOWLOCATION");
    // The address is fetched as the service wrote it (a file named "." stays itself).
    curl->easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    // The process's proxy rules, the ones Qt Network follows too; with both options set, libcurl
    // reads none of the proxy variables itself ("" for NOPROXY: no exception of its own).
    need(t, curl->easy_setopt(e, CURLOPT_PROXY, c.proxy.constData()), "CURLOPT_PROXY");
    need(t, curl->easy_setopt(e, CURLOPT_NOPROXY, ""), "CURLOPT_NOPROXY");
    // The proxy's answer to the tunnel is its own, not the host's: the header callback reads
    // the host's answer only (a proxy's "200 Connection established" read as the host's 200
    // would start a resumed file over).
    need(t, curl->easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L), "CURLOPT_SUPPRESS_CONNECT_HEADERS");
    t.tunnelled = c.proxy.startsWith("http");
    need(t, curl->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L), "CURLOPT_SSL_VERIFYPEER");
    need(t, curl->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L), "CURLOPT_SSL_VERIFYHOST");
    useTrust(t, c.caFiles);
    if (share)
        curl->easy_setopt(e, CURLOPT_SHARE, share);
    useOpenSsl(t);
    curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(std::max(1, t.req.idleTimeoutSec)));
    if (t.req.totalTimeoutMs > 0)
        curl->easy_setopt(e, CURLOPT_TIMEOUT_MS, long(t.req.totalTimeoutMs));
    if (t.req.bodySent) {
        curl->easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Lane::onXferInfo);
        curl->easy_setopt(e, CURLOPT_XFERINFODATA, &t);
        curl->easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    }
    curl->easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    // curl's own receive buffer stays at its default (16 KiB): many downloads may run at
    // once, and TLS hands over one record (16 KiB) per read anyway.
    curl->easy_setopt(e, CURLOPT_HEADERFUNCTION, &Lane::onHeader);
    curl->easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, &Lane::onWrite);
    curl->easy_setopt(e, CURLOPT_WRITEDATA, &t);

    for (const auto &h : t.req.headers) {
        const QByteArray line = h.first + ": " + h.second;
        t.headers = curl->slist_append(t.headers, line.constData());
    }
    if (t.isDownload) {
        if (t.req.resumeFrom > 0) {
            const QByteArray range = QByteArray::number(t.req.resumeFrom) + '-';
            curl->easy_setopt(e, CURLOPT_RANGE, range.constData());
            // A strong validator only: a host compares If-Range strongly, and a weak tag there is
            // refused by some and taken by others for bytes of another version.
            if (isStrongTag(t.req.ifRange) || httpDate(t.req.ifRange) >= 0)
                t.headers = curl->slist_append(t.headers, ("If-Range: " + t.req.ifRange).constData());
        }
    } else {
        curl->easy_setopt(e, CURLOPT_READFUNCTION, &Lane::onRead);
        curl->easy_setopt(e, CURLOPT_READDATA, &t);
        // A small file needs no large send buffer: allocating and freeing 1 MiB per file
        // costs more than sending it.
        curl->easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE,
                          long(std::clamp<qint64>(t.uploadSize, kMinUploadBufferSize, kUploadBufferSize)));
        if (t.req.method == "GET") {
            curl->easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (t.req.method == "PUT") {
            curl->easy_setopt(e, CURLOPT_UPLOAD, 1L);
            curl->easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(t.uploadSize));
        } else {
            curl->easy_setopt(e, CURLOPT_POST, 1L);
            curl->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.uploadSize));
            // A body in memory goes out with the headers, without the read callback. `t.req`
            // holds it until the transfer ends.
            if (t.req.sourcePath.isEmpty())
                curl->easy_setopt(e, CURLOPT_POSTFIELDS, t.req.body.constData());
            if (t.req.method != "POST")
                curl->easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.req.method.constData());
        }
        if (!t.req.contentType.isEmpty())
            t.headers = curl->slist_append(t.headers, ("Content-Type: " + t.req.contentType).constData());
        // No "100 Continue" round trip: the address was handed out for this body.
        t.headers = curl->slist_append(t.headers, "Expect:");
    }
    curl->easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    if (!t.refusedOption.isEmpty()) {
        report(t, TransferResult::Refused, t.refusedOption);
        return;
    }

    trimDue = true;
    transfers.emplace(t.id, std::move(owned));
    curl->multi_add_handle(multi, e);
}

bool TransferEngine::Lane::openChosenFolder(Transfer &t, const QString &folder)
{
    fs::FolderNow now = fs::FolderNow::Noted;
    t.folderFd = fs::openNotedFolder(QFile::encodeName(folder), t.req.folderId, &now);
    if (t.folderFd >= 0)
        return true;
    const int err = errno;
    t.localError = QStringLiteral("cannot open the save folder %1: %2")
                       .arg(folder,
                            now == fs::FolderNow::Elsewhere ? QStringLiteral("it leads to another folder now")
                                                            : QString::fromLocal8Bit(strerror(err)));
    t.targetFault = now == fs::FolderNow::Elsewhere ? TransferResult::TargetFault::FolderElsewhere
        : err == ENOENT                             ? TransferResult::TargetFault::FolderGone
                        : targetFaultOf(err, QDir(folder).filePath(t.req.reserveName), true);
    return false;
}

void TransferEngine::Lane::closeChosenFolder(Transfer &t)
{
    if (t.folderFd >= 0)
        ::close(t.folderFd);
    t.folderFd = -1;
}

void TransferEngine::Lane::need(Transfer &t, CURLcode rc, const char *option)
{
    if (rc == CURLE_OK || !t.refusedOption.isEmpty())
        return;
    t.refusedOption =
        QStringLiteral("libcurl refused %1: %2").arg(QLatin1String(option), QString::fromUtf8(curl->easy_strerror(rc)));
}

size_t TransferEngine::Lane::onHeader(char *data, size_t size, size_t n, void *user)
{
    auto &t = *static_cast<Transfer *>(user);
    const size_t len = size * n;
    t.lastActivity = Clock::now();
    ++t.delivered;
    // One line a call, except after a pause: curl keeps the header lines that came meanwhile
    // and hands them over together when the transfer resumes.
    size_t from = 0;
    while (from < len) {
        const char *end = static_cast<const char *>(memchr(data + from, '\n', len - from));
        const size_t next = end ? size_t(end - data) + 1 : len;
        if (!t.lane->headerLine(t, QByteArray(data + from, qsizetype(next - from))))
            return 0;
        from = next;
    }
    return len;
}

bool TransferEngine::Lane::headerLine(Transfer &t, QByteArray line)
{
    if (line.startsWith("HTTP/")) {
        // A new response (also after an interim 1xx): start over.
        const QList<QByteArray> parts = line.simplified().split(' ');
        t.status = parts.size() > 1 ? parts[1].toInt() : 0;
        t.contentLength = -1;
        t.rangeStart = -1;
        t.rangeEnd = -1;
        t.rangeTotal = -1;
        t.etag.clear();
        t.lastModified.clear();
        t.date.clear();
        t.bodyEnd = -1;
        t.headersDone = false;
        return true;
    }
    line = line.trimmed();
    if (line.isEmpty())
        return t.status < 200 || headersComplete(t);
    const int colon = line.indexOf(':');
    if (colon <= 0)
        return true;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        t.contentLength = ok ? v : -1;
    } else if (name == "etag") {
        t.etag = value;
    } else if (name == "last-modified") {
        t.lastModified = value;
    } else if (name == "date") {
        t.date = value;
    } else if (name == "content-range") {
        qint64 start = -1, end = -1, total = -1;
        if (parseContentRange(value, &start, &end, &total)) {
            t.rangeStart = start;
            t.rangeEnd = end;
            t.rangeTotal = total;
        }
    }
    return true;
}

// Decides what becomes of a download's body once its final headers are in.
bool TransferEngine::Lane::headersComplete(Transfer &t)
{
    t.headersDone = true;
    if (!t.isDownload) {
        t.total = t.uploadSize;
        // Refused before any of it comes when it says it is too large.
        if (t.contentLength > t.req.maxReplyBytes) {
            t.replyTooLarge = true;
            return false;
        }
        return true;
    }
    const qint64 from = t.req.resumeFrom;
    if (t.status == 200) {
        t.base = 0;
        t.restarted = from > 0;
        t.total = t.contentLength;
        t.bodyEnd = t.contentLength;
    } else if (t.status == 206 && from > 0) {
        if (!continuesThePart(t)) {
            // Bytes of another version, or from elsewhere in it, would make the file two files
            // in one: the caller fetches it whole instead.
            t.rejected = true;
            t.otherVersion = true;
            return false;
        }
        t.base = from;
        t.bodyEnd = t.rangeEnd + 1;
        t.total = t.rangeTotal >= 0 ? t.rangeTotal : (t.contentLength >= 0 ? from + t.contentLength : -1);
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

bool TransferEngine::Lane::continuesThePart(const Transfer &t)
{
    const qint64 from = t.req.resumeFrom;
    // Where it starts and ends, and what it says the whole is: a range inside the file it names,
    // that file the size the first answer announced.
    if (t.rangeStart != from || t.rangeEnd < t.rangeStart || (t.rangeTotal >= 0 && t.rangeEnd >= t.rangeTotal))
        return false;
    if (t.req.expectedTotal >= 0 && t.rangeTotal != t.req.expectedTotal)
        return false;
    if (t.contentLength >= 0 && t.contentLength != t.rangeEnd - t.rangeStart + 1)
        return false;
    // A host that ignored If-Range says which version it sent: it must name the one asked for,
    // by the validator asked with. A 206 that names none, or a resume asked without a strong
    // validator, leaves nothing to tell the rest from another version's.
    if (isStrongTag(t.req.ifRange))
        return t.etag == t.req.ifRange;
    const qint64 asked = httpDate(t.req.ifRange);
    return asked >= 0 && httpDate(t.lastModified) == asked;
}

QByteArray TransferEngine::Lane::validatorOf(const Transfer &t)
{
    if (!t.etag.isEmpty())
        return isStrongTag(t.etag) ? t.etag : QByteArray();
    // A Last-Modified of the second the answer was made in may hide a second change within
    // that second: it is a validator only once a second older than the answer.
    const qint64 modified = httpDate(t.lastModified);
    const qint64 now = httpDate(t.date);
    return modified >= 0 && now >= 0 && now - modified >= 1 ? t.lastModified : QByteArray();
}

bool TransferEngine::Lane::openTarget(Transfer &t)
{
    // The empty file made at the start is open already: a body from its first byte goes
    // straight in.
    const bool keptServes = std::exchange(t.freshFile, false) && t.base == 0;
    if (!keptServes && ((t.fd < 0 && !openTargetFile(t, true)) || !placeTarget(t)))
        return false;
    // Every write goes to the file's end: one shortened under the transfer then shows it by
    // where it ends, and no later write fills the gap with a hole of zeros.
    if (::fcntl(t.fd, F_SETFL, O_APPEND) != 0) {
        targetFailed(t, errno);
        return false;
    }
    t.fileEnd = t.base;
    t.buffer.resize(kWriteBufferSize);
    t.buffered = 0;
    if (!t.watch)
        t.watch = partWatches.watch(t.fd);
    t.watch->bodyStartsAt(t.base);
    return notePartChanged(t);
}

bool TransferEngine::Lane::openTargetFile(Transfer &t, bool create)
{
    closeFile(t);
    const QByteArray path = QFile::encodeName(t.req.targetPath);
    // Not through a link, and without waiting on a FIFO put in its place.
    t.fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0), 0666);
    if (t.fd < 0) {
        if (errno == ELOOP) {
            t.localError = QStringLiteral("cannot write %1: it is a link").arg(t.req.targetPath);
            t.targetFault = TransferResult::TargetFault::PartChanged;
        } else {
            targetFailed(t, errno, create);
        }
        return false;
    }
    noteOpened();
    struct stat st {};
    if (::fstat(t.fd, &st) != 0 || ::fcntl(t.fd, F_SETFL, ::fcntl(t.fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        targetFailed(t, errno);
        return false;
    }
    const FileIdentity file = fs::identityOf(t.fd);
    if (!S_ISREG(st.st_mode) || (!t.req.targetIdentity.isNull() && !t.req.targetIdentity.isSameFile(file))) {
        t.localError =
            QStringLiteral("the partial file %1 is no longer the one this download made").arg(t.req.targetPath);
        t.targetFault = TransferResult::TargetFault::PartChanged;
        return false;
    }
    t.identity = file;
    return true;
}

bool TransferEngine::Lane::placeTarget(Transfer &t)
{
    struct stat st {};
    if (::fstat(t.fd, &st) != 0 || (t.base > 0 && st.st_size < t.base)) {
        t.localError = QStringLiteral("the partial file %1 is shorter than expected").arg(t.req.targetPath);
        t.targetFault = TransferResult::TargetFault::PartChanged;
        return false;
    }
    // A file that already ends at `base` (the empty one made at the start) is not truncated:
    // on ext4 a truncation to 0 makes the close write the file back at once, on this thread.
    if ((st.st_size != t.base && ::ftruncate(t.fd, t.base) != 0)
        || (t.base > 0 && ::lseek(t.fd, t.base, SEEK_SET) != t.base)) {
        targetFailed(t, errno);
        return false;
    }
    return true;
}

size_t TransferEngine::Lane::onWrite(char *data, size_t size, size_t n, void *user)
{
    auto &t = *static_cast<Transfer *>(user);
    const size_t len = size * n;
    t.lastActivity = Clock::now();
    ++t.delivered;
    if (!t.isDownload) {
        // A reply past the limit ends here: what came of it is not read as if it were whole.
        if (qint64(t.replyBody.size()) + qint64(len) > t.req.maxReplyBytes) {
            t.replyTooLarge = true;
            t.replyBody.clear();
            return 0;
        }
        t.replyBody.append(data, qsizetype(len));
        return len;
    }
    if (!t.accepted)
        return 0;
    // A pause asked for before the transfer was set up does not stick in curl: hold the
    // body here (curl keeps this chunk and delivers it again after the resume).
    if (t.paused)
        return CURL_WRITEFUNC_PAUSE;
    // Nothing past the end its headers gave: a host that sends on past its range would make
    // the file longer than the one it names. What lies inside is kept, and the answer is cut.
    size_t kept = len;
    const bool past = t.bodyEnd >= 0 && t.base + t.bytes + qint64(len) > t.bodyEnd;
    if (past)
        kept = size_t(std::max<qint64>(0, t.bodyEnd - t.base - t.bytes));
    size_t done = 0;
    // A whole receive chunk with nothing gathered before it goes to the file as it is: most
    // chunks of a large body are one TLS record, the size of the buffer.
    if (t.buffered == 0 && kept >= t.buffer.size()) {
        if (!t.lane->writeToPart(t, data, kept))
            return 0;
        done = kept;
    }
    while (done < kept) {
        const size_t chunk = std::min(kept - done, t.buffer.size() - t.buffered);
        memcpy(t.buffer.data() + t.buffered, data + done, chunk);
        t.buffered += chunk;
        done += chunk;
        if (t.buffered == t.buffer.size() && !t.lane->flush(t))
            return 0;
    }
    // Looked at as often as progress goes out: a file changed or removed meanwhile stops the
    // transfer instead of taking the rest of the body.
    if (t.lastActivity - t.endCheckedAt >= kProgressInterval) {
        t.endCheckedAt = t.lastActivity;
        if (!t.lane->targetIntact(t))
            return 0;
        t.lane->partWatches.takeEventsNowAndThen();
    }
    t.bytes += qint64(kept);
    t.lane->maybeProgress(t, false);
    if (past) {
        t.pastRange = true;
        return 0;
    }
    return len;
}

size_t TransferEngine::Lane::onRead(char *buffer, size_t size, size_t n, void *user)
{
    auto &t = *static_cast<Transfer *>(user);
    if (t.paused)
        return CURL_READFUNC_PAUSE;
    t.lastActivity = Clock::now();
    const qint64 want = std::min<qint64>(qint64(size * n), t.uploadSize - t.bytes);
    if (want <= 0)
        return 0;
    if (t.req.sourcePath.isEmpty()) {
        memcpy(buffer, t.req.body.constData() + t.bytes, size_t(want));
        t.bytes += want;
        return size_t(want);
    }
    ssize_t got;
    do {
        got = ::read(t.fd, buffer, size_t(want));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (got == 0) {
            t.sourceFault = TransferResult::SourceFault::Changed;
            t.localError = QStringLiteral("%1 became shorter while it was sent").arg(t.req.sourcePath);
        } else {
            t.sourceFault = TransferResult::SourceFault::Unreadable;
            t.localError =
                QStringLiteral("cannot read %1: %2").arg(t.req.sourcePath, QString::fromLocal8Bit(strerror(errno)));
        }
        return CURL_READFUNC_ABORT;
    }
    // Rewritten in place since it was opened: what was read is part old and part new. The body
    // ends cut, so the host stores nothing of it. Each read is checked, and only the reads: once
    // the last one has passed, the body is the file as it was read whole, whatever happens to
    // the file while the answer is awaited.
    if (!t.lane->sourceUnchanged(t))
        return CURL_READFUNC_ABORT;
    t.bytes += got;
    t.lane->maybeProgress(t, false);
    return size_t(got);
}

int TransferEngine::Lane::onXferInfo(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulNow)
{
    auto &t = *static_cast<Transfer *>(user);
    // Told only when the count grows: curl calls this at every turn of the transfer.
    if (ulNow > t.reportedSent) {
        const qint64 since = qint64(ulNow) - t.reportedSent;
        t.reportedSent = qint64(ulNow);
        t.req.bodySent(since, t.reportedSent, t.uploadSize);
    }
    return 0;
}

bool TransferEngine::Lane::sourceUnchanged(Transfer &t)
{
    const FileIdentity now = fs::identityOf(t.fd);
    // The change time as well: a rewrite that puts the modification time back still moves it.
    switch (fs::anyChangeSince(t.source, now)) {
    case fs::FileChange::None: return true;
    case fs::FileChange::Unreadable:
        t.sourceFault = TransferResult::SourceFault::Unreadable;
        t.localError =
            QStringLiteral("cannot read %1: %2").arg(t.req.sourcePath, QString::fromLocal8Bit(strerror(errno)));
        return false;
    case fs::FileChange::Rewritten:
    case fs::FileChange::Resized: break;
    }
    t.sourceFault = TransferResult::SourceFault::Changed;
    t.localError = QStringLiteral("%1 changed while it was sent").arg(t.req.sourcePath);
    return false;
}

bool TransferEngine::Lane::flush(Transfer &t)
{
    if (t.fd < 0 || t.buffered == 0 || !t.isDownload)
        return true;
    const bool written = writeToPart(t, t.buffer.data(), t.buffered);
    t.buffered = 0;
    return written;
}

bool TransferEngine::Lane::writeToPart(Transfer &t, const char *data, size_t len)
{
    // Looked at after each write, and before the next one when the clock has moved on since:
    // another program's write in between moves the change time away from what this one left.
    // One in the same tick as the lane's own is not seen (a coarse change time would not tell
    // it either), and the look costs one fstat a write, not two.
    if (!t.localError.isEmpty() || (Clock::now() != t.partNotedAt && !targetIntact(t)))
        return false;
    if (!writeAll(t.fd, data, len)) {
        targetFailed(t, errno);
        return false;
    }
    t.fileEnd += qint64(len);
    t.watch->wrote(data, len);
    return notePartChanged(t);
}

bool TransferEngine::Lane::notePartChanged(Transfer &t)
{
    struct stat st {};
    if (::fstat(t.fd, &st) != 0) {
        targetFailed(t, errno);
        return false;
    }
    t.partChanged = st.st_ctim;
    t.partNotedAt = Clock::now();
    return true;
}

void TransferEngine::Lane::targetFailed(Transfer &t, int err, bool naming)
{
    if (!t.localError.isEmpty())
        return;
    t.localError = QStringLiteral("cannot write %1: %2").arg(t.req.targetPath, QString::fromLocal8Bit(strerror(err)));
    t.targetFault = targetFaultOf(err, t.req.targetPath, naming);
}

bool TransferEngine::Lane::targetIntact(Transfer &t)
{
    if (!t.localError.isEmpty())
        return false;
    if (!t.isDownload || !t.accepted || t.fd < 0)
        return true;
    struct stat st {};
    if (::fstat(t.fd, &st) != 0) {
        targetFailed(t, errno);
        return false;
    }
    if (st.st_nlink == 0) {
        // Removed: nothing of what comes would reach the folder. Another file at its name since
        // is another program's.
        struct stat now {};
        const bool other = ::lstat(QFile::encodeName(t.req.targetPath).constData(), &now) == 0;
        t.localError = QStringLiteral("the partial file %1 was removed while it was written").arg(t.req.targetPath);
        t.targetFault =
            other ? TransferResult::TargetFault::PartChanged : targetFaultOf(ENOENT, t.req.targetPath, false);
        return false;
    }
    // Written in place by another program, whatever it did to the modification time: its size
    // may stay, the change time moves.
    if (st.st_size != t.fileEnd || st.st_ctim.tv_sec != t.partChanged.tv_sec
        || st.st_ctim.tv_nsec != t.partChanged.tv_nsec) {
        t.localError = QStringLiteral("the partial file %1 was changed while it was written").arg(t.req.targetPath);
        t.targetFault = TransferResult::TargetFault::PartChanged;
        return false;
    }
    return true;
}

bool TransferEngine::Lane::partUntouched(Transfer &t)
{
    if (!t.localError.isEmpty())
        return false;
    if (!t.isDownload || !t.accepted || t.fd < 0 || !t.watch)
        return true;
    QString why;
    if (t.watch->holdsWhatWasWritten(t.fd, t.req.targetPath, t.fileEnd, &why))
        return true;
    t.localError = why;
    t.targetFault = TransferResult::TargetFault::PartChanged;
    return false;
}

void TransferEngine::Lane::closeFile(Transfer &t)
{
    // Its own close is no other program's.
    t.watch.reset();
    if (t.fd >= 0) {
        // What the download's file is left with tells it from a later file given its inode,
        // where the file system keeps no birth time. Only the file it made or checked.
        if (t.isDownload && !t.identity.isNull()) {
            const FileIdentity left = fs::settledIdentityOf(t.fd);
            if (left.isSameInode(t.identity))
                t.identity = left;
        }
        ::close(t.fd);
        t.fd = -1;
        --all->openFiles;
    }
}

TransferResult::TargetFault targetFaultOf(int err, const QString &path, bool naming)
{
    using Fault = TransferResult::TargetFault;
    switch (err) {
    case ENOSPC:
    case EDQUOT: return Fault::NoSpace;
    // Space may be left: freeing some would not help.
    case EFBIG: return Fault::TooLarge;
    case ENOENT:
    case ENOTDIR: return QFileInfo(QFileInfo(path).absolutePath()).isDir() ? Fault::PartGone : Fault::FolderGone;
    case EROFS: return Fault::FolderUnwritable;
    case EACCES: return naming ? Fault::FolderUnwritable : Fault::NotPermitted;
    case EPERM: return Fault::NotPermitted;
    case ELOOP: return Fault::PartChanged;
    case ENAMETOOLONG: return Fault::NameTooLong;
    case EINVAL: return naming ? Fault::NameRefused : Fault::Unwritable;
    default: return Fault::Unwritable;
    }
}

}  // namespace nuvexa
