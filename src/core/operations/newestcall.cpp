/*
 * Hands the flags over by cutting the previous call's connections here.
 */
#include "core/operations/newestcall.h"

namespace nuvexa {

void NewestCall::take(OperationCall *call)
{
    if (m_call && m_call != call)
        disconnect(m_call, nullptr, this, nullptr);
    m_call = call;
}

}  // namespace nuvexa
