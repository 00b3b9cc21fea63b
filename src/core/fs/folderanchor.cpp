#include "core/fs/folderanchor.h"

#include "core/fs/ownfolder.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexa::fs {

namespace {

FolderId idOf(const struct stat &st) { return {quint64(st.st_dev), quint64(st.st_ino), quint32(st.st_uid), {}}; }

// One name of a path below a folder: never empty, "." or "..", which would lead elsewhere.
bool isPlainName(const QByteArray &name) { return !name.isEmpty() && name != "." && name != ".."; }

// Where the folder `fd` is open on really is, as the system tells it of the open folder (its
// path with every link resolved); empty where it will not say, or where the folder was removed.
QByteArray realPathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    QByteArray path(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(link, path.data(), size_t(path.size()));
    if (n <= 0 || n >= path.size() || path.at(0) != '/')
        return {};
    path.truncate(n);
    // The system's mark of a removed folder is no path of one.
    if (path.endsWith(" (deleted)"))
        return {};
    return path;
}

void closeKeepingErrno(int fd)
{
    const int err = errno;
    ::close(fd);
    errno = err;
}

}  // namespace

HeldFolder::~HeldFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FolderId folderIdOf(const QByteArray &path, FolderHold *hold)
{
    if (hold)
        hold->reset();
    if (path.isEmpty())
        return {};
    const int fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return {};
    }
    FolderId id = idOf(st);
    id.realPath = realPathOf(fd);
    if (hold)
        *hold = std::make_shared<const HeldFolder>(fd);
    else
        ::close(fd);
    return id;
}

FolderId folderIdOf(const QString &path, FolderHold *hold) { return folderIdOf(QFile::encodeName(path), hold); }

bool standsForNoted(int fd, const FolderId &noted)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if (noted.device == quint64(st.st_dev) && noted.inode == quint64(st.st_ino) && noted.owner == quint32(st.st_uid))
        return true;
    // Another folder at the same real path: the file system mounted again there (a new device
    // number), or the folder removed and made again. A link put on the way leads to another real
    // path, and a folder of another user's there was not the user's to choose.
    return !noted.realPath.isEmpty() && realPathOf(fd) == noted.realPath && !isOthersFolder(fd);
}

int openNotedFolder(const QByteArray &path, const FolderId &noted, FolderNow *now)
{
    const auto told = [now](FolderNow what) {
        if (now)
            *now = what;
    };
    told(FolderNow::Gone);
    if (path.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    const int fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // Something that is no folder is there: not a folder gone.
        struct stat st {};
        if (errno == ENOTDIR && ::stat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            told(FolderNow::Elsewhere);
        if (errno == ENOTDIR)
            errno = ENOENT;
        return -1;
    }
    if (!noted.isNull() && !standsForNoted(fd, noted)) {
        ::close(fd);
        told(FolderNow::Elsewhere);
        errno = ENOENT;
        return -1;
    }
    told(FolderNow::Noted);
    return fd;
}

PickedPlace pickedItemPlace(const QByteArray &path, const PickedPlace *folder)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {};
    const QByteArray folderPath = slash == 0 ? QByteArray("/") : path.left(slash);
    const QByteArray name = path.mid(slash + 1);
    const FolderId id = folder && folder->folder == folderPath ? folder->folderId : folderIdOf(folderPath);
    if (id.isNull() || !isPlainName(name))
        return {};
    return {folderPath, id, name, true};
}

PickedPlace walkedFolderPlace(const QByteArray &path, const FolderId &id) { return {path, id, {}, false}; }

PickedPlace placeBelow(const PickedPlace &folder, const QByteArray &name)
{
    if (folder.isNull())
        return {};
    return {folder.folder, folder.folderId, folder.below.isEmpty() ? name : folder.below + '/' + name, false};
}

PickedPlace notedAgain(const PickedPlace &place)
{
    if (place.folder.isEmpty())
        return place;
    PickedPlace again = place;
    again.folderId = folderIdOf(place.folder);
    return again.isNull() ? PickedPlace{} : again;
}

int openPicked(const PickedPlace &place, int flags, FolderNow *now)
{
    if (now)
        *now = FolderNow::Gone;
    const QList<QByteArray> names = place.below.split('/');
    for (const QByteArray &name : names) {
        if (!isPlainName(name)) {
            errno = ENOENT;
            return -1;
        }
    }
    int dir = openNotedFolder(place.folder, place.folderId, now);
    for (qsizetype i = 0; dir >= 0 && i < names.size(); ++i) {
        const bool last = i == names.size() - 1;
        // The folders on the way are taken only as they are, never through a link.
        const int next = last
            ? ::openat(dir, names[i].constData(), flags | O_CLOEXEC | (place.followLast ? 0 : O_NOFOLLOW))
            : ::openat(dir, names[i].constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        closeKeepingErrno(dir);
        dir = next;
    }
    return dir;
}

}  // namespace nuvexa::fs
