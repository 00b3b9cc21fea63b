#pragma once
// Transfers on libcurl: storage downloads and uploads, and the API requests of a burst.
//
// What runs where:
// - Lanes: threads, each driving its own libcurl multi handle. A lane opens a transfer's file,
//   moves its bytes and decides its outcome. The process's engine (`shared()`) has two lanes
//   for the storage bodies; the request engine (BackgroundRequests' own, on its worker thread)
//   has one, for the API requests it sends.
// - The line: the starts waiting for their turn under a kind's limit, one for all the lanes of
//   an engine; a lane with room takes the first.
// - The engine's thread (the main thread for `shared()`): every call is made there, and every
//   signal reaches it there, progress at most ~10 times a second.
// Who owns what: the engine owns its lanes and its line; a lane owns the transfers it runs,
// their handles and open files, until their end is reported; a download's file is the
// caller's once its end is delivered. Pause suspends a live transfer without closing its
// connection. At the engine's end a lane stuck in a system call is left to the process's end.
#include "core/fs/fileidentity.h"
#include "core/fs/folderanchor.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

namespace nuvexa {

using TransferId = quint64;

// A file as the system knows it, whatever name it is reached by: a name may meanwhile have been
// given to another file or a link.
using FileIdentity = fs::FileIdentity;

struct TransferRequest {
    enum Kind { Download, Upload };
    Kind kind = Download;
    QUrl url;  // only https URLs with a host are accepted
    QList<QPair<QByteArray, QByteArray>> headers;
    // Download: the body is appended to `targetPath` from byte `resumeFrom`; with resumeFrom > 0
    // a Range request is sent, with If-Range: `ifRange` when it is a strong ETag or an HTTP date
    // (a validator as TransferResult::validator gives it; a weak tag is never sent). resumeFrom < 0: from what
    // the file holds, as read from it once opened. Only 200 (or 206 on a resume) bodies are
    // written; anything else leaves the file as it was. `targetPath` is never followed as a
    // link and must be a regular file; with `targetIdentity` set it must be that file (else
    // LocalError, nothing written). A resume opens its file when it starts.
    QString targetPath;
    FileIdentity targetIdentity;
    // Download without a `targetPath`: a new empty file named after `reserveName` + ".part" (a
    // free variant of it) is made in `reserveFolder` when the transfer starts, not before, and
    // named by `reserved`. One waiting for its turn holds no file.
    QString reserveFolder;
    QString reserveName;
    // Download: the folder its file is made in (`reserveFolder`), or the one holding `targetPath`,
    // as the user chose it; when the transfer starts, the path must still lead to that folder, or
    // it ends LocalError (FolderGone) with nothing made or opened. A new file is made in the folder
    // opened then, not by its path. Null: whatever folder the path leads to.
    fs::FolderId folderId;
    qint64 resumeFrom = 0;
    QByteArray ifRange;
    // A resume's 206 is written only while it continues the same file: it starts at `resumeFrom`,
    // its total is `expectedTotal` (the whole file's size as its first answer gave it; -1: none
    // given), and it names `ifRange` again: its ETag equal to that strong tag, or its
    // Last-Modified that date. Another (also any 206 to a resume without such a validator) ends
    // HttpError with `otherVersion`, nothing of it written. A 206 is written up to the end of its
    // range only: one that runs on past it ends NetworkLost there.
    qint64 expectedTotal = -1;
    // Upload: the raw bytes of `sourcePath` are sent as the request body (opened only when
    // the transfer starts); without a `sourcePath`, the bytes of `body` (a small API request,
    // whose reply is kept as an upload's is). Method "GET" sends no body.
    QString sourcePath;
    // Where `sourcePath` is opened from, when given: beneath the folder it was picked or walked
    // in, that folder still at its path and no link below it (see fs::openPicked); otherwise the
    // transfer ends LocalError (Gone), nothing read from elsewhere.
    fs::PickedPlace sourcePlace;
    QByteArray body;
    QByteArray method = "POST";
    QByteArray contentType = "application/octet-stream";
    int idleTimeoutSec = 60;  // no data for this long: TimedOut (not while paused)
    int totalTimeoutMs = 0;  // the whole exchange takes longer: TimedOut (0: no such limit)
    // A reply body (of an upload or request) past this many bytes ends the transfer as Refused
    // with `replyTooLarge`, by its announced length or as it grows: it is never kept cut.
    qint64 maxReplyBytes = qint64(1) << 20;
    // Called on the lane each time more of the body has gone out (not at every tick): the bytes
    // since the last call, so far, and in all. Touches nothing of the engine's caller.
    std::function<void(qint64 sinceLast, qint64 sent, qint64 expected)> bodySent;
    // The requests of one batch share `batchEnded`. Once a reply of one of them makes
    // `endsBatch` (given its status and body, on the lane) true, the flag is set there, before
    // any other start: the batch's requests not started yet end Cancelled with `unsent`, those
    // waiting in line at once and reported together.
    std::function<bool(int httpStatus, const QByteArray &body)> endsBatch;
    std::shared_ptr<std::atomic<bool>> batchEnded;
    // Once set (from any thread), a request that has not started yet ends Cancelled without
    // being sent; one started already goes on.
    std::shared_ptr<const std::atomic<bool>> dropped;
};

struct TransferResult {
    // Finished: 200 (206 on a resume) body complete; uploads: any 2xx reply.
    // HttpError: another status (a download's body is not written), or a resume's 206 of
    // another file (`otherVersion`).
    // NetworkLost: could not connect or resolve, connection reset or closed, body cut short
    // (also a download's answer that ends before the total it announced, such as a 206 of less
    // than the rest, or one that runs on past the range it named), or a proxy that refused the tunnel (see
    // proxyRefused). TimedOut: no data for idleTimeoutSec while not paused, or longer than totalTimeoutMs in all.
    // Cancelled: cancel()/cancelAll(), or its batch ended before it was sent (`unsent`).
    // LocalError: the file could not be opened, read or written.
    // Refused: not an https URL with a host, the peer failed TLS verification, another
    // protocol failure, a reply past maxReplyBytes, or libcurl (loaded at the first transfer)
    // is missing on this machine.
    enum Outcome { Finished, HttpError, NetworkLost, TimedOut, Cancelled, LocalError, Refused };
    Outcome outcome = LocalError;
    int httpStatus = 0;
    QByteArray body;  // upload reply (at most maxReplyBytes); empty for downloads
    bool replyTooLarge = false;  // Refused: the reply was past maxReplyBytes
    bool unsent = false;  // Cancelled: never sent, its batch had ended (see endsBatch)
    // LocalError of an upload: what was wrong with its file, for the caller to word. Changed:
    // its size or modification time changed while its body was read, and the body went out
    // cut (a change after the last read is not one). Gone: no file at its path when it was to
    // be opened, or none beneath the folder it was picked in (see sourcePlace). FolderElsewhere:
    // the path of the folder it was picked in leads to another folder now. NotRegular:
    // something else is there (a folder, a FIFO, a device). Unreadable: it could not be opened
    // or read.
    enum class SourceFault { None, Changed, Gone, FolderElsewhere, NotRegular, Unreadable };
    SourceFault sourceFault = SourceFault::None;
    // LocalError of a download: what stopped its file, for the caller to word (`error` says it
    // with the path and the system's words, for the log). NoSpace: the disk or the user's quota
    // is full. TooLarge: the file is larger than the folder's file system keeps in one file (4 GiB
    // on a memory stick's vfat). FolderGone: its folder is no longer there. FolderElsewhere: the
    // folder's path leads to another folder than the one chosen (see TransferRequest::folderId),
    // or to something that is no folder. FolderUnwritable: the
    // folder takes no new name. PartGone: nothing is at the file's path any more. PartChanged: another file
    // stands there, or the file was shortened or grown under the transfer. NotPermitted: the
    // system refused to let it be written. NameRefused: the folder takes no file of that name,
    // even in the form a memory stick's file system takes. NameTooLong: the folder takes no name
    // that long. Unwritable: any other failure.
    enum class TargetFault {
        None,
        NoSpace,
        TooLarge,
        FolderGone,
        FolderElsewhere,
        FolderUnwritable,
        PartGone,
        PartChanged,
        NotPermitted,
        NameRefused,
        NameTooLong,
        Unwritable
    };
    TargetFault targetFault = TargetFault::None;
    QByteArray etag;
    // What a resume of this answer's file asks with in If-Range (TransferRequest::ifRange): its
    // ETag when strong; without any ETag, its Last-Modified when at least a second before its
    // Date; else empty, and the file has nothing to be resumed by (it is fetched whole again).
    QByteArray validator;
    qint64 bytes = 0;  // body bytes moved by this transfer (not counting resumeFrom)
    qint64 total = -1;  // full size when known (resumeFrom + Content-Length), else -1
    bool restarted = false;  // download asked to resume but the host sent the whole file (200)
    // HttpError of a resume answered 206 from another version of the file, or from elsewhere in
    // it (see TransferRequest::expectedTotal): its partial file holds what it held, and only the
    // whole file, fetched again, makes it whole.
    bool otherVersion = false;
    // NetworkLost through an HTTP proxy that refused the tunnel or closed it before answering,
    // with `proxyStatus` its answer to the tunnel (0: none came).
    bool proxyRefused = false;
    int proxyStatus = 0;
    QString error;  // readable reason, no URL query in it
    QString targetPath;  // a download's file (empty when none was made)
    FileIdentity targetIdentity;  // that file's, once opened or made: settled, as the transfer left it
};

// The cause of a download's failure to make, write or move its file at `path`, from the system's
// error number `err`; `naming`: the failure came while a name was made in its folder (a create
// or a rename), where a refusal is the folder's.
TransferResult::TargetFault targetFaultOf(int err, const QString &path, bool naming);

class TransferEngine : public QObject {
    Q_OBJECT
public:
    // The process's engine for the storage bodies, made at its first use (on the main thread).
    static TransferEngine &shared();
    // Deletes the shared engine, if one was made: its lanes stop and are joined (or, stuck in a
    // system call, left as the destructor says). Called at the end of the run, once nothing uses
    // it, so that no lane is left for the process's exit (and the TLS library's clean-up) to meet.
    // A later shared() makes a new one.
    static void endShared();
    // `threadName` names the transfer threads (at most 15 characters), for profiles. The
    // transfers run on `lanes` threads, each with its share of a kind's limit.
    explicit TransferEngine(QObject *parent = nullptr, const char *threadName = "nuvexa-transfer", int lanes = 1);
    ~TransferEngine() override;

