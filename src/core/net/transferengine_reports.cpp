#include "core/net/transferengine_p.h"

#include "core/net/urls.h"

#include <QMetaObject>

namespace nuvexa {

using namespace transfer;

namespace {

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
    default: return false;
    }
}

// Bytes that were no answer to this request, on a connection kept from an earlier transfer: a
// host that sent past the length it announced left them there, and they were read as this
// answer's start. The connection failed, not the host's answer: a new one serves the next try.
bool readLeftoverBytes(CURLcode rc, long status, long connects)
{
    return (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_WEIRD_SERVER_REPLY) && status == 0 && connects == 0;
}

// Ways a tunnelled connection ends that the proxy may have ended it by: a proxy that could not
// be reached at all is a lost network as any host is.
bool mayBeTheProxys(CURLcode rc)
{
    return isNetworkLoss(rc) && rc != CURLE_COULDNT_RESOLVE_PROXY && rc != CURLE_COULDNT_RESOLVE_HOST
        && rc != CURLE_COULDNT_CONNECT;
}

}  // namespace

// Whether a transfer that failed with `rc` before its host answered was refused by its proxy:
// the proxy answered the tunnel with another status than 2xx, or closed it before answering.
// Once the tunnel is open, a cut is a lost connection as it is without a proxy: an upload's
// host answers only after the whole body, so that is no sign of the proxy. Only on a connection
// made for it: a kept tunnel cut meanwhile is no refusal.
bool TransferEngine::Lane::refusedByProxy(Transfer &t, CURLcode rc)
{
    if (!t.tunnelled || rc == CURLE_OK || t.status != 0)
        return false;
    long tunnel = 0;
    curl->easy_getinfo(t.easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    if (tunnel != 0) {
        if (tunnel / 100 == 2)
            return false;
        t.proxyStatus = int(tunnel);
        return true;
    }
    long connects = 0;
    curl->easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects);
    return connects > 0 && mayBeTheProxys(rc);
}

long TransferEngine::Lane::connectionsMadeBy(Transfer &t)
{
    long connects = 0;
    curl->easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects);
    return connects;
}

void TransferEngine::Lane::maybeProgress(Transfer &t, bool force)
{
    const auto now = Clock::now();
    if (!force && now - t.lastProgress < kProgressInterval)
        return;
    t.lastProgress = now;
    emitProgress(t);
}

void TransferEngine::Lane::reportWhatItHas(Transfer &t)
{
    // A download's count says what its file holds only once its body is taken: before that, a
    // resume's would read 0.
    if (t.isDownload && !t.accepted)
        return;
    t.lastProgress = Clock::now();
    emitProgress(t);
}

void TransferEngine::Lane::emitProgress(Transfer &t)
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

void TransferEngine::Lane::queueReport(std::function<void()> report, bool dueThisRound)
{
    if (toMain.empty())
        firstReport = Clock::now();
    roundDue = roundDue || dueThisRound;
    toMain.push_back(std::move(report));
}

// How long the loop may sleep before reports are due, in ms.
int TransferEngine::Lane::reportsDueInMs() const
{
    if (toMain.empty())
        return kPollMs;
    const auto waited = Clock::now() - firstReport;
    if (roundDue || waited >= kProgressGather)
        return 0;
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(kProgressGather - waited).count()) + 1;
}

void TransferEngine::Lane::postReports()
{
    if (toMain.empty() || reportsDueInMs() > 0)
        return;
    if (all->quitting.load()) {
        toMain.clear();  // the engine is going: its signals reach nobody now
        return;
    }
    roundDue = false;
    QMetaObject::invokeMethod(
        q,
        [reports = std::exchange(toMain, {})] {
            for (const auto &report : reports)
                report();
        },
        Qt::QueuedConnection);
}

