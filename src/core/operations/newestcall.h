#pragma once
// The published flags of a kind of call (a busy sign, a message, a started download) tell the
// newest call of that kind alone. A call that becomes the newest takes them over: what the one
// before it still answers reaches them no more (its starter, or its late-outcome presenter, is
// still told). A starter writes the flags from its calls through connections whose receiver is
// this object, or asks owns() before it writes them.
#include "core/operations/operationcall.h"

#include <QObject>
#include <QPointer>

namespace nuvexa {

class NewestCall : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // `call` is the newest of its kind from now on (null: none is, the flags are put to rest):
    // every connection of the one before it to this object is let go.
    void take(OperationCall *call);
    // Whether `call` is the newest of its kind, and so owns the flags.
    bool owns(const OperationCall *call) const { return call && m_call == call; }

private:
    QPointer<OperationCall> m_call;
};

}  // namespace nuvexa
