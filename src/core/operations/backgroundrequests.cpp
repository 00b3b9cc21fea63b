#include "core/operations/backgroundrequests.h"
#include "core/app/diagnostics.h"
#include "core/app/localization.h"
#include "core/net/transferengine.h"
#include "core/net/urls.h"

#include <QHash>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <utility>

namespace nuvexa {

Q_LOGGING_CATEGORY(lcRequests, "nuvexa.net.requests", QtWarningMsg)

namespace {

constexpr int kGatherMs = 16;
// A request sends its body: the engine's upload kind, whose limit is this engine's own.
constexpr TransferRequest::Kind kKind = TransferRequest::Upload;

// The request as the transfer thread sends it; false when it cannot be sent at all.
bool toTransfer(const RequestSpec &spec, const RequestLimits &limits, TransferRequest *t)
{
    if (spec.method == "GET") {
        QByteArray full = spec.url.toUtf8();
        if (!spec.query.isEmpty())
            full += '?' + ApiClient::encodeQuery(spec.query);
        t->url = QUrl::fromEncoded(full, QUrl::StrictMode);
    } else {
        t->url = QUrl(spec.url, QUrl::StrictMode);
        t->body = !spec.rawBody.isEmpty() || spec.method != "POST"
            ? spec.rawBody
            : QJsonDocument(spec.body).toJson(QJsonDocument::Compact);
    }
    if (!isAcceptableStorageUrl(t->url))
        return false;
    t->kind = kKind;
    t->method = spec.method;
    t->headers = spec.headers;
    t->contentType.clear();  // among the headers
    t->idleTimeoutSec = qMax(1, (limits.idleMs + 999) / 1000);
    t->totalTimeoutMs = qMax(1, limits.totalMs);
    t->maxReplyBytes = limits.maxReplyBytes;
    t->bodySent = spec.bodySent;
    return true;
}

// What the transfer thread's end means, in the terms every API reply is read in. `classified`:
// the reply as the transfer thread classified it already, if it did.
ApiOutcome outcomeOf(const TransferResult &r, const QString &host, const std::optional<ApiOutcome> &classified)
{
    if (r.replyTooLarge) {
        ApiOutcome o;
        o.kind = ApiOutcome::OtherFailure;
        o.httpStatus = r.httpStatus;
        o.failingHost = host;
        o.errorString = QStringLiteral(N_NOOP("The server's reply is too large."));
        qCInfo(lcRequests) << "request failed:" << r.error;
        return o;
    }
    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
    switch (r.outcome) {
    case TransferResult::Finished:
    case TransferResult::HttpError:
        return classified ? *classified : ApiClient::classify(r.httpStatus, QNetworkReply::NoError, host, r.body);
    case TransferResult::NetworkLost: error = QNetworkReply::RemoteHostClosedError; break;
    case TransferResult::TimedOut: error = QNetworkReply::TimeoutError; break;
    case TransferResult::Refused: error = QNetworkReply::SslHandshakeFailedError; break;
    case TransferResult::Cancelled: error = QNetworkReply::OperationCanceledError; break;
    case TransferResult::LocalError: break;
    }
    ApiOutcome o = ApiClient::classify(0, error, host, {});
    if (!r.error.isEmpty())
        qCInfo(lcRequests) << "request failed:" << r.error;
    return o;
}

}  // namespace

struct BackgroundRequests::Worker : QObject {
    // A batch that stops at the session's end, as its requests' ends come in.
    struct Batch {
        ReadStopped stopped;
        int total = 0;
        int out = 0;  // handed to the engine, not ended yet
        Stopped ending;
        bool stoppedBySession = false;
        std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    };
    // A reply of a stopping batch, classified on the transfer thread as it judged the batch's
    // end there, and read from here once its end arrives.
    using Classified = std::shared_ptr<std::optional<ApiOutcome>>;
    struct Item {
        quint64 generation;
        Make make;
        Read read;
        Dropped dropped;
        RequestLimits limits;
        std::shared_ptr<Batch> batch;
        int index = 0;  // its place in the batch
    };
    struct Sent {
        quint64 generation;
        Read read;
        QString host;
        std::shared_ptr<Batch> batch;
        int index = 0;
        Classified classified;
    };

