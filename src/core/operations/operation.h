#pragma once
// One way to run a request of the service: a request description, one reading of the outcome
// into success or a fixed text, a busy count, "latest call wins" when a newer call replaces an
// older one. Models keep their published members as thin reads of it.
// Each call is also an object of its own (OperationCall) that its starter may keep and follow.
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/net/apiclient.h"
#include "core/operations/lateoutcomes.h"
#include "core/operations/operationcall.h"

namespace nuvexa {

// What to send. Paths are relative to the API base ("log_ApiUrl") unless `absolute` is set.
struct RequestSpec {
    QByteArray method = "POST";
    QString url;  // the whole address
    Headers headers;
    QJsonObject body;  // POST
    QueryItems query;  // GET
    QByteArray rawBody;  // POST with a prepared body (when not empty, used instead of `body`)
    // Its own limits; none: those of the client that sends it (the shared one's on the request
    // thread). Kept by either engine.
    std::optional<RequestLimits> limits;
    // Called each time more of the body has gone out: the bytes since the last call, so far,
    // and in all. On the request thread's engine it runs on that engine's thread.
    std::function<void(qint64 sinceLast, qint64 sent, qint64 expected)> bodySent;

    static RequestSpec post(const QString &path, const Headers &headers, const QJsonObject &body);
    static RequestSpec get(const QString &path, const Headers &headers, const QueryItems &query = {});
    static RequestSpec absolute(const QByteArray &method, const QString &url, const Headers &headers);

    // Whether the request carries the session: the "session_id" cookie, the session header of
    // the download address, or "token" in its body.
    bool carriesSession() const;
    // Puts this session id and token where the request carries the session; nothing else changes.
    void renewSession(const QString &sessionId, const QString &token);
};

// A request that carries the session, made before the start-up secret load has ended, would go
// with none yet: the service would answer that the session is gone and the user would be signed
// out although the secret store holds the session. Returns false when nothing has to wait (the
// caller sends now); else true, and `send` runs once the load has ended, given the session
// current then, which may be one signed in during the load (not at all when `context` is gone).
using SendWithSession = std::function<void(const QString &sessionId, const QString &token)>;
bool holdForSecretLoad(QObject *context, SendWithSession send);

// Sends `request` through `api` (POST with a JSON body, a prepared body, another method, or GET
// with its query); `done` is called as ApiClient calls it.
QNetworkReply *sendRequest(ApiClient &api, const RequestSpec &request, QObject *context, ApiClient::Callback done,
                           ApiClient::Prepare prepare = {});

namespace outcome {
inline constexpr const char *ConnectionError = "Connection error";
inline constexpr const char *ServerError = "Server error";

// Transfer failure → "Connection error"; a body that is not JSON → "Server error".
// Returns nothing when the outcome is a JSON reply, which the caller reads itself.
std::optional<OperationResult> failureOf(const ApiOutcome &o);
// The service's usual convention: a reply object whose integer "code" is 200 succeeds (message
// "msg"); another integer code fails with "msg" ("Server error" when it has none); a reply
// without an integer "code" is "Server error".
OperationResult byCode(const ApiOutcome &o);
// Judged by the HTTP status alone: 200 succeeds.
OperationResult byStatus(const ApiOutcome &o);
}  // namespace outcome

class Operation : public QObject {
    Q_OBJECT
public:
    enum Mode {
        Concurrent,  // every call runs and every reply is read
        LatestWins,  // a new call drops the replies of the calls before it
        Single,  // a call while one is out is refused
    };
    using Reader = std::function<OperationResult(const ApiOutcome &)>;
    // Runs for each reply that is not dropped, before its call announces the outcome; the busy
    // count has already been lowered, so a handler may start the next call. It may also restate
    // the outcome (a fixed text in place of the service's), which the call then announces.
    using Handler = std::function<void(const ApiOutcome &, OperationResult &)>;

    explicit Operation(QObject *owner, Mode mode = Concurrent, Reader reader = outcome::byCode);

    bool busy() const { return m_inFlight > 0; }

    // Sends the request and gives back its call, which lives until its outcome has been
    // announced (or it was dropped); null when refused (Single mode with a call out). A request
    // that carries the session, made while the start-up secret load runs, is busy at once but
    // sent once the load has ended, with the session it read (unless a newer call or reset()
    // has replaced it by then: it is dropped unsent). With
    // `prepare`, the reply is read and prepared on the thread pool (see ApiClient::Prepare); the
    // reader and the handler still run on this object's thread, and a dropped reply's prepared
    // result is thrown away unread.
    OperationCall *run(const RequestSpec &request, Handler handler = {}, ApiClient::Prepare prepare = {});
    // A local step of the operation (no request) as a call of its own: busy until its
    // OperationCall::finish, which announces the outcome as a reply's would be, or, for a step
    // made of parts (OperationCall::addPart), until it is closed and its last part has ended.
    OperationCall *beginCall();
    // A call refused before anything was sent (bad input): never busy, it announces `result`
    // on the next turn of the event loop, once its starter has had the call to follow.
    OperationCall *refuse(const OperationResult &result);
    // Counts work of the operation that is not a request (a wait), so that the busy flag covers
    // it too, without a call object; `end` ends it. Both return/accept the round the work belongs to (a newer
    // round begins when a call is replaced or reset() drops them all).
    quint64 begin();
    void end(quint64 round);
    // Drops every reply still out (sign-out, a cleared model, a view left), and every call with
    // all its parts: busy clears now.
    void reset();
    // The parts of this operation's calls that have not ended yet.
    int openParts() const;

    // Every call started from now on takes `presenter` (may be null) as its late-outcome
    // presenter, under `kind` (see LateOutcomes).
    void setLateOutcomes(LateOutcomes *presenter, const QString &kind);

    // The replies write the session (a sign-in, a refresh, a sign-out): a call is bound to the
    // session generation it was started in (Settings::sessionGeneration). When a sign-in has begun a
    // newer one by the time the reply comes, the reply is not read, the handler does not run
    // and the call is dropped, with one line naming `what` on standard output; a call still
    // held for the secret load is dropped unsent then.
    void bindToSession(const QString &what) { m_sessionBound = what; }

signals:
    void busyChanged(bool busy);
    // A reply arrived for a call that a newer call or reset() had replaced; it was not read.
    void dropped();

private:
    friend class OperationCall;
    void setInFlight(int n);
    // Work of a call already counted (a part): counted without replacing any call.
    void addWork() { setInFlight(m_inFlight + 1); }
    void endWork(quint64 round, int n);
    using Applier = std::function<void(OperationCall *, const ApiOutcome &, OperationResult &)>;
    OperationCall *send(const RequestSpec &request, Applier apply, ApiClient::Prepare prepare);
    OperationCall *track(quint64 round, bool localStep);
    OperationCall *makeCall(quint64 round, bool localStep);
    void untrack(OperationCall *call);
    void dropCalls();
    // A session-bound call whose session generation has passed: ended without an outcome.
    bool droppedForSession(quint64 round, quint64 sessionGeneration, OperationCall *call);

    Mode m_mode;
    Reader m_reader;
    quint64 m_round = 0;  // calls of an older round were replaced or reset: their replies are dropped
    int m_inFlight = 0;
    std::vector<QPointer<OperationCall>> m_calls;  // calls not yet ended
    QPointer<LateOutcomes> m_late;
    QString m_lateKind;
    QString m_sessionBound;  // empty: not bound
};

}  // namespace nuvexa
