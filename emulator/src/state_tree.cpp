/*
 * Implements the file tree, from lookups to creating, moving, copying and removing nodes, and
 * produces the bytes of files. Nodes are stored by code and name their parent; childSets and
 * sortedCache hold a folder's children under childKey(owner, parent), so a change of place goes
 * through unlink and link, and a change of name drops the cached order. The home folder is
 * kRootCode and has no node, which is where upward walks end. Methods that touch the tree take
 * m_mutex themselves and return nodes by value. File bytes come from a blob file or are generated,
 * and blobPath() turns the second kind into the first.
 */
#include "stateimpl.h"

#include <filesystem>
#include <fstream>

namespace nuvexa::emu {

using stateimpl::childKey;

namespace {

// Mixes a 64-bit value so that neighbouring block numbers give unrelated words. Its constants fix
// the content of every generated file without a pattern; changing one changes those bytes.
uint64_t splitmix64(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Folds a code into the seed of its content, so the same code gives the same bytes in every run.
// Reading unsigned chars keeps the result independent of the signedness of char.
uint64_t codeSeed(const std::string &code)
{
    uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (unsigned char c : code) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

long long nowSecs()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A new node of `type` under `parent`, made now.
Node newNode(const std::string &ownerId, const std::string &parent, const std::string &name, const std::string &type)
{
    // The code stays unset. createFolder() and createFile() pass the node to insert() like that,
    // while addFileFromBlob() picks the code first because the blob file is named after it.
    Node n;
    n.ownerId = ownerId;
    n.parent = parent;
    n.name = name;
    n.type = type;
    n.created = n.modified = nowSecs();
    return n;
}

}  // namespace

// ---- file tree --------------------------------------------------------------------------

std::optional<Node> State::node(const std::string &code) const
{
    // No owner is asked for, so this finds nodes of any account.
    std::lock_guard lock(m_mutex);
    auto it = d->nodes.find(code);
    if (it == d->nodes.end())
        return std::nullopt;
    return it->second;
}

std::optional<Node> State::node(const std::string &ownerId, const std::string &code) const
{
    std::lock_guard lock(m_mutex);
    if (const Node *n = d->find(ownerId, code))
        return *n;
    return std::nullopt;
}

// Returns one page of a folder in sorted order. A negative limit means everything from offset on,
// and an offset past the end gives an empty page.
std::vector<Node> State::children(const std::string &ownerId, const std::string &parent, long long offset,
                                  long long limit) const
{
    std::lock_guard lock(m_mutex);
    const auto &codes = d->sorted(ownerId, parent);
    std::vector<Node> out;
    const long long total = static_cast<long long>(codes.size());
    offset = std::clamp<long long>(offset, 0, total);
    // With 10 children, offset 8 and limit 5, end is min(10, 13) = 10, so two nodes are returned.
    const long long end = limit < 0 ? total : std::min(total, offset + limit);
    out.reserve(static_cast<size_t>(end - offset));
    for (long long i = offset; i < end; ++i)
        out.push_back(d->nodes.at(codes[static_cast<size_t>(i)]));
    return out;
}

long long State::childCount(const std::string &ownerId, const std::string &parent) const
{
    std::lock_guard lock(m_mutex);
    // Reads the set directly, so counting does not need the sorted list. A folder without an entry
    // counts as empty.
    auto it = d->childSets.find(childKey(ownerId, parent));
    return it == d->childSets.end() ? 0 : static_cast<long long>(it->second.size());
}

std::vector<Node> State::descendants(const std::string &ownerId, const std::string &code) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> codes;
    if (d->isFolderOf(ownerId, code))
        d->collect(ownerId, code, codes);
    std::vector<Node> out;
    out.reserve(codes.size());
    for (const auto &c : codes)
        out.push_back(d->nodes.at(c));
    return out;
}

// Collects names from the item up to the home folder and joins them in reverse: c inside b inside
// a gives "a/b/c". The home folder itself gives an empty string, and a missing parent ends the
// path at the last node found.
std::string State::pathOf(const std::string &code) const
{
    std::lock_guard lock(m_mutex);
    // The pointers lead into d->nodes and stay valid because the lock is held until the path is
    // joined.
    std::vector<const std::string *> names;
    std::string cur = code;
    // The guard ends the walk after 10000 levels, even if the parents form a loop.
    for (int guard = 0; cur != kRootCode && guard < 10000; ++guard) {
        auto it = d->nodes.find(cur);
        if (it == d->nodes.end())
            break;
        names.push_back(&it->second.name);
        cur = it->second.parent;
    }
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty())
            out += '/';
        out += **it;
    }
    return out;
}

