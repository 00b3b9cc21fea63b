#pragma once
// One way to run a request of the service: a request description, one reading of the outcome
// into success or a fixed text, a busy count, "latest call wins" when a newer call replaces an
// older one, and one finished signal. Models keep their published members as thin reads of it.
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/net/apiclient.h"

namespace nuvexa {

// What to send. Paths are relative to the API base ("log_ApiUrl") unless `absolute` is set.
struct RequestSpec {
    QByteArray method = "POST";
    QString url;          // the whole address
    Headers headers;
    QJsonObject body;     // POST
    QueryItems query;     // GET
    QByteArray rawBody;   // POST with a prepared body (when not empty, used instead of `body`)

    static RequestSpec post(const QString &path, const Headers &headers, const QJsonObject &body);
    static RequestSpec get(const QString &path, const Headers &headers, const QueryItems &query = {});
    static RequestSpec absolute(const QByteArray &method, const QString &url, const Headers &headers);
};

// Sends `request` through `api` (POST with a JSON body, a prepared body, another method, or GET
// with its query); `done` is called as ApiClient calls it.
QNetworkReply *sendRequest(ApiClient &api, const RequestSpec &request, QObject *context,
                           ApiClient::Callback done, ApiClient::Prepare prepare = {});

// What an outcome means to the user. `message` is an English fixed text of this program
// ("Connection error", "Server error", "Success"), looked up in the user's language when shown,
// or, with `fromService`, the service's own words, shown as they came (see OperationReport).
struct OperationResult {
    bool ok = false;
    QString message;
    bool fromService = false;

    static OperationResult success(const QString &fixedText = {}) { return {true, fixedText, false}; }
    static OperationResult failure(const QString &fixedText) { return {false, fixedText, false}; }
    // The service's own message (an empty one reads as no message).
    static OperationResult service(bool ok, const QString &message) { return {ok, message, !message.isEmpty()}; }
};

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
        Single,      // a call while one is out is refused
    };
    using Reader = std::function<OperationResult(const ApiOutcome &)>;
    // Runs for each reply that is not dropped, before `finished`; the busy count has already
    // been lowered, so a handler may start the next call.
    using Handler = std::function<void(const ApiOutcome &, const OperationResult &)>;

    explicit Operation(QObject *owner, Mode mode = Concurrent, Reader reader = outcome::byCode);

    bool busy() const { return m_inFlight > 0; }
    int inFlight() const { return m_inFlight; }
    Mode mode() const { return m_mode; }
    void setReader(Reader reader) { m_reader = std::move(reader); }

    // Sends the request. False when refused (Single mode with a call out). With `prepare`, the
    // reply is read and prepared on the thread pool (see ApiClient::Prepare); the reader and the
    // handler still run on this object's thread, and a dropped reply's prepared result is thrown
    // away unread.
    bool run(const RequestSpec &request, Handler handler = {}, ApiClient::Prepare prepare = {});
    // Counts work of the operation that is not a request (a wait, a local step), so that the busy
    // flag covers it too; `finish` ends it. Both return/accept the call's generation.
    quint64 begin();
    bool isCurrent(quint64 generation) const { return generation == m_generation; }
    void end(quint64 generation);
    // Drops every reply still out (sign-out, a cleared model, a view left): busy clears now.
    void reset();

signals:
    void busyChanged(bool busy);
    void finished(bool ok, const QString &message);
    // A reply arrived for a call that a newer call or reset() had replaced; it was not read.
    void dropped();

private:
    void setInFlight(int n);

    Mode m_mode;
    Reader m_reader;
    quint64 m_generation = 0;
    int m_inFlight = 0;
};

}  // namespace nuvexa
