#pragma once
// The calls one starter (a dialog, a page, a screen) keeps and follows: busy while one of them
// runs, and let go all at once when the starter closes (OperationCall::abandon), so that what
// they answer later reaches none of its receivers (it goes to the call's late-outcome presenter).
// A starter follows a call one way: follow(call, onOutcome), or followBusy(call) when it shows
// only the busy sign.
#include "core/operations/operationcall.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

namespace nuvexa {

class FollowedCalls : public QObject {
    Q_OBJECT
public:
    explicit FollowedCalls(QObject *parent = nullptr) : QObject(parent) {}
    ~FollowedCalls() override;

    // What a followed call answers: each report or part failure (`ended` false), then its
    // outcome (`ended` true), each once, while this list keeps the call.
    using OnOutcome = std::function<void(const OperationResult &result, bool ended)>;

    // Keeps `call` for the busy sign and hands its answers to `onOutcome`; null (nothing was
    // sent) is ignored. Returns `call`.
    OperationCall *follow(OperationCall *call, OnOutcome onOutcome);
    // Keeps `call` for the busy sign alone (its outcome is shown from elsewhere).
    OperationCall *followBusy(OperationCall *call);
    // True while one of the kept calls runs.
    bool busy() const;
    bool isEmpty() const;
    // Abandons every kept call and forgets it.
    void abandonAll();

signals:
    // A kept call became busy or idle, ended, or was let go: `busy()` may have changed.
    void changed();

private:
    QList<QPointer<OperationCall>> m_calls;
};

}  // namespace nuvexa
