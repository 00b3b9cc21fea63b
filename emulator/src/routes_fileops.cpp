// The file tree API: listing (paged, folders only, or whole), delete, secure storage, direct
// link, move, new folder, rename, copy and file passwords. Like the service, the action
// routes refuse with HTTP 200 and a JSON "code"; the copy refuses with an HTTP error status and
// a JSON body. Names sent by clients are only ever stored as node names, never used as paths
// on disk.
#include "context.h"
#include "routes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace nuvexa::emu {

namespace {

// Reads an optional integer query parameter. An absent parameter yields the fallback, while one
// that is present but malformed yields nullopt, so callers can tell "not given" from "given
// wrongly". "limit=" with nothing after it counts as malformed, not as absent.
std::optional<long long> integerParam(const httplib::Request &req, const char *name, long long fallback)
{
    if (!req.has_param(name))
        return fallback;
    const std::string v = req.get_param_value(name);
    // The length cap keeps std::stoll below from throwing out_of_range: twelve characters give at
    // most 999999999999, which fits a long long. Raising the cap past 18 digits would need another
    // range check.
    if (v.empty() || v.size() > 12)
        return std::nullopt;
    // Skips one leading minus sign. A lone "-" then leaves no digits and is refused on the next
    // check; "+5" and " 5" fail in the digit loop.
    size_t i = v[0] == '-' ? 1 : 0;
    if (i == v.size())
        return std::nullopt;
    for (; i < v.size(); ++i)
        if (v[i] < '0' || v[i] > '9')
            return std::nullopt;
    return std::stoll(v);
}

// "a/b" with any leading, trailing or doubled "/" removed.
std::string normalisedPath(const std::string &path)
{
    std::string out;
    size_t pos = 0;
    // The bound is <= so that the piece after the last slash is handled like the others. Each turn
    // moves pos past the slash found, or past the end when there is none, which ends the loop.
    // "/a//b/" yields the pieces "", "a", "", "b", "" and so "a/b"; an empty path yields "".
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty())
            continue;
        if (!out.empty())
            out += '/';
        // Pieces are copied as they stand: "." and ".." get no special meaning and are looked up
        // as ordinary names.
        out += part;
    }
    return out;
}

// fromStdString reads the bytes as UTF-8, so node names must be held in that encoding to reach the
// client intact.
QString q(const std::string &s) { return QString::fromStdString(s); }
QString num(long long v) { return QString::number(v); }

// One item of a listing, with the members and JSON types the client reads: texts everywhere,
// a Boolean "allow_follow" and an integer "num_follower".
QJsonObject itemJson(const Node &n, const std::string &holderPath, int followers)
{
    // The holder's path comes in without a leading slash, as normalisedPath leaves it. For holder
    // "A/B" and a node "c", "path" is "/A/B" and "folder_path" is "A/B/c"; at the root they are
    // "/" and "c".
    const std::string slashPath = "/" + holderPath;
    // Ids, sizes, counters and times go through num() so that they leave as JSON texts. A folder
    // reports size "0" and an empty mimetype whatever its node holds, and "allow_follow" is true
    // for folders alone.
    return QJsonObject{
        {"id", num(n.id)},
        {"linkcode", q(n.code)},
        {"name", q(n.name)},
        {"secure", q(n.secure)},
        {"is_public", q(n.isPublic)},
        {"shared", "0"},
        {"directlink", q(n.directlink)},
        {"type", q(n.type)},
        {"path", q(slashPath)},
        {"owner_id", q(n.ownerId)},
        {"pid", q(n.parent)},
        {"size", num(n.isFolder() ? 0 : n.size)},
        {"downloadcount", num(n.downloadCount)},
        {"deleted", "0"},
        {"mimetype", q(n.isFolder() ? std::string() : n.mimetype)},
        {"created", num(n.created)},
        {"modified2", num(n.modified)},
        {"modified", num(n.modified)},
        {"file_type", n.isFolder() ? "folder" : "file"},
        {"pwd", q(n.password)},
        {"crc32", ""},
        {"folder_path", q(holderPath.empty() ? n.name : holderPath + "/" + n.name)},
        {"storage_id", "1"},
        {"realname", q(n.name)},
        {"lastdownload", "0"},
        {"allow_follow", n.isFolder()},
        {"num_follower", followers},
    };
}