std::optional<Node> State::childByName(const std::string &ownerId, const std::string &parent,
                                       const std::string &name) const
{
    std::lock_guard lock(m_mutex);
    auto it = d->childSets.find(childKey(ownerId, parent));
    if (it == d->childSets.end())
        return std::nullopt;
    // Scans files and folders alike and returns the first match in set order.
    for (const auto &c : it->second) {
        const Node &n = d->nodes.at(c);
        if (n.name == name)
            return n;
    }
    return std::nullopt;
}

// Walks path one folder at a time below parent. With create, missing folders are made on the way;
// without it the first missing one ends the search. One lock covers the whole walk, so two callers
// cannot both create the same folder.
std::optional<Node> State::folderByPath(const std::string &ownerId, const std::string &parent, const std::string &path,
                                        bool create)
{
    std::lock_guard lock(m_mutex);
    if (!d->isFolderOf(ownerId, parent))
        return std::nullopt;
    std::string cur = parent;
    std::optional<Node> last;
    // The starting folder is the result when path has no parts, unless it is the home folder.
    if (parent != kRootCode)
        last = d->nodes.at(parent);
    size_t pos = 0;
    // For "a/b" the parts start at 0 and 2. After the last part pos is size + 1 = 4, which ends
    // the loop. Empty parts are skipped, so "/a//b/" means the same as "a/b".
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty())
            continue;
        const Node *found = nullptr;
        auto it = d->childSets.find(childKey(ownerId, cur));
        if (it != d->childSets.end()) {
            for (const auto &c : it->second) {
                const Node &n = d->nodes.at(c);
                // A file with the wanted name does not match, so with create a folder of that name
                // is made beside it.
                if (n.isFolder() && n.name == part) {
                    found = &n;
                    break;
                }
            }
        }
        if (!found) {
            if (!create)
                return std::nullopt;
            found = &d->insert(newNode(ownerId, cur, part, kFolderType));
        }
        cur = found->code;
        last = *found;
    }
    if (!last) {  // an empty path names the home folder, which has no node
        return std::nullopt;
    }
    return last;
}

std::optional<Node> State::createFolder(const std::string &ownerId, const std::string &parent, const std::string &name)
{
    if (name.empty())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (!d->isFolderOf(ownerId, parent))
        return std::nullopt;
    return d->insert(newNode(ownerId, parent, name, kFolderType));
}

// Records only the size and pattern and writes no bytes; blobPath() makes the content when it is
// asked for. A size of 0 is valid.
std::optional<Node> State::createFile(const std::string &ownerId, const std::string &parent, const std::string &name,
                                      const ContentSpec &content)
{
    if (name.empty() || content.size < 0)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (!d->isFolderOf(ownerId, parent))
        return std::nullopt;
    Node n = newNode(ownerId, parent, name, kFileType);
    n.size = content.size;
    n.pattern = content.pattern;
    return d->insert(std::move(n));
}

// Takes over blobFile by renaming it into the blobs directory. When the size check, the folder
// check or the rename fails, no node is made and the file is left to the caller.
std::optional<Node> State::addFileFromBlob(const std::string &ownerId, const std::string &parent,
                                           const std::string &name, const std::string &blobFile)
{
    if (name.empty())
        return std::nullopt;
    std::error_code ec;
    const auto size = std::filesystem::file_size(blobFile, ec);
    if (ec)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (!d->isFolderOf(ownerId, parent))
        return std::nullopt;
    Node n = newNode(ownerId, parent, name, kFileType);
    n.size = static_cast<long long>(size);
    n.code = d->freshCode();
    // The rename comes before insert(), so a node with hasBlob set is not stored until its file is
    // in place.
    std::filesystem::rename(blobFile, m_dataDir + "/blobs/" + n.code, ec);
    if (ec)
        return std::nullopt;
    n.hasBlob = true;
    return d->insert(std::move(n));
}

