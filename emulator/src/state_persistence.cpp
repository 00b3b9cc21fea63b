/*
 * Fills the emulator's state from a JSON seed, and saves it to and restores it from state.json in
 * the data directory. Seed text goes through SeedLoader, which walks each account's nested entries
 * and inserts the nodes one by one; the first error it meets ends the load. save() writes the same
 * state flat, with each node naming its parent, and load() reads that form back, skipping nodes
 * and list entries it cannot use. Both loaders parse first and call clear() only once they have a
 * JSON object, so unreadable input leaves the current state in place.
 */
#include "stateimpl.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <filesystem>
#include <fstream>

namespace nuvexa::emu {

namespace {

void appendJsonString(std::string &out, const std::string &s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        // Plain char may be signed. Without the cast a UTF-8 byte would be negative, count as a
        // control byte and index hex outside its range.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
}

QString qs(const std::string &s) { return QString::fromStdString(s); }
// Gives an empty string for anything that is not a JSON string, numbers included; textOf() is for
// members that may be either.
std::string ss(const QJsonValue &v) { return v.toString().toStdString(); }

// Reads a member that a fixture may give as text or number.
std::string textOf(const QJsonValue &v, const std::string &fallback = {})
{
    // An empty string counts as given and is returned as it is. The fallback is used for a missing
    // member, null, an array or an object.
    if (v.isString())
        return v.toString().toStdString();
    // The fraction is cut off, so 12.7 becomes "12".
    if (v.isDouble())
        return std::to_string(static_cast<long long>(v.toDouble()));
    if (v.isBool())
        return v.toBool() ? "1" : "0";
    return fallback;
}

// Takes a number or a string that is a number as a whole: "12" gives 12, while "12x" gives the
// fallback. A boolean gives the fallback too.
long long numberOf(const QJsonValue &v, long long fallback = 0)
{
    if (v.isDouble())
        return static_cast<long long>(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const long long n = v.toString().toLongLong(&ok);
        return ok ? n : fallback;
    }
    return fallback;
}

}  // namespace

namespace {

// Turns the nested entries of one account into nodes. entries() and entry() call each other, one
// level of recursion per folder level. The caller must hold m_mutex. On the first problem the
// methods set error and return false, leaving what was inserted so far for loadSeedJson() to
// clear.
struct SeedLoader {
    State::Impl *d;
    std::string error;

    bool entries(const std::string &owner, const std::string &parent, const QJsonArray &list);

    bool entry(const std::string &owner, const std::string &parent, const QJsonObject &o)
    {
        // Such an entry stands for a whole run of nodes; its other members are not read.
        if (o.contains("generate"))
            return generate(owner, parent, o.value("generate").toObject());
        Node n;
        n.ownerId = owner;
        n.parent = parent;
        n.name = ss(o.value("name"));
        if (n.name.empty()) {
            error = "seed: an item has no name";
            return false;
        }
        const std::string type = textOf(o.value("type"));
        // A given type decides, and children count only when there is none. An entry with type
        // "file" and children therefore becomes a file, and its children are not read.
        const bool folder = type == "folder" || type == kFolderType || (type.empty() && o.contains("children"));
        n.type = folder ? kFolderType : kFileType;
        n.code = textOf(o.value("code"));
        // Nodes are inserted as they are read, so this catches a code used earlier in the same
        // account or in one before it. An entry without a code skips the check.
        if (!n.code.empty() && d->nodes.count(n.code)) {
            error = "seed: the code " + n.code + " is used twice";
            return false;
        }
        n.id = numberOf(o.value("id"));
        // The clock moves one hour per entry, even when the entry gives its own time. Starting
        // from 1000, two entries without times get 4600 and 8200, so seeded nodes keep a fixed
        // order in time.
        d->seedClock += 3600;
        n.created = numberOf(o.value("created"), d->seedClock);
        n.modified = numberOf(o.value("modified"), n.created);
        n.secure = textOf(o.value("secure"), "0");
        n.directlink = textOf(o.value("directlink"), "0");
        n.isPublic = textOf(o.value("is_public"), "0");
        n.password = textOf(o.value("password"));
        n.mimetype = textOf(o.value("mimetype"));
        n.downloadCount = numberOf(o.value("downloadcount"));
        // toBool() accepts only a JSON boolean, so 1 or "true" leaves the flag off.
        const bool favourite = o.value("favourite").toBool();
        const bool followed = o.value("followed").toBool();
        if (!folder) {
            // With "text" the size is the byte length of the text, so the repeating pattern is
            // used exactly once and the content equals the text. Otherwise size and pattern are
            // independent.
            if (o.contains("text")) {
                n.pattern = ss(o.value("text"));
                n.size = static_cast<long long>(n.pattern.size());
            } else {
                n.pattern = ss(o.value("pattern"));
                n.size = numberOf(o.value("size"));
            }
            if (n.size < 0) {
                error = "seed: negative size for " + n.name;
                return false;
            }
        }
        // n.code may have been empty, so from here on the code is read from the stored node.
        // entries() below gets stored.code by reference while it inserts the children, so the node
        // container must keep references valid across inserts.
        Node &stored = d->insert(std::move(n));
        if (favourite)
            d->favouriteLists[owner].push_back(stored.code);
        if (followed)
            d->followedLists[owner].push_back(stored.code);
        if (folder)
            return entries(owner, stored.code, o.value("children").toArray());
        return true;
    }