// The link codes of "items": an array of texts; nullopt when it is anything else.
std::optional<std::vector<std::string>> codeList(const QJsonObject &body, const char *key = "items")
{
    // A missing key gives an undefined value, which is not an array, so it is refused the same way
    // as a wrong type.
    const QJsonValue v = body.value(QLatin1String(key));
    if (!v.isArray())
        return std::nullopt;
    std::vector<std::string> out;
    for (const QJsonValue &e : v.toArray()) {
        // One element of another type refuses the whole list, so a request is not carried out for
        // just part of its items. An empty array is accepted and gives an empty list; repeated
        // codes are kept.
        if (!e.isString())
            return std::nullopt;
        out.push_back(e.toString().toStdString());
    }
    return out;
}

// A member that must be a JSON text: nullopt when it is missing or of another type, so that a
// client sending a number for a text is refused instead of being read kindly.
std::optional<std::string> textMember(const QJsonObject &body, const char *key)
{
    const QJsonValue v = body.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString().toStdString();
}

// Shared by move, createFolder, rename and duplicate, so a name clash reads the same from each
// route.
const char *const kNameTaken = "A file or folder with this name already exists";

// A node name the service accepts: not empty, no "/" or control characters, not "." or "..".
bool validName(const std::string &name)
{
    // size() counts bytes, so the limit of 255 is reached sooner by names with non-ASCII
    // characters, which take several bytes each in UTF-8.
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    // The unsigned type matters: where plain char is signed, bytes from 0x80 up would be negative,
    // compare below 0x20, and get every non-ASCII name refused.
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// The signed-in account of a POST action: the cookie's live session whose token is the
// body's "token".
struct ActionScope {
    // The parsed request body, kept so that a handler can read its own members without parsing
    // again.
    QJsonObject body;
    // The session that matched both cookie and token; handlers take the owner for every state call
    // from its userId, not from the body.
    Session session;
};

// First step of each POST action: checks the body, then its "token", then the session. On nullopt
// the refusal has already been written to res, so the caller must return without touching it. With
// statusRefusals the refusal carries a real HTTP error status, as the copy route needs; otherwise
// it goes through Context::reply or Context::sessionExpired.
std::optional<ActionScope> actionScope(const Context &ctx, const httplib::Request &req, httplib::Response &res,
                                       bool statusRefusals = false)
{
    const auto body = Context::jsonBody(req);
    if (!body) {
        if (statusRefusals)
            Context::json(res, QJsonObject{{"code", 400}, {"msg", "Invalid request"}}, 400);
        else
            Context::reply(res, 400, "Invalid request");
        return std::nullopt;
    }
    const auto token = textMember(*body, "token");
    if (!token) {
        if (statusRefusals)
            Context::json(res, QJsonObject{{"code", 400}, {"msg", "Invalid request"}}, 400);
        else
            Context::reply(res, 400, "Invalid request");
        return std::nullopt;
    }
    const auto session = ctx.sessionWithToken(req, *token);
    if (!session) {
        // The two numbers differ here on purpose of the format: the JSON "code" is 201 while the
        // HTTP status is 401.
        if (statusRefusals)
            Context::json(res, QJsonObject{{"code", 201}, {"msg", "Session expired"}}, 401);
        else
            Context::sessionExpired(res);
        return std::nullopt;
    }
    return ActionScope{*body, *session};
}

// Lets a route check the whole list before it changes anything, so that one unknown code refuses
// the request with no item touched. An empty list passes.
bool allOwned(const Context &ctx, const std::string &owner, const std::vector<std::string> &codes)
{
    for (const std::string &c : codes)
        if (!ctx.state.node(owner, c))
            return false;
    return true;
}

// A switch of one text field on several items ("status" 1 on, 0 off).
void registerSwitch(Context &ctx, const char *route, std::string Node::*field, const char *done)
{
    // field and done are captured by value because registerSwitch has returned by the time a
    // request arrives. ctx is held by reference and must outlive the server's handlers; done must
    // point to lasting text, such as a string literal.
    ctx.server.Post(route, [&ctx, field, done](const httplib::Request &req, httplib::Response &res) {
        const auto scope = actionScope(ctx, req, res);
        if (!scope)
            return;
        const auto items = codeList(scope->body);
        const QJsonValue status = scope->body.value("status");
        // Only the JSON numbers 0 and 1 pass. The text "1", true, 0.5 and a missing member are all
        // refused.
        if (!items || !status.isDouble() || (status.toDouble() != 0 && status.toDouble() != 1)) {
            Context::reply(res, 400, "Invalid request");
            return;
        }
        const std::string owner = scope->session.userId;
        if (!allOwned(ctx, owner, *items)) {
            Context::reply(res, 404, "File not found");
            return;
        }
        const std::string value = status.toDouble() == 1 ? "1" : "0";
        // The field is chosen by the member pointer given at registration. A code listed twice is
        // harmless here, as the same value is written again.
        for (const std::string &c : *items)
            ctx.state.update(owner, c, [&](Node &n) { n.*field = value; });
        Context::reply(res, 200, done);
    });
}

}  // namespace

