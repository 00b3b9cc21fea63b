#pragma once
// One call of an Operation: a request (Operation::run) or a local step (Operation::beginCall),
// held by whoever started it. It is busy until its outcome is read, then announces that
// outcome once and goes away. Its starter follows it by connecting to `finished`; a starter
// that no longer cares (a dialog cancelled or closed) abandons it: the call still runs to its
// end (a request already sent may have been applied, so it is never aborted, and the
// operation's own handler still applies the reply), but its outcome reaches none of the
// receivers it had.
#include <QObject>
#include <QString>
#include <functional>

namespace nuvexa {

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

class OperationCall : public QObject {
    Q_OBJECT
public:
    bool busy() const { return m_busy; }
    // False once abandoned.
    bool followed() const { return m_followed; }

    // The starter stops following: every receiver of this call's signals is let go.
    void abandon();

    // Ends a local step (Operation::beginCall) with its outcome. A call already ended, or
    // dropped, ignores it.
    void finish(const OperationResult &result);
    // A part of the outcome of a call that answers in parts (a batch of requests), while it is
    // still busy: its starter shows it as it would the outcome. Ignored once the call ended.
    void report(const OperationResult &result);

signals:
    void busyChanged(bool busy);
    // The outcome, after the operation's handler has applied it.
    void finished(const nuvexa::OperationResult &result);
    // A part of the outcome so far (see report()); `finished` still follows.
    void progressed(const nuvexa::OperationResult &result);
    // Ended without an outcome: a newer call replaced it or the operation was reset.
    void dropped();

private:
    friend class Operation;
    explicit OperationCall(QObject *operation);
    void announce(const OperationResult &result);
    void drop();

    bool m_busy = true;
    bool m_followed = true;
    std::function<void(const OperationResult &)> m_finishStep;  // a local step's end
};

}  // namespace nuvexa

Q_DECLARE_METATYPE(nuvexa::OperationResult)