bool State::rename(const std::string &ownerId, const std::string &code, const std::string &name)
{
    if (name.empty())
        return false;
    std::lock_guard lock(m_mutex);
    auto it = d->nodes.find(code);
    if (it == d->nodes.end() || it->second.ownerId != ownerId)
        return false;
    it->second.name = name;
    it->second.modified = nowSecs();
    // The parent's cached order depends on names. The child set holds codes and needs no change.
    d->sortedCache.erase(childKey(ownerId, it->second.parent));
    return true;
}

bool State::move(const std::string &ownerId, const std::string &code, const std::string &newParent)
{
    std::lock_guard lock(m_mutex);
    auto it = d->nodes.find(code);
    if (it == d->nodes.end() || it->second.ownerId != ownerId || !d->isFolderOf(ownerId, newParent))
        return false;
    // Refuse a move into the item itself or below it.
    for (std::string cur = newParent; cur != kRootCode;) {
        if (cur == code)
            return false;
        cur = d->nodes.at(cur).parent;
    }
    // unlink() is given only the node, so it has to run while parent still names the old folder;
    // link() then needs the new one.
    d->unlink(it->second);
    it->second.parent = newParent;
    d->link(it->second);
    return true;
}

// Moves all items or none: the first loop only checks, and the second changes the tree once every
// item has passed. Both run under one lock, so the checks still hold when the moves happen.
State::MoveRefusal State::moveAll(const std::string &ownerId, const std::vector<std::string> &codes,
                                  const std::string &newParent)
{
    std::lock_guard lock(m_mutex);
    if (!d->isFolderOf(ownerId, newParent))
        return MoveRefusal::NotFound;
    // Repeated codes are merged. Otherwise the second mention of an item would clash with its own
    // name in names and give NameTaken.
    const std::set<std::string> unique(codes.begin(), codes.end());
    std::set<std::string> names;
    for (const std::string &code : unique) {
        const Node *n = d->find(ownerId, code);
        if (!n)
            return MoveRefusal::NotFound;
        for (std::string cur = newParent; cur != kRootCode;) {
            if (cur == code)
                return MoveRefusal::IntoItself;
            cur = d->nodes.at(cur).parent;
        }
        if (n->parent == newParent)
            continue;  // already there
        // names catches two moved items that share a name; the scan below catches clashes with
        // items already in the target, including those skipped above.
        if (!names.insert(n->name).second)
            return MoveRefusal::NameTaken;
        auto kids = d->childSets.find(childKey(ownerId, newParent));
        if (kids != d->childSets.end())
            for (const auto &c : kids->second)
                if (d->nodes.at(c).name == n->name)
                    return MoveRefusal::NameTaken;
    }
    for (const std::string &code : unique) {
        Node &n = d->nodes.at(code);
        if (n.parent == newParent)
            continue;
        d->unlink(n);
        n.parent = newParent;
        d->link(n);
    }
    return MoveRefusal::None;
}