    // Inserts count numbered nodes under parent. A count of 0 is valid and makes none.
    bool generate(const std::string &owner, const std::string &parent, const QJsonObject &g)
    {
        const long long count = numberOf(g.value("count"));
        if (count < 0 || count > 10'000'000) {
            error = "seed: bad generate count";
            return false;
        }
        const std::string prefix = textOf(g.value("prefix"), "item");
        const std::string suffix = textOf(g.value("suffix"));
        const std::string type = textOf(g.value("type"), kFileType);
        const bool folder = type == "folder" || type == kFolderType;
        const long long size = numberOf(g.value("size"));
        const std::string pattern = textOf(g.value("pattern"));
        // Numbers are padded to the digits of count, so that sorting by name matches numeric
        // order: a count of 100 gives width 3 and the names item001 to item100.
        const int width = static_cast<int>(std::to_string(std::max<long long>(count, 1)).size());
        for (long long i = 1; i <= count; ++i) {
            Node n;
            n.ownerId = owner;
            n.parent = parent;
            std::string num = std::to_string(i);
            num.insert(0, static_cast<size_t>(width) - std::min<size_t>(num.size(), width), '0');
            n.name = prefix + num + suffix;
            n.type = folder ? kFolderType : kFileType;
            // Times are one second apart, and the clock moves on by count after the loop. From
            // 5000 with a count of 3 the nodes get 5001 to 5003, and the next entry starts from
            // 5003.
            n.created = n.modified = d->seedClock + i;
            if (!folder) {
                n.size = size;
                n.pattern = pattern;
            }
            d->insert(std::move(n));
        }
        d->seedClock += count;
        return true;
    }
};

bool SeedLoader::entries(const std::string &owner, const std::string &parent, const QJsonArray &list)
{
    for (const auto &v : list) {
        if (!v.isObject()) {
            error = "seed: a file entry is not an object";
            return false;
        }
        if (!entry(owner, parent, v.toObject()))
            return false;
    }
    return true;
}

}  // namespace

// Replaces the whole state with the seed. Errors found after clear() clear it again, so a refused
// seed leaves an empty state and not half a tree. error may be null.
bool State::loadSeedJson(const std::string &json, std::string *error)
{
    QJsonParseError perr;
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &perr);
    if (!doc.isObject()) {
        if (error)
            *error = "seed: not a JSON object (" + perr.errorString().toStdString() + ")";
        return false;
    }
    std::lock_guard lock(m_mutex);
    d->clear();
    SeedLoader loader{d.get(), {}};
    for (const auto &v : doc.object().value("accounts").toArray()) {
        const QJsonObject o = v.toObject();
        Account a;
        a.email = ss(o.value("email"));
        a.password = ss(o.value("password"));
        a.name = ss(o.value("name"));
        a.userId = textOf(o.value("userId"));
        if (a.email.empty()) {
            if (error)
                *error = "seed: an account has no email";
            d->clear();
            return false;
        }
        // An explicit numeric id pushes the counter past itself: with the counter at 5, the id "7"
        // moves it to 8. An id that is not a number counts as 0 and leaves it at 5. An automatic
        // id that a later account claims explicitly ends in the error below.
        if (a.userId.empty())
            a.userId = std::to_string(d->nextUserId++);
        else
            d->nextUserId = std::max(d->nextUserId, numberOf(o.value("userId")) + 1);
        if (d->accounts.count(a.userId)) {
            if (error)
                *error = "seed: the userId " + a.userId + " is used twice";
            d->clear();
            return false;
        }
        // Members without a field of their own are kept here, so save() can write them back and
        // "follows" can be read below. The files are left out because they become nodes.
        QJsonObject extra = o;
        extra.remove("files");
        a.extra = extra;
        // Copied because a is moved into the map on the next line, while the id is still needed
        // for the file tree.
        const std::string owner = a.userId;
        d->accounts.emplace(owner, std::move(a));
        if (!loader.entries(owner, kRootCode, o.value("files").toArray())) {
            if (error)
                *error = loader.error;
            d->clear();
            return false;
        }
    }
    // "follows": folders of any account (so resolved once every account is in).
    for (const auto &[userId, account] : d->accounts) {
        for (const auto &c : account.extra.value("follows").toArray()) {
            // One unknown code refuses the whole seed, whereas load() drops such codes silently.
            if (!d->nodes.count(ss(c))) {
                if (error)
                    *error = "seed: follows an unknown code " + ss(c);
                d->clear();
                return false;
            }
            Impl::setInList(d->followedLists[userId], ss(c), true);
        }
    }
    return true;
}

