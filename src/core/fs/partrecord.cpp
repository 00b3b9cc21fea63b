#include "core/fs/partrecord.h"

#include "core/fs/ownfolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>
#include <charconv>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexa::fs {

namespace {

// The sweep's and the quit's checks run on threads that a quit leaves to the process's end:
// what they use is their own (paths as bytes, plain system calls), never a static, a global or
// anything of Qt's, which the end of the process takes down under them.

constexpr std::string_view kMaking = ".new";  // a record being made, not yet locked
constexpr std::string_view kPartSuffix = ".part";

using CheckHook = std::function<void(const QString &)>;
using Identity = std::pair<quint64, quint64>;  // device, inode
using Identities = std::set<Identity>;

struct Noted {
    FileIdentity file;
    std::string path;  // the file system's bytes
};

struct Current {
    std::mutex mutex;
    int fd = -1;
    QString path;
    CheckHook checkHook;
};

Current &current()
{
    static Current *c = new Current;  // never taken down: a transfer thread may note a file late
    return *c;
}

CheckHook checkHook()
{
    Current &c = current();
    std::lock_guard lock(c.mutex);
    return c.checkHook;
}

void callHook(const CheckHook &hook, const std::string &path)
{
    if (hook)
        hook(QString::fromUtf8(path.data(), qsizetype(path.size())));
}

// For tests of the quit: with NUVEXA_TEST_HOLD_SWEEP set at the start, the start's sweep and
// the quit's check stop before their first record or file until the process is ending, and
// its end waits for them to finish: whatever they touch after main has returned is touched.
// Made once, never freed.
struct ExitHold {
    std::atomic<bool> released{false};
    std::atomic<int> out{0};
};
ExitHold *g_exitHold = nullptr;

void releaseAtExit()
{
    g_exitHold->released.store(true);
    for (int i = 0; i < 30000 && g_exitHold->out.load() > 0; ++i)
        ::usleep(1000);
}

ExitHold *exitHold()
{
    if (!g_exitHold && qEnvironmentVariableIsSet("NUVEXA_TEST_HOLD_SWEEP")) {
        g_exitHold = new ExitHold;
        std::atexit(releaseAtExit);
    }
    return g_exitHold;
}

// Counts a checking thread from its start (made before the thread is) to its end, and holds it
// once, at its first record or file, while the process is not ending.
class Held {
public:
    explicit Held(ExitHold *hold) : m_hold(hold)
    {
        if (m_hold)
            m_hold->out.fetch_add(1);
    }
    ~Held()
    {
        if (m_hold)
            m_hold->out.fetch_sub(1);
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

    void wait()
    {
        if (!m_hold || std::exchange(m_waited, true))
            return;
        const char said[] = "part check held\n";
        (void)!::write(STDERR_FILENO, said, sizeof said - 1);
        while (!m_hold->released.load())
            ::usleep(1000);
    }

private:
    ExitHold *m_hold;
    bool m_waited = false;
};

bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool isDigits(std::string_view s, bool hex)
{
    for (const char ch : s)
        if (!((ch >= '0' && ch <= '9') || (hex && ch >= 'a' && ch <= 'f')))
            return false;
    return true;
}

// The names this client gives its records: "<process id>-<16 hex digits>".
bool isRecordName(std::string_view name)
{
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 10)
        return false;
    const std::string_view hex = name.substr(dash + 1);
    return isDigits(name.substr(0, dash), false) && hex.size() == 16 && isDigits(hex, true);
}

template <typename T>
bool number(std::string_view text, T *out)
{
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && end == text.data() + text.size();
}

int hexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low >= 0) {
            out.push_back(char(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

QByteArray birthField(const FileIdentity &file)
{
    if (!file.hasBirth)
        return QByteArrayLiteral("-");
    return QByteArray::number(file.birthSec) + '.' + QByteArray::number(file.birthNsec);
}

// One line a file: "<device> <inode> <birth seconds.nanoseconds, or -> <percent-encoded path>";
// a path may hold any byte but NUL, a line break included. `line` is without its line break;
// false for a line of any other shape.
bool parseLine(std::string_view line, Noted *n)
{
    std::vector<std::string_view> fields;
    for (std::size_t space; (space = line.find(' ')) != std::string_view::npos; line.remove_prefix(space + 1))
        fields.push_back(line.substr(0, space));
    fields.push_back(line);
    if (fields.size() != 4 || !number(fields[0], &n->file.device) || !number(fields[1], &n->file.inode))
        return false;
    if (fields[2] != "-") {
        const std::size_t dot = fields[2].find('.');
        if (dot == std::string_view::npos || !number(fields[2].substr(0, dot), &n->file.birthSec)
            || !number(fields[2].substr(dot + 1), &n->file.birthNsec) || n->file.birthNsec >= 1000000000u)
            return false;
        n->file.hasBirth = true;
    }
    n->path = percentDecoded(fields[3]);
    return !n->file.isNull() && !n->path.empty();
}

// Every line of a record; an unfinished last line (the run died while writing it), and a line of
// any other shape, are left out.
std::vector<Noted> parse(std::string_view data)
{
    std::vector<Noted> out;
    for (std::size_t end; (end = data.find('\n')) != std::string_view::npos; data.remove_prefix(end + 1))
        if (Noted n; parseLine(data.substr(0, end), &n))
            out.push_back(std::move(n));
    return out;
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(std::size_t(n));
    }
    return true;
}

// What the record `fd` holds; false when it holds more than a record of this client can.
bool readRecord(int fd, std::string *data)
{
    char buf[65536];
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            if (qint64(data->size()) + n > PartRecord::kMaxRecordBytes)
                return false;
            data->append(buf, std::size_t(n));
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

std::vector<Noted> readNoted(int fd)
{
    std::string data;
    return readRecord(fd, &data) ? parse(data) : std::vector<Noted>{};
}

// Whether `n.path` is still the file that was noted, looked at without following a link in its
// last component.
bool isStillThere(const Noted &n)
{
    const std::size_t slash = n.path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : n.path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? n.path : n.path.substr(slash + 1);
    if (name.empty())
        return false;
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    bool regular = false;
    const FileIdentity now = identityAt(dirFd, name.c_str(), &regular);
    ::close(dirFd);
    // Without a birth time to tell them apart, a file at its place counts as this one.
    return regular && now.isSameInode(n.file) && (!n.file.hasBirth || n.file.isSameFile(now));
}

// This user's folder that no one else may write into, open; -1 otherwise.
int openOwnFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A record in the open folder `dirFd` that this client could have made, open, and what it is
// in `identity`; -1 otherwise. Only one no one else may write: one name (a hard link's other
// name may be another user's to write through) and no write bit for group or others.
int openRecord(int dirFd, const std::string &name, Identity *identity = nullptr)
{
    if (!isRecordName(name))
        return -1;
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1
        || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || st.st_size > PartRecord::kMaxRecordBytes) {
        ::close(fd);
        return -1;
    }
    if (identity)
        *identity = {quint64(st.st_dev), quint64(st.st_ino)};
    return fd;
}

std::vector<std::string> namesIn(int dirFd)
{
    std::vector<std::string> names;
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    while (const dirent *e = ::readdir(dir))
        names.emplace_back(e->d_name);
    ::closedir(dir);
    return names;
}

// `ownName`: this run's own record when it is in `folder`, else empty.
// A record is open only while it is looked at: however many there are, the sweep holds a few
// descriptors, and every other open of the process (a file, a socket) goes on meanwhile. A run
// that is gone leaves its record unlocked; it is taken again, locked, once every live run's
// files are known, and stays locked while its files go.
int sweepFolder(const std::string &folder, const std::string &ownName, const Identities &ownNoted,
                const CheckHook &hook, Held *held)
{
    const int dirFd = openOwnFolder(folder);
    if (dirFd < 0)
        return 0;
    struct Gone {
        std::string name;
        Identity record;
    };
    std::vector<Gone> gone;
    Identities live = ownNoted;
    for (const std::string &name : namesIn(dirFd)) {
        if (!ownName.empty() && name == ownName)
            continue;
        Identity record;
        const int fd = openRecord(dirFd, name, &record);
        if (fd < 0)
            continue;
        callHook(hook, folder + '/' + name);
        if (held)
            held->wait();
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            gone.push_back({name, record});
            ::close(fd);  // lets go of the lock
            continue;
        }
        // A live run (this one's other clients, or another start sweeping it): what it made
        // stays, even where a run that is gone noted the same file.
        std::string data;
        if (readRecord(fd, &data))
            for (const Noted &n : parse(data))
                live.insert({n.file.device, n.file.inode});
        ::close(fd);
    }
    int removed = 0;
    for (const Gone &g : gone) {
        Identity record;
        const int fd = openRecord(dirFd, g.name, &record);
        if (fd < 0)
            continue;
        // Still the record found unlocked, and still no one's: another start that has taken it
        // meanwhile finishes it. One too large is left as it is.
        std::string data;
        if (record != g.record || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !readRecord(fd, &data)) {
            ::close(fd);
            continue;
        }
        bool left = false;
        for (const Noted &n : parse(data)) {
            // Only what a download makes; and without a birth time a new file at its place
            // cannot be told from it.
            if (!endsWith(n.path, kPartSuffix) || !n.file.hasBirth || live.count({n.file.device, n.file.inode}))
                continue;
            callHook(hook, n.path);
            if (held)
                held->wait();
            const Removal r = removeIfSame(n.path, n.file);
            removed += r == Removal::Removed;
            left = left || r == Removal::Kept;
        }
        // A file that could not go now (its folder read-only) is tried again at the next start.
        if (!left)
            ::unlinkat(dirFd, g.name.c_str(), 0);
        ::close(fd);
    }
    ::close(dirFd);
    return removed;
}

// What this run's own record notes, with the record's name when it is in `folder`: its files
// are a live run's.
std::pair<std::string, Identities> ownRecord(const QString &folder)
{
    Current &c = current();
    std::lock_guard lock(c.mutex);
    Identities noted;
    if (c.fd >= 0)
        for (const Noted &n : readNoted(c.fd))
            noted.insert({n.file.device, n.file.inode});
    std::string name;
    if (!c.path.isEmpty()) {
        const QFileInfo own(c.path);
        if (own.absolutePath() == QFileInfo(folder).absoluteFilePath())
            name = QFile::encodeName(own.fileName()).toStdString();
    }
    return {name, noted};
}

// The default folder where Qt names it beside the user's own: none of this client's, left unread.
bool besideTheUsersOwn(const QString &folder)
{
    return folder == PartRecord::defaultFolder() && !misnamedBy(UserPlace::Data).isEmpty();
}

}  // namespace