    BackgroundRequests *owner;
    std::shared_ptr<std::atomic<int>> waiting;  // the owner's count of answers handed to it
    // Made on this thread, so that the ends of its transfers are reported here; libcurl sends
    // the requests on the engine's own thread over connections kept between them.
    TransferEngine *engine = nullptr;
    int maxInFlight;
    quint64 generation = 0;
    QHash<TransferId, Sent> out;
    QList<Answer> outbox;
    bool flushScheduled = false;

    Worker(BackgroundRequests *o, int max) : owner(o), waiting(o->m_waiting), maxInFlight(max) {}

    // A batch is made and handed over at once: the engine sends at most `maxInFlight` at a
    // time and starts the next as one ends, on its own thread.
    void send(QList<Item> &items)
    {
        QList<TransferRequest> requests;
        QList<Sent> sent;
        requests.reserve(items.size());
        sent.reserve(items.size());
        for (Item &item : items) {
            if (item.generation != generation)
                continue;
            TransferRequest request;
            const RequestSpec spec = item.make();
            if (!toTransfer(spec, spec.limits.value_or(item.limits), &request)) {
                // A request that cannot be formed is an other failure, answered like any.
                ApiOutcome o;
                o.kind = ApiOutcome::OtherFailure;
                o.errorString = QStringLiteral("unsupported URL");
                outbox.append({item.generation, item.read(o)});
                scheduleFlush();
                continue;
            }
            request.dropped = item.dropped;
            Classified classified;
            const QString host = request.url.host();
            if (item.batch) {
                // Classified once, where the batch's end is judged: this thread takes it as it is.
                classified = std::make_shared<std::optional<ApiOutcome>>();
                request.endsBatch = [classified, host](int status, const QByteArray &body) {
                    *classified = ApiClient::classify(status, QNetworkReply::NoError, host, body);
                    return (*classified)->sessionGone();
                };
                request.batchEnded = item.batch->ended;
                ++item.batch->out;
            }
            sent.append({item.generation, std::move(item.read), host, item.batch, item.index, classified});
            requests.append(std::move(request));
        }
        if (requests.isEmpty())
            return;
        if (!engine) {
            engine = new TransferEngine(this, "nuvexa-req-net");
            engine->setConcurrencyLimit(kKind, maxInFlight);
            QObject::connect(engine, &TransferEngine::finished, this,
                             [this](TransferId id, const TransferResult &r) { ended(id, r); });
        }
        const QList<TransferId> ids = engine->start(requests);
        for (qsizetype i = 0; i < ids.size(); ++i)
            out.insert(ids.at(i), std::move(sent[i]));
    }

    void setMaxInFlight(int n)
    {
        maxInFlight = n;
        if (engine)
            engine->setConcurrencyLimit(kKind, n);
    }

    void ended(TransferId id, const TransferResult &r)
    {
        const auto it = out.find(id);
        if (it == out.end())
            return;  // cancelled
        const Sent sent = std::move(*it);
        out.erase(it);
        if (sent.generation != generation)
            return;
        if (!sent.batch) {
            outbox.append({sent.generation, sent.read(outcomeOf(r, sent.host, std::nullopt))});
            scheduleFlush();
            return;
        }
        Batch &batch = *sent.batch;
        --batch.out;
        if (r.unsent) {
            batch.ending.notSent.append(sent.index);
        } else {
            const bool replied = r.outcome == TransferResult::Finished || r.outcome == TransferResult::HttpError;
            ApiOutcome o = outcomeOf(r, sent.host, replied ? *sent.classified : std::optional<ApiOutcome>());
            if (o.sessionGone()) {
                batch.ending.answeredGone.append(sent.index);
                if (!std::exchange(batch.stoppedBySession, true))
                    batch.ending.stoppedBy = std::move(o);
            } else {
                outbox.append({sent.generation, sent.read(o)});
            }
        }
        if (batch.out == 0 && batch.ending.count() > 0)
            stop(sent.generation, batch);
        scheduleFlush();
    }

    // The batch's end, read once its last request out has been read.
    void stop(quint64 forGeneration, Batch &batch)
    {
        Stopped &ending = batch.ending;
        std::sort(ending.answeredGone.begin(), ending.answeredGone.end());
        std::sort(ending.notSent.begin(), ending.notSent.end());
        // One line for the batch: what was never sent is no request of its own.
        diag(QStringLiteral("requests stopped by the end of the session: %1 of %2 not sent")
                 .arg(ending.notSent.size())
                 .arg(batch.total));
        outbox.append({forGeneration, batch.stopped(ending)});
    }

