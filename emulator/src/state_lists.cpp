/*
 * Keeps two lists of node codes per user, one for followed items and one for favourites, guarded
 * by the state's mutex. The setters check new codes against the node table, and the getters return
 * copies, so callers hold no reference into the guarded maps.
 */
#include "stateimpl.h"

namespace nuvexa::emu {

// ---- followed and favourite lists ---------------------------------------------------------

bool State::setFollowed(const std::string &userId, const std::string &code, bool on)
{
    std::lock_guard lock(m_mutex);
    // Only adding needs an existing node; a code can be taken off after its node is gone.
    if (on && !d->nodes.count(code))
        return false;
    return Impl::setInList(d->followedLists[userId], code, on);
}

std::vector<std::string> State::followed(const std::string &userId) const
{
    std::lock_guard lock(m_mutex);
    auto it = d->followedLists.find(userId);
    return it == d->followedLists.end() ? std::vector<std::string>{} : it->second;
}

bool State::setFavourite(const std::string &userId, const std::string &code, bool on)
{
    std::lock_guard lock(m_mutex);
    if (on && !d->nodes.count(code))
        return false;
    return Impl::setInList(d->favouriteLists[userId], code, on);
}

std::vector<std::string> State::favourites(const std::string &userId) const
{
    std::lock_guard lock(m_mutex);
    auto it = d->favouriteLists.find(userId);
    return it == d->favouriteLists.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace nuvexa::emu