// Copies an item, and for a folder everything below it, under newParent. If any part fails, the
// parts already made are taken back and nothing is returned.
std::optional<Node> State::duplicate(const std::string &ownerId, const std::string &code, const std::string &newParent)
{
    std::lock_guard lock(m_mutex);
    const Node *src = d->find(ownerId, code);
    if (!src || !d->isFolderOf(ownerId, newParent))
        return std::nullopt;
    for (std::string cur = newParent; cur != kRootCode;) {
        if (cur == code)
            return std::nullopt;  // a folder copied into itself would never end
        cur = d->nodes.at(cur).parent;
    }
    const long long now = nowSecs();
    std::vector<std::string> madeCodes;
    bool failed = false;
    std::function<std::optional<Node>(const Node &, const std::string &)> copy =
        [&](const Node &from, const std::string &parent) -> std::optional<Node> {
        // Code, id, times and download count are set afresh. The other fields, such as the
        // password and the sharing flags, are carried over from the source.
        Node n = from;
        n.code = d->freshCode();
        n.id = 0;
        n.parent = parent;
        n.created = n.modified = now;
        n.downloadCount = 0;
        if (from.hasBlob) {
            std::error_code ec;
            // The blob is copied before the node is inserted, so a failed copy returns without
            // leaving a node behind.
            std::filesystem::copy_file(m_dataDir + "/blobs/" + from.code, m_dataDir + "/blobs/" + n.code,
                                       std::filesystem::copy_options::overwrite_existing, ec);
            n.hasBlob = !ec;
            if (ec) {
                // Keep the copy readable: its content is made again from the copied item's code.
                return std::nullopt;
            }
        }
        Node stored = d->insert(n);
        madeCodes.push_back(stored.code);
        if (from.isFolder()) {
            auto kids = d->childSets.find(childKey(ownerId, from.code));
            if (kids != d->childSets.end()) {
                // The codes are copied out first because the recursion inserts nodes and so
                // changes childSets.
                const std::vector<std::string> codes(kids->second.begin(), kids->second.end());
                for (const auto &c : codes) {
                    const Node child = d->nodes.at(c);
                    // A failed child only sets the flag. Its siblings are still tried, and the
                    // undo step runs once the outermost call has returned.
                    if (!copy(child, stored.code))
                        failed = true;
                }
            }
        }
        return stored;
    };
    std::optional<Node> made = copy(*src, newParent);
    if (!made || failed) {
        // Take back every part already made.
        for (auto it = madeCodes.rbegin(); it != madeCodes.rend(); ++it) {
            auto n = d->nodes.find(*it);
            if (n == d->nodes.end())
                continue;
            if (n->second.hasBlob) {
                std::error_code ec;
                std::filesystem::remove(m_dataDir + "/blobs/" + *it, ec);
            }
            d->unlink(n->second);
            d->childSets.erase(childKey(ownerId, *it));
            d->sortedCache.erase(childKey(ownerId, *it));
            d->nodes.erase(n);
        }
        return std::nullopt;
    }
    return made;
}

// Removes an item with everything below it and returns the number of nodes removed: 3 for a folder
// with two files, 0 for an unknown code. Blob paths are gathered under the lock and the files
// deleted after it; a failed deletion does not change the count.
int State::remove(const std::string &ownerId, const std::string &code)
{
    std::vector<std::string> blobs;
    int removed = 0;
    {
        std::lock_guard lock(m_mutex);
        const Node *n = d->find(ownerId, code);
        if (!n)
            return 0;
        std::vector<std::string> codes{code};
        if (n->isFolder())
            d->collect(ownerId, code, codes);
        for (const auto &c : codes) {
            auto it = d->nodes.find(c);
            if (it == d->nodes.end())
                continue;
            if (it->second.hasBlob)
                blobs.push_back(m_dataDir + "/blobs/" + c);
            d->unlink(it->second);
            d->dropFromLists(c);
            d->childSets.erase(childKey(ownerId, c));
            d->sortedCache.erase(childKey(ownerId, c));
            d->nodes.erase(it);
            ++removed;
        }
    }
    for (const auto &b : blobs) {
        std::error_code ec;
        std::filesystem::remove(b, ec);
    }
    return removed;
}

// Runs change on a copy while the lock is held, so an exception thrown by it leaves the stored
// node as it was.
bool State::update(const std::string &ownerId, const std::string &code, const std::function<void(Node &)> &change)
{
    std::lock_guard lock(m_mutex);
    auto it = d->nodes.find(code);
    if (it == d->nodes.end() || it->second.ownerId != ownerId)
        return false;
    Node copy = it->second;
    change(copy);
    // Identity and place stay as they are; use rename()/move() for those.
    copy.code = it->second.code;
    copy.ownerId = it->second.ownerId;
    copy.parent = it->second.parent;
    copy.id = it->second.id;
    // Has to be compared before the copy is moved into place. Name and type are the two fields
    // treated as affecting the cached order.
    const bool nameChanged = copy.name != it->second.name || copy.type != it->second.type;
    it->second = std::move(copy);
    if (nameChanged)
        d->sortedCache.erase(childKey(ownerId, it->second.parent));
    return true;
}

std::vector<Node> State::nodesWhere(const std::string &ownerId, const std::function<bool(const Node &)> &match) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Node> out;
    // Goes through the nodes of all accounts, so the cost grows with the whole state. The result
    // is in the order of d->nodes, not in folder order.
    for (const auto &[code, n] : d->nodes)
        if (n.ownerId == ownerId && match(n))
            out.push_back(n);
    return out;
}

