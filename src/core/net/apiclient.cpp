#include "core/net/apiclient.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/net/jsonvalues.h"
#include "core/net/proxyenvironment.h"

#include <QFile>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QPromise>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

Q_LOGGING_CATEGORY(lcNet, "nuvexa.net", QtWarningMsg)

namespace nuvexa {

namespace {

// A body of this size or more leaves megabytes behind once it has been read and delivered.
constexpr qsizetype kLargeBody = 1 << 20;
constexpr int kReleaseDelayMs = 500;

// Gives the system back the memory that is free in the allocator's arenas. glibc keeps what an
// arena once held: a large reply read on a pool thread leaves that thread's arena at its peak,
// and the next one, read on another thread, raises another arena's, so that every reading of
// a large listing would keep tens of megabytes more.
void releaseFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// What the classification needs of a reply besides its body, read on the reply's own thread so
// that the body can be judged on another.
struct ReplyFacts {
    // Why the client itself ended the reply, if it did.
    enum Ending { NotEnded, TimedOut, TooLarge };
    int httpStatus = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString host;
    std::optional<qint64> announcedLength;  // Content-Length of a body sent without encoding
    Ending ending = NotEnded;
};

std::optional<qint64> announcedLengthOf(QNetworkReply *reply)
{
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && !reply->hasRawHeader("Content-Encoding"))
        return announced.toLongLong();
    return std::nullopt;
}

ReplyFacts factsOf(QNetworkReply *reply, ReplyFacts::Ending ending)
{
    ReplyFacts f;
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    f.httpStatus = statusAttr.isValid() ? statusAttr.toInt() : 0;
    f.error = reply->error();
    f.host = reply->url().host();
    f.announcedLength = announcedLengthOf(reply);
    f.ending = ending;
    return f;
}

// Whether what the reply announces, or `received` (what it has brought so far), is past the
// cap. Qt keeps a body in memory until it is read, and the body is read as it comes, so this is
// what the reply costs.
bool tooLarge(QNetworkReply *reply, qint64 received, qint64 maxBytes)
{
    const auto announced = announcedLengthOf(reply);
    return (announced && *announced > maxBytes) || received > maxBytes;
}

// A body taken in the pieces Qt received it in, put together only where it is read.
struct BodyPieces {
    QByteArrayList pieces;
    qint64 size = 0;

    BodyPieces() = default;
    explicit BodyPieces(const QByteArray &whole) : pieces{whole}, size(whole.size()) {}

    // What the reply holds now. Taken at each arrival, that is the piece just received, which
    // Qt hands over without copying it; reading the whole body at the end would copy it all on
    // the window's thread.
    void take(QNetworkReply *reply)
    {
        const qint64 available = reply->bytesAvailable();
        if (available <= 0)
            return;
        QByteArray piece = reply->read(available);
        size += piece.size();
        pieces.append(std::move(piece));
    }
    // The body between `before` and `after`, in one copy.
    QByteArray between(QByteArrayView before, QByteArrayView after) const
    {
        QByteArray all;
        all.reserve(before.size() + size + after.size());
        all += before;
        for (const QByteArray &piece : pieces)
            all += piece;
        all += after;
        return all;
    }
};

ApiOutcome classifyFacts(const ReplyFacts &facts, const BodyPieces &body);

// The process's proxy rules, the ones the transfer engine follows too, instead of Qt's reading
// of the system's settings.
class EnvironmentProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        QUrl target = query.url();
        if (target.host().isEmpty())
            target.setHost(query.peerHostName());
        return {ProxyEnvironment::process().networkProxyFor(target)};
    }
};

void logFailure(const ApiOutcome &o)
{
    if (o.kind != ApiOutcome::Reply)
        qCInfo(lcNet) << "request failed:" << o.errorString << "host" << o.failingHost;
}

}  // namespace

std::optional<int> ApiOutcome::code() const
{
    const auto c = jsonInteger(json.toObject().value(QStringLiteral("code")));
    if (!c || *c < std::numeric_limits<int>::min() || *c > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*c);
}

bool ApiOutcome::sessionGone() const { return isReply() && json.isObject() && code() == 201; }

QString ApiOutcome::msg() const
{
    const QJsonValue m = json.toObject().value(QStringLiteral("msg"));
    return m.isString() ? m.toString() : QString();
}

