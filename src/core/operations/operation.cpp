/*
 * Builds requests, sends them through the API client and turns each reply into an OperationResult
 * announced by its call. An Operation keeps a round number and a count of work in flight: a reply
 * is read only if its round is still current, and replacing or resetting calls raises the round,
 * so older replies fall away by themselves. Requests that carry the session may first wait for the
 * secret load and are then given the session current at that time.
 */
#include "core/operations/operation.h"
#include "core/app/diagnostics.h"
#include "core/app/settings.h"

#include <QJsonDocument>

#include <algorithm>
#include <memory>

namespace nuvexa {

namespace {
constexpr QByteArrayView kCookie = "Cookie";
constexpr QByteArrayView kSessionCookie = "session_id=";
constexpr QByteArrayView kSessionHeader = "Vareda-Zezidaz-ed";
const QString kToken = QStringLiteral("token");

// A Cookie header counts only when its value begins with the session pair, because renewSession
// replaces the whole value. Header names are compared without regard to case, the cookie's own
// name exactly.
bool isSessionHeader(const QPair<QByteArray, QByteArray> &header)
{
    const QByteArray &name = header.first;
    return (name.compare(kCookie, Qt::CaseInsensitive) == 0 && header.second.startsWith(kSessionCookie))
        || name.compare(kSessionHeader, Qt::CaseInsensitive) == 0;
}

// The JSON object of a prepared body; empty when it is none.
QJsonObject rawObject(const QByteArray &raw)
{
    return raw.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(raw).object();
}
}  // namespace

bool RequestSpec::carriesSession() const
{
    return std::any_of(headers.cbegin(), headers.cend(), isSessionHeader) || body.contains(kToken)
        || rawObject(rawBody).contains(kToken);
}

void RequestSpec::renewSession(const QString &sessionId, const QString &token)
{
    for (auto &header : headers) {
        if (!isSessionHeader(header))
            continue;
        // The cookie needs its name in front of the id; the other session header takes the bare
        // id.
        const bool cookie = header.first.compare(kCookie, Qt::CaseInsensitive) == 0;
        header.second = (cookie ? kSessionCookie.toByteArray() : QByteArray()) + sessionId.toUtf8();
    }
    if (body.contains(kToken))
        body.insert(kToken, token);
    // A prepared body is parsed and written again only when it holds a token, so any other body
    // keeps its exact bytes.
    if (QJsonObject raw = rawObject(rawBody); raw.contains(kToken)) {
        raw.insert(kToken, token);
        rawBody = QJsonDocument(raw).toJson(QJsonDocument::Compact);
    }
}

bool holdForSecretLoad(QObject *context, SendWithSession send)
{
    Settings &settings = Settings::instance();
    if (!settings.secretsLoading())
        return false;
    // The session is read when the load ends, not when the request was made, so `send` gets the
    // values current then.
    settings.whenSecretsLoaded(context, [send = std::move(send)] {
        const Settings &s = Settings::instance();
        send(s.logSessionId(), s.logToken());
    });
    return true;
}

RequestSpec RequestSpec::post(const QString &path, const Headers &headers, const QJsonObject &body)
{
    RequestSpec r;
    r.method = "POST";
    r.url = ApiClient::apiUrl(path);
    r.headers = headers;
    r.body = body;
    return r;
}

RequestSpec RequestSpec::get(const QString &path, const Headers &headers, const QueryItems &query)
{
    RequestSpec r;
    r.method = "GET";
    r.url = ApiClient::apiUrl(path);
    r.headers = headers;
    r.query = query;
    return r;
}

RequestSpec RequestSpec::absolute(const QByteArray &method, const QString &url, const Headers &headers)
{
    RequestSpec r;
    r.method = method;
    r.url = url;
    r.headers = headers;
    return r;
}

QNetworkReply *sendRequest(ApiClient &api, const RequestSpec &request, QObject *context, ApiClient::Callback done,
                           ApiClient::Prepare prepare)
{
    // Limits are settled here, at the moment of sending: the request's own if it has them, else
    // the client's.
    const RequestLimits limits = request.limits.value_or(api.limits());
    QUrl url;
    QByteArray body;
    if (request.method == "GET") {
        QByteArray full = request.url.toUtf8();
        if (!request.query.isEmpty())
            full += '?' + ApiClient::encodeQuery(request.query);
        // The query is already percent-encoded, so the address is parsed as encoded bytes and not
        // encoded a second time.
        url = QUrl::fromEncoded(full, QUrl::StrictMode);
    } else if (!request.rawBody.isEmpty() || request.method != "POST") {
        // Methods other than POST come here even with an empty rawBody: they send it as it is, and
        // `body` is ignored.
        url = QUrl(request.url);
        body = request.rawBody;
    } else {
        url = QUrl(request.url, QUrl::StrictMode);
        body = QJsonDocument(request.body).toJson(QJsonDocument::Compact);
    }
    QNetworkReply *reply =
        api.send(request.method, url, request.headers, body, limits, context, std::move(done), std::move(prepare));
    if (reply && request.bodySent) {
        // Told each time the count grows, as the request thread's engine tells it.
        auto told = std::make_shared<qint64>(0);
        // Reports that don't raise the count are skipped. For example, sent values of 100, 250 and
        // 250 call the hook with 100, then 150, then not at all.
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [told, hook = request.bodySent](qint64 sent, qint64 total) {
                             if (sent <= *told)
                                 return;
                             const qint64 since = sent - *told;
                             *told = sent;
                             hook(since, sent, total);
                         });
    }
    return reply;
}

