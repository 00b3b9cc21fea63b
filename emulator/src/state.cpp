#include "state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace nuvexa::emu {

namespace {

// Seeded items get fixed times so that listings are the same on every run.
constexpr long long kSeedEpoch = 1767225600;  // 2026-01-01 00:00:00 UTC

std::string lower(const std::string &s)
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

void appendJsonString(std::string &out, const std::string &s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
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

std::string childKey(const std::string &owner, const std::string &parent)
{
    return owner + '\x1f' + parent;
}

uint64_t splitmix64(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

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
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QString qs(const std::string &s) { return QString::fromStdString(s); }
std::string ss(const QJsonValue &v) { return v.toString().toStdString(); }

// Reads a member that a fixture may give as text or number.
std::string textOf(const QJsonValue &v, const std::string &fallback = {})
{
    if (v.isString())
        return v.toString().toStdString();
    if (v.isDouble())
        return std::to_string(static_cast<long long>(v.toDouble()));
    if (v.isBool())
        return v.toBool() ? "1" : "0";
    return fallback;
}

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

struct State::Impl {
    std::map<std::string, Account> accounts;  // by userId
    std::unordered_map<std::string, Session> sessions;
    std::unordered_map<std::string, Node> nodes;  // by code
    std::unordered_map<std::string, std::set<std::string>> childSets;  // childKey -> codes
    // Sorted child codes per folder, rebuilt when the folder changes.
    mutable std::unordered_map<std::string, std::vector<std::string>> sortedCache;
    std::map<std::string, std::vector<std::string>> followedLists;   // userId -> codes
    std::map<std::string, std::vector<std::string>> favouriteLists;  // userId -> codes
    std::unordered_map<std::string, QJsonObject> tickets;
    long long nextId = 1000;
    long long nextUserId = 1001;
    long long seedClock = kSeedEpoch;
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
        nextId = 1000;
        nextUserId = 1001;
        seedClock = kSeedEpoch;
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
        const auto key = childKey(n.ownerId, n.parent);
        childSets[key].insert(n.code);
        sortedCache.erase(key);
    }

    void unlink(const Node &n)
    {
        const auto key = childKey(n.ownerId, n.parent);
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
        if (n.id == 0)
            n.id = nextId++;
        else
            nextId = std::max(nextId, n.id + 1);
        link(n);
        auto [it, ok] = nodes.emplace(n.code, std::move(n));
        (void)ok;
        return it->second;
    }

    const std::vector<std::string> &sorted(const std::string &owner, const std::string &parent) const
    {
        const auto key = childKey(owner, parent);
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
                items.push_back({!n.isFolder(), lower(n.name), &n.code});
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

    bool isFolderOf(const std::string &owner, const std::string &code) const
    {
        if (code == kRootCode)
            return true;
        const Node *n = find(owner, code);
        return n && n->isFolder();
    }

    void collect(const std::string &owner, const std::string &code, std::vector<std::string> &out) const
    {
        auto it = childSets.find(childKey(owner, code));
        if (it == childSets.end())
            return;
        for (const auto &c : it->second) {
            out.push_back(c);
            if (nodes.at(c).isFolder())
                collect(owner, c, out);
        }
    }
};

State::State(std::string dataDir) : m_dataDir(std::move(dataDir)), d(std::make_unique<Impl>())
{
    std::error_code ec;
    std::filesystem::create_directories(m_dataDir + "/blobs", ec);
    std::filesystem::create_directories(m_dataDir + "/tmp", ec);
}

State::~State() = default;

std::string State::randomCode(int length)
{
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Random bytes are fetched in blocks: a seed of 100,000 items needs as many codes.
    struct Pool {
        unsigned char bytes[4096];
        size_t next = sizeof bytes;
        unsigned char take()
        {
            if (next == sizeof bytes) {
                if (RAND_bytes(bytes, sizeof bytes) != 1) {
                    // Never expected; the standard generator rather than a failed start.
                    static thread_local std::mt19937_64 gen{std::random_device{}()};
                    for (auto &b : bytes)
                        b = static_cast<unsigned char>(gen());
                }
                next = 0;
            }
            return bytes[next++];
        }
    };
    static thread_local Pool pool;
    std::string out;
    out.reserve(static_cast<size_t>(length));
    while (static_cast<int>(out.size()) < length) {
        const unsigned char b = pool.take();
        if (b >= 248)  // 248 = 4 * 62: keeps the choice uniform
            continue;
        out.push_back(alphabet[b % 62]);
    }
    return out;
}

// ---- seed -------------------------------------------------------------------------------

namespace {

struct SeedLoader {
    State::Impl *d;
    std::string error;

    bool entries(const std::string &owner, const std::string &parent, const QJsonArray &list);

    bool entry(const std::string &owner, const std::string &parent, const QJsonObject &o)
    {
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
        const bool folder = type == "folder" || type == kFolderType ||
                            (type.empty() && o.contains("children"));
        n.type = folder ? kFolderType : kFileType;
        n.code = textOf(o.value("code"));
        if (!n.code.empty() && d->nodes.count(n.code)) {
            error = "seed: the code " + n.code + " is used twice";
            return false;
        }
        n.id = numberOf(o.value("id"));
        d->seedClock += 3600;
        n.created = numberOf(o.value("created"), d->seedClock);
        n.modified = numberOf(o.value("modified"), n.created);
        n.secure = textOf(o.value("secure"), "0");
        n.directlink = textOf(o.value("directlink"), "0");
        n.isPublic = textOf(o.value("is_public"), "0");
        n.password = textOf(o.value("password"));
        n.mimetype = textOf(o.value("mimetype"));
        n.downloadCount = numberOf(o.value("downloadcount"));
        const bool favourite = o.value("favourite").toBool();
        const bool followed = o.value("followed").toBool();
        if (!folder) {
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
        Node &stored = d->insert(std::move(n));
        if (favourite)
            d->favouriteLists[owner].push_back(stored.code);
        if (followed)
            d->followedLists[owner].push_back(stored.code);
        if (folder)
            return entries(owner, stored.code, o.value("children").toArray());
        return true;
    }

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
        const int width = static_cast<int>(std::to_string(std::max<long long>(count, 1)).size());
        for (long long i = 1; i <= count; ++i) {
            Node n;
            n.ownerId = owner;
            n.parent = parent;
            std::string num = std::to_string(i);
            num.insert(0, static_cast<size_t>(width) - std::min<size_t>(num.size(), width), '0');
            n.name = prefix + num + suffix;
            n.type = folder ? kFolderType : kFileType;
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
        QJsonObject extra = o;
        extra.remove("files");
        a.extra = extra;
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

bool State::save(std::string *error) const
{
    QJsonObject root;
    std::string nodesText;
    {
        std::lock_guard lock(m_mutex);
        QJsonArray accounts;
        for (const auto &[id, a] : d->accounts) {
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
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << "{\"nodes\":" << nodesText;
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
        d->insert(std::move(n));
    }
    auto readLists = [&](const QJsonObject &o, std::map<std::string, std::vector<std::string>> &m) {
        for (auto it = o.begin(); it != o.end(); ++it)
            for (const auto &c : it.value().toArray())
                if (d->nodes.count(ss(c)))
                    m[it.key().toStdString()].push_back(ss(c));
    };
    readLists(root.value("followed").toObject(), d->followedLists);
    readLists(root.value("favourites").toObject(), d->favouriteLists);
    d->nextId = std::max(d->nextId, numberOf(root.value("nextId"), d->nextId));
    d->nextUserId = std::max(d->nextUserId, numberOf(root.value("nextUserId"), d->nextUserId));
    return true;
}

// ---- accounts and sessions --------------------------------------------------------------

std::optional<Account> State::accountByEmail(const std::string &email) const
{
    const std::string want = lower(email);
    std::lock_guard lock(m_mutex);
    for (const auto &[id, a] : d->accounts)
        if (lower(a.email) == want)
            return a;
    return std::nullopt;
}

std::optional<Account> State::accountById(const std::string &userId) const
{
    std::lock_guard lock(m_mutex);
    auto it = d->accounts.find(userId);
    if (it == d->accounts.end())
        return std::nullopt;
    return it->second;
}

std::vector<Account> State::accounts() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Account> out;
    for (const auto &[id, a] : d->accounts)
        out.push_back(a);
    return out;
}

Account State::addAccount(Account account)
{
    std::lock_guard lock(m_mutex);
    if (account.userId.empty() || d->accounts.count(account.userId))
        account.userId = std::to_string(d->nextUserId++);
    d->accounts[account.userId] = account;
    return account;
}

bool State::updateAccount(const Account &account)
{
    std::lock_guard lock(m_mutex);
    auto it = d->accounts.find(account.userId);
    if (it == d->accounts.end())
        return false;
    it->second = account;
    return true;
}

Session State::createSession(const std::string &userId)
{
    Session s;
    s.id = randomCode(32);
    s.token = randomCode(40);
    s.userId = userId;
    std::lock_guard lock(m_mutex);
    s.expires = std::chrono::system_clock::now() + d->lifetime;
    d->sessions[s.id] = s;
    return s;
}

std::optional<Session> State::sessionById(const std::string &sessionId) const
{
    std::lock_guard lock(m_mutex);
    auto it = d->sessions.find(sessionId);
    if (it == d->sessions.end() || it->second.expires <= std::chrono::system_clock::now())
        return std::nullopt;
    return it->second;
}

bool State::endSession(const std::string &sessionId)
{
    std::lock_guard lock(m_mutex);
    auto it = d->sessions.find(sessionId);
    if (it == d->sessions.end())
        return false;
    const bool live = it->second.expires > std::chrono::system_clock::now();
    d->sessions.erase(it);
    return live;
}

void State::expireAllSessions()
{
    std::lock_guard lock(m_mutex);
    d->sessions.clear();
}

void State::setSessionLifetime(std::chrono::seconds lifetime)
{
    std::lock_guard lock(m_mutex);
    d->lifetime = lifetime;
}

std::chrono::seconds State::sessionLifetime() const
{
    std::lock_guard lock(m_mutex);
    return d->lifetime;
}

// ---- file tree --------------------------------------------------------------------------

std::optional<Node> State::node(const std::string &code) const
{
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

std::vector<Node> State::children(const std::string &ownerId, const std::string &parent,
                                  long long offset, long long limit) const
{
    std::lock_guard lock(m_mutex);
    const auto &codes = d->sorted(ownerId, parent);
    std::vector<Node> out;
    const long long total = static_cast<long long>(codes.size());
    offset = std::clamp<long long>(offset, 0, total);
    const long long end = limit < 0 ? total : std::min(total, offset + limit);
    out.reserve(static_cast<size_t>(end - offset));
    for (long long i = offset; i < end; ++i)
        out.push_back(d->nodes.at(codes[static_cast<size_t>(i)]));
    return out;
}

long long State::childCount(const std::string &ownerId, const std::string &parent) const
{
    std::lock_guard lock(m_mutex);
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

std::string State::pathOf(const std::string &code) const
{
    std::lock_guard lock(m_mutex);
    std::vector<const std::string *> names;
    std::string cur = code;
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
    for (const auto &c : it->second) {
        const Node &n = d->nodes.at(c);
        if (n.name == name)
            return n;
    }
    return std::nullopt;
}

std::optional<Node> State::folderByPath(const std::string &ownerId, const std::string &parent,
                                        const std::string &path, bool create)
{
    std::lock_guard lock(m_mutex);
    if (!d->isFolderOf(ownerId, parent))
        return std::nullopt;
    std::string cur = parent;
    std::optional<Node> last;
    if (parent != kRootCode)
        last = d->nodes.at(parent);
    size_t pos = 0;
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
                if (n.isFolder() && n.name == part) {
                    found = &n;
                    break;
                }
            }
        }
        if (!found) {
            if (!create)
                return std::nullopt;
            Node n;
            n.ownerId = ownerId;
            n.parent = cur;
            n.name = part;
            n.type = kFolderType;
            n.created = n.modified = nowSecs();
            found = &d->insert(std::move(n));
        }
        cur = found->code;
        last = *found;
    }
    if (!last) {  // an empty path names the home folder, which has no node
        return std::nullopt;
    }
    return last;
}

std::optional<Node> State::createFolder(const std::string &ownerId, const std::string &parent,
                                        const std::string &name)
{
    if (name.empty())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (!d->isFolderOf(ownerId, parent))
        return std::nullopt;
    Node n;
    n.ownerId = ownerId;
    n.parent = parent;
    n.name = name;
    n.type = kFolderType;
    n.created = n.modified = nowSecs();
    return d->insert(std::move(n));
}

std::optional<Node> State::createFile(const std::string &ownerId, const std::string &parent,
                                      const std::string &name, const ContentSpec &content)
{
    if (name.empty() || content.size < 0)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (!d->isFolderOf(ownerId, parent))
        return std::nullopt;
    Node n;
    n.ownerId = ownerId;
    n.parent = parent;
    n.name = name;
    n.type = kFileType;
    n.size = content.size;
    n.pattern = content.pattern;
    n.created = n.modified = nowSecs();
    return d->insert(std::move(n));
}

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
    Node n;
    n.ownerId = ownerId;
    n.parent = parent;
    n.name = name;
    n.type = kFileType;
    n.size = static_cast<long long>(size);
    n.created = n.modified = nowSecs();
    n.code = d->freshCode();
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
    d->unlink(it->second);
    it->second.parent = newParent;
    d->link(it->second);
    return true;
}

State::MoveRefusal State::moveAll(const std::string &ownerId, const std::vector<std::string> &codes,
                                  const std::string &newParent)
{
    std::lock_guard lock(m_mutex);
    if (!d->isFolderOf(ownerId, newParent))
        return MoveRefusal::NotFound;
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

std::optional<Node> State::duplicate(const std::string &ownerId, const std::string &code,
                                     const std::string &newParent)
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
        Node n = from;
        n.code = d->freshCode();
        n.id = 0;
        n.parent = parent;
        n.created = n.modified = now;
        n.downloadCount = 0;
        if (from.hasBlob) {
            std::error_code ec;
            std::filesystem::copy_file(m_dataDir + "/blobs/" + from.code,
                                       m_dataDir + "/blobs/" + n.code,
                                       std::filesystem::copy_options::overwrite_existing, ec);
            n.hasBlob = !ec;
            if (ec) {
                // Keep the copy readable: its content is made again from the original's code.
                return std::nullopt;
            }
        }
        Node stored = d->insert(n);
        madeCodes.push_back(stored.code);
        if (from.isFolder()) {
            auto kids = d->childSets.find(childKey(ownerId, from.code));
            if (kids != d->childSets.end()) {
                const std::vector<std::string> codes(kids->second.begin(), kids->second.end());
                for (const auto &c : codes) {
                    const Node child = d->nodes.at(c);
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

bool State::update(const std::string &ownerId, const std::string &code,
                   const std::function<void(Node &)> &change)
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
    const bool nameChanged = copy.name != it->second.name || copy.type != it->second.type;
    it->second = std::move(copy);
    if (nameChanged)
        d->sortedCache.erase(childKey(ownerId, it->second.parent));
    return true;
}

std::vector<Node> State::nodesWhere(const std::string &ownerId,
                                    const std::function<bool(const Node &)> &match) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Node> out;
    for (const auto &[code, n] : d->nodes)
        if (n.ownerId == ownerId && match(n))
            out.push_back(n);
    return out;
}

long long State::usedBytes(const std::string &ownerId) const
{
    std::lock_guard lock(m_mutex);
    long long sum = 0;
    for (const auto &[code, n] : d->nodes)
        if (n.ownerId == ownerId && !n.isFolder())
            sum += n.size;
    return sum;
}

bool State::setFollowed(const std::string &userId, const std::string &code, bool on)
{
    std::lock_guard lock(m_mutex);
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

std::string State::addTicket(const QJsonObject &data)
{
    const std::string id = randomCode(32);
    std::lock_guard lock(m_mutex);
    d->tickets[id] = data;
    return id;
}

std::optional<QJsonObject> State::ticket(const std::string &id) const
{
    std::lock_guard lock(m_mutex);
    auto it = d->tickets.find(id);
    if (it == d->tickets.end())
        return std::nullopt;
    return it->second;
}

bool State::removeTicket(const std::string &id)
{
    std::lock_guard lock(m_mutex);
    return d->tickets.erase(id) > 0;
}

// ---- contents ---------------------------------------------------------------------------

unsigned char State::contentByte(const std::string &code, const std::string &pattern, long long offset)
{
    if (!pattern.empty())
        return static_cast<unsigned char>(pattern[static_cast<size_t>(offset % static_cast<long long>(pattern.size()))]);
    const uint64_t word = splitmix64(codeSeed(code) ^ static_cast<uint64_t>(offset / 8));
    return static_cast<unsigned char>(word >> (8 * (offset % 8)));
}

std::string State::generatedContent(const std::string &code, const std::string &pattern,
                                    long long offset, long long length)
{
    std::string out;
    out.resize(static_cast<size_t>(std::max<long long>(length, 0)));
    if (pattern.empty()) {
        const uint64_t seed = codeSeed(code);
        long long i = 0;
        while (i < length) {
            const long long pos = offset + i;
            const uint64_t word = splitmix64(seed ^ static_cast<uint64_t>(pos / 8));
            for (long long b = pos % 8; b < 8 && i < length; ++b, ++i)
                out[static_cast<size_t>(i)] = static_cast<char>(word >> (8 * b));
        }
    } else {
        for (long long i = 0; i < length; ++i)
            out[static_cast<size_t>(i)] = static_cast<char>(contentByte(code, pattern, offset + i));
    }
    return out;
}

std::string State::newTempPath() const
{
    return m_dataDir + "/tmp/" + randomCode(16);
}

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
        n = it->second;
    }
    // Written outside the lock (a large file takes a while); a racing writer produces the
    // same bytes and the rename is atomic.
    const std::string final = m_dataDir + "/blobs/" + code;
    const std::string tmp = newTempPath();
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        constexpr long long chunk = 1 << 20;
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
    auto it = d->nodes.find(code);
    if (it == d->nodes.end()) {  // removed meanwhile
        std::filesystem::remove(final, ec);
        return {};
    }
    it->second.hasBlob = true;
    return final;
}

}  // namespace nuvexa::emu
