#include "core/net/partwatch.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace nuvexa::transfer {

namespace {

constexpr uint32_t kEvents = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;
constexpr auto kTakeInterval = std::chrono::milliseconds(50);
constexpr size_t kReadBack = 256 * 1024;

QString systemWords(int err) { return QString::fromLocal8Bit(strerror(err)); }

}  // namespace

PartWatch::PartWatch(PartWatches *owner, int wd)
    : m_owner(owner),
      m_wd(wd),
      m_hash(XXH3_createState(), [](XXH3_state_s *s) { XXH3_freeState(s); })
{
    XXH3_64bits_reset(m_hash.get());
}

PartWatch::~PartWatch()
{
    if (m_owner && m_wd >= 0)
        m_owner->forget(this);
}

void PartWatch::bodyStartsAt(qint64 offset)
{
    m_bodyStart = offset;
    XXH3_64bits_reset(m_hash.get());
}

void PartWatch::wrote(const char *data, size_t len) { XXH3_64bits_update(m_hash.get(), data, len); }

bool PartWatch::holdsWhatWasWritten(int fd, const QString &path, qint64 end, QString *why)
{
    if (m_wd >= 0)
        m_owner->takeEvents();
    // An open not closed yet may be a writer's that still writes: the bytes are looked at.
    const bool stillOpen = m_opens > m_closes;
    // Nothing seen but readers that came and went: the bytes are the lane's.
    if (m_wd >= 0 && !m_eventsLost && !m_foreignWrite && !stillOpen)
        return true;
    bool matches = false;
    if (!readBackMatches(fd, path, end, &matches)) {
        *why = QStringLiteral("the partial file %1 could not be read back: %2").arg(path, systemWords(errno));
        return false;
    }
    if (!matches) {
        *why = QStringLiteral("the partial file %1 holds other bytes than the download wrote").arg(path);
        return false;
    }
    // Another program wrote while this transfer ran: into what an earlier transfer wrote,
    // perhaps, which the hash does not cover.
    if (m_foreignWrite && m_bodyStart > 0) {
        *why = QStringLiteral("another program wrote into the partial file %1").arg(path);
        return false;
    }
    return true;
}

bool PartWatch::readBackMatches(int fd, const QString &path, qint64 end, bool *matches)
{
    // The very file the lane holds, whatever stands at its name now; by its name, checked to be
    // that file, where /proc is not there.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    int in = ::open(self.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        in = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat held {
        }, opened{};
        if (in >= 0
            && (::fstat(fd, &held) != 0 || ::fstat(in, &opened) != 0 || held.st_dev != opened.st_dev
                || held.st_ino != opened.st_ino)) {
            ::close(in);
            *matches = false;
            return true;
        }
    }
    if (in < 0)
        return false;
    // Its own open and close come in pairs: they leave no open behind for a later look.
    XXH3_state_s *read = XXH3_createState();
    XXH3_64bits_reset(read);
    std::vector<char> buffer(kReadBack);
    qint64 at = m_bodyStart;
    bool ok = true;
    while (at < end) {
        const ssize_t n = ::pread(in, buffer.data(), size_t(std::min<qint64>(end - at, qint64(buffer.size()))), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;  // shorter than written: not the same bytes
            break;
        }
        XXH3_64bits_update(read, buffer.data(), size_t(n));
        at += n;
    }
    const int err = errno;
    *matches = ok && at == end && XXH3_64bits_digest(read) == XXH3_64bits_digest(m_hash.get());
    XXH3_freeState(read);
    ::close(in);
    errno = err;
    return ok;
}

PartWatches::~PartWatches()
{
    for (auto &[wd, watch] : m_byWd)
        watch->m_owner = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<PartWatch> PartWatches::watch(int fd)
{
    if (!m_tried) {
        m_tried = true;
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    int wd = -1;
    if (m_fd >= 0) {
        // The file the lane holds, not what its name leads to by now.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        wd = ::inotify_add_watch(m_fd, self.constData(), kEvents);
        // One inode watched twice would mix two transfers' counts: the second one reads back.
        if (wd >= 0 && m_byWd.count(wd))
            wd = -1;
    }
    std::unique_ptr<PartWatch> watch(new PartWatch(this, wd));
    if (wd >= 0)
        m_byWd.emplace(wd, watch.get());
    return watch;
}

void PartWatches::takeEvents()
{
    if (m_fd < 0)
        return;
    m_lastTaken = std::chrono::steady_clock::now();
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                for (auto &[wd, watch] : m_byWd)
                    watch->m_eventsLost = true;
                continue;
            }
            const auto it = m_byWd.find(event->wd);
            if (it == m_byWd.end())
                continue;
            PartWatch &watch = *it->second;
            if (event->mask & IN_OPEN)
                ++watch.m_opens;
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE))
                ++watch.m_closes;
            if (event->mask & IN_CLOSE_WRITE)
                watch.m_foreignWrite = true;
        }
    }
}

void PartWatches::takeEventsNowAndThen()
{
    if (m_fd >= 0 && std::chrono::steady_clock::now() - m_lastTaken >= kTakeInterval)
        takeEvents();
}

void PartWatches::forget(PartWatch *watch)
{
    // Its events still queued go to nobody: no other watch is given its number meanwhile.
    takeEvents();
    m_byWd.erase(watch->m_wd);
    ::inotify_rm_watch(m_fd, watch->m_wd);
    watch->m_wd = -1;
}

}  // namespace nuvexa::transfer
