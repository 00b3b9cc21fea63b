/*
 * Keeps a list of weak pointers to running calls and relays their signals as one busy state. Each
 * way of letting go empties the list before it abandons the calls.
 */
#include "core/operations/followedcalls.h"

#include <algorithm>
#include <utility>

namespace nuvexa {

FollowedCalls::~FollowedCalls()
{
    // The loop walks a list taken out of the member, so the destroyed handler, which edits
    // m_calls, can't disturb it.
    for (const QPointer<OperationCall> &call : std::exchange(m_calls, {}))
        if (call)
            call->abandon();
}

OperationCall *FollowedCalls::follow(OperationCall *call, OnOutcome onOutcome)
{
    if (!call)
        return nullptr;
    if (onOutcome) {
        connect(call, &OperationCall::progressed, this,
                [onOutcome](const OperationResult &result) { onOutcome(result, false); });
        connect(call, &OperationCall::finished, this,
                [onOutcome](const OperationResult &result) { onOutcome(result, true); });
    }
    return followBusy(call);
}

OperationCall *FollowedCalls::followBusy(OperationCall *call)
{
    if (!call)
        return nullptr;
    m_calls.append(call);
    connect(call, &OperationCall::busyChanged, this, &FollowedCalls::changed);
    // QPointer is already null when destroyed is emitted, so removing the null entries removes
    // this call.
    connect(call, &QObject::destroyed, this, [this] {
        m_calls.removeAll(nullptr);
        emit changed();
    });
    emit changed();
    return call;
}

bool FollowedCalls::busy() const
{
    return std::any_of(m_calls.begin(), m_calls.end(), [](const QPointer<OperationCall> &c) { return c && c->busy(); });
}

bool FollowedCalls::isEmpty() const
{
    return std::none_of(m_calls.begin(), m_calls.end(), [](const QPointer<OperationCall> &c) { return !c.isNull(); });
}

void FollowedCalls::abandonAll()
{
    // abandon() lets go of every receiver, this list's own connections among them.
    for (const QPointer<OperationCall> &call : std::exchange(m_calls, {}))
        if (call)
            call->abandon();
    // Sent once, after the list is empty, so a listener that asks busy() gets false.
    emit changed();
}

}  // namespace nuvexa
