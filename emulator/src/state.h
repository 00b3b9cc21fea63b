#pragma once
// The emulator's model of the service: accounts, sessions and each account's remote file
// tree. Thread-safe: every member function takes the one mutex and returns copies, so route
// handlers on the server's worker threads never hold references into the state.
//
// File contents live on disk under dataDir/blobs/<code>; names sent by clients never become
// disk paths. Seeded files carry a content pattern instead and their blob is written on first
// use (blobPath()), so a seed with a folder of 100,000 items or a 1 GiB file starts at once.
#include <QJsonObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace nuvexa::emu {

inline constexpr const char *kRootCode = "0";  // the parent code of the items of the home folder
inline constexpr const char *kFolderType = "0";
inline constexpr const char *kFileType = "1";

struct Account {
    std::string userId;  // decimal text, unique
    std::string email;
    std::string password;
    std::string name;  // display name
    // Every member of the account's seed entry (and of its stored state), so that a route
    // can read fields the core does not know about (plan, quota, traffic, ...).
    QJsonObject extra;
};

struct Session {
    std::string id;  // sent by clients as the "session_id" cookie
    std::string token;  // sent in POST bodies as "token"
    std::string userId;
    std::chrono::system_clock::time_point expires;
};

struct Node {
    std::string code;  // the service's link code: random letters and digits, unique
    long long id = 0;  // numeric id, unique
    std::string ownerId;  // Account::userId
    std::string name;
    std::string type = kFileType;  // "0" folder, "1" file
    std::string parent = kRootCode;
    long long size = 0;  // bytes (files)
    long long created = 0;  // seconds since 1970
    long long modified = 0;  // seconds since 1970
    std::string secure = "0";  // "1" in secure storage
    std::string directlink = "0";  // "1" direct link on
    std::string isPublic = "0";  // "-1" private
    std::string password;  // file password, empty for none
    std::string mimetype;
    long long downloadCount = 0;
    // Content of a file whose blob is not written yet: `pattern` repeated up to `size`, or,
    // when empty, a pseudo-random byte stream derived from the code (see contentByte()).
    std::string pattern;
    bool hasBlob = false;  // dataDir/blobs/<code> holds the content

    bool isFolder() const { return type == kFolderType; }
};

// How a seeded file's content is made when its blob is first needed.
struct ContentSpec {
    long long size = 0;
    std::string pattern;  // repeated; empty: pseudo-random bytes seeded by the code
};

class State {
public:
    explicit State(std::string dataDir);
    ~State();
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    const std::string &dataDir() const { return m_dataDir; }

    // Loading and saving. loadSeed() replaces everything with the fixture (JSON text);
    // load()/save() use dataDir/state.json. Return false with a message on failure.
    bool loadSeedJson(const std::string &json, std::string *error);
    bool loadSeedFile(const std::string &path, std::string *error);
    bool load(std::string *error);  // false also when there is no saved state
    bool save(std::string *error = nullptr) const;
    std::string stateFile() const;

    // Accounts.
    std::optional<Account> accountByEmail(const std::string &email) const;  // case-insensitive
    std::optional<Account> accountById(const std::string &userId) const;
    std::vector<Account> accounts() const;
    Account addAccount(Account account);  // assigns a userId when empty
    bool updateAccount(const Account &account);

    // Sessions (kept in memory only).
    Session createSession(const std::string &userId);
    std::optional<Session> sessionById(const std::string &sessionId) const;  // live only
    bool endSession(const std::string &sessionId);  // false when unknown or expired
    void expireAllSessions();
    void setSessionLifetime(std::chrono::seconds lifetime);
    std::chrono::seconds sessionLifetime() const;

