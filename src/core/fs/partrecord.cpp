#include "core/fs/partrecord.h"

#include "core/fs/ownfolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexa::fs {

namespace {

const QLatin1String kMaking(".new");  // a record being made, not yet locked
const QLatin1String kPartSuffix(".part");

struct Noted {
    FileIdentity file;
    QString path;
};

struct Current {
    std::mutex mutex;
    int fd = -1;
    QString path;
    std::function<void(const QString &)> checkHook;
};

Current &current()
{
    static Current c;
    return c;
}

std::function<void(const QString &)> checkHook()
{
    Current &c = current();
    std::lock_guard lock(c.mutex);
    return c.checkHook;
}

// The names this client gives its records: "<process id>-<16 hex digits>".
bool isRecordName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,10}-[0-9a-f]{16}$"));
    return form.match(name).hasMatch();
}

QByteArray birthField(const FileIdentity &file)
{
    if (!file.hasBirth)
        return QByteArrayLiteral("-");
    return QByteArray::number(file.birthSec) + '.' + QByteArray::number(file.birthNsec);
}

// One line a file: "<device> <inode> <birth seconds.nanoseconds, or -> <percent-encoded path>";
// a path may hold any byte but NUL, a line break included. An unfinished last line (the run
// died while writing it), and a line of any other shape, are left out.
std::vector<Noted> parse(const QByteArray &data)
{
    std::vector<Noted> out;
    const QList<QByteArray> lines = data.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        if (fields.size() != 4)
            continue;
        bool devOk = false, inoOk = false;
        Noted n;
        n.file.device = fields[0].toULongLong(&devOk);
        n.file.inode = fields[1].toULongLong(&inoOk);
        if (fields[2] != "-") {
            const QList<QByteArray> birth = fields[2].split('.');
            bool secOk = false, nsecOk = false;
            if (birth.size() == 2) {
                n.file.birthSec = birth[0].toLongLong(&secOk);
                n.file.birthNsec = birth[1].toUInt(&nsecOk);
            }
            if (!secOk || !nsecOk || n.file.birthNsec >= 1000000000u)
                continue;
            n.file.hasBirth = true;
        }
        n.path = QUrl::fromPercentEncoding(fields[3]);
        if (devOk && inoOk && !n.file.isNull() && !n.path.isEmpty())
            out.push_back(std::move(n));
    }
    return out;
}