bool State::loadSeedFile(const std::string &path, std::string *error)
{
    QFile f(qs(path));
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = "cannot read the seed " + path + ": " + f.errorString().toStdString();
        return false;
    }
    return loadSeedJson(f.readAll().toStdString(), error);
}

// ---- persistence ------------------------------------------------------------------------

std::string State::stateFile() const { return m_dataDir + "/state.json"; }

// Copies the state into memory under the lock and writes the file after releasing it, so other
// calls do not wait for the disk.
bool State::save(std::string *error) const
{
    QJsonObject root;
    std::string nodesText;
    {
        std::lock_guard lock(m_mutex);
        QJsonArray accounts;
        for (const auto &[id, a] : d->accounts) {
            // Starts from the extra members and then sets the live fields over them. The order
            // matters after load(), where extra also holds the userId, email, password and name
            // from the file.
            QJsonObject o = a.extra;
            o["userId"] = qs(a.userId);
            o["email"] = qs(a.email);
            o["password"] = qs(a.password);
            o["name"] = qs(a.name);
            accounts.append(o);
        }
        // The nodes are written by hand: building QJsonObjects for 100,000 items takes seconds.
        nodesText.reserve(d->nodes.size() * 200);
        nodesText += '[';
        bool first = true;
        for (const auto &[code, n] : d->nodes) {
            if (!first)
                nodesText += ',';
            first = false;
            nodesText += "{\"code\":";
            appendJsonString(nodesText, n.code);
            nodesText += ",\"id\":" + std::to_string(n.id);
            nodesText += ",\"owner\":";
            appendJsonString(nodesText, n.ownerId);
            nodesText += ",\"name\":";
            appendJsonString(nodesText, n.name);
            nodesText += ",\"type\":";
            appendJsonString(nodesText, n.type);
            nodesText += ",\"parent\":";
            appendJsonString(nodesText, n.parent);
            nodesText += ",\"size\":" + std::to_string(n.size);
            nodesText += ",\"created\":" + std::to_string(n.created);
            nodesText += ",\"modified\":" + std::to_string(n.modified);
            nodesText += ",\"secure\":";
            appendJsonString(nodesText, n.secure);
            nodesText += ",\"directlink\":";
            appendJsonString(nodesText, n.directlink);
            nodesText += ",\"is_public\":";
            appendJsonString(nodesText, n.isPublic);
            nodesText += ",\"password\":";
            appendJsonString(nodesText, n.password);
            nodesText += ",\"mimetype\":";
            appendJsonString(nodesText, n.mimetype);
            nodesText += ",\"downloadcount\":" + std::to_string(n.downloadCount);
            nodesText += ",\"pattern\":";
            appendJsonString(nodesText, n.pattern);
            // Only the flag is saved; the bytes stay in the blobs directory, so state.json depends
            // on that directory being kept with it.
            nodesText += n.hasBlob ? ",\"hasBlob\":true}" : ",\"hasBlob\":false}";
        }
        nodesText += ']';
        auto lists = [](const std::map<std::string, std::vector<std::string>> &m) {
            QJsonObject o;
            for (const auto &[user, codes] : m) {
                QJsonArray a;
                for (const auto &c : codes)
                    a.append(qs(c));
                o[qs(user)] = a;
            }
            return o;
        };
        root["accounts"] = accounts;
        root["followed"] = lists(d->followedLists);
        root["favourites"] = lists(d->favouriteLists);
        root["nextId"] = double(d->nextId);
        root["nextUserId"] = double(d->nextUserId);
    }
    // Written to a side file and renamed over the old one; no fsync: the emulator's state is
    // a convenience across runs, and a sync costs every test that stops an emulator.
    // {"nodes": [...], ...the rest}
    QByteArray rest = QJsonDocument(root).toJson(QJsonDocument::Compact);
    rest.remove(0, 1);  // the opening brace
    const std::string tmp = stateFile() + ".tmp";
    {
        // The inner block closes the stream before the rename below, so buffered bytes are written
        // out before the file takes its final name.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << "{\"nodes\":" << nodesText;
        // rest has lost its opening brace and is at least "}". Anything longer means members
        // follow, and they need a comma after the nodes array: {"nodes":[] plus "accounts":[]}
        // needs one in between.
        if (rest.size() > 1)
            out << ',';
        out.write(rest.constData(), rest.size());
        if (!out) {
            if (error)
                *error = "cannot write " + tmp;
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, stateFile(), ec);
    if (ec) {
        if (error)
            *error = "cannot write " + stateFile() + ": " + ec.message();
        return false;
    }
    return true;
}

// Returns false when there is no usable state file. Unlike a seed, a damaged entry does not stop
// the load.
bool State::load(std::string *error)
{
    QFile f(qs(stateFile()));
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = "no saved state";
        return false;
    }
    const auto doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject()) {
        if (error)
            *error = "the saved state is not valid JSON";
        return false;
    }
    const QJsonObject root = doc.object();
    std::lock_guard lock(m_mutex);
    d->clear();
    for (const auto &v : root.value("accounts").toArray()) {
        const QJsonObject o = v.toObject();
        Account a;
        a.userId = textOf(o.value("userId"));
        a.email = ss(o.value("email"));
        a.password = ss(o.value("password"));
        a.name = ss(o.value("name"));
        a.extra = o;
        // An account without an id is skipped. If an id occurs twice, emplace() keeps the first
        // account.
        if (!a.userId.empty())
            d->accounts.emplace(a.userId, std::move(a));
    }
    for (const auto &v : root.value("nodes").toArray()) {
        const QJsonObject o = v.toObject();
        Node n;
        n.code = ss(o.value("code"));
        n.id = numberOf(o.value("id"));
        n.ownerId = ss(o.value("owner"));
        n.name = ss(o.value("name"));
        n.type = ss(o.value("type"));
        n.parent = ss(o.value("parent"));
        n.size = numberOf(o.value("size"));
        n.created = numberOf(o.value("created"));
        n.modified = numberOf(o.value("modified"));
        n.secure = ss(o.value("secure"));
        n.directlink = ss(o.value("directlink"));
        n.isPublic = ss(o.value("is_public"));
        n.password = ss(o.value("password"));
        n.mimetype = ss(o.value("mimetype"));
        n.downloadCount = numberOf(o.value("downloadcount"));
        n.pattern = ss(o.value("pattern"));
        n.hasBlob = o.value("hasBlob").toBool();
        if (n.code.empty() || n.ownerId.empty())
            continue;
        // The file follows the order of d->nodes, not of the tree, so a child can come before its
        // folder. The parent is not checked here.
        d->insert(std::move(n));
    }
    // Has to run after the nodes are in, since it keeps only codes that exist.
    auto readLists = [&](const QJsonObject &o, std::map<std::string, std::vector<std::string>> &m) {
        for (auto it = o.begin(); it != o.end(); ++it)
            for (const auto &c : it.value().toArray())
                if (d->nodes.count(ss(c)))
                    m[it.key().toStdString()].push_back(ss(c));
    };
    readLists(root.value("followed").toObject(), d->followedLists);
    readLists(root.value("favourites").toObject(), d->favouriteLists);
    // The saved counters can raise the current ones but not lower them: with nextId at 12 and 40
    // in the file, the result is 40. A missing member changes nothing.
    d->nextId = std::max(d->nextId, numberOf(root.value("nextId"), d->nextId));
    d->nextUserId = std::max(d->nextUserId, numberOf(root.value("nextUserId"), d->nextUserId));
    return true;
}

}  // namespace nuvexa::emu