// Adds up recorded sizes, so a file counts in full even before its bytes have been written to
// disk.
long long State::usedBytes(const std::string &ownerId) const
{
    std::lock_guard lock(m_mutex);
    long long sum = 0;
    for (const auto &[code, n] : d->nodes)
        if (n.ownerId == ownerId && !n.isFolder())
            sum += n.size;
    return sum;
}

// ---- contents ---------------------------------------------------------------------------

unsigned char State::contentByte(const std::string &code, const std::string &pattern, long long offset)
{
    // The pattern repeats without end: for "abc", offset 7 gives 7 % 3 = 1, the byte 'b'.
    if (!pattern.empty())
        return static_cast<unsigned char>(
            pattern[static_cast<size_t>(offset % static_cast<long long>(pattern.size()))]);
    // Each block of 8 bytes has its own word, lowest byte first, so any offset can be computed
    // without the bytes before it. Offset 13 is byte 5 of block 1, a shift by 40. offset must not
    // be negative.
    const uint64_t word = splitmix64(codeSeed(code) ^ static_cast<uint64_t>(offset / 8));
    return static_cast<unsigned char>(word >> (8 * (offset % 8)));
}

// Must give the same bytes as contentByte() at each offset, but mixes a word once per block and
// not once per byte. A negative length gives an empty string.
std::string State::generatedContent(const std::string &code, const std::string &pattern, long long offset,
                                    long long length)
{
    std::string out;
    out.resize(static_cast<size_t>(std::max<long long>(length, 0)));
    if (pattern.empty()) {
        const uint64_t seed = codeSeed(code);
        long long i = 0;
        while (i < length) {
            const long long pos = offset + i;
            const uint64_t word = splitmix64(seed ^ static_cast<uint64_t>(pos / 8));
            // Only the first block can start in the middle. Offset 6 with length 4 takes bytes 6
            // and 7 of block 0, then bytes 0 and 1 of block 1.
            for (long long b = pos % 8; b < 8 && i < length; ++b, ++i)
                out[static_cast<size_t>(i)] = static_cast<char>(word >> (8 * b));
        }
    } else {
        for (long long i = 0; i < length; ++i)
            out[static_cast<size_t>(i)] = static_cast<char>(contentByte(code, pattern, offset + i));
    }
    return out;
}

// The random name keeps parallel writers apart, and a place under the data directory lets the
// finished file be renamed into blobs.
std::string State::newTempPath() const { return m_dataDir + "/tmp/" + randomCode(16); }

// Returns the path of a file's bytes on disk, writing them first if there is no blob yet. An empty
// string means an unknown code, a folder or a failed write.
std::string State::blobPath(const std::string &code)
{
    Node n;
    {
        std::lock_guard lock(m_mutex);
        auto it = d->nodes.find(code);
        if (it == d->nodes.end() || it->second.isFolder())
            return {};
        if (it->second.hasBlob)
            return m_dataDir + "/blobs/" + code;
        // A copy is needed because the stored node may change or disappear once the lock is
        // released.
        n = it->second;
    }
    // Written outside the lock (a large file takes a while); a racing writer produces the
    // same bytes and the rename is atomic.
    const std::string final = m_dataDir + "/blobs/" + code;
    const std::string tmp = newTempPath();
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        constexpr long long chunk = 1 << 20;
        // Writes in pieces of 1 MiB to keep memory use bounded: 2,500,000 bytes go out as
        // 1,048,576 twice and then 402,848. A failed write ends the loop, and a size of 0 makes an
        // empty file.
        for (long long off = 0; off < n.size && out; off += chunk) {
            const std::string part = generatedContent(code, n.pattern, off, std::min(chunk, n.size - off));
            out.write(part.data(), static_cast<std::streamsize>(part.size()));
        }
        if (!out)
            return {};
    }
    std::error_code ec;
    std::filesystem::rename(tmp, final, ec);
    if (ec)
        return {};
    std::lock_guard lock(m_mutex);
    // Looked up again because the tree may have changed during the write. The flag is set only
    // after the rename, when the file is already at its final path.
    auto it = d->nodes.find(code);
    if (it == d->nodes.end()) {  // removed meanwhile
        std::filesystem::remove(final, ec);
        return {};
    }
    it->second.hasBlob = true;
    return final;
}

}  // namespace nuvexa::emu
