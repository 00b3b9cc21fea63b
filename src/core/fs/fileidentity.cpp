/*
 * Reads a file's identity with one statx call and later uses it to tell whether a path or
 * descriptor still leads to that file. The reading functions differ only in how they name the file
 * and whether they follow a link; they share fromStatx, which gives a null identity on failure.
 * Removal reads the name afresh in its opened folder and unlinks it only when the noted identity
 * matches. The one shared state is an atomic flag that hides birth times.
 */
#include "core/fs/fileidentity.h"

#include <QFile>

#include <atomic>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace nuvexa::fs {

namespace {

// Trivially destructible: read by threads that may outlive main.
std::atomic<bool> g_birthHidden{false};

FileIdentity fromStatx(int dirFd, const char *name, int flags, bool *isRegular)
{
    struct statx stx {};
    // statx can succeed without filling every requested field, so the type and birth time are used
    // only when stx_mask reports them.
    if (::statx(dirFd, name, flags | AT_STATX_SYNC_AS_STAT,
                STATX_TYPE | STATX_INO | STATX_BTIME | STATX_SIZE | STATX_MTIME | STATX_CTIME, &stx)
        != 0) {
        if (isRegular)
            *isRegular = false;
        return {};
    }
    if (isRegular)
        *isRegular = (stx.stx_mask & STATX_TYPE) && S_ISREG(stx.stx_mode);
    FileIdentity id;
    id.device = quint64(::makedev(stx.stx_dev_major, stx.stx_dev_minor));
    id.inode = quint64(stx.stx_ino);
    if ((stx.stx_mask & STATX_BTIME) && !g_birthHidden.load(std::memory_order_relaxed)) {
        id.hasBirth = true;
        id.birthSec = qint64(stx.stx_btime.tv_sec);
        id.birthNsec = stx.stx_btime.tv_nsec;
    }
    id.size = qint64(stx.stx_size);
    id.mtimeSec = qint64(stx.stx_mtime.tv_sec);
    id.mtimeNsec = stx.stx_mtime.tv_nsec;
    id.ctimeSec = qint64(stx.stx_ctime.tv_sec);
    id.ctimeNsec = stx.stx_ctime.tv_nsec;
    return id;
}

}  // namespace

bool FileIdentity::isSameFile(const FileIdentity &now) const
{
    // A birth time on one side only is a mismatch, so the comparison below never sets a real time
    // against the zero defaults.
    if (isNull() || !isSameInode(now) || hasBirth != now.hasBirth)
        return false;
    if (hasBirth)
        return birthSec == now.birthSec && birthNsec == now.birthNsec;
    // The inode may have gone to a new file since: only what the writer left it with tells.
    return settled && changeSince(*this, now) == FileChange::None;
}

FileChange changeSince(const FileIdentity &then, const FileIdentity &now)
{
    if (then.isNull() || now.isNull())
        return FileChange::Unreadable;
    // Size is compared first: a file grown from 10 to 12 bytes with a new modification time is
    // Resized, not Rewritten.
    if (now.size != then.size)
        return FileChange::Resized;
    if (now.mtimeSec != then.mtimeSec || now.mtimeNsec != then.mtimeNsec)
        return FileChange::Rewritten;
    return FileChange::None;
}

FileChange anyChangeSince(const FileIdentity &then, const FileIdentity &now)
{
    const FileChange change = changeSince(then, now);
    if (change == FileChange::None && (now.ctimeSec != then.ctimeSec || now.ctimeNsec != then.ctimeNsec))
        return FileChange::Rewritten;
    return change;
}

// The empty name with AT_EMPTY_PATH makes statx describe the descriptor itself, so a rename of the
// open file does not matter.
FileIdentity identityOf(int fd, bool *isRegular) { return fromStatx(fd, "", AT_EMPTY_PATH, isRegular); }

FileIdentity settledIdentityOf(int fd)
{
    FileIdentity id = identityOf(fd);
    // A failed reading stays unsettled, and so equal to a default identity.
    id.settled = !id.isNull();
    return id;
}

FileIdentity identityAt(int dirFd, const char *name, bool *isRegular)
{
    return fromStatx(dirFd, name, AT_SYMLINK_NOFOLLOW, isRegular);
}

FileIdentity identityOfPath(const QString &path, bool *isRegular)
{
    if (path.isEmpty()) {
        if (isRegular)
            *isRegular = false;
        return {};
    }
    return fromStatx(AT_FDCWD, QFile::encodeName(path).constData(), 0, isRegular);
}

Removal removeIfSame(const QString &path, const FileIdentity &made)
{
    if (path.isEmpty())
        return Removal::Gone;
    return removeIfSame(QFile::encodeName(path).toStdString(), made);
}

Removal removeIfSame(const std::string &path, const FileIdentity &made)
{
    if (path.empty())
        return Removal::Gone;
    if (made.isNull())
        return Removal::Other;
    // Split at the last slash: the folder is opened, the name looked at in it unfollowed.
    const std::size_t slash = path.rfind('/');
    // "/a" gives "/" and "a", "d/a" gives "d" and "a", and a bare "a" is looked up in "."; "d/"
    // leaves no name and ends as Gone.
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return Removal::Gone;
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return Removal::Gone;
    const Removal result = removeIfSameAt(dirFd, name, made);
    ::close(dirFd);
    return result;
}

Removal removeIfSameAt(int dirFd, const std::string &name, const FileIdentity &made)
{
    if (made.isNull())
        return Removal::Other;
    if (dirFd < 0 || name.empty() || name.find('/') != std::string::npos)
        return Removal::Gone;
    bool regular = false;
    const FileIdentity now = identityAt(dirFd, name.c_str(), &regular);
    if (now.isNull())
        return Removal::Gone;
    if (!regular || !made.isSameFile(now))
        return Removal::Other;
    // The name was there a moment ago, so ENOENT means the file went in between, which counts as
    // Removed.
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT)
        return Removal::Removed;
    return Removal::Kept;
}

// Identities noted before a switch keep their hasBirth, so one with a birth time does not match a
// reading made while it is hidden.
void setBirthTimeHidden(bool hidden) { g_birthHidden.store(hidden); }

}  // namespace nuvexa::fs
