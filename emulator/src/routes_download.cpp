// Download addresses, folder-link listings and the storage host.
//
// Body members are checked for their JSON type ("url", "password", "token" texts, "zipflag" an
// integer when sent; the listing's "dirOnly", "pageIndex", "limit" integers): a client that
// sends a number for a text is refused with code 400.
//
// "api/session/download" takes a file's web link (".../file/<code>") or a bare link code and
// answers {"location": "http://.../storage/<code>/<name>"}; a refusal is {"code", "msg"} with
// the HTTP status the service uses for it: 404 for an unknown file, 201 for an expired
// session, 200 for a wrong password or a folder link. The session comes from the "Cookie"
// header or, for the single-link form, from the "Vareda-Zezidaz-ed" header.
//
// The storage host serves GET /storage/<code>/<name> with Content-Length, ETag,
// Accept-Ranges and single Range requests (206), with If-Range checked here (a validator that
// does not match gets the whole file, 200), streamed from the blob with constant memory. Its
// faults can make it a host that ignores If-Range, sends an ETag of its own or none, validates
// by Last-Modified only, answers a Range with less than the rest, or sends more than the range
// it names.
#include "context.h"
#include "requestscope.h"
#include "routes.h"

#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nuvexa::emu {

namespace {

constexpr size_t kChunk = 256 * 1024;

void htmlError(httplib::Response &res, int status, const char *title)
{
    res.status = status;
    res.set_content(std::string("<!DOCTYPE html><html><head><title>") + title + "</title></head><body><h1>" + title
                        + "</h1><p>nginx</p></body></html>",
                    "text/html; charset=utf-8");
}

std::string etagOf(const std::string &code, const struct stat &st)
{
    return "\"" + code + "-" + std::to_string(static_cast<long long>(st.st_size)) + "-"
        + std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "-"
        + std::to_string(static_cast<long long>(st.st_mtim.tv_nsec)) + "\"";
}

// A time as HTTP writes it ("Sun, 06 Nov 1994 08:49:37 GMT"), whatever the process's locale.
std::string httpDate(time_t when)
{
    static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm tm {};
    gmtime_r(&when, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The time an HTTP date in that form names; -1 when it is none.
long long parseHttpDate(const std::string &text)
{
    static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    char day[4] = {}, month[4] = {}, zone[4] = {};
    struct tm tm {};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3[A-Z]%n", day, &tm.tm_mday, month,
                    &tm.tm_year, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, zone, &consumed)
            != 8
        || static_cast<size_t>(consumed) != text.size() || std::string(zone) != "GMT")
        return -1;
    const size_t m = kMonths.find(month);
    if (std::strlen(month) != 3 || m == std::string::npos || m % 3 != 0)
        return -1;
    tm.tm_mon = static_cast<int>(m / 3);
    tm.tm_year -= 1900;
    return static_cast<long long>(timegm(&tm));
}

// The session of a download-address request: the cookie, or the single-link header.
std::optional<Session> downloadSession(const Context &ctx, const httplib::Request &req)
{
    if (auto s = ctx.session(req))
        return s;
    const auto fault = Context::activeFault();
    if (fault && fault->expireSession)
        return std::nullopt;
    const std::string id = req.get_header_value("Vareda-Zezidaz-ed");
    if (id.empty())
        return std::nullopt;
    return ctx.state.sessionById(id);
}

// One storage download's place in the count; left once, at the latest when it is destroyed.
class Served {
public:
    explicit Served(StorageLoad &load) : m_load(load) { m_load.enter(); }
    ~Served() { leave(); }
    Served(const Served &) = delete;
    Served &operator=(const Served &) = delete;
    void leave()
    {
        if (!m_left.exchange(true))
            m_load.leave();
    }

private:
    StorageLoad &m_load;
    std::atomic<bool> m_left{false};
};

// A 206 in chunks, without a Content-Length, whose body is the range [first, last] of the file
// and then `extra` bytes more, as a host that says one range and sends more.
void servePastRange(httplib::Response &res, const std::string &path, long long first, long long last, long long size,
                    long long extra, const std::shared_ptr<Served> &served)
{
    auto file = std::shared_ptr<FILE>(std::fopen(path.c_str(), "rb"), [](FILE *f) {
        if (f)
            std::fclose(f);
    });
    if (!file)
        return htmlError(res, 404, "404 Not Found");
    res.status = 206;
    res.set_header("Content-Range",
                   "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    const long long inRange = last - first + 1;
    auto buffer = std::make_shared<std::vector<char>>(kChunk);
    res.set_chunked_content_provider(
        "application/octet-stream",
        [file, buffer, served, first, inRange, extra](size_t offset, httplib::DataSink &sink) {
            const long long sent = static_cast<long long>(offset);
            if (sent >= inRange + extra) {
                served->leave();
                sink.done();
                return true;
            }
            if (sent >= inRange) {
                const size_t n = static_cast<size_t>(std::min<long long>(inRange + extra - sent, kChunk));
                std::fill_n(buffer->data(), n, 'Z');
                return sink.write(buffer->data(), n);
            }
            const size_t want = static_cast<size_t>(std::min<long long>(inRange - sent, kChunk));
            const ssize_t got = ::pread(fileno(file.get()), buffer->data(), want, static_cast<off_t>(first + sent));
            return got > 0 && sink.write(buffer->data(), static_cast<size_t>(got));
        });
}

void refuse(httplib::Response &res, int httpStatus, int code, const std::string &msg)
{
    Context::json(res, QJsonObject{{"code", code}, {"msg", QString::fromStdString(msg)}}, httpStatus);
}

}  // namespace

void registerDownloadRoutes(Context &ctx)
{
    ctx.server.Post("/api/session/download", [&ctx](const httplib::Request &req, httplib::Response &res) {
        using M = Context::Member;
        const auto body = Context::jsonBody(req);
        if (!body
            || !Context::membersTyped(
                *body, {{"url", M::Text}, {"password", M::Text}, {"token", M::Text}, {"zipflag", M::OptionalInteger}}))
            return refuse(res, 400, 400, "Invalid request");
        // An expired session: status 201 with {"code": 201} (the single-link form judges the
        // reply by its status, the others read "msg").
        const auto session = downloadSession(ctx, req);
        if (!session || !Context::checkToken(*session, Context::text(*body, "token")))
            return refuse(res, 201, 201, "Session expired");
        const std::string link = Context::text(*body, "url");
        if (link.find("/folder/") != std::string::npos)
            return refuse(res, 200, 400, "Can not download folder");
        const std::string code = Context::codeFromLink(link, "/file/");
        const auto node = code.empty() ? std::nullopt : ctx.state.node(code);
        if (!node || node->isFolder() || (node->isPublic == "-1" && node->ownerId != session->userId))
            return refuse(res, 404, 404, "File not found");
        if (!node->password.empty() && Context::text(*body, "password") != node->password)
            return refuse(res, 200, 403, "Wrong password");
        const QString name = QString::fromStdString(node->name);
        const std::string location =
            ctx.httpBaseUrl() + "storage/" + node->code + "/" + QUrl::toPercentEncoding(name, {}, ".").toStdString();
        Context::json(res, QJsonObject{{"location", QString::fromStdString(location)}});
    });

    // POST api/fileops/getFolderList {"token", "url", "dirOnly", "pageIndex", "limit"}: the
    // items of a shared folder link, as an array; dirOnly 1 lists folders only.
    ctx.server.Post("/api/fileops/getFolderList", [&ctx](const httplib::Request &req, httplib::Response &res) {
        using M = Context::Member;
        const auto body = Context::jsonBody(req);
        if (!body
            || !Context::membersTyped(*body,
                                      {{"token", M::Text},
                                       {"url", M::Text},
                                       {"dirOnly", M::Integer},
                                       {"pageIndex", M::Integer},
                                       {"limit", M::Integer}}))
            return Context::reply(res, 400, "Invalid request");
        // An expired session: {"code": 201} with status 200, like the other listings.
        const auto session = ctx.sessionWithToken(req, Context::text(*body, "token"));
        if (!session)
            return Context::sessionExpired(res);
        const std::string code = Context::codeFromLink(Context::text(*body, "url"), "/folder/");
        const auto folder = code.empty() ? std::nullopt : ctx.state.node(code);
        if (!folder || !folder->isFolder() || (folder->isPublic == "-1" && folder->ownerId != session->userId))
            return Context::reply(res, 404, "Folder not found");
        const long long limit = std::clamp(std::atoll(Context::text(*body, "limit", "50").c_str()), 1LL, 10000LL);
        const long long page = std::max(0LL, std::atoll(Context::text(*body, "pageIndex", "0").c_str()));
        const bool dirOnly = Context::text(*body, "dirOnly") == "1";
        QJsonArray items;
        for (const Node &n : ctx.state.children(folder->ownerId, folder->code, page * limit, limit)) {
            if (dirOnly && !n.isFolder())
                continue;
            const std::string furl = ctx.baseUrl() + (n.isFolder() ? "folder/" : "file/") + n.code;
            items.append(QJsonObject{{"id", QString::number(n.id)},
                                     {"code", QString::fromStdString(n.code)},
                                     {"linkcode", QString::fromStdString(n.code)},
                                     {"name", QString::fromStdString(n.name)},
                                     {"file_type", QString::fromStdString(n.type)},
                                     {"furl", QString::fromStdString(furl)},
                                     {"size", QString::number(n.size)},
                                     {"created", QString::number(n.created)},
                                     {"modified", QString::number(n.modified)}});
        }
        Context::json(res, items);
    });

    ctx.server.Get(R"(/storage/([A-Za-z0-9]+)/(.*))", [&ctx](const httplib::Request &req, httplib::Response &res) {
        // Counted until the last byte goes out: a body still streaming keeps its place, one
        // answered in the handler (errors, empty files) leaves with it.
        auto served = std::make_shared<Served>(ctx.storageLoad);
        const auto leaveUnlessStreaming = qScopeGuard([&res, served] {
            if (!res.content_provider_)
                served->leave();
        });
        const std::string code = req.matches[1];
        const std::string name = req.matches[2];
        const auto node = ctx.state.node(code);
        if (!node || node->isFolder() || node->name != name)
            return htmlError(res, 404, "404 Not Found");
        const std::string path = ctx.state.blobPath(code);
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0)
            return htmlError(res, 404, "404 Not Found");
        const long long size = st.st_size;
        const auto fault = Context::activeFault();
        const bool byDate = fault && fault->lastModifiedOnly;
        const std::string etag = byDate || (fault && fault->noEtag) ? std::string()
            : fault && !fault->etag.empty()                         ? fault->etag
                                                                    : etagOf(code, st);
        if (!etag.empty())
            res.set_header("ETag", etag);
        if (byDate) {
            res.set_header("Last-Modified", httpDate(st.st_mtim.tv_sec));
            res.set_header("Date", httpDate(std::time(nullptr)));
        }
        res.set_header("Accept-Ranges", "bytes");
        auto &mutableReq = const_cast<httplib::Request &>(req);
        if (!req.ranges.empty()) {
            const std::string ifRange = req.get_header_value("If-Range");
            // Compared strongly: a weak tag never matches, and a date only the file's own.
            const bool validatorMatches = byDate ? parseHttpDate(ifRange) == st.st_mtim.tv_sec
                                                 : !etag.empty() && ifRange == etag && etag.rfind("W/", 0) != 0;
            if (!ifRange.empty() && !validatorMatches && !(fault && fault->ignoreIfRange)) {
                mutableReq.ranges.clear();  // the file changed: all of it, 200
            } else if (req.ranges.size() == 1) {
                const auto [first, last] = req.ranges.front();
                const bool fromEnd = first < 0;
                if ((!fromEnd && first >= size) || (fromEnd && (last <= 0 || size == 0))) {
                    mutableReq.ranges.clear();
                    res.status = 416;
                    res.set_header("Content-Range", "bytes */" + std::to_string(size));
                    res.set_content(std::string(), "text/plain");
                    return;
                }
                // Less than asked: the library answers the range as it is now, and says so.
                if (fault && fault->rangeBytes > 0 && !fromEnd) {
                    const long long end = last < 0 ? size - 1 : std::min<long long>(last, size - 1);
                    mutableReq.ranges.front().second = std::min(end, first + fault->rangeBytes - 1);
                }
                if (fault && fault->pastRangeBytes > 0 && !fromEnd && size > 0) {
                    // The range as answered (shortened above, where asked), then more.
                    const long long asked = mutableReq.ranges.front().second;
                    mutableReq.ranges.clear();  // answered here, not by the library
                    return servePastRange(res, path, first, asked < 0 ? size - 1 : std::min<long long>(asked, size - 1),
                                          size, fault->pastRangeBytes, served);
                }
            }
        }
        if (size == 0) {
            res.set_content(std::string(), "application/octet-stream");  // Content-Length: 0
            return;
        }
        auto file = std::shared_ptr<FILE>(std::fopen(path.c_str(), "rb"), [](FILE *f) {
            if (f)
                std::fclose(f);
        });
        if (!file)
            return htmlError(res, 404, "404 Not Found");
        auto buffer = std::make_shared<std::vector<char>>(kChunk);
        const long long trailing = fault && !req.ranges.empty() ? fault->trailingBytes : 0;
        res.set_content_provider(
            static_cast<size_t>(size), "application/octet-stream",
            [file, buffer, served, trailing](size_t offset, size_t length, httplib::DataSink &sink) {
                const size_t want = std::min(length, buffer->size());
                const ssize_t got = ::pread(fileno(file.get()), buffer->data(), want, static_cast<off_t>(offset));
                if (got <= 0)
                    return false;
                const bool last = static_cast<size_t>(got) >= length;
                // Before the last write: the client cannot have the whole body (and start its
                // next download) before this.
                if (last)
                    served->leave();
                if (!sink.write(buffer->data(), static_cast<size_t>(got)))
                    return false;
                // Past the announced length, on the kept connection.
                for (long long left = last ? trailing : 0; left > 0;) {
                    const size_t n = static_cast<size_t>(std::min<long long>(left, kChunk));
                    std::fill_n(buffer->data(), n, 'Z');
                    if (!sink.write(buffer->data(), n))
                        return false;
                    left -= static_cast<long long>(n);
                }
                return true;
            });
    });
}

}  // namespace nuvexa::emu
