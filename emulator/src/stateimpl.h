/*
 * Keeps the emulator's accounts, sessions, file tree, lists and tickets in memory, with the
 * helpers that hold the tree's maps in step. A node is stored once under its code; link() and
 * unlink() mirror its owner and parent in an index of children, which sorted() turns into a cached
 * listing and collect() walks downwards. Changing a node's owner, parent or name has to sit
 * between unlink() and link(), or the index or the cached order goes stale. Even the const
 * sorted() writes to its cache, so reading needs the mutex too.
 */
#pragma once
// The inside of State, shared by its units: state.cpp (accounts, sessions, tickets),
// state_tree.cpp (the file tree and file contents), state_lists.cpp (followed and favourite
// lists) and state_persistence.cpp (seed, save and load). Every caller holds State's mutex.
#include "state.h"

#include <QString>

#include <algorithm>

namespace nuvexa::emu {

namespace stateimpl {

// Seeded items get fixed times so that listings are the same on every run.
inline constexpr long long kSeedEpoch = 1767225600;  // 2026-01-01 00:00:00 UTC

// The first byte of 0x80 or above abandons the copy and folds the whole of `s` through Qt, so a
// result is never half ASCII-lowered. The cast matters because plain char may be signed, which
// would make such bytes negative.
inline std::string lower(const std::string &s)
{
    // Most names are ASCII; only the others pay for Unicode case folding.
    std::string out = s;
    for (char &c : out) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return QString::fromStdString(s).toCaseFolded().toStdString();
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The separator keeps pairs apart that would otherwise join to the same text: "ab" + "c" and "a" +
// "bc".
inline std::string childKey(const std::string &owner, const std::string &parent) { return owner + '\x1f' + parent; }

}  // namespace stateimpl

struct State::Impl {
    std::map<std::string, Account> accounts;  // by userId
    std::unordered_map<std::string, Session> sessions;
    std::unordered_map<std::string, Node> nodes;  // by code
    // A folder without children has no entry, since unlink() erases a set once it is empty;
    // lookups must treat a missing key as an empty folder.
    std::unordered_map<std::string, std::set<std::string>> childSets;  // childKey -> codes
    // Sorted child codes per folder, rebuilt when the folder changes.
    mutable std::unordered_map<std::string, std::vector<std::string>> sortedCache;
    std::map<std::string, std::vector<std::string>> followedLists;  // userId -> codes
    std::map<std::string, std::vector<std::string>> favouriteLists;  // userId -> codes
    std::unordered_map<std::string, QJsonObject> tickets;
    long long nextId = 1000;
    long long nextUserId = 1001;
    long long seedClock = stateimpl::kSeedEpoch;
    std::chrono::seconds lifetime{24 * 3600};

    void clear()
    {
        accounts.clear();
        sessions.clear();
        nodes.clear();
        childSets.clear();
        sortedCache.clear();
        followedLists.clear();
        favouriteLists.clear();
        tickets.clear();
        // The counters restart along with the maps, so refilling a cleared state gives the same
        // ids again. `lifetime` is a setting and keeps its value.
        nextId = 1000;
        nextUserId = 1001;
        seedClock = stateimpl::kSeedEpoch;
    }

    std::string freshCode()
    {
        for (;;) {
            std::string c = randomCode(12);
            if (!nodes.count(c))
                return c;
        }
    }

    void link(const Node &n)
    {
        const auto key = stateimpl::childKey(n.ownerId, n.parent);
        childSets[key].insert(n.code);
        sortedCache.erase(key);
    }

    // Finds the entry through the node's current owner and parent, so call it before changing
    // either.
    void unlink(const Node &n)
    {
        const auto key = stateimpl::childKey(n.ownerId, n.parent);
        auto it = childSets.find(key);
        if (it != childSets.end()) {
            it->second.erase(n.code);
            if (it->second.empty())
                childSets.erase(it);
        }
        sortedCache.erase(key);
    }

    Node &insert(Node n)
    {
        if (n.code.empty() || nodes.count(n.code))
            n.code = freshCode();
        // An id brought along pushes the counter past itself: with nextId at 1000, id 1500 makes
        // it 1501, while id 5 leaves it at 1000.
        if (n.id == 0)
            n.id = nextId++;
        else
            nextId = std::max(nextId, n.id + 1);
        // Must come before the node is moved into the map, as it reads the owner, parent and code
        // from `n`.
        link(n);
        auto [it, ok] = nodes.emplace(n.code, std::move(n));
        (void)ok;
        return it->second;
    }

    // Folders come first, then names by their folded form, then codes so that equal names keep a
    // fixed order. The reference lasts until the next link(), unlink() or clear() that drops this
    // key's entry; copy the list before changing the folder while looping over it.
    const std::vector<std::string> &sorted(const std::string &owner, const std::string &parent) const
    {
        const auto key = stateimpl::childKey(owner, parent);
        auto cached = sortedCache.find(key);
        if (cached != sortedCache.end())
            return cached->second;
        std::vector<std::string> codes;
        auto it = childSets.find(key);
        if (it != childSets.end()) {
            struct Item {
                bool file;
                std::string name;
                const std::string *code;
            };
            std::vector<Item> items;
            items.reserve(it->second.size());
            for (const auto &c : it->second) {
                const Node &n = nodes.at(c);
                items.push_back({!n.isFolder(), stateimpl::lower(n.name), &n.code});
            }
            std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
                if (a.file != b.file)
                    return !a.file;
                if (a.name != b.name)
                    return a.name < b.name;
                return *a.code < *b.code;
            });
            codes.reserve(items.size());
            for (const auto &i : items)
                codes.push_back(*i.code);
        }
        return sortedCache.emplace(key, std::move(codes)).first->second;
    }

    // Null both for an unknown code and for another owner's node, so callers cannot tell the two
    // apart.
    const Node *find(const std::string &owner, const std::string &code) const
    {
        auto it = nodes.find(code);
        if (it == nodes.end() || it->second.ownerId != owner)
            return nullptr;
        return &it->second;
    }

    static bool setInList(std::vector<std::string> &list, const std::string &code, bool on)
    {
        auto it = std::find(list.begin(), list.end(), code);
        if (on && it == list.end())
            list.push_back(code);
        else if (!on && it != list.end())
            list.erase(it);
        return true;
    }

    void dropFromLists(const std::string &code)
    {
        for (auto *lists : {&followedLists, &favouriteLists})
            for (auto &[user, list] : *lists)
                list.erase(std::remove(list.begin(), list.end(), code), list.end());
    }

    // The root is accepted for any owner before the lookup, so it needs no node of its own.
    bool isFolderOf(const std::string &owner, const std::string &code) const
    {
        if (code == kRootCode)
            return true;
        const Node *n = find(owner, code);
        return n && n->isFolder();
    }

    // Appends each descendant's code, parents before their children, without `code` itself. The
    // recursion relies on the tree having no cycle.
    void collect(const std::string &owner, const std::string &code, std::vector<std::string> &out) const
    {
        auto it = childSets.find(stateimpl::childKey(owner, code));
        if (it == childSets.end())
            return;
        for (const auto &c : it->second) {
            out.push_back(c);
            if (nodes.at(c).isFolder())
                collect(owner, c, out);
        }
    }
};

}  // namespace nuvexa::emu
