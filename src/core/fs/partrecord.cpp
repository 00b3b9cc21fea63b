#include "core/fs/partrecord.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <mutex>
#include <utility>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexa::fs {

namespace {

const QLatin1String kMaking(".new");  // a record being made, not yet locked

struct Noted {
    quint64 dev = 0;
    quint64 ino = 0;
    QString path;
};

struct Current {
    std::mutex mutex;
    int fd = -1;
    QString path;
};

Current &current()
{
    static Current c;
    return c;
}

// One line a file: "<device> <inode> <percent-encoded path>"; a path may hold any byte but
// NUL, a line break included. An unfinished last line (the run died while writing it) is
// left out.
std::vector<Noted> parse(const QByteArray &data)
{
    std::vector<Noted> out;
    const QList<QByteArray> lines = data.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        if (fields.size() != 3)
            continue;
        bool devOk = false, inoOk = false;
        Noted n;
        n.dev = fields[0].toULongLong(&devOk);
        n.ino = fields[1].toULongLong(&inoOk);
        n.path = QUrl::fromPercentEncoding(fields[2]);
        if (devOk && inoOk && !n.path.isEmpty())
            out.push_back(std::move(n));
    }
    return out;
}

QByteArray readAll(int fd)
{
    QByteArray data;
    char buf[65536];
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return data;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            data.append(buf, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    return data;
}

using Identity = std::pair<quint64, quint64>;  // device, inode

enum class Found { Same, Removed, Other, Gone };

// Whether `n.path` is still the file that was noted, looked at without following a link in
// its last component; with `remove`, it goes when it is (Removed), and stays Same when it
// cannot go.
Found check(const Noted &n, bool remove)
{
    const QFileInfo info(n.path);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return Found::Gone;
    Found found = Found::Gone;
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode) || quint64(st.st_dev) != n.dev || quint64(st.st_ino) != n.ino)
            found = Found::Other;
        else if (remove && ::unlinkat(dirFd, name.constData(), 0) == 0)
            found = Found::Removed;
        else
            found = Found::Same;
    }
    ::close(dirFd);
    return found;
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
    if (!QDir().mkpath(folder))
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
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0)
        noteMade(quint64(st.st_dev), quint64(st.st_ino), path);
}

void PartRecord::noteMade(quint64 device, quint64 inode, const QString &path)
{
    if (device == 0 && inode == 0)
        return;  // not known: nothing a later start could tell apart
    Current &c = current();
    const QByteArray line =
        QByteArray::number(device) + ' ' + QByteArray::number(inode) + ' ' + QUrl::toPercentEncoding(path) + '\n';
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

void PartRecord::end()
{
    Current &c = current();
    std::lock_guard lock(c.mutex);
    if (c.fd < 0)
        return;
    bool left = false;
    for (const Noted &n : parse(readAll(c.fd)))
        left = left || check(n, false) == Found::Same;
    if (!left)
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
    const QString own = currentRecord();
    const QDir dir(folder);
    struct Gone {
        int fd;
        QString path;
    };
    std::vector<Gone> gone;
    QSet<Identity> live;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString path = dir.filePath(name);
        if (name.endsWith(kMaking) || path == own)
            continue;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            gone.push_back({fd, path});  // kept locked: no other start works on it meanwhile
            continue;
        }
        // A live run (this one's other clients, or another start sweeping it): what it made
        // stays, even where a run that is gone noted the same file.
        for (const Noted &n : parse(readAll(fd)))
            live.insert({n.dev, n.ino});
        ::close(fd);
    }
    // Own files count as live too.
    if (!own.isEmpty()) {
        Current &c = current();
        std::lock_guard lock(c.mutex);
        if (c.fd >= 0)
            for (const Noted &n : parse(readAll(c.fd)))
                live.insert({n.dev, n.ino});
    }
    int removed = 0;
    for (const Gone &g : gone) {
        bool left = false;
        for (const Noted &n : parse(readAll(g.fd))) {
            if (live.contains({n.dev, n.ino}))
                continue;
            const Found found = check(n, true);
            removed += found == Found::Removed;
            left = left || found == Found::Same;
        }
        // A file that could not go now (its folder read-only) is tried again at the next start.
        if (!left)
            ::unlink(QFile::encodeName(g.path).constData());
        ::close(g.fd);
    }
    return removed;
}

}  // namespace nuvexa::fs