void TransferEngine::Lane::complete(Transfer &t, CURLcode rc, bool cancelled)
{
    TransferResult::Outcome outcome;
    long status = 0;
    curl->easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    const bool flushed = flush(t);
    // A file changed under the transfer holds something else than the body: it is neither put
    // in place nor resumed.
    if (!cancelled && targetIntact(t))
        partUntouched(t);
    QString error;
    // A file changed after the last read of its body is not looked at again: what was sent is
    // the file as it was read whole, and the answer speaks of that.

    if (cancelled) {
        outcome = TransferResult::Cancelled;
    } else if (!t.localError.isEmpty() || !flushed) {
        outcome = TransferResult::LocalError;
        error = t.localError;
    } else if (t.pastRange) {
        // It ran on past the range it named: what lay inside stays for a resume, as after a cut.
        outcome = TransferResult::NetworkLost;
        error = QStringLiteral("the host sent more than the range up to byte %1 it announced").arg(t.bodyEnd);
    } else if (t.timedOut) {
        outcome = TransferResult::TimedOut;
        error = QStringLiteral("no data for %1 s").arg(t.req.idleTimeoutSec);
    } else if (t.replyTooLarge) {
        outcome = TransferResult::Refused;
        error = QStringLiteral("the reply is larger than %1 bytes").arg(t.req.maxReplyBytes);
    } else if (rc == CURLE_OK) {
        if (t.isDownload) {
            if (t.rejected || !t.headersDone || !(status == 200 || status == 206)) {
                outcome = TransferResult::HttpError;
                error = QStringLiteral("HTTP status %1").arg(status);
            } else if (t.total >= 0 && t.base + t.bytes < t.total) {
                // The answer ended before the end it announced (a range short of the rest):
                // what came stays for a resume, as after a cut.
                outcome = TransferResult::NetworkLost;
                error = QStringLiteral("the host sent %1 of %2 bytes").arg(t.base + t.bytes).arg(t.total);
            } else {
                outcome = TransferResult::Finished;
                if (!t.accepted)
                    t.accepted = true;
            }
        } else {
            outcome = status >= 200 && status < 300 ? TransferResult::Finished : TransferResult::HttpError;
            if (outcome == TransferResult::HttpError)
                error = QStringLiteral("HTTP status %1").arg(status);
        }
    } else if (refusedByProxy(t, rc)) {
        outcome = TransferResult::NetworkLost;
        t.proxyRefused = true;
        error = t.proxyStatus != 0
            ? QStringLiteral("the proxy answered the tunnel with HTTP status %1").arg(t.proxyStatus)
            : QStringLiteral("the proxy closed the tunnel before answering it: %1")
                  .arg(QString::fromUtf8(curl->easy_strerror(rc)));
    } else if (t.rejected && rc == CURLE_WRITE_ERROR) {
        outcome = TransferResult::HttpError;
        error = t.otherVersion ? QStringLiteral("HTTP status %1 of another version or range of the file").arg(status)
                               : QStringLiteral("HTTP status %1").arg(status);
    } else if (isNetworkLoss(rc) || readLeftoverBytes(rc, status, connectionsMadeBy(t))) {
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
    // Decided here, before this lane takes its next start: none of the batch's others leaves
    // once one of them was answered so.
    std::shared_ptr<std::atomic<bool>> batchEnds;
    if ((outcome == TransferResult::Finished || outcome == TransferResult::HttpError) && t.req.endsBatch
        && t.req.batchEnded && t.req.endsBatch(t.status, t.replyBody) && !t.req.batchEnded->exchange(true))
        batchEnds = t.req.batchEnded;
    closeFile(t);
    report(t, outcome, error);  // `t` is gone from here on
    if (batchEnds)
        endUnsent(batchEnds);
}

void TransferEngine::Lane::endUnsent(const std::shared_ptr<std::atomic<bool>> &batch)
{
    // Every start of the batch still in line leaves it now, in one step: none of them could
    // be sent, and handing them out one slot at a time made the batch's end as slow as its
    // sending. Those a lane took already see the flag when they start.
    std::vector<TransferId> ids;
    {
        std::lock_guard lock(all->mutex);
        for (auto *lines : {&all->waiting, &all->held}) {
            for (auto &line : *lines) {
                for (auto it = line.begin(); it != line.end();) {
                    if (it->second.request.batchEnded == batch) {
                        ids.push_back(it->first);
                        it = line.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
        }
    }
    if (ids.empty())
        return;
    qCDebug(lcTransfer) << ids.size() << "transfers of an ended batch not sent";
    TransferResult r;
    r.outcome = TransferResult::Cancelled;
    r.unsent = true;
    TransferEngine *engine = q;
    LanesAndLine *common = all;
    queueReport(
        [engine, common, ids = std::move(ids), r] {
            for (TransferId id : ids) {
                common->live.remove(id);
                emit engine->finished(id, r);
            }
        },
        true);
}

void TransferEngine::Lane::report(Transfer &t, TransferResult::Outcome outcome, const QString &error)
{
    // Let go of before its identity is handed on: it then says what the file was left with.
    closeFile(t);
    TransferResult r;
    r.outcome = outcome;
    r.httpStatus = t.status;
    r.body = t.replyBody;
    r.replyTooLarge = t.replyTooLarge;
    r.unsent = t.unsent;
    r.sourceFault = t.sourceFault;
    r.targetFault = t.targetFault;
    r.etag = t.etag;
    r.validator = validatorOf(t);
    r.bytes = t.bytes;
    r.total = t.total;
    r.restarted = t.restarted;
    r.otherVersion = t.otherVersion;
    r.proxyRefused = t.proxyRefused;
    r.proxyStatus = t.proxyStatus;
    r.error = error.isEmpty() ? t.localError : error;
    if (t.isDownload) {
        r.targetPath = t.req.targetPath;
        r.targetIdentity = t.identity;
    }
    qCDebug(lcTransfer) << "transfer" << t.id << redactedUrl(t.req.url) << "ended" << outcome << r.httpStatus
                        << r.error;

    if (t.easy) {
        long connects = 0;
        if (curl->easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK)
            all->connectionsMade += int(connects);
        curl->multi_remove_handle(multi, t.easy);
        putBackHandle(t.easy);
        t.easy = nullptr;
    }
    curl->slist_free_all(t.headers);
    t.headers = nullptr;

    const TransferId id = t.id;
    TransferEngine *engine = q;
    LanesAndLine *common = all;
    {
        std::lock_guard lock(all->mutex);
        if (std::exchange(t.counted, false))
            --laneRunning[t.req.kind];
        all->owner.erase(id);
    }
    // A cancelled download's file is the canceller's affair (kept, or removed right after).
    const bool fileLeft = t.isDownload && outcome != TransferResult::Cancelled && !r.targetPath.isEmpty();
    if (fileLeft) {
        std::lock_guard lock(all->endedMutex);
        all->endedFiles.emplace(id, std::pair{r.targetPath, r.targetIdentity});
    }
    // A limited kind's successor starts here, not on the main thread: its end can wait
    // for company like progress does.
    queueReport(
        [engine, common, id, r, fileLeft] {
            common->live.remove(id);
            if (fileLeft) {
                std::lock_guard lock(common->endedMutex);
                common->endedFiles.erase(id);
            }
            emit engine->finished(id, r);
        },
        all->limits[t.req.kind].load() <= 0);
    transfers.erase(id);  // `t` is gone from here on
}

}  // namespace nuvexa
