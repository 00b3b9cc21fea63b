// Uploads. "api/session/upload" hands out one upload address per file (creating the folders
// of its path); a POST of the raw file to that address on the storage host streams the body to
// disk and adds the file to the account's tree.
//
// Faults on the storage host (path prefix "/upload/"): `dropAfterBytes` cuts the connection
// once that many body bytes have arrived; `bytesPerSecond` takes the body in at about that
// rate, as a slow host does; `stall` holds the request before its body is read;
// a fault with status 0 and a `body` reads the whole body and then answers with that body
// instead of storing the file (the host's {"error": ...} refusal); `dropAnswer` stores the file
// and cuts the connection instead of answering, `holdAnswer` stores it and holds the answer
// until the faults are cleared.
#include "context.h"
#include "routes.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace nuvexa::emu {

namespace {

struct UploadSlot {
    std::string ownerId;
    std::string parent;
    std::string name;
    long long size = 0;
    bool secured = false;
};

class UploadSlots {
public:
    std::string add(UploadSlot slot)
    {
        std::lock_guard lock(m_mutex);
        std::string ticket;
        do {
            ticket = State::randomCode(32);
        } while (m_slots.count(ticket));
        m_slots.emplace(ticket, std::move(slot));
        return ticket;
    }
    std::optional<UploadSlot> find(const std::string &ticket) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_slots.find(ticket);
        if (it == m_slots.end())
            return std::nullopt;
        return it->second;
    }
    void remove(const std::string &ticket)
    {
        std::lock_guard lock(m_mutex);
        m_slots.erase(ticket);
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, UploadSlot> m_slots;
};

// One path component as the service accepts it.
bool validName(const std::string &name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    return true;
}

bool validFolderPath(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return false;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && !validName(part))
            return false;
        start = end + 1;
    }
    return true;
}

