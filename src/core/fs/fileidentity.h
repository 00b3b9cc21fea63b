#pragma once
// Which file a path leads to, told apart from a later file at the same path: a removed file's
// inode is handed to the next new file at once on ext4, so the device and inode alone do not
// say it is still the same file. Its birth time does, where the file system keeps one; where it
// keeps none, what the file's writer left it with when it let go of it (its size and
// modification time) does, and a file nobody let go of yet is never told by its inode alone.
#include <QString>
#include <QtGlobal>

#include <string>

namespace nuvexa::fs {

struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    // The birth time (statx's stx_btime); hasBirth is false where the file system keeps none.
    qint64 birthSec = 0;
    quint32 birthNsec = 0;
    bool hasBirth = false;
    // The size and modification time when this was read. `settled`: read as the file's writer
    // let go of it (settledIdentityOf), so that a file still holding them is that one.
    qint64 size = 0;
    qint64 mtimeSec = 0;
    quint32 mtimeNsec = 0;
    // The change time: set by the system's clock at every write and every change of the file's
    // attributes (its mode, a new hard link), and never set back by a program.
    qint64 ctimeSec = 0;
    quint32 ctimeNsec = 0;
    bool settled = false;

    bool isNull() const { return device == 0 && inode == 0; }
    // Whether `now` is this same file: device and inode, and the birth time where either has one
    // (a file that has one never matches a noting that has none, nor the other way round).
    // Without a birth time, only a settled identity can match, by its size and modification
    // time as well.
    bool isSameFile(const FileIdentity &now) const;
    // The same device and inode, whatever else.
    bool isSameInode(const FileIdentity &other) const { return device == other.device && inode == other.inode; }
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// How a file read again compares with an earlier reading of the same file (its open
// descriptor, or its path): whether a file is still as it was is judged by this alone. Its size
// and modification time tell; a file written since shows a new modification time, a rewrite of
// the same size included.
enum class FileChange {
    None,  // the same size and modification time: it holds what it held
    Rewritten,  // the same size, written since
    Resized,  // another size now
    Unreadable,  // it could not be read again (or was never read)
};
FileChange changeSince(const FileIdentity &then, const FileIdentity &now);
// The same, and also whatever moved the change time alone: a rewrite whose modification time
// was put back (as a copy that keeps times leaves it) counts as Rewritten, and so does a change
// of attributes alone (a chmod, a new hard link), which nothing tells from such a rewrite. For a
// file that must stay as it was while it is read.
FileChange anyChangeSince(const FileIdentity &then, const FileIdentity &now);

// The identity of the open file `fd`; null when it cannot be read. With `isRegular`, whether it
// is a regular file.
FileIdentity identityOf(int fd, bool *isRegular = nullptr);
// The same, settled: read by the file's writer as it lets go of it, after its last write.
FileIdentity settledIdentityOf(int fd);
// The identity of `name` in the open folder `dirFd`, a link not followed.
FileIdentity identityAt(int dirFd, const char *name, bool *isRegular = nullptr);
// The identity of the file at `path`, a link followed; null when none can be read.
FileIdentity identityOfPath(const QString &path, bool *isRegular = nullptr);

enum class Removal {
    Removed,  // it was the file and it went
    Other,  // another file (or a link, or no regular file) is at the path now: it stays
    Gone,  // nothing is at the path, or its folder cannot be opened
    Kept,  // it is the file but could not go (its folder read-only)
};

// Removes `path` only while it is the file `made` (a link in its last component is never
// followed). `made` null removes nothing (Other).
Removal removeIfSame(const QString &path, const FileIdentity &made);
// The same for a path given as the file system's bytes. Uses nothing of Qt's and no static
// data: for a thread that may still run while the process ends.
Removal removeIfSame(const std::string &path, const FileIdentity &made);
// The same for the file `name` in the open folder `dirFd` (a folder opened with O_PATH will do).
Removal removeIfSameAt(int dirFd, const std::string &name, const FileIdentity &made);

// For tests: whether the identities read from now on leave out the birth time, as on a file
// system that keeps none. Any thread.
void setBirthTimeHidden(bool hidden);

}  // namespace nuvexa::fs
