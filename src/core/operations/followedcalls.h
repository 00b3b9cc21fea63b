#pragma once
// The calls one starter (a dialog, a page, a screen) keeps and follows: busy while one of them
// runs, and let go all at once when the starter closes (OperationCall::abandon), so that what
// they answer later reaches none of its receivers. The starter connects to each call's outcome
// itself; this only keeps the list.
#include "core/operations/operationcall.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace nuvexa {

class FollowedCalls : public QObject {
    Q_OBJECT
public:
    explicit FollowedCalls(QObject *parent = nullptr) : QObject(parent) {}
    ~FollowedCalls() override;

    // Keeps `call` until it ends; null (nothing was sent) is ignored. Returns `call`.
    OperationCall *add(OperationCall *call);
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
