#pragma once
// A folder the user chose (the save folder of a download, the folder an upload was picked or
// walked in), held by what it was when chosen: another program may put a link, or another
// folder, at its path while the transfers wait for their turn, and nothing of theirs may follow
// it there.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace nuvexa::fs {

// The folder a path led to when it was noted (links on the way followed: a folder the user chose
// through a link of their own is the folder that link named then).
struct FolderId {
    quint64 device = 0;
    quint64 inode = 0;
    bool isNull() const { return device == 0 && inode == 0; }
    friend bool operator==(const FolderId &, const FolderId &) = default;
};

// The folder `path` leads to now; null when it leads to none.
FolderId folderIdOf(const QByteArray &path);
FolderId folderIdOf(const QString &path);

// Opens the folder `path` leads to (links followed), for the *at calls (O_PATH), while it is
// still `noted`; -1 otherwise, with errno set: ENOENT when another folder, or none, is there now.
// A null `noted` takes the folder that is there.
int openNotedFolder(const QByteArray &path, const FolderId &noted);

// Where an upload's file is read from: the folder it was picked or walked in, as that folder was
// at the pick, and the names below it, none of which may be a link.
struct PickedPlace {
    QByteArray folder;  // the folder's path, as the file system's bytes
    FolderId folderId;
    QByteArray below;  // "name", or "sub/name" below a walked folder; "" for the folder itself
    // The item itself was picked or dropped: a link there is the user's choice and is followed.
    bool followLast = false;
    bool isNull() const { return folderId.isNull(); }
    friend bool operator==(const PickedPlace &, const PickedPlace &) = default;
};

// An item picked or dropped itself, at `path` (absolute, cleaned): the folder it was picked in
// is noted now. Null when that folder cannot be read.
PickedPlace pickedItemPlace(const QByteArray &path);
// A folder walked from its own path, `id` being what that path led to when it was read.
PickedPlace walkedFolderPlace(const QByteArray &path, const FolderId &id);
// `name`, found in the walked folder whose place is `folder`.
PickedPlace placeBelow(const PickedPlace &folder, const QByteArray &name);

// Opens the file at `place` with `flags` (O_CLOEXEC added): its folder must still be the one
// noted, and no name below it a link (but the last where `followLast`). -1 with errno set:
// ENOENT where the folder is another now or the file is gone; ENOTDIR or ELOOP where a link
// stands below the folder.
int openPicked(const PickedPlace &place, int flags);

}  // namespace nuvexa::fs