namespace outcome {

std::optional<OperationResult> failureOf(const ApiOutcome &o)
{
    if (o.kind == ApiOutcome::TransferFailure)
        return OperationResult::failure(QString::fromLatin1(ConnectionError));
    if (o.kind == ApiOutcome::OtherFailure)
        return OperationResult::failure(QString::fromLatin1(ServerError));
    return std::nullopt;
}

OperationResult byCode(const ApiOutcome &o)
{
    if (auto f = failureOf(o))
        return *f;
    const auto code = o.code();
    if (!code)
        return OperationResult::failure(QString::fromLatin1(ServerError));
    if (*code == 200)
        return OperationResult::service(true, o.msg());
    const QString msg = o.msg();
    return msg.isEmpty() ? OperationResult::failure(QString::fromLatin1(ServerError))
                         : OperationResult::service(false, msg);
}

OperationResult byStatus(const ApiOutcome &o)
{
    if (auto f = failureOf(o))
        return *f;
    if (o.httpStatus == 200)
        return OperationResult::service(true, o.msg());
    return OperationResult::failure(QString::fromLatin1(ServerError));
}

}  // namespace outcome

Operation::Operation(QObject *owner, Mode mode, Reader reader)
    : QObject(owner),
      m_mode(mode),
      m_reader(std::move(reader))
{}

void Operation::setInFlight(int n)
{
    // The signal marks only a crossing of zero: going from 1 to 2 is silent, from 1 to 0 reports
    // idle.
    const bool was = busy();
    m_inFlight = n;
    if (was != busy())
        emit busyChanged(busy());
}

quint64 Operation::begin()
{
    // The count is cleared directly, so no idle signal goes out between the old call and the new.
    // With round 4 and two calls out, the round becomes 5 and the count goes to 0, then 1, and
    // setInFlight reports busy again. The round rises before the calls are dropped, so work they
    // still end under round 4 is not taken from the new count.
    if (m_mode == LatestWins && m_inFlight > 0) {
        ++m_round;
        m_inFlight = 0;  // the older calls no longer count; busy stays true below
        dropCalls();
    }
    setInFlight(m_inFlight + 1);
    return m_round;
}

void Operation::end(quint64 round) { endWork(round, 1); }

void Operation::endWork(quint64 round, int n)
{
    // Work of an older round was already taken off the count when the round changed; subtracting
    // it again would hide newer work.
    if (round == m_round && m_inFlight > 0)
        setInFlight(std::max(0, m_inFlight - n));
}

OperationCall *Operation::makeCall(quint64 round, bool localStep)
{
    auto *call = new OperationCall(this, round, localStep);
    if (m_late)
        call->setLateOutcomes(m_late, m_lateKind);
    return call;
}

OperationCall *Operation::track(quint64 round, bool localStep)
{
    OperationCall *call = makeCall(round, localStep);
    m_calls.emplace_back(call);
    return call;
}

void Operation::untrack(OperationCall *call)
{
    // Entries whose call has been deleted are cleared out along the way.
    std::erase_if(m_calls, [call](const QPointer<OperationCall> &c) { return !c || c == call; });
}