struct ApiClient::Pending {
    bool read = false;  // its body has been read on the pool
    bool large = false;  // its body is large enough for its reading to leave much memory free
    std::optional<ApiOutcome> outcome;  // none when the reading never ran
    Callback deliver;
};

namespace {
ApiClient *g_shared = nullptr;  // main thread only
}  // namespace

ApiClient &ApiClient::shared()
{
    if (!g_shared)
        g_shared = new ApiClient();
    return *g_shared;
}

void ApiClient::endShared() { delete std::exchange(g_shared, nullptr); }

ApiClient::ApiClient(QObject *parent) : QObject(parent), m_nam(new QNetworkAccessManager(this))
{
    // The only cookie ever sent is the session header set per request (cookie jar unused).
    m_nam->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_nam->setProxyFactory(new EnvironmentProxyFactory);
}

ApiClient::~ApiClient()
{
    // The manager and its replies go first, while the rest of this client is whole; deleting it
    // stops its thread. What its replies left on the thread pool holds nothing of this client,
    // and their watchers go with it undelivered.
    delete m_nam;
}

Headers ApiClient::jsonAndCookie()
{
    return {{"Content-Type", "application/json; charset=UTF-8"},
            {"Cookie", "session_id=" + Settings::instance().logSessionId().toUtf8()}};
}

Headers ApiClient::cookieOnly() { return {{"Cookie", "session_id=" + Settings::instance().logSessionId().toUtf8()}}; }

Headers ApiClient::jsonAndUserAgent(const QByteArray &ua)
{
    return {{"Content-Type", "application/json; charset=UTF-8"}, {"User-Agent", ua}};
}

QString ApiClient::apiUrl(const QString &path) { return join(Settings::instance().logApiUrl(), path); }

QByteArray ApiClient::encodeQuery(const QueryItems &items)
{
    QueryItems sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArray out;
    for (const auto &[name, value] : sorted) {
        if (!out.isEmpty())
            out += '&';
        const QString v = value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong
            ? QString::number(value.toLongLong())
            : value.toString();
        out += QUrl::toPercentEncoding(name, "/?") + '=' + QUrl::toPercentEncoding(v, "/?");
    }
    return out;
}

QString ApiClient::extraCaFile() { return qEnvironmentVariable("NUVEXA_CA_CERTS"); }

QSslConfiguration ApiClient::sslConfiguration()
{
    // Rebuilt only when NUVEXA_CA_CERTS changes (a list of PEM files separated by ':'). Clients
    // on other threads (burst requests) ask too.
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    static QString cachedFor;
    static QSslConfiguration conf;
    static bool built = false;
    const QString extra = extraCaFile();
    if (built && extra == cachedFor)
        return conf;
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    for (const QString &file : extra.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const auto certs = QSslCertificate::fromPath(file, QSsl::Pem);
        if (certs.isEmpty())
            qCWarning(lcNet) << "no certificate could be read from a NUVEXA_CA_CERTS entry";
        c.addCaCertificates(certs);
    }
    c.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf = c;
    cachedFor = extra;
    built = true;
    return conf;
}

ApiOutcome ApiClient::classify(int httpStatus, QNetworkReply::NetworkError error, const QString &host,
                               const QByteArray &body)
{
    ReplyFacts facts;
    facts.httpStatus = httpStatus;
    facts.error = error;
    facts.host = host;
    const ApiOutcome o = classifyFacts(facts, BodyPieces(body));
    logFailure(o);
    return o;
}

QNetworkReply *ApiClient::post(const QString &url, const Headers &headers, const QJsonObject &body, QObject *context,
                               Callback done, Prepare prepare)
{
    return send("POST", QUrl(url, QUrl::StrictMode), headers, QJsonDocument(body).toJson(QJsonDocument::Compact),
                context, std::move(done), std::move(prepare));
}

QNetworkReply *ApiClient::get(const QString &url, const Headers &headers, const QueryItems &query, QObject *context,
                              Callback done, Prepare prepare)
{
    QByteArray full = url.toUtf8();
    if (!query.isEmpty())
        full += '?' + encodeQuery(query);
    return send("GET", QUrl::fromEncoded(full, QUrl::StrictMode), headers, {}, context, std::move(done),
                std::move(prepare));
}

