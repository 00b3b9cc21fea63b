/*
 * Keeps a one-shot wait: signedIn() arms it, the next listing answer ends it, and the stop it may
 * set is never cleared here.
 */
#include "core/account/automaticsignin.h"

#include "core/app/localization.h"

#include <utility>

namespace nuvexa {

const char *const AutomaticSignIn::SessionEndedText =
    N_NOOP("Your session ended right after signing in by itself. Please sign in again.");

AutomaticSignIn &AutomaticSignIn::shared()
{
    static AutomaticSignIn instance;
    return instance;
}

void AutomaticSignIn::signedIn() { m_awaitingListing = true; }

void AutomaticSignIn::listingAnswered(bool sessionGone, const QString &msg)
{
    // The exchange comes first so that a good answer uses up the wait too: a 201 after it returns
    // here.
    if (!std::exchange(m_awaitingListing, false) || !sessionGone)
        return;
    m_stopped = true;
    m_notice = msg.isEmpty() ? Notice{QString::fromLatin1(SessionEndedText), false} : Notice{msg, true};
}

std::optional<AutomaticSignIn::Notice> AutomaticSignIn::takeNotice() { return std::exchange(m_notice, std::nullopt); }

}  // namespace nuvexa