    void scheduleFlush()
    {
        if (flushScheduled)
            return;
        flushScheduled = true;
        // The replies of one frame travel together: one wake-up of the owner's thread for them
        // all, however fast they come.
        QTimer::singleShot(kGatherMs, this, [this] {
            flushScheduled = false;
            if (outbox.isEmpty())
                return;
            BackgroundRequests *to = owner;
            *waiting += int(outbox.size());
            QMetaObject::invokeMethod(
                to, [to, answers = std::exchange(outbox, {})] { to->applyAnswers(answers); }, Qt::QueuedConnection);
        });
    }

    void cancel(quint64 newGeneration)
    {
        generation = newGeneration;
        outbox.clear();
        // Ended in one step on the engine's thread, before anything sent after this; their
        // ends are not waited for.
        if (engine && !out.isEmpty())
            engine->cancel(out.keys());
        out.clear();
    }
};

BackgroundRequests::BackgroundRequests(QObject *owner, int maxInFlight)
    : QObject(owner),
      m_maxInFlight(qMax(1, maxInFlight))
{}

BackgroundRequests::~BackgroundRequests()
{
    if (m_thread) {
        // The worker (and its client) are deleted on their thread as it ends; no answer can be
        // posted to this object afterwards, and those posted already go with it.
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
}

BackgroundRequests::Worker *BackgroundRequests::worker()
{
    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("nuvexa-requests"));
        m_worker = new Worker(this, m_maxInFlight);
        m_worker->generation = m_generation;
        m_worker->moveToThread(m_thread);
        QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread->start();
    }
    return m_worker;
}

void BackgroundRequests::setMaxInFlight(int n)
{
    m_maxInFlight = qMax(1, n);
    if (m_worker) {
        Worker *w = m_worker;
        QMetaObject::invokeMethod(
            w, [w, n = m_maxInFlight] { w->setMaxInFlight(n); }, Qt::QueuedConnection);
    }
}

void BackgroundRequests::submit(const QList<QPair<Make, Read>> &requests, ReadStopped stopped)
{
    if (requests.isEmpty())
        return;
    // Made before the start-up secret load has ended, they go once it has, with the session
    // current then (a cancel() meanwhile drops them unsent).
    auto submitLater = [this, requests, stopped, generation = m_generation](const QString &sessionId,
                                                                            const QString &token) {
        if (generation != m_generation)
            return;
        QList<QPair<Make, Read>> renewed;
        renewed.reserve(requests.size());
        for (const auto &[make, read] : requests) {
            auto remade = [make, sessionId, token] {
                RequestSpec request = make();
                request.renewSession(sessionId, token);
                return request;
            };
            renewed.append({remade, read});
        }
        submit(renewed, stopped);
    };
    if (holdForSecretLoad(this, std::move(submitLater)))
        return;
    QList<Worker::Item> items;
    items.reserve(requests.size());
    const RequestLimits limits = ApiClient::shared().limits();
    std::shared_ptr<Worker::Batch> batch;
    if (stopped) {
        batch = std::make_shared<Worker::Batch>();
        batch->stopped = std::move(stopped);
        batch->total = int(requests.size());
    }
    int index = 0;
    for (const auto &[make, read] : requests)
        items.append({m_generation, make, read, m_dropped, limits, batch, index++});
    Worker *w = worker();
    QMetaObject::invokeMethod(
        w, [w, items = std::move(items)]() mutable { w->send(items); }, Qt::QueuedConnection);
}

void BackgroundRequests::cancel()
{
    // The engine's lane starts the next request as one ends, without this thread: the flag
    // stops those not started yet at once.
    m_dropped->store(true);
    m_dropped = std::make_shared<std::atomic<bool>>(false);
    ++m_generation;
    if (m_worker) {
        Worker *w = m_worker;
        QMetaObject::invokeMethod(
            w, [w, g = m_generation] { w->cancel(g); }, Qt::QueuedConnection);
    }
}

void BackgroundRequests::applyAnswers(const QList<Answer> &answers)
{
    *m_waiting -= int(answers.size());
    for (const Answer &answer : answers) {
        // A cancel() made while the answer travelled drops it here.
        if (answer.generation == m_generation && answer.apply)
            answer.apply();
    }
}

}  // namespace nuvexa
