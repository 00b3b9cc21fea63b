// Following and favourites: the account's followed folders, the service's top folders, follow
// and unfollow, and favourite files with their change. A followed folder's files are listed by
// "api/fileops/getFolderList" (routes_download.cpp), which pages them.
//
// Like the service, the listings answer a JSON array, and the actions refuse with HTTP 200 and
// a JSON "code"; an expired session gets {"code": 201, "msg": "Session expired"} everywhere.
#include "context.h"
#include "routes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace nuvexa::emu {

namespace {

constexpr size_t kTopCount = 15;

QString q(const std::string &s) { return QString::fromStdString(s); }
QString num(long long v) { return QString::number(v); }

// How many accounts follow each folder.
std::map<std::string, long long> followerCounts(const State &state)
{
    std::map<std::string, long long> out;
    for (const Account &a : state.accounts())
        for (const std::string &c : state.followed(a.userId))
            ++out[c];
    return out;
}

// A folder the account may see: its own, or one that is not private.
bool visibleFolder(const std::optional<Node> &n, const std::string &userId)
{
    return n && n->isFolder() && (n->isPublic != "-1" || n->ownerId == userId);
}

bool visibleFile(const std::optional<Node> &n, const std::string &userId)
{
    return n && !n->isFolder() && (n->isPublic != "-1" || n->ownerId == userId);
}

// The POST body and its session (cookie and token); nothing after a reply was written.
std::optional<std::pair<QJsonObject, Session>> actionRequest(const Context &ctx, const httplib::Request &req,
                                                             httplib::Response &res)
{
    const auto body = Context::jsonBody(req);
    if (!body) {
        Context::reply(res, 400, "Invalid request");
        return std::nullopt;
    }
    const auto session = ctx.sessionWithToken(req, Context::text(*body, "token"));
    if (!session) {
        Context::sessionExpired(res);
        return std::nullopt;
    }
    return std::make_pair(*body, *session);
}

}  // namespace

void registerFollowRoutes(Context &ctx)
{
    // GET api/fileops/getListFollow: the account's followed folders, in the order followed,
    // every member a text.
    ctx.server.Get("/api/fileops/getListFollow", [&ctx](const httplib::Request &req, httplib::Response &res) {
        const auto session = ctx.session(req);
        if (!session)
            return Context::sessionExpired(res);
        const auto counts = followerCounts(ctx.state);
        QJsonArray out;
        for (const std::string &code : ctx.state.followed(session->userId)) {
            const auto folder = ctx.state.node(code);
            if (!visibleFolder(folder, session->userId))
                continue;
            long long files = 0;
            for (const Node &n : ctx.state.children(folder->ownerId, folder->code))
                files += n.isFolder() ? 0 : 1;
            const auto c = counts.find(code);
            out.append(QJsonObject{{"linkcode", q(folder->code)},
                                   {"name", q(folder->name)},
                                   {"path", q("/" + ctx.state.pathOf(folder->code))},
                                   {"modified", num(folder->modified)},
                                   {"numFile", num(files)},
                                   {"followers", num(c == counts.end() ? 0 : c->second)}});
        }
        Context::json(res, out);
    });

    // GET api/fileops/getTopFollowMovie: the 15 most followed folders that are not private,
    // most followers first (then by name); "followers" is a JSON number.
    ctx.server.Get("/api/fileops/getTopFollowMovie", [&ctx](const httplib::Request &req, httplib::Response &res) {
        if (!ctx.session(req))
            return Context::sessionExpired(res);
        std::vector<std::pair<Node, long long>> top;
        for (const auto &[code, count] : followerCounts(ctx.state)) {
            const auto folder = ctx.state.node(code);
            if (folder && folder->isFolder() && folder->isPublic != "-1")
                top.emplace_back(*folder, count);
        }
        std::sort(top.begin(), top.end(), [](const auto &a, const auto &b) {
            return a.second != b.second
                ? a.second > b.second
                : (a.first.name != b.first.name ? a.first.name < b.first.name : a.first.code < b.first.code);
        });
        if (top.size() > kTopCount)
            top.resize(kTopCount);
        QJsonArray out;
        for (const auto &[folder, count] : top)
            out.append(QJsonObject{{"linkcode", q(folder.code)}, {"name", q(folder.name)}, {"followers", count}});
        Context::json(res, out);
    });

    // POST api/fileops/followFolder and api/fileops/unFollowFolder {"token", "link"}: the link
    // is the folder's web link. Following twice, or unfollowing a folder not followed, is fine.
    for (const bool on : {true, false}) {
        const char *path = on ? "/api/fileops/followFolder" : "/api/fileops/unFollowFolder";
        ctx.server.Post(path, [&ctx, on](const httplib::Request &req, httplib::Response &res) {
            const auto request = actionRequest(ctx, req, res);
            if (!request)
                return;
            const auto &[body, session] = *request;
            const std::string code = Context::codeFromLink(Context::text(body, "link"), "/folder/");
            const auto folder = code.empty() ? std::nullopt : ctx.state.node(code);
            if (!visibleFolder(folder, session.userId))
                return Context::reply(res, 404, "Folder not found");
            ctx.state.setFollowed(session.userId, code, on);
            Context::reply(res, 200, on ? "Follow folder success" : "Unfollow folder success");
        });
    }

    // GET api/fileops/listFavorite: the account's favourite files, in the order added, every
    // member a text.
    ctx.server.Get("/api/fileops/listFavorite", [&ctx](const httplib::Request &req, httplib::Response &res) {
        const auto session = ctx.session(req);
        if (!session)
            return Context::sessionExpired(res);
        QJsonArray out;
        for (const std::string &code : ctx.state.favourites(session->userId)) {
            const auto file = ctx.state.node(code);
            if (!visibleFile(file, session->userId))
                continue;
            out.append(QJsonObject{{"linkcode", q(file->code)},
                                   {"name", q(file->name)},
                                   {"size", num(file->size)},
                                   {"modified", num(file->modified)}});
        }
        Context::json(res, out);
    });

    // POST api/fileops/ChangeFavorite {"items": [codes], "status", "token"}: status 0 removes,
    // any other adds. Every code must name a file the account may see, or nothing changes.
    ctx.server.Post("/api/fileops/ChangeFavorite", [&ctx](const httplib::Request &req, httplib::Response &res) {
        const auto request = actionRequest(ctx, req, res);
        if (!request)
            return;
        const auto &[body, session] = *request;
        const QJsonValue items = body.value(QStringLiteral("items"));
        const QJsonValue status = body.value(QStringLiteral("status"));
        if (!items.isArray() || !status.isDouble())
            return Context::reply(res, 400, "Invalid request");
        std::vector<std::string> codes;
        for (const QJsonValue &v : items.toArray()) {
            if (!v.isString() || !visibleFile(ctx.state.node(v.toString().toStdString()), session.userId))
                return Context::reply(res, 404, "File not found");
            codes.push_back(v.toString().toStdString());
        }
        const bool add = status.toInteger() != 0;
        for (const std::string &c : codes)
            ctx.state.setFavourite(session.userId, c, add);
        Context::reply(res, 200, "Success");
    });
}

}  // namespace nuvexa::emu
