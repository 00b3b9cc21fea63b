/*
 * Puts an upload's state and failure reason into text: state names are fixed identifiers, while
 * reasons are translated at each call.
 */
#include "core/uploads/uploading.h"

#include "core/app/localization.h"

namespace nuvexa {

QString uploadStateName(UploadState s)
{
    switch (s) {
    case UploadState::waiting: return QStringLiteral("waiting");
    case UploadState::uploading: return QStringLiteral("uploading");
    case UploadState::paused: return QStringLiteral("paused");
    case UploadState::finished: return QStringLiteral("finished");
    case UploadState::timeout: return QStringLiteral("timeout");
    case UploadState::paused_network_error: return QStringLiteral("paused_network_error");
    case UploadState::server_busy: return QStringLiteral("server_busy");
    }
    // Reached only by a value outside the enumeration, such as a bad cast from int.
    return QString();
}

QString shownError(const Uploading &u)
{
    // The service's own words must not go through the translation lookup.
    if (u.errorAsSent || u.errorMsg.isEmpty())
        return u.errorMsg;
    return localized(u.errorMsg);
}

}  // namespace nuvexa
