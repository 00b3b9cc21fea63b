#pragma once
// The service's base addresses: written to the settings at every start, from the environment
// (NUVEXA_API_URL, NUVEXA_WEB_URL, NUVEXA_TRAFFIC_URL) or the built-in values.
#include <QString>

namespace nuvexa {
// An override must be https with a host; a missing closing "/" is added (not for the traffic
// address, which is a full address). Returns empty when `value` is not acceptable.
QString normaliseBaseUrl(const QString &value, bool addSlash = true);
// Writes "log_ApiUrl", then "log_WebClientUrl", then the traffic address.
void writeBaseUrls();
}  // namespace nuvexa