bool parseSize(const std::string &text, long long *out)
{
    if (text.empty() || text.size() > 18)
        return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

void status(httplib::Response &res, int code, const std::string &msg)
{
    Context::json(res, QJsonObject{{"code", code}, {"msg", QString::fromStdString(msg)}}, code);
}

void cutConnection(const httplib::Request &req)
{
    if (!req.ssl)
        return;
    const int fd = SSL_get_fd(req.ssl);
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

}  // namespace

void registerUploadRoutes(Context &ctx)
{
    auto tickets = std::make_shared<UploadSlots>();

    // POST api/session/upload {"name", "size", "path", "token", "secured"} with the session
    // cookie: {"location": upload address}; 401 for a token that is not the session's; other
    // refusals {"code", "msg"} with that HTTP status (400 for a member of the wrong JSON type:
    // "secured" is an integer, the others texts); an expired session {"code": 201}.
    ctx.server.Post("/api/session/upload", [&ctx, tickets](const httplib::Request &req, httplib::Response &res) {
        using M = Context::Member;
        const auto body = Context::jsonBody(req);
        if (!body
            || !Context::membersTyped(*body,
                                      {{"name", M::Text},
                                       {"size", M::Text},
                                       {"path", M::Text},
                                       {"token", M::Text},
                                       {"secured", M::Integer}})) {
            status(res, 400, "Invalid request");
            return;
        }
        // An expired session: {"code": 201} with status 200; the client reads a 200 reply as an
        // address and drops it.
        const auto session = ctx.session(req);
        if (!session) {
            Context::sessionExpired(res);
            return;
        }
        if (!Context::checkToken(*session, Context::text(*body, "token"))) {
            status(res, 401, "Unauthorized");
            return;
        }
        const std::string name = Context::text(*body, "name");
        if (!validName(name)) {
            status(res, 400, "Invalid file name");
            return;
        }
        long long size = 0;
        if (!parseSize(Context::text(*body, "size"), &size)) {
            status(res, 400, "Invalid file size");
            return;
        }
        const std::string path = Context::text(*body, "path");
        if (!validFolderPath(path)) {
            status(res, 400, "Invalid path");
            return;
        }
        std::string parent = kRootCode;
        if (path.find_first_not_of('/') != std::string::npos) {
            const auto folder = ctx.state.folderByPath(session->userId, kRootCode, path, true);
            if (!folder) {
                status(res, 404, "Folder not found");
                return;
            }
            parent = folder->code;
        }
        UploadSlot slot;
        slot.ownerId = session->userId;
        slot.parent = parent;
        slot.name = name;
        slot.size = size;
        slot.secured = Context::text(*body, "secured") == "1";
        const std::string ticket = tickets->add(std::move(slot));
        const QString location =
            QString::fromStdString(ctx.httpBaseUrl()) + QStringLiteral("upload/") + QString::fromStdString(ticket);
        Context::json(res, QJsonObject{{"location", location}});
    });

    // POST upload/<ticket>: the raw file as the body, streamed to disk.
    ctx.server.Post(
        R"(/upload/([A-Za-z0-9]+))",
        [&ctx, tickets](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &content) {
            const std::string ticket = req.matches[1];
            const auto slot = tickets->find(ticket);
            const auto fault = Context::activeFault();
            const long long cutAt = fault ? fault->dropAfterBytes : -1;
            const std::string temp = ctx.state.newTempPath();
            std::FILE *out = slot ? std::fopen(temp.c_str(), "wb") : nullptr;
            std::vector<char> buffer;
            if (out) {
                buffer.resize(1 << 20);
                std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
            }
            long long received = 0;
            bool writeFailed = false;
            bool cut = false;
            const long long rate = fault ? fault->bytesPerSecond : 0;
            auto due = std::chrono::steady_clock::now();
            const bool complete = content([&](const char *data, size_t length) {
                if (rate > 0) {
                    // Each piece is due a piece's time after the one before it.
                    std::this_thread::sleep_until(due);
                    due = std::max(due, std::chrono::steady_clock::now())
                        + std::chrono::microseconds(static_cast<long long>(length) * 1000000 / rate);
                }
                if (cutAt >= 0 && received + static_cast<long long>(length) > cutAt) {
                    const size_t keep = static_cast<size_t>(cutAt - received);
                    if (out && keep > 0)
                        std::fwrite(data, 1, keep, out);
                    received = cutAt;
                    cut = true;
                    cutConnection(req);
                    return false;
                }
                if (out && std::fwrite(data, 1, length, out) != length)
                    writeFailed = true;
                received += static_cast<long long>(length);
                return true;
            });
            if (out && std::fclose(out) != 0)
                writeFailed = true;
            auto discard = [&] {
                std::error_code ec;
                std::filesystem::remove(temp, ec);
            };
            if (!complete && !cut) {
                // The peer went quiet past the read time-out or went away: like a storage host,
                // drop the connection without an answer.
                cut = true;
                cutConnection(req);
            }
            if (cut) {
                discard();
                res.set_header("Connection", "close");
                return;
            }
            if (!slot) {
                discard();
                Context::json(res, QJsonObject{{"error", "Upload address expired"}});
                return;
            }
            if (fault && fault->status == 0 && !fault->body.empty()) {
                discard();
                res.set_content(fault->body, fault->contentType);
                return;
            }
            if (writeFailed) {
                discard();
                Context::json(res, QJsonObject{{"error", "Storage write failed"}});
                return;
            }
            if (received != slot->size) {
                discard();
                Context::json(res, QJsonObject{{"error", "File size does not match"}});
                return;
            }
            const auto node = ctx.state.addFileFromBlob(slot->ownerId, slot->parent, slot->name, temp);
            if (!node) {
                discard();
                Context::json(res, QJsonObject{{"error", "Folder not found"}});
                return;
            }
            if (slot->secured)
                ctx.state.update(slot->ownerId, node->code, [](Node &n) { n.secure.assign(1, '1'); });
            tickets->remove(ticket);
            if (fault && fault->dropAnswer) {
                // Stored, its address spent, and the client never hears of it.
                cutConnection(req);
                res.set_header("Connection", "close");
                return;
            }
            if (fault && fault->holdAnswer)
                ctx.holdAnswer();
            const QString link = QString::fromStdString(ctx.httpBaseUrl()) + QStringLiteral("file/")
                + QString::fromStdString(node->code);
            Context::json(res, QJsonObject{{"url", link}});
        });
}

}  // namespace nuvexa::emu
