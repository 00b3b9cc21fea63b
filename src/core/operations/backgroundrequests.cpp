#include "core/operations/backgroundrequests.h"
#include "core/app/localization.h"
#include "core/net/transferengine.h"
#include "core/net/urls.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace nuvexa {

Q_LOGGING_CATEGORY(lcRequests, "nuvexa.net.requests", QtWarningMsg)

namespace {

constexpr int kGatherMs = 16;
// A session-gone answer is a small object: a larger body is not parsed on the transfer thread.
constexpr qsizetype kSessionGoneMaxBytes = 64 * 1024;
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

// What the transfer thread's end means, in the terms every API reply is read in.
ApiOutcome outcomeOf(const TransferResult &r, const QString &host)
{
    if (r.unsent) {
        ApiOutcome o;
        o.kind = ApiOutcome::OtherFailure;
        o.notSent = true;
        o.errorString = QStringLiteral("not sent: its batch had ended");
        return o;
    }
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
    case TransferResult::HttpError: return ApiClient::classify(r.httpStatus, QNetworkReply::NoError, host, r.body);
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
    struct Item {
        quint64 generation;
        Make make;
        Read read;
        Dropped dropped;
        RequestLimits limits;
        EndsBatch endsBatch;
        std::shared_ptr<std::atomic<bool>> batchEnded;
    };
    struct Sent {
        quint64 generation;
        Read read;
        QString host;
    };

    BackgroundRequests *owner;
    // Made on this thread, so that the ends of its transfers are reported here; libcurl sends
    // the requests on the engine's own thread over connections kept between them.
    TransferEngine *engine = nullptr;
    int maxInFlight;
    quint64 generation = 0;
    QHash<TransferId, Sent> out;
    QList<Answer> outbox;
    bool flushScheduled = false;

    Worker(BackgroundRequests *o, int max) : owner(o), maxInFlight(max) {}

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
            request.endsBatch = item.endsBatch;
            request.batchEnded = item.batchEnded;
            sent.append({item.generation, std::move(item.read), request.url.host()});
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
        const auto it = out.constFind(id);
        if (it == out.cend())
            return;  // cancelled
        const Sent sent = *it;
        out.erase(it);
        if (sent.generation == generation) {
            outbox.append({sent.generation, sent.read(outcomeOf(r, sent.host))});
            scheduleFlush();
        }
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

bool BackgroundRequests::answersSessionGone(int, const QByteArray &body)
{
    if (body.size() > kSessionGoneMaxBytes || !body.trimmed().startsWith('{'))
        return false;
    const QJsonValue code = QJsonDocument::fromJson(body).object().value(QStringLiteral("code"));
    return code.isDouble() && code.toDouble() == 201;
}

void BackgroundRequests::submit(const QList<QPair<Make, Read>> &requests, EndsBatch endsBatch)
{
    if (requests.isEmpty())
        return;
    // Made before the start-up secret load has ended, they go once it has, with the session
    // current then (a cancel() meanwhile drops them unsent).
    auto submitLater = [this, requests, endsBatch, generation = m_generation](const QString &sessionId,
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
        submit(renewed, endsBatch);
    };
    if (holdForSecretLoad(this, std::move(submitLater)))
        return;
    QList<Worker::Item> items;
    items.reserve(requests.size());
    const RequestLimits limits = ApiClient::shared().limits();
    auto batchEnded = endsBatch ? std::make_shared<std::atomic<bool>>(false) : nullptr;
    for (const auto &[make, read] : requests)
        items.append({m_generation, make, read, m_dropped, limits, endsBatch, batchEnded});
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
    for (const Answer &answer : answers) {
        // A cancel() made while the answer travelled drops it here.
        if (answer.generation == m_generation && answer.apply)
            answer.apply();
    }
}

}  // namespace nuvexa
