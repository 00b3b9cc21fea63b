#pragma once
// The one way every model talks to the service's JSON API: URL joining, headers in the
// order given, compact JSON bodies, sorted and percent-encoded GET queries, and the
// classification of what comes back. Reply bodies are read and parsed on the thread pool;
// completions run on the thread the client lives on (the main thread for the shared one), in
// the order the replies finished.
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <any>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace nuvexa {

using Headers = QList<QPair<QByteArray, QByteArray>>;
using QueryItems = QList<QPair<QString, QVariant>>;  // int or text values

// The limits every API request keeps, whichever engine sends it: a time-out after `idleMs`
// without data, or after `totalMs` in all however its data trickles; a reply body past
// `maxReplyBytes` fails as too large (an other failure) and is never read cut.
struct RequestLimits {
    int idleMs = 60000;
    int totalMs = 120000;
    qint64 maxReplyBytes = qint64(64) << 20;
};

struct ApiOutcome {
    enum Kind { Reply, TransferFailure, OtherFailure };
    Kind kind = OtherFailure;
    QJsonValue json;  // Reply: the parsed body (any JSON value; null for 204/205)
    int httpStatus = 0;  // 0 when no HTTP reply arrived
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;  // description of a failure (no URL query in it)
    bool networkLoss = false;  // connection lost / not connected
    QString failingHost;  // host of the failing address, for diagnostics
    std::any prepared;  // what the request's Prepare step made of the reply, if any

    bool isReply() const { return kind == Reply; }
    QJsonObject object() const { return json.toObject(); }
    // Integer "code" of a reply object; nullopt when absent or not a number.
    std::optional<int> code() const;
    QString msg() const;  // "msg" as text, or empty
    // The service says the session is gone: a reply object whose integer "code" is 201,
    // whatever its HTTP status. Every caller judges it here: the listing signs out on it, a
    // batch of requests stops on it (BackgroundRequests) and keeps the user signed in.
    bool sessionGone() const;
};

class ApiClient : public QObject {
    Q_OBJECT
public:
    // The client every model sends through, made at its first use (on the main thread).
    static ApiClient &shared();
    // Deletes the shared client, if one was made: its replies end undelivered and the network
    // access manager's thread, with its connections and their TLS, is stopped and joined. Called
    // at the end of the run, before the application object goes, so that no thread of it is left
    // for the process's exit (and the TLS library's clean-up) to meet. A later shared() makes a
    // new one.
    static void endShared();
    explicit ApiClient(QObject *parent = nullptr);
    ~ApiClient() override;

    using Callback = std::function<void(const ApiOutcome &)>;
    // Work on an outcome done on the thread pool, after the reply was parsed there, before the
    // completion runs on this client's thread: building what the caller keeps of a large reply,
    // so that the caller's thread only takes the result (ApiOutcome::prepared). It may run on another
    // thread: it uses only what it captured by value. It runs for every outcome, failures
    // included, and also for replies that the caller drops later.
    using Prepare = std::function<void(ApiOutcome &)>;

    // Standard header sets.
    static Headers jsonAndCookie();  // Content-Type, Cookie
    static Headers cookieOnly();  // Cookie
    static Headers jsonAndUserAgent(const QByteArray &ua);

    static QString join(const QString &base, const QString &path) { return base + path; }
    static QString apiUrl(const QString &path);  // "log_ApiUrl" + path
    // name=value pairs sorted by name, percent-encoded keeping unreserved, '/' and '?'.
    static QByteArray encodeQuery(const QueryItems &items);

    // `context` guards the callback: it is not called once the context is gone.
    // `prepare` runs on the thread pool after the reply has been read there.
    QNetworkReply *post(const QString &url, const Headers &headers, const QJsonObject &body, QObject *context,
                        Callback done, Prepare prepare = {});
    QNetworkReply *get(const QString &url, const Headers &headers, const QueryItems &query, QObject *context,
                       Callback done, Prepare prepare = {});
    // Low-level send of a prepared request (the special cases).
    QNetworkReply *send(const QByteArray &method, const QUrl &url, const Headers &headers, const QByteArray &body,
                        QObject *context, Callback done, Prepare prepare = {});
    // The same, under limits of the request's own instead of this client's.
    QNetworkReply *send(const QByteArray &method, const QUrl &url, const Headers &headers, const QByteArray &body,
                        const RequestLimits &limits, QObject *context, Callback done, Prepare prepare = {});

    // A reply that came another way (the transfer thread's requests), classified as every reply
    // is: `httpStatus` 0 when none arrived, with the failure in `error`.
    static ApiOutcome classify(int httpStatus, QNetworkReply::NetworkError error, const QString &host,
                               const QByteArray &body);

    // The TLS configuration every request (and the transfer thread) uses: the system's
    // roots plus the PEM file named by NUVEXA_CA_CERTS.
    static QSslConfiguration sslConfiguration();
    static QString extraCaFile();

    // A reply body larger than this is refused as it arrives (an other failure).
    static constexpr qint64 MaxReplyBytes = RequestLimits{}.maxReplyBytes;

    QNetworkAccessManager *manager() const { return m_nam; }
    // The limits of the requests sent from now on that bring none of their own (see
    // RequestSpec::limits); the request thread's batches take the shared client's.
    RequestLimits limits() const { return m_limits; }
    // A request fails as a time-out after this long without data...
    void setTransferTimeout(int ms) { m_limits.idleMs = ms; }
    // ...and after this long in all, however its data trickles.
    void setTotalTimeout(int ms) { m_limits.totalMs = ms; }
    int totalTimeout() const { return m_limits.totalMs; }
    // Called on the thread that reads each reply body, as it starts (tests look at which one).
    void setReadObserver(std::function<void()> observer) { m_readObserver = std::move(observer); }
    // Requests sent through this client whose completion has not returned yet: counted from
    // the send until the callback has run (or was skipped, its context gone), so also while
    // the reply is read on the pool and while its result waits for the thread to take it.
    int unhandledCount() const { return m_unhandled; }

private:
    struct Pending;
    void deliverReady();

    QNetworkAccessManager *m_nam;
    RequestLimits m_limits;
    std::function<void()> m_readObserver;
    int m_unhandled = 0;
    // Replies read on the thread pool, in the order they finished: each is delivered once it
    // and every one before it has been read.
    std::deque<std::shared_ptr<Pending>> m_pending;
};

}  // namespace nuvexa