// Binds every route of this API to ctx.server. The handlers keep a reference to ctx, so it must
// live as long as the server can call them.
void registerFileOpsRoutes(Context &ctx)
{
    // GET api/fileops/list?dirOnly=0|1&limit=N&pageIndex=P&path=A/B with the session cookie:
    // a JSON array of the folder's items, page P of N items (N = 0: all of them).
    ctx.server.Get("/api/fileops/list", [&ctx](const httplib::Request &req, httplib::Response &res) {
        const auto session = ctx.session(req);
        if (!session) {
            Context::sessionExpired(res);
            return;
        }
        const auto dirOnly = integerParam(req, "dirOnly", 0);
        const auto limit = integerParam(req, "limit", 0);
        const auto page = integerParam(req, "pageIndex", 0);
        // Malformed numbers and negative limits or pages are refused together. dirOnly is only
        // checked for being an integer: any value other than 1, such as 2, lists files as well.
        if (!dirOnly || !limit || !page || *limit < 0 || *page < 0) {
            Context::reply(res, 400, "Invalid parameters");
            return;
        }
        const std::string owner = session->userId;
        const std::string path = normalisedPath(req.has_param("path") ? req.get_param_value("path") : std::string());
        // An empty path, whether left out or made only of slashes, keeps the root code and skips
        // the lookup.
        std::string folder = kRootCode;
        if (!path.empty()) {
            const auto node = ctx.state.folderByPath(owner, kRootCode, path, false);
            if (!node) {
                Context::reply(res, 404, "Folder not found");
                return;
            }
            folder = node->code;
        }
        std::vector<Node> items;
        if (*dirOnly == 1) {
            // Folders are filtered before the page is cut, so that pages count folders alone.
            // Cutting first would give short or empty pages wherever files are mixed in.
            for (Node &n : ctx.state.children(owner, folder))
                if (n.isFolder())
                    items.push_back(std::move(n));
            if (*limit > 0) {
                // Both ends are clamped to the list size, so a page past the end is empty instead
                // of running off the vector. With 25 folders and limit=10, page 2 takes 20 to 25
                // and page 3 takes 25 to 25.
                const long long from = std::min<long long>(*page * *limit, items.size());
                const long long to = std::min<long long>(from + *limit, items.size());
                items = std::vector<Node>(items.begin() + from, items.begin() + to);
            }
        } else if (*limit > 0) {
            // Without the folder filter the state does the paging itself, given the offset and the
            // count: pageIndex=2 with limit=50 asks for 50 items from offset 100.
            items = ctx.state.children(owner, folder, *page * *limit, *limit);
        } else {
            items = ctx.state.children(owner, folder);
        }
        // How many accounts follow each folder.
        std::map<std::string, int> followers;
        // Counted once for all accounts and looked up by link code below, instead of walking every
        // account again for each item. Codes nobody follows have no entry and are shown as 0.
        for (const Account &a : ctx.state.accounts())
            for (const std::string &c : ctx.state.followed(a.userId))
                ++followers[c];
        QJsonArray out;
        for (const Node &n : items) {
            const auto f = followers.find(n.code);
            out.append(itemJson(n, path, f == followers.end() ? 0 : f->second));
        }
        Context::json(res, out);
    });

    // POST api/fileops/delete {"token", "items": [codes]}: all of them or none.
    ctx.server.Post("/api/fileops/delete", [&ctx](const httplib::Request &req, httplib::Response &res) {
        const auto scope = actionScope(ctx, req, res);
        if (!scope)
            return;
        const auto items = codeList(scope->body);
        if (!items) {
            Context::reply(res, 400, "Invalid request");
            return;
        }
        const std::string owner = scope->session.userId;
        if (!allOwned(ctx, owner, *items)) {
            Context::reply(res, 404, "File not found");
            return;
        }
        // A code listed twice passes the ownership check twice; the set makes sure remove is
        // called once for it.
        const std::set<std::string> unique(items->begin(), items->end());
        for (const std::string &c : unique)
            ctx.state.remove(owner, c);
        Context::reply(res, 200, "Delete success");
    });

    // Both switches share one handler body and differ in the route, the node field written and the
    // success text.
    registerSwitch(ctx, "/api/fileops/changeSecure", &Node::secure, "Secure storage changed");
    registerSwitch(ctx, "/api/share/SetDirectLink", &Node::directlink, "Direct link changed");

    // POST api/fileops/move {"token", "items": [codes], "to": folder code or "0"}.
    ctx.server.Post("/api/fileops/move", [&ctx](const httplib::Request &req, httplib::Response &res) {
        const auto scope = actionScope(ctx, req, res);
        if (!scope)
            return;
        const auto items = codeList(scope->body);
        const auto toMember = textMember(scope->body, "to");
        if (!items || !toMember) {
            Context::reply(res, 400, "Invalid request");
            return;
        }
        const std::string to = *toMember;
        const std::string owner = scope->session.userId;
        // An empty destination gets its own message and is not taken to mean the root, which must
        // be named by its code.
        if (to.empty()) {
            Context::reply(res, 400, "Choose a destination folder");
            return;
        }
        // The root is accepted by its code without a node lookup. Any other destination must be a
        // node of the same owner and a folder.
        if (to != kRootCode) {
            const auto target = ctx.state.node(owner, to);
            if (!target || !target->isFolder()) {
                Context::reply(res, 404, "Destination folder not found");
                return;
            }
        }
        // Every item or none.
        switch (ctx.state.moveAll(owner, *items, to)) {
        case State::MoveRefusal::None: break;
        case State::MoveRefusal::NotFound: Context::reply(res, 404, "File not found"); return;
        case State::MoveRefusal::IntoItself: Context::reply(res, 400, "A folder cannot be moved into itself"); return;
        case State::MoveRefusal::NameTaken: Context::reply(res, 409, kNameTaken); return;
        }
        Context::reply(res, 200, "Move success");
    });

    // POST api/fileops/createFolder {"name", "token", "in_dir": folder code or "0"}.
    ctx.server.Post("/api/fileops/createFolder", [&ctx](const httplib::Request &req, httplib::Response &res) {
        const auto scope = actionScope(ctx, req, res);
        if (!scope)
            return;
        const auto nameMember = textMember(scope->body, "name");
        const auto parentMember = textMember(scope->body, "in_dir");
        if (!nameMember || !parentMember) {
            Context::reply(res, 400, "Invalid request");
            return;
        }
        const std::string name = *nameMember;
        const std::string parent = *parentMember;
        const std::string owner = scope->session.userId;
        if (!validName(name)) {
            Context::reply(res, 400, "Invalid folder name");
            return;
        }
        if (parent.empty() || (parent != kRootCode && !ctx.state.node(owner, parent))) {
            Context::reply(res, 404, "Folder not found");
            return;
        }
        // Asked before creating, so that a clash is answered with 409; a failure of createFolder
        // itself is answered as a missing folder.
        if (ctx.state.childByName(owner, parent, name)) {
            Context::reply(res, 409, kNameTaken);
            return;
        }
        if (!ctx.state.createFolder(owner, parent, name)) {
            Context::reply(res, 404, "Folder not found");
            return;
        }
        Context::reply(res, 200, "Create folder success");
    });

    // POST api/fileops/rename {"token", "new_name", "file": code}.
    ctx.server.Post("/api/fileops/rename", [&ctx](const httplib::Request &req, httplib::Response &res) {
        const auto scope = actionScope(ctx, req, res);
        if (!scope)
            return;
        const auto nameMember = textMember(scope->body, "new_name");
        const auto codeMember = textMember(scope->body, "file");
        if (!nameMember || !codeMember) {
            Context::reply(res, 400, "Invalid request");
            return;
        }
        const std::string name = *nameMember;
        const std::string code = *codeMember;
        const std::string owner = scope->session.userId;
        const auto node = ctx.state.node(owner, code);
        if (!node) {
            Context::reply(res, 404, "File not found");
            return;
        }
        if (!validName(name)) {
            Context::reply(res, 400, "Invalid name");
            return;
        }
        // The clash is compared by code, since the node found may be the one being renamed.
        // Renaming "a" to "a" therefore succeeds, while taking a sibling's name gives 409.
        const auto clash = ctx.state.childByName(owner, node->parent, name);
        if (clash && clash->code != code) {
            Context::reply(res, 409, kNameTaken);
            return;
        }
        ctx.state.rename(owner, code, name);
        Context::reply(res, 200, "Rename success");
    });

    // POST api/fileops/duplicate {"token", "linkcode", "path": folder code or "0", "confirm"}:
    // refusals carry an HTTP error status.
    ctx.server.Post("/api/fileops/duplicate", [&ctx](const httplib::Request &req, httplib::Response &res) {
        // The true asks for refusals with an HTTP error status, to match the refusals written
        // below.
        const auto scope = actionScope(ctx, req, res, true);
        if (!scope)
            return;
        const auto codeMember = textMember(scope->body, "linkcode");
        const auto targetMember = textMember(scope->body, "path");
        const QJsonValue confirm = scope->body.value("confirm");
        // "confirm" may be left out or be a Boolean. A JSON null is neither, so it is refused.
        if (!codeMember || !targetMember || !(confirm.isBool() || confirm.isUndefined())) {
            Context::json(res, QJsonObject{{"code", 400}, {"msg", "Invalid request"}}, 400);
            return;
        }
        const std::string code = *codeMember;
        const std::string target = *targetMember;
        const std::string owner = scope->session.userId;
        const auto source = ctx.state.node(owner, code);
        if (!source) {
            Context::json(res, QJsonObject{{"code", 404}, {"msg", "File not found"}}, 404);
            return;
        }
        if (target.empty()) {
            Context::json(res, QJsonObject{{"code", 400}, {"msg", "Choose a destination folder"}}, 400);
            return;
        }
        if (target != kRootCode && !ctx.state.node(owner, target)) {
            Context::json(res, QJsonObject{{"code", 404}, {"msg", "Destination folder not found"}}, 404);
            return;
        }
        // The copy keeps the source's name, so the destination must not hold that name yet.
        // Copying an item into the folder it already lies in is refused here, as the source itself
        // is the clash.
        if (ctx.state.childByName(owner, target, source->name)) {
            Context::json(res, QJsonObject{{"code", 409}, {"msg", kNameTaken}}, 409);
            return;
        }
        if (!ctx.state.duplicate(owner, code, target)) {
            Context::json(res, QJsonObject{{"code", 400}, {"msg", "Cannot copy here"}}, 400);
            return;
        }
        Context::json(res, QJsonObject{{"code", 200}, {"msg", "Copy success"}});
    });

    // POST api/fileops/createFilePass {"items": [one code], "pass", "token"}; an empty "pass"
    // removes the password.
    ctx.server.Post("/api/fileops/createFilePass", [&ctx](const httplib::Request &req, httplib::Response &res) {
        const auto scope = actionScope(ctx, req, res);
        if (!scope)
            return;
        const auto items = codeList(scope->body);
        const QJsonValue pass = scope->body.value("pass");
        // Exactly one code is required: an empty list and a list of two are both refused. "pass"
        // must be present as a text, so a missing member is not mistaken for a request to remove
        // the password.
        if (!items || items->size() != 1 || !pass.isString()) {
            Context::reply(res, 400, "Invalid request");
            return;
        }
        const std::string owner = scope->session.userId;
        const auto node = ctx.state.node(owner, items->front());
        if (!node) {
            Context::reply(res, 404, "File not found");
            return;
        }
        if (node->isFolder()) {
            Context::reply(res, 400, "Only files can have a password");
            return;
        }
        const std::string value = pass.toString().toStdString();
        // The empty text is stored like any other value, and the same value then picks which
        // success message is sent.
        ctx.state.update(owner, node->code, [&](Node &n) { n.password = value; });
        Context::reply(res, 200, value.empty() ? "Password removed" : "Password set");
    });
}

}  // namespace nuvexa::emu