QNetworkReply *ApiClient::send(const QByteArray &method, const QUrl &url, const Headers &headers,
                               const QByteArray &body, QObject *context, Callback done, Prepare prepare)
{
    return send(method, url, headers, body, m_limits, context, std::move(done), std::move(prepare));
}

QNetworkReply *ApiClient::send(const QByteArray &method, const QUrl &url, const Headers &headers,
                               const QByteArray &body, const RequestLimits &limits, QObject *context, Callback done,
                               Prepare prepare)
{
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    ++m_unhandled;
    // Counted as handled once the completion has returned: what it changes is in place by then.
    Callback deliver = [this, guard, guarded, done = std::move(done)](const ApiOutcome &o) {
        const auto handled = qScopeGuard([this] { --m_unhandled; });
        if (guarded && !guard)
            return;
        if (done)
            done(o);
    };

    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        // A request that cannot be formed is an other failure, delivered like any outcome.
        ApiOutcome o;
        o.kind = ApiOutcome::OtherFailure;
        o.errorString = QStringLiteral("unsupported URL");
        if (prepare)
            prepare(o);
        QMetaObject::invokeMethod(
            this, [deliver, o] { deliver(o); }, Qt::QueuedConnection);
        return nullptr;
    }

    QNetworkRequest req(url);
    for (const auto &[name, value] : headers)
        req.setRawHeader(name, value);
    req.setSslConfiguration(sslConfiguration());
    req.setTransferTimeout(limits.idleMs);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkReply *reply;
    if (method == "GET")
        reply = m_nam->get(req);
    else
        reply = m_nam->sendCustomRequest(req, method, body);

    // The client's own limits: the whole exchange in time, the body in size. Either ends the
    // reply at once; its end is then read as the failure it stands for.
    auto ending = std::make_shared<ReplyFacts::Ending>(ReplyFacts::NotEnded);
    auto end = [reply, ending](ReplyFacts::Ending why) {
        if (*ending != ReplyFacts::NotEnded || reply->isFinished())
            return;
        *ending = why;
        reply->abort();
    };
    auto *limit = new QTimer(reply);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, reply, [end] { end(ReplyFacts::TimedOut); });
    limit->start(limits.totalMs);
    auto received = std::make_shared<BodyPieces>();
    const auto checkSize = [reply, end, received, maxBytes = limits.maxReplyBytes] {
        if (tooLarge(reply, received->size + reply->bytesAvailable(), maxBytes))
            end(ReplyFacts::TooLarge);
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, checkSize);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, ending, received, checkSize] {
        checkSize();
        if (*ending == ReplyFacts::NotEnded)
            received->take(reply);
    });

    connect(reply, &QNetworkReply::finished, this,
            [this, reply, ending, received, deliver = std::move(deliver), prepare = std::move(prepare)] {
                const ReplyFacts facts = factsOf(reply, *ending);
                // Nothing to read of a reply this client ended, or one Qt closed at its time-out.
                if (facts.ending == ReplyFacts::NotEnded && reply->isOpen())
                    received->take(reply);
                else
                    *received = BodyPieces();
                reply->deleteLater();
                auto pending = std::make_shared<Pending>();
                pending->deliver = deliver;
                pending->large = received->size >= kLargeBody;
                m_pending.push_back(pending);
                // The watcher belongs to this client: if the client goes first, the result is left
                // unread and nothing is delivered.
                auto promise = std::make_shared<QPromise<ApiOutcome>>();
                auto *watcher = new QFutureWatcher<ApiOutcome>(this);
                connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, pending] {
                    watcher->deleteLater();
                    QFuture<ApiOutcome> future = watcher->future();
                    // No result: never run (the pool was shut down); its place is given up.
                    if (future.resultCount() > 0)
                        pending->outcome = future.takeResult();
                    pending->read = true;
                    deliverReady();
                });
                watcher->setFuture(promise->future());
                promise->start();
                QThreadPool::globalInstance()->start([promise, facts, received, prepare, observer = m_readObserver] {
                    if (observer)
                        observer();
                    ApiOutcome o = classifyFacts(facts, *received);
                    *received = BodyPieces();  // its pieces go here, not on the window's thread
                    if (prepare)
                        prepare(o);
                    promise->addResult(std::move(o));
                    promise->finish();
                });
            });
    return reply;
}

