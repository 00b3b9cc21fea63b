#pragma once
// One call of an Operation: a request (Operation::run) or a local step (Operation::beginCall),
// held by whoever started it. It is busy until its outcome is read, then announces that
// outcome once and goes away. Its starter follows it (FollowedCalls::follow); a starter that no
// longer cares (a dialog cancelled or closed) abandons it: the call still runs to its end (a
// request already sent may have been applied, so it is never aborted, and the operation's own
// handler still applies the reply), but its outcome reaches none of the receivers it had; it
// goes to the call's late-outcome presenter instead (LateOutcomes), when it was given one.
//
// A local step may be made of parts (a batch of requests, one part each): every part counts
// as work of the operation until it ends, each failure is reported as it comes, and the call
// ends once its starter closed it (no more parts come) and the last part has ended, with the
// parts' outcomes gathered: the closing outcome when every part succeeded, their failures line
// by line otherwise. A reset of the operation drops the call and all its parts at once.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace nuvexa {

class Operation;
class LateOutcomes;
enum class Language;

// What an outcome means to the user. `message` is an English fixed text of this program
// ("Connection error", "Server error", "Success"), looked up in the user's language when shown,
// or, with `fromService`, the service's own words, shown as they came (see OperationReport).
struct OperationResult {
    bool ok = false;
    QString message;
    bool fromService = false;
    // What the outcome is about when the call answers for many (a link, a file path): its
    // starter knows what it asked and is shown the message alone; a late-outcome presenter
    // names it before the message. Empty: nothing to name.
    QString about;

    OperationResult() = default;
    OperationResult(bool ok, QString message, bool fromService = false, QString about = {})
        : ok(ok),
          message(std::move(message)),
          fromService(fromService),
          about(std::move(about))
    {}

    static OperationResult success(const QString &fixedText = {}) { return {true, fixedText, false}; }
    static OperationResult failure(const QString &fixedText) { return {false, fixedText, false}; }
    // The service's own message (an empty one reads as no message).
    static OperationResult service(bool ok, const QString &message) { return {ok, message, !message.isEmpty()}; }
    // The service's own message shown exactly as it came, an empty one as empty.
    static OperationResult serviceAsSaid(bool ok, const QString &message) { return {ok, message, true}; }
};

class OperationCall : public QObject {
    Q_OBJECT
public:
    // A part of a call (one request of a batch). A small value, copied freely; it holds no
    // count of its own beyond what the call keeps, and outlives its call harmlessly.
    class Part {
    public:
        Part() = default;
        // True while the call still waits for this part: false once the part ended, or the call
        // ended, was dropped (a reset, a newer call) or went away. An answer of a part that is no
        // longer live applies nothing.
        bool isLive() const;
        // Ends the part with its outcome. A failure's message is one line of the call's outcome
        // (give it as it is to be shown); a success adds nothing. A failure that names what it
        // is about (OperationResult::about) reaches a late-outcome presenter even when its line
        // came before, or it has no text, since each names another link or file. A part that is
        // no longer live ignores it.
        void end(const OperationResult &result) const;

    private:
        friend class OperationCall;
        QPointer<OperationCall> m_call;
        quint32 m_index = 0;
    };

    bool busy() const { return m_busy; }

    // The starter stops following: every receiver of this call's signals is let go, and what it
    // answers from now on goes to its late-outcome presenter (if any).
    void abandon();
    // Where this call's outcomes go once it is abandoned; `kind` names the box. Given when the
    // call starts (Operation::setLateOutcomes gives the operation's to every call it starts).
    void setLateOutcomes(LateOutcomes *presenter, const QString &kind);

    // Ends a local step (Operation::beginCall) with its outcome; open parts no longer count.
    // A call already ended, or dropped, ignores it.
    void finish(const OperationResult &result);
    // A part of the outcome of a call that answers in parts (a batch of requests), while it is
    // still busy: its starter shows it as it would the outcome. Ignored once the call ended.
    void report(const OperationResult &result);

    // --- parts of a local step (Operation::beginCall)
    // A new part, counting as work of the operation until it ends. A call that is not a local
    // step, has ended or was closed gives a part that is never live.
    Part addPart();
    // No more parts come: the call ends with the last part's end, with `whenAllSucceeded` when
    // no part failed and with the failures line by line otherwise. With no part open, it ends on
    // the next turn of the event loop (once its starter holds the call).
    void close(const OperationResult &whenAllSucceeded = OperationResult::success());
    int openParts() const { return m_parts ? m_parts->open : 0; }
    // The distinct failure lines of the parts so far, in the order they came, and the closing
    // line after them when there is one.
    QStringList failures() const;
    // A line the call's failure ends with, after the parts' lines (as shown; empty: none), such
    // as a count of what the failures left undone; it may change while parts still end. Once the
    // call was let go, its presenter gets it at the call's end, after the parts' lines.
    void setClosingLine(const QString &line);
    QString closingLine() const { return m_parts ? m_parts->closingLine : QString(); }
    // The parts of a batch that the session's end stopped (answered that the session is gone, or
    // never sent), ended in one step: `why` (the service's message, as shown) is told once, and
    // the call's failure closes with how many files did not start (notStartedLine, in
    // `language`). Parts of another call, or no longer live, are passed over.
    void endStopped(const QList<Part> &parts, const OperationResult &why, Language language);
    // "Files not started: N" in `language`: the one wording of that count.
    static QString notStartedLine(int count, Language language);

signals:
    void busyChanged(bool busy);
    // The outcome, after the operation's handler has applied it.
    void finished(const nuvexa::OperationResult &result);
    // A part of the outcome so far (see report()), or a part's failure with a line not reported
    // before; `finished` still follows.
    void progressed(const nuvexa::OperationResult &result);
    // Ended without an outcome: a newer call replaced it or the operation was reset.
    void dropped();

private:
    friend class Operation;
    struct Parts {
        std::vector<bool> ended;  // by part index
        int open = 0;
        bool closed = false;
        std::optional<OperationResult> whenAllSucceeded;
        QStringList lines;  // distinct failure lines, in order
        QSet<QString> seen;
        bool failed = false;
        bool allFromService = true;  // every failure line is the service's own words
        OperationResult single;  // the failure, while there is one line
        QString closingLine;
    };
    OperationCall(Operation *operation, quint64 round, bool localStep);
    // `presentLate`: the outcome goes to the presenter once abandoned (not the gathered failure
    // of parts, whose lines went there one by one).
    void announce(const OperationResult &result, bool presentLate = true);
    void drop();
    // Sends a progress report to the starter, or once abandoned to the presenter.
    void tell(const OperationResult &result);
    void endPart(quint32 index, const OperationResult &result);
    // Ends the call (its count and those of its open parts) with `result`.
    void conclude(const OperationResult &result, bool presentLate);
    void concludeIfComplete();
    OperationResult gathered() const;

    Operation *m_operation;  // the call's parent
    quint64 m_round;
    bool m_localStep;
    bool m_busy = true;
    bool m_followed = true;
    bool m_successTold = false;  // a success was reported to the starter while it followed
    std::unique_ptr<Parts> m_parts;
    QPointer<LateOutcomes> m_late;
    QString m_lateKind;
};

}  // namespace nuvexa

Q_DECLARE_METATYPE(nuvexa::OperationResult)