QString PartRecord::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/parts");
}

bool PartRecord::begin(const QString &folder)
{
    Current &c = current();
    std::lock_guard lock(c.mutex);
    if (c.fd >= 0)
        return true;
    const QFileInfo where(folder);
    const OwnFolder own = folder == defaultFolder() ? makeOwnDataFolder(QStringLiteral("parts"))
                                                    : makeOwnFolder(where.absolutePath(), where.fileName());
    if (own != OwnFolder::Ready)
        return false;
    // The process id names the run for a person looking; the random part keeps a name from
    // being met again when process ids are reused.
    const QString name =
        QStringLiteral("%1-%2").arg(::getpid()).arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    const QString path = QDir(folder).filePath(name);
    // Made under another name and locked before it takes its own: a start that sweeps
    // meanwhile never finds it unlocked.
    const QByteArray making = QFile::encodeName(path) + QByteArray(kMaking.data(), qsizetype(kMaking.size()));
    const int fd = ::open(making.constData(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(making.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(making.constData());
        ::close(fd);
        return false;
    }
    c.fd = fd;
    c.path = path;
    return true;
}

void PartRecord::noteMade(int fd, const QString &path)
{
    if (fd >= 0)
        noteMade(identityOf(fd), path);
}

void PartRecord::noteMade(const FileIdentity &file, const QString &path)
{
    if (file.isNull())
        return;  // not known: nothing a later start could tell apart
    Current &c = current();
    const QByteArray line = QByteArray::number(file.device) + ' ' + QByteArray::number(file.inode) + ' '
        + birthField(file) + ' ' + QUrl::toPercentEncoding(path) + '\n';
    std::lock_guard lock(c.mutex);
    if (c.fd < 0)
        return;
    // One append, written before the body: it outlives the process at once. It is not synced
    // to the disk, which a machine that stops may lose along with the body itself.
    writeAll(c.fd, std::string_view(line.constData(), std::size_t(line.size())));
}

void PartRecord::forget(const FileIdentity &file, const QString &path)
{
    if (file.isNull() || path.isEmpty())
        return;
    const QByteArray bytes = path.toUtf8();  // as noteMade percent-encodes it
    const std::string_view wanted(bytes.constData(), std::size_t(bytes.size()));
    Current &c = current();
    std::lock_guard lock(c.mutex);
    if (c.fd < 0)
        return;
    std::string data;
    if (!readRecord(c.fd, &data))
        return;
    std::string kept;
    bool dropped = false;
    std::string_view rest = data;
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
        if (Noted n; parseLine(rest.substr(0, end), &n) && n.file.isSameInode(file) && n.path == wanted)
            dropped = true;
        else
            kept.append(rest.substr(0, end + 1));
    }
    kept.append(rest);
    if (!dropped)
        return;
    // The rest is written under another name, locked, then put in the record's place in one
    // step: a start sweeping meanwhile finds the one record or the other, whole and held. When
    // that fails the record stays as it was.
    const QByteArray record = QFile::encodeName(c.path);
    const QByteArray making = record + QByteArray(kMaking.data(), qsizetype(kMaking.size()));
    const int fd = ::open(making.constData(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !writeAll(fd, kept)
        || ::rename(making.constData(), record.constData()) != 0) {
        ::unlink(making.constData());
        ::close(fd);
        return;
    }
    ::close(c.fd);
    c.fd = fd;
}

void PartRecord::end(std::chrono::milliseconds wait)
{
    Current &c = current();
    std::lock_guard lock(c.mutex);
    if (c.fd < 0)
        return;
    // The noted files' folders may hang (a network mount gone): looked at on a thread that is
    // left to the process's end when it does not answer in time, holding only its own copies.
    auto checked = std::make_shared<std::promise<bool>>();
    std::future<bool> left = checked->get_future();
    std::thread([noted = readNoted(c.fd), hook = c.checkHook, checked, held = std::make_shared<Held>(exitHold())] {
        bool any = false;
        for (const Noted &n : noted) {
            callHook(hook, n.path);
            held->wait();
            any = any || isStillThere(n);
        }
        checked->set_value(any);
    }).detach();
    const bool keep = left.wait_for(wait) != std::future_status::ready || left.get();
    if (!keep)
        ::unlink(QFile::encodeName(c.path).constData());
    ::close(c.fd);  // lets go of the lock
    c.fd = -1;
    c.path.clear();
}

QString PartRecord::currentRecord()
{
    Current &c = current();
    std::lock_guard lock(c.mutex);
    return c.path;
}

int PartRecord::sweep(const QString &folder)
{
    if (besideTheUsersOwn(folder))
        return 0;
    const auto [ownName, ownNoted] = ownRecord(folder);
    return sweepFolder(QFile::encodeName(folder).toStdString(), ownName, ownNoted, checkHook(), nullptr);
}

std::shared_future<int> PartRecord::sweepLater(const QString &folder)
{
    // What this run holds is read here: the thread touches nothing of the process's but its
    // own copies, so a quit may leave it to the process's end.
    auto [ownName, ownNoted] = ownRecord(folder);
    auto swept = std::make_shared<std::promise<int>>();
    std::shared_future<int> result = swept->get_future().share();
    if (besideTheUsersOwn(folder)) {
        swept->set_value(0);
        return result;
    }
    std::thread([folder = QFile::encodeName(folder).toStdString(), ownName = std::move(ownName),
                 ownNoted = std::move(ownNoted), hook = checkHook(), swept, held = std::make_shared<Held>(exitHold())] {
        swept->set_value(sweepFolder(folder, ownName, ownNoted, hook, held.get()));
    }).detach();
    return result;
}

void PartRecord::setCheckHook(std::function<void(const QString &path)> hook)
{
    Current &c = current();
    std::lock_guard lock(c.mutex);
    c.checkHook = std::move(hook);
}

}  // namespace nuvexa::fs