void ApiClient::deliverReady()
{
    // Taken off the queue before its delivery: a completion that starts a request, or spins an
    // event loop in which later replies are read, finds the queue in order.
    bool large = false;
    while (!m_pending.empty() && m_pending.front()->read) {
        const std::shared_ptr<Pending> next = m_pending.front();
        m_pending.pop_front();
        if (!next->outcome) {
            --m_unhandled;  // never read: nothing will be delivered
            continue;
        }
        large = large || next->large;
        logFailure(*next->outcome);
        next->deliver(*next->outcome);
    }
    // The reading of a large body (its copies, the parsed document) is gone once delivered,
    // and what its receivers made of it soon after. Given back once the client has been quiet
    // a while, off the window's thread: walking the arenas while the receivers still build
    // their rows costs the window's thread more than the walk itself.
    if (large)
        QTimer::singleShot(kReleaseDelayMs, this,
                           [] { QThreadPool::globalInstance()->start([] { releaseFreeMemory(); }); });
}

namespace {

ApiOutcome classifyFacts(const ReplyFacts &facts, const BodyPieces &body)
{
    ApiOutcome o;
    o.httpStatus = facts.httpStatus;
    o.error = facts.error;
    o.failingHost = facts.host;

    if (facts.ending == ReplyFacts::TooLarge) {
        o.kind = ApiOutcome::OtherFailure;
        o.errorString = QStringLiteral(N_NOOP("The server's reply is too large."));
        return o;
    }
    // An API reply is aborted only by its time limits (Qt's own, without data, included):
    // whatever of it had come is a time-out, a transfer failure.
    if (facts.ending == ReplyFacts::TimedOut || o.error == QNetworkReply::OperationCanceledError
        || o.error == QNetworkReply::TimeoutError) {
        o.kind = ApiOutcome::TransferFailure;
        o.error = QNetworkReply::TimeoutError;
        o.errorString = QStringLiteral(N_NOOP("The request timed out."));
        return o;
    }

    if (o.httpStatus == 0) {
        // No HTTP reply at all: the transfer itself failed.
        o.kind = o.error == QNetworkReply::NoError ? ApiOutcome::OtherFailure : ApiOutcome::TransferFailure;
        switch (o.error) {
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::HostNotFoundError: o.networkLoss = true; break;
        default: break;
        }
        switch (o.error) {
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:
            o.errorString = QStringLiteral(N_NOOP("The request timed out."));
            break;
        case QNetworkReply::HostNotFoundError:
            o.errorString = QStringLiteral(N_NOOP("A server with the specified hostname could not be found."));
            break;
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            o.errorString = QStringLiteral(N_NOOP("The network connection was lost."));
            break;
        case QNetworkReply::SslHandshakeFailedError:
            o.errorString = QStringLiteral(N_NOOP("A secure connection to the server could not be made."));
            break;
        case QNetworkReply::ProxyNotFoundError:
            o.errorString = QStringLiteral(N_NOOP("The proxy set for this connection cannot be used."));
            break;
        default: o.errorString = QStringLiteral(N_NOOP("Could not connect to the server.")); break;
        }
        return o;
    }

    // A body cut short by a dropped connection can arrive without an error: count the bytes.
    if (facts.announcedLength && body.size < *facts.announcedLength) {
        o.kind = ApiOutcome::TransferFailure;
        o.error = QNetworkReply::RemoteHostClosedError;
        o.networkLoss = true;
        o.errorString = QStringLiteral(N_NOOP("The network connection was lost."));
        return o;
    }

    if (body.size == 0) {
        if (o.httpStatus == 204 || o.httpStatus == 205) {
            o.kind = ApiOutcome::Reply;
            o.json = QJsonValue(QJsonValue::Null);
        } else {
            o.kind = ApiOutcome::OtherFailure;
            o.errorString = QStringLiteral(N_NOOP("The server's reply could not be read."));
        }
        return o;
    }
    // Any JSON value is accepted at the top level, a bare number or text included: wrap it so
    // that QJsonDocument, which takes only objects and arrays, can read it.
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body.between("[", "\n]"), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        o.kind = ApiOutcome::OtherFailure;
        o.errorString = QStringLiteral(N_NOOP("The server's reply could not be read."));
        return o;
    }
    o.kind = ApiOutcome::Reply;
    o.json = doc.array().at(0);
    return o;
}

}  // namespace

}  // namespace nuvexa
