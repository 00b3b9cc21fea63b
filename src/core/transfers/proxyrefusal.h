#pragma once
// The reason a transfer row gives for a tunnel the proxy refused, downloads and uploads alike.
#include "core/app/localization.h"
#include "core/net/transferengine.h"

namespace nuvexa {

// A fixed English text, worded in the interface language where the row is shown (407: a user
// name and password asked for); null when no proxy refused the transfer's tunnel.
inline const char *proxyRefusal(const TransferResult &result)
{
    if (!result.proxyRefused)
        return nullptr;
    return result.proxyStatus == 407
        ? N_NOOP("The proxy server asks for a user name and password it was not given or did not take.")
        : N_NOOP("The proxy server refused the connection to the storage host.");
}

}  // namespace nuvexa