    // At most `limit` transfers of `kind` run unpaused at once (0, the default: any number).
    // The others wait their turn in the order they were started, their files not yet opened;
    // a waiting transfer is live and can be paused (it is then passed over until resumed, when
    // it takes its place in line again) or cancelled (it ends Cancelled). A running transfer
    // that was paused runs again at once when resumed, even beyond the limit. The ends of a
    // limited kind may reach the main thread a frame late (their successors do not wait).
    void setConcurrencyLimit(TransferRequest::Kind kind, int limit);

    TransferId start(const TransferRequest &request);
    // Several at once, handed to the lanes together; ids in the order given.
    QList<TransferId> start(const QList<TransferRequest> &requests);
    void pause(TransferId id);
    void resume(TransferId id);
    // A transfer waiting for its turn starts at once, beyond its kind's limit; a running,
    // paused or ended one is left as it is.
    void startNow(TransferId id);
    // Cancelled; a download's file is left as it is, unless the engine made it at the start
    // and nothing was written into it (also when the engine is destroyed).
    void cancel(TransferId id);
    // Ends the given transfers as one step on their lanes: the waiting ones leave the
    // line before any running one frees its slot, so nothing of them starts meanwhile. With
    // `discardFiles` the files of the downloads among them are removed there too.
    void cancel(const QList<TransferId> &ids, bool discardFiles = false);
    void cancelAll();
    // At quit: ends the given transfers and removes their downloads' files, also the files of
    // those that ended before their end was delivered here (it never will be now). Returns
    // once the lanes have let go of every one of them, or after `waitMs` when one does not
    // answer (it then removes the files of the running ones itself, as it gets to them).
    void discardDownloads(const QList<TransferId> &ids, int waitMs = 2000);
    // Memory that a burst of transfers (and what the caller kept for them) left scattered goes
    // back to the system once, on a lane, when nothing has run for a moment.
    void trimMemorySoon();
    bool isLive(TransferId id) const;
    bool isPaused(TransferId id) const;
    int liveCount() const;
    int openFileCount() const;  // files held open by live transfers
    int peakOpenFileCount() const;  // the most held open at once since the engine was made
    int connectionsMade() const;  // new connections opened by the transfers that have ended
    // Whether the lanes run with the OpenSSL tuning (libcurl on the OpenSSL found here, and
    // NUVEXA_PLAIN_TLS not set); false before the first transfer has started them.
    bool tlsTuned() const;

signals:
    // done/total in bytes of the whole file (total -1 when unknown).
    void progress(nuvexa::TransferId id, qint64 done, qint64 total);
    void finished(nuvexa::TransferId id, const nuvexa::TransferResult &result);
    // A download's file was made when it started (see TransferRequest::reserveFolder); comes
    // before its progress and end.
    void reserved(nuvexa::TransferId id, const QString &path, const nuvexa::FileIdentity &file);

private:
    struct Lane;  // a thread and its multi handle
    struct LanesAndLine;  // the lanes, the line of waiting starts, and this thread's view
    LanesAndLine *d;
};

}  // namespace nuvexa

Q_DECLARE_METATYPE(nuvexa::TransferResult)
Q_DECLARE_METATYPE(nuvexa::FileIdentity)