// What the record `fd` holds; false when it holds more than a record of this client can.
bool readRecord(int fd, QByteArray *data)
{
    char buf[65536];
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            if (data->size() + n > PartRecord::kMaxRecordBytes)
                return false;
            data->append(buf, n);
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

std::vector<Noted> readNoted(int fd)
{
    QByteArray data;
    return readRecord(fd, &data) ? parse(data) : std::vector<Noted>{};
}

// Whether `n.path` is still the file that was noted, looked at without following a link in its
// last component.
bool isStillThere(const Noted &n)
{
    const QFileInfo info(n.path);
    const int dirFd = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    bool regular = false;
    const FileIdentity now = identityAt(dirFd, QFile::encodeName(info.fileName()).constData(), &regular);
    ::close(dirFd);
    // Without a birth time to tell them apart, a file at its place counts as this one.
    return regular && now.device == n.file.device && now.inode == n.file.inode
        && (!n.file.hasBirth || n.file.isSameFile(now));
}

using Identity = std::pair<quint64, quint64>;  // device, inode

// This user's folder that no one else may write into, open; -1 otherwise.
int openOwnFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A record in the open folder `dirFd` that this client could have made, open; -1 otherwise.
int openRecord(int dirFd, const QString &name)
{
    if (!isRecordName(name))
        return -1;
    const int fd = ::openat(dirFd, QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
        || st.st_size > PartRecord::kMaxRecordBytes) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QStringList namesIn(int dirFd)
{
    QStringList names;
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    while (const dirent *e = ::readdir(dir))
        names << QFile::decodeName(e->d_name);
    ::closedir(dir);
    return names;
}

int sweepFolder(const QString &folder, const QString &own, const QSet<Identity> &ownNoted,
                const std::function<void(const QString &)> &hook)
{
    const int dirFd = openOwnFolder(folder);
    if (dirFd < 0)
        return 0;
    struct Gone {
        int fd;
        QByteArray name;
        std::vector<Noted> noted;
    };
    std::vector<Gone> gone;
    QSet<Identity> live = ownNoted;
    const QString ownName = own.isEmpty() ? QString() : QFileInfo(own).fileName();
    for (const QString &name : namesIn(dirFd)) {
        if (name == ownName && QFileInfo(own).absolutePath() == QFileInfo(folder).absoluteFilePath())
            continue;
        const int fd = openRecord(dirFd, name);
        if (fd < 0)
            continue;
        QByteArray data;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Kept locked: no other start works on it meanwhile. One too large is left as it is.
            if (readRecord(fd, &data))
                gone.push_back({fd, QFile::encodeName(name), parse(data)});
            else
                ::close(fd);
            continue;
        }
        // A live run (this one's other clients, or another start sweeping it): what it made
        // stays, even where a run that is gone noted the same file.
        if (readRecord(fd, &data))
            for (const Noted &n : parse(data))
                live.insert({n.file.device, n.file.inode});
        ::close(fd);
    }
    int removed = 0;
    for (const Gone &g : gone) {
        bool left = false;
        for (const Noted &n : g.noted) {
            // Only what a download makes; and without a birth time a new file at its place
            // cannot be told from it.
            if (!n.path.endsWith(kPartSuffix) || !n.file.hasBirth || live.contains({n.file.device, n.file.inode}))
                continue;
            if (hook)
                hook(n.path);
            const Removal r = removeIfSame(n.path, n.file);
            removed += r == Removal::Removed;
            left = left || r == Removal::Kept;
        }
        // A file that could not go now (its folder read-only) is tried again at the next start.
        if (!left)
            ::unlinkat(dirFd, g.name.constData(), 0);
        ::close(g.fd);
    }
    ::close(dirFd);
    return removed;
}

// What this run's own record notes, with the record's path: its files are a live run's.
std::pair<QString, QSet<Identity>> ownRecord()
{
    Current &c = current();
    std::lock_guard lock(c.mutex);
    QSet<Identity> noted;
    if (c.fd >= 0)
        for (const Noted &n : readNoted(c.fd))
            noted.insert({n.file.device, n.file.inode});
    return {c.path, noted};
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
    const bool own = folder == defaultFolder() ? makeOwnDataFolder(QStringLiteral("parts"))
                                               : makeOwnFolder(where.absolutePath(), where.fileName());
    if (!own)
        return false;
    // The process id names the run for a person looking; the random part keeps a name from
    // being met again when process ids are reused.
    const QString name =
        QStringLiteral("%1-%2").arg(::getpid()).arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    const QString path = QDir(folder).filePath(name);
    // Made under another name and locked before it takes its own: a start that sweeps
    // meanwhile never finds it unlocked.
    const QByteArray making = QFile::encodeName(path + kMaking);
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
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(c.fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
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
    std::thread([noted = readNoted(c.fd), hook = c.checkHook, checked] {
        bool any = false;
        for (const Noted &n : noted) {
            if (hook)
                hook(n.path);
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
    const auto [own, ownNoted] = ownRecord();
    return sweepFolder(folder, own, ownNoted, checkHook());
}

std::shared_future<int> PartRecord::sweepLater(const QString &folder)
{
    // What this run holds is read here: the thread touches nothing of the process's but its
    // own copies, so a quit may leave it to the process's end.
    auto [own, ownNoted] = ownRecord();
    auto swept = std::make_shared<std::promise<int>>();
    std::shared_future<int> result = swept->get_future().share();
    std::thread([folder, own = std::move(own), ownNoted = std::move(ownNoted), hook = checkHook(), swept] {
        swept->set_value(sweepFolder(folder, own, ownNoted, hook));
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
