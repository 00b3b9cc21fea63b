#include "core/fs/folderanchor.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexa::fs {

namespace {

FolderId idOf(const struct stat &st) { return {quint64(st.st_dev), quint64(st.st_ino)}; }

// One name of a path below a folder: never empty, "." or "..", which would lead elsewhere.
bool isPlainName(const QByteArray &name) { return !name.isEmpty() && name != "." && name != ".."; }

}  // namespace

FolderId folderIdOf(const QByteArray &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return idOf(st);
}

FolderId folderIdOf(const QString &path) { return folderIdOf(QFile::encodeName(path)); }

int openNotedFolder(const QByteArray &path, const FolderId &noted)
{
    if (path.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    const int fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    if (!noted.isNull() && idOf(st) != noted) {
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

PickedPlace pickedItemPlace(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {};
    const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
    const QByteArray name = path.mid(slash + 1);
    const FolderId id = folderIdOf(folder);
    if (id.isNull() || !isPlainName(name))
        return {};
    return {folder, id, name, true};
}

PickedPlace walkedFolderPlace(const QByteArray &path, const FolderId &id) { return {path, id, {}, false}; }

PickedPlace placeBelow(const PickedPlace &folder, const QByteArray &name)
{
    if (folder.isNull())
        return {};
    return {folder.folder, folder.folderId, folder.below.isEmpty() ? name : folder.below + '/' + name, false};
}

int openPicked(const PickedPlace &place, int flags)
{
    const QList<QByteArray> names = place.below.split('/');
    for (const QByteArray &name : names) {
        if (!isPlainName(name)) {
            errno = ENOENT;
            return -1;
        }
    }
    int dir = openNotedFolder(place.folder, place.folderId);
    for (qsizetype i = 0; dir >= 0 && i < names.size(); ++i) {
        const bool last = i == names.size() - 1;
        // The folders on the way are taken only as they are, never through a link.
        const int next = last
            ? ::openat(dir, names[i].constData(), flags | O_CLOEXEC | (place.followLast ? 0 : O_NOFOLLOW))
            : ::openat(dir, names[i].constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        ::close(dir);
        errno = err;
        dir = next;
    }
    return dir;
}

}  // namespace nuvexa::fs
