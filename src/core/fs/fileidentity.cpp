#include "core/fs/fileidentity.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace nuvexa::fs {

namespace {

FileIdentity fromStatx(int dirFd, const char *name, int flags, bool *isRegular)
{
    struct statx stx {};
    if (::statx(dirFd, name, flags | AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_INO | STATX_BTIME, &stx) != 0) {
        if (isRegular)
            *isRegular = false;
        return {};
    }
    if (isRegular)
        *isRegular = (stx.stx_mask & STATX_TYPE) && S_ISREG(stx.stx_mode);
    FileIdentity id;
    id.device = quint64(::makedev(stx.stx_dev_major, stx.stx_dev_minor));
    id.inode = quint64(stx.stx_ino);
    if (stx.stx_mask & STATX_BTIME) {
        id.hasBirth = true;
        id.birthSec = qint64(stx.stx_btime.tv_sec);
        id.birthNsec = stx.stx_btime.tv_nsec;
    }
    return id;
}

}  // namespace

bool FileIdentity::isSameFile(const FileIdentity &now) const
{
    if (isNull() || device != now.device || inode != now.inode || hasBirth != now.hasBirth)
        return false;
    return !hasBirth || (birthSec == now.birthSec && birthNsec == now.birthNsec);
}

FileIdentity identityOf(int fd, bool *isRegular) { return fromStatx(fd, "", AT_EMPTY_PATH, isRegular); }

FileIdentity identityAt(int dirFd, const char *name, bool *isRegular)
{
    return fromStatx(dirFd, name, AT_SYMLINK_NOFOLLOW, isRegular);
}

Removal removeIfSame(const QString &path, const FileIdentity &made)
{
    if (path.isEmpty())
        return Removal::Gone;
    if (made.isNull())
        return Removal::Other;
    const QFileInfo info(path);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return Removal::Gone;
    Removal result = Removal::Gone;
    bool regular = false;
    const FileIdentity now = identityAt(dirFd, name.constData(), &regular);
    if (!now.isNull()) {
        if (!regular || !made.isSameFile(now))
            result = Removal::Other;
        else if (::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT)
            result = Removal::Removed;
        else
            result = Removal::Kept;
    }
    ::close(dirFd);
    return result;
}

}  // namespace nuvexa::fs
