#pragma once
// Which file a path leads to, told apart from a later file at the same path: a removed file's
// inode is handed to the next new file at once on ext4, so the device and inode alone do not
// say it is still the same file; its birth time does, where the file system keeps one.
#include <QString>
#include <QtGlobal>

namespace nuvexa::fs {

struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    // The birth time (statx's stx_btime); hasBirth is false where the file system keeps none.
    qint64 birthSec = 0;
    quint32 birthNsec = 0;
    bool hasBirth = false;

    bool isNull() const { return device == 0 && inode == 0; }
    // Whether `now` is this same file: device and inode, and the birth time where either has one
    // (a file that has one never matches a noting that has none, nor the other way round).
    bool isSameFile(const FileIdentity &now) const;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// The identity of the open file `fd`; null when it cannot be read. With `isRegular`, whether it
// is a regular file.
FileIdentity identityOf(int fd, bool *isRegular = nullptr);
// The identity of `name` in the open folder `dirFd`, a link not followed.
FileIdentity identityAt(int dirFd, const char *name, bool *isRegular = nullptr);

enum class Removal {
    Removed,  // it was the file and it went
    Other,  // another file (or a link, or no regular file) is at the path now: it stays
    Gone,  // nothing is at the path, or its folder cannot be opened
    Kept,  // it is the file but could not go (its folder read-only)
};

// Removes `path` only while it is the file `made` (a link in its last component is never
// followed). `made` null removes nothing (Other).
Removal removeIfSame(const QString &path, const FileIdentity &made);

}  // namespace nuvexa::fs
