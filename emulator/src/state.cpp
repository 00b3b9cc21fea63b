/*
 * Keeps accounts, sessions and tickets in the maps of Impl and makes the random codes that name
 * sessions and tickets. An id returned by createSession() or addTicket() is the key for the later
 * lookup and removal. Codes are drawn before the mutex is taken, as randomCode() uses only
 * per-thread data.
 */
#include "stateimpl.h"

#include <openssl/rand.h>

#include <filesystem>
#include <random>

namespace nuvexa::emu {

using stateimpl::lower;

State::State(std::string dataDir) : m_dataDir(std::move(dataDir)), d(std::make_unique<Impl>())
{
    // With an error_code a failure does not throw out of the constructor. Folders that already
    // exist keep their contents.
    std::error_code ec;
    std::filesystem::create_directories(m_dataDir + "/blobs", ec);
    std::filesystem::create_directories(m_dataDir + "/tmp", ec);
}

// Defined here, where Impl is a complete type, as unique_ptr needs to delete it.
State::~State() = default;

std::string State::randomCode(int length)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Random bytes are fetched in blocks: a seed of 100,000 items needs as many codes.
    struct Pool {
        unsigned char bytes[4096];
        // Starting at the end makes the first take() fill the block.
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
        // Without this, bytes 248 to 255 would wrap to "A" to "H" and make those letters likelier.
        // 247 is the last one kept: 247 % 62 = 61, the "9".
        if (b >= 248)  // 248 = 4 * 62: keeps the choice uniform
            continue;
        out.push_back(alphabet[b % 62]);
    }
    return out;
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
    // An id already in use is replaced too, so callers must go on with the returned account, not
    // the one they passed.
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
    // Replaces the whole record, so start from a current copy or other fields are lost.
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
    // Read under the lock, since setSessionLifetime() may change it. The expiry is fixed here: a
    // new lifetime affects only later sessions.
    s.expires = std::chrono::system_clock::now() + d->lifetime;
    d->sessions[s.id] = s;
    return s;
}

std::optional<Session> State::sessionById(const std::string &sessionId) const
{
    std::lock_guard lock(m_mutex);
    auto it = d->sessions.find(sessionId);
    // A session is already dead at the exact moment of its expiry. Its entry stays in the map, as
    // this method only reads.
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
    // Must be read before erase() invalidates the iterator. An expired session is removed as well,
    // but reported as false.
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

// ---- tickets ------------------------------------------------------------------------------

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
    // Of two calls with the same id only the first gets true.
    return d->tickets.erase(id) > 0;
}

}  // namespace nuvexa::emu
