#include "core/fs/ownfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexa::fs {

namespace {

constexpr mode_t kOwnerOnly = S_IRWXU;

// Whether `fd` is this user's or the system's (root's) folder. Another user may change
// whatever lies in theirs at any time: move a folder of root's in, or put a link in its place.
bool ownOrSystems(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && (st.st_uid == ::geteuid() || st.st_uid == 0);
}

// Whether the folder `fd` and every folder above it, up to the root, are this user's or the
// system's: where a link leads, the folders above it are not those named on the way.
bool ownOrSystemsUpToRoot(int fd)
{
    int current = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // Deeper than any real tree: a loop of mounts is not walked for ever.
    for (int depth = 0; current >= 0 && depth < 4096; ++depth) {
        struct stat here {};
        struct stat above {};
        const int parent = ::openat(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        const bool judged = ::fstat(current, &here) == 0 && ownOrSystems(current);
        ::close(current);
        current = parent;
        if (!judged || parent < 0 || ::fstat(parent, &above) != 0)
            break;
        if (above.st_dev == here.st_dev && above.st_ino == here.st_ino) {
            ::close(parent);
            return true;  // the root: its own parent
        }
    }
    if (current >= 0)
        ::close(current);
    return false;
}

// Opens (making it first when missing) the folder `name` in `parentFd`; -1 when it cannot be
// made or opened, or is no folder, `othersParent` set when it was not made because its parent is
// another user's. A folder of the client's is opened to be read and changed, its link not
// followed; one of the user's only to pass through (it may be one the user may enter but not
// list) and followed when a link (a home on another disk).
int openOrMake(int parentFd, const QByteArray &name, bool own, bool &othersParent)
{
    const int flags = O_DIRECTORY | O_CLOEXEC | (own ? O_RDONLY | O_NOFOLLOW : O_PATH);
    // Found first: the usual case, and a parent the user may not write into is never asked to
    // hold a new folder.
    if (const int fd = ::openat(parentFd, name.constData(), flags); fd >= 0 || errno != ENOENT)
        return fd;
    if (!ownOrSystems(parentFd)) {
        othersParent = true;
        return -1;
    }
    const bool made = ::mkdirat(parentFd, name.constData(), kOwnerOnly) == 0;
    if (!made && errno != EEXIST)
        return -1;
    if (!made)  // made by another program meanwhile: as one found
        return ::openat(parentFd, name.constData(), flags);
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    // Owner-only even under a umask that takes the owner's bits away.
    ::fchmod(fd, kOwnerOnly);
    if (own)
        return fd;
    const int path = ::openat(fd, ".", flags);
    ::close(fd);
    return path;
}

}  // namespace

OwnFolder makeOwnFolder(const QString &base, const QString &own)
{
    const QString cleanBase = QDir::cleanPath(QDir(base).absolutePath());
    bool othersParent = false;
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const QString &part : cleanBase.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (fd < 0)
            break;
        const int next = openOrMake(fd, QFile::encodeName(part), false, othersParent);
        ::close(fd);
        fd = next;
        // The owner of a folder on the way (a home), or of any folder above where a link on the
        // way leads, decides for all below it, whoever owns what is below: nothing is made
        // there. The same judgement as isOthersPlace's, so that a folder the client writes in
        // and one a session bus would write in are judged alike.
        if (fd >= 0 && !ownOrSystemsUpToRoot(fd)) {
            ::close(fd);
            return OwnFolder::OtherUsers;
        }
    }
    OwnFolder result = fd >= 0 ? OwnFolder::Ready : OwnFolder::Failed;
    for (const QString &part : QDir::cleanPath(own).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (fd < 0 || part == QLatin1String("..") || part == QLatin1String("."))
            break;
        const int next = openOrMake(fd, QFile::encodeName(part), true, othersParent);
        ::close(fd);
        fd = next;
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            result = OwnFolder::Failed;
            break;
        }
        if (st.st_uid != ::geteuid()) {
            result = OwnFolder::OtherUsers;
            break;
        }
        // Found open to others: the client's own, so owner-only from now on. Our own folder that
        // may not be changed so is on a file system that keeps no permissions (a memory stick's
        // shows every folder with one mode): it can never be owner-only.
        if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::fchmod(fd, st.st_mode & kOwnerOnly) != 0) {
            result = errno == EPERM ? OwnFolder::NoPermissions : OwnFolder::Failed;
            break;
        }
    }
    if (fd >= 0)
        ::close(fd);
    return othersParent ? OwnFolder::OtherUsers : result;
}

bool isOthersPlace(const QByteArray &path)
{
    int fd = ::open(path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    bool others = !ownOrSystemsUpToRoot(fd);
    for (const QByteArray &part : path.split('/')) {
        if (others || part.isEmpty() || part == ".")
            continue;
        const int next = ::openat(fd, part.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        fd = next;
        if (fd < 0) {
            // Missing, or no folder: nothing is below it, and those on the way have decided.
            others = error != ENOENT && error != ENOTDIR;
            break;
        }
        others = !ownOrSystemsUpToRoot(fd);
    }
    if (fd >= 0)
        ::close(fd);
    return others;
}

bool isOthersFolder(int fd) { return !ownOrSystemsUpToRoot(fd); }

QString misnamedBy(UserPlace place)
{
    const bool settings = place == UserPlace::Settings;
    const char *standard = settings ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME";
    const QString named = QStandardPaths::writableLocation(settings ? QStandardPaths::GenericConfigLocation
                                                                    : QStandardPaths::GenericDataLocation);
    // Qt takes the folder from its own variable when that is set, else from the home.
    const QByteArray own = qgetenv(standard);
    const bool fromOwn = !own.isEmpty() && QDir::cleanPath(named) == QDir::cleanPath(QFile::decodeName(own));
    const char *variable = fromOwn ? standard : "HOME";
    const QByteArray value = qgetenv(variable);
    return QFile::encodeName(QFile::decodeName(value)) == value ? QString() : QString::fromLatin1(variable);
}

OwnFolder makeOwnDataFolder(const QString &sub)
{
    if (!misnamedBy(UserPlace::Data).isEmpty())
        return OwnFolder::Misnamed;
    // The application's data folder is the organization's and the application's names in it.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QString own = QDir(base).relativeFilePath(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    if (!sub.isEmpty())
        own += QLatin1Char('/') + sub;
    return makeOwnFolder(base, own);
}

OwnFolder makeOwnSettingsFolder()
{
    if (!misnamedBy(UserPlace::Settings).isEmpty())
        return OwnFolder::Misnamed;
    return makeOwnFolder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                         QStringLiteral("Nuvexa"));
}

}  // namespace nuvexa::fs