    // The file tree. Every call names the owner; a node of another account is not found.
    std::optional<Node> node(const std::string &code) const;
    std::optional<Node> node(const std::string &ownerId, const std::string &code) const;
    // Children of a folder ("0" = home), folders first, then by name (case-insensitive),
    // then by code; `offset`/`limit` select a page (limit < 0: all).
    std::vector<Node> children(const std::string &ownerId, const std::string &parent, long long offset = 0,
                               long long limit = -1) const;
    long long childCount(const std::string &ownerId, const std::string &parent) const;
    // Every descendant of a folder (depth first), not the folder itself.
    std::vector<Node> descendants(const std::string &ownerId, const std::string &code) const;
    // The item's names from the home folder down ("A/B/file.txt").
    std::string pathOf(const std::string &code) const;
    std::optional<Node> childByName(const std::string &ownerId, const std::string &parent,
                                    const std::string &name) const;
    // Walks `path` ("a/b/c", "/" separated, empty parts skipped) under `parent`, creating the
    // folders that are missing when `create`; returns the last folder.
    std::optional<Node> folderByPath(const std::string &ownerId, const std::string &parent, const std::string &path,
                                     bool create);

    std::optional<Node> createFolder(const std::string &ownerId, const std::string &parent, const std::string &name);
    // A file whose content is generated on first use.
    std::optional<Node> createFile(const std::string &ownerId, const std::string &parent, const std::string &name,
                                   const ContentSpec &content);
    // Moves `blobFile` (a file inside dataDir, e.g. from newTempPath()) into the tree.
    std::optional<Node> addFileFromBlob(const std::string &ownerId, const std::string &parent, const std::string &name,
                                        const std::string &blobFile);
    bool rename(const std::string &ownerId, const std::string &code, const std::string &name);
    // Fails when the target is not a folder of the owner ("0" is fine) or lies inside the item.
    bool move(const std::string &ownerId, const std::string &code, const std::string &newParent);
    // Moves every item or none: refused when an item is unknown, the target is not a folder of
    // the owner or lies inside an item, or a moved name is already taken in the target.
    enum class MoveRefusal { None, NotFound, IntoItself, NameTaken };
    MoveRefusal moveAll(const std::string &ownerId, const std::vector<std::string> &codes,
                        const std::string &newParent);
    // Copies an item (a folder with everything in it) into `newParent`; new codes. All or
    // nothing: a copy that fails part way leaves no part behind.
    std::optional<Node> duplicate(const std::string &ownerId, const std::string &code, const std::string &newParent);
    // Removes the item and, for a folder, everything inside; returns the number removed.
    int remove(const std::string &ownerId, const std::string &code);
    // Changes fields of a node in place (not its code, owner or parent). False when not found.
    bool update(const std::string &ownerId, const std::string &code, const std::function<void(Node &)> &change);

    // Every item of the owner that `match` accepts (no order).
    std::vector<Node> nodesWhere(const std::string &ownerId, const std::function<bool(const Node &)> &match) const;
    // The bytes taken by the owner's files.
    long long usedBytes(const std::string &ownerId) const;

    // Per-account lists, in the order items were added: followed folders (of any account) and
    // favourite items. Adding an unknown code fails; removed items leave every list.
    bool setFollowed(const std::string &userId, const std::string &code, bool on);
    std::vector<std::string> followed(const std::string &userId) const;
    bool setFavourite(const std::string &userId, const std::string &code, bool on);
    std::vector<std::string> favourites(const std::string &userId) const;

    // Short-lived records for the routes, such as storage or upload addresses handed out:
    // addTicket() returns a fresh random id (32 letters and digits) for `data`.
    std::string addTicket(const QJsonObject &data);
    std::optional<QJsonObject> ticket(const std::string &id) const;
    bool removeTicket(const std::string &id);

    // The path of the file's content on disk, written first when the file has none yet.
    // Empty for folders and unknown codes.
    std::string blobPath(const std::string &code);
    // A fresh path inside dataDir for a body being received (rename with addFileFromBlob()).
    std::string newTempPath() const;
    // The bytes a generated file holds at `offset` (for checking downloads in tests).
    static unsigned char contentByte(const std::string &code, const std::string &pattern, long long offset);
    static std::string generatedContent(const std::string &code, const std::string &pattern, long long offset,
                                        long long length);

    // Random letters and digits (link codes, session ids, tokens).
    static std::string randomCode(int length);

    struct Impl;  // internal (public only so that the seed loader can reach it)

private:
    std::string m_dataDir;
    mutable std::mutex m_mutex;
    std::unique_ptr<Impl> d;
};

}  // namespace nuvexa::emu