void Operation::dropCalls()
{
    // The member is emptied first, so whatever drop() sets off can't alter the list being walked.
    const auto calls = std::exchange(m_calls, {});
    for (const QPointer<OperationCall> &call : calls)
        if (call)
            call->drop();
}

OperationCall *Operation::run(const RequestSpec &request, Handler handler, ApiClient::Prepare prepare)
{
    Applier apply;
    if (handler)
        apply = [handler = std::move(handler)](OperationCall *, const ApiOutcome &o, OperationResult &r) {
            handler(o, r);
        };
    return send(request, std::move(apply), std::move(prepare));
}

OperationCall *Operation::send(const RequestSpec &request, Applier apply, ApiClient::Prepare prepare)
{
    // Checked before begin(), so a refused call changes neither the count nor the round.
    if (m_mode == Single && busy())
        return nullptr;
    const quint64 round = begin();
    OperationCall *call = track(round, false);
    // Taken at the start of the call and compared when it is about to be sent late and again when
    // the reply comes.
    const quint64 sessionGeneration = Settings::instance().sessionGeneration();
    auto done = [this, round, sessionGeneration, call = QPointer<OperationCall>(call),
                 apply = std::move(apply)](const ApiOutcome &o) {
        // Nothing to end here: whatever raised the round has already cleared the count and dropped
        // the call.
        if (round != m_round) {
            emit dropped();  // a newer call or a reset came after this one
            return;
        }
        if (droppedForSession(round, sessionGeneration, call))
            return;
        OperationResult result = m_reader ? m_reader(o) : outcome::byCode(o);
        // The count is lowered and the call untracked before the handler runs, so a handler may
        // start another call even in Single mode, and a reset() in it doesn't drop this call
        // before it announces.
        end(round);
        untrack(call);
        if (apply)
            apply(call.data(), o, result);
        if (call)
            call->announce(result);
    };
    // `done` and `prepare` are captured by copy because the immediate send below still needs them
    // when nothing has to wait.
    auto sendLater = [this, round, sessionGeneration, call = QPointer<OperationCall>(call), request, done,
                      prepare](const QString &id, const QString &token) {
        if (round != m_round)
            return;  // replaced or reset meanwhile; its call has been dropped
        if (droppedForSession(round, sessionGeneration, call))
            return;  // it would go with the session of whoever signed in meanwhile
        RequestSpec now = request;
        now.renewSession(id, token);
        sendRequest(ApiClient::shared(), now, this, done, prepare);
    };
    if (request.carriesSession() && holdForSecretLoad(this, std::move(sendLater)))
        return call;
    sendRequest(ApiClient::shared(), request, this, std::move(done), std::move(prepare));
    return call;
}

bool Operation::droppedForSession(quint64 round, quint64 sessionGeneration, OperationCall *call)
{
    // An operation not bound to the session never drops a call here, whatever the generation.
    if (m_sessionBound.isEmpty() || Settings::instance().sessionGeneration() == sessionGeneration)
        return false;
    diag(m_sessionBound + QStringLiteral(" dropped: signed in again since it was sent"));
    end(round);
    untrack(call);
    if (call)
        call->drop();
    emit dropped();
    return true;
}

OperationCall *Operation::beginCall() { return track(begin(), true); }

OperationCall *Operation::refuse(const OperationResult &result)
{
    // The call is neither counted nor tracked, so reset() doesn't drop it and busy() doesn't
    // change. The queued announcement has the call as its context and is discarded if the call is
    // deleted first.
    OperationCall *call = makeCall(m_round, false);
    call->m_busy = false;
    QMetaObject::invokeMethod(
        call, [call, result] { call->announce(result); }, Qt::QueuedConnection);
    return call;
}

void Operation::reset()
{
    // Raising the round is what makes replies still on their way stale; the requests themselves
    // are not aborted here.
    ++m_round;
    setInFlight(0);
    dropCalls();
}

int Operation::openParts() const
{
    int n = 0;
    for (const QPointer<OperationCall> &call : m_calls)
        if (call)
            n += call->openParts();
    return n;
}

void Operation::setLateOutcomes(LateOutcomes *presenter, const QString &kind)
{
    // Read by makeCall as each call is created, so calls already made keep the presenter they were
    // given.
    m_late = presenter;
    m_lateKind = kind;
}

}  // namespace nuvexa
