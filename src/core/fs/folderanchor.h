#pragma once
// A folder the user chose (the save folder of a download, the folder an upload was picked or
// walked in), held by what it was when chosen: another program may put a link, or another
// folder, at its path while the transfers wait for their turn, and nothing of theirs may follow
// it there.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace nuvexa::fs {

// The folder a path led to when it was noted (links on the way followed: a folder the user chose
// through a link of their own is the folder that link named then).
struct FolderId {
    quint64 device = 0;
    quint64 inode = 0;
    // Its owner: a removed folder's inode is handed to the next new one at once, maybe another
    // user's.
    quint32 owner = 0;
    // Where that folder really was: its path with every link resolved, as the opened folder itself
    // told it, not as the path read again says (empty where the system would not tell).
    QByteArray realPath;
    bool isNull() const { return device == 0 && inode == 0; }
    friend bool operator==(const FolderId &, const FolderId &) = default;
};

// A folder kept open (O_PATH) from the moment it was noted, for as long as anything made in it may
// need it: a partial file made there is still found, and removed, through it once the folder's
// path has come to lead elsewhere. One is shared by everything noted in one go.
class HeldFolder {
public:
    explicit HeldFolder(int fd) : m_fd(fd) {}
    ~HeldFolder();
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};
using FolderHold = std::shared_ptr<const HeldFolder>;

// The folder `path` leads to now, read through one open of it; null when it leads to none. With
// `hold`, that folder is kept open in it (null where none was noted).
FolderId folderIdOf(const QByteArray &path, FolderHold *hold = nullptr);
FolderId folderIdOf(const QString &path, FolderHold *hold = nullptr);

// What a noted folder's path leads to now.
enum class FolderNow {
    Noted,  // the folder noted, or one the user may take for it (see openNotedFolder)
    Gone,  // nothing is there
    Elsewhere,  // something else is there: another folder, a file, a link to nowhere
};

// Whether the folder `fd` is the one `noted` names, or stands in for it: at the same real path, and
// not another user's place (fs::isOthersPlace). A file system mounted again, or the folder made again
// at its path, is the user's folder still; a link put on the way to another folder is not.
bool standsForNoted(int fd, const FolderId &noted);

// Opens the folder `path` leads to (links followed), for the *at calls (O_PATH), while it is
// still the folder `noted` or stands in for it (standsForNoted); -1 otherwise, with errno set
// (ENOENT when another folder, or none, is there now) and `now` telling which. A null `noted`
// takes the folder that is there.
int openNotedFolder(const QByteArray &path, const FolderId &noted, FolderNow *now = nullptr);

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
// is noted now, or taken as `folder` when that is its noting of the same pick. Null when that
// folder cannot be read.
PickedPlace pickedItemPlace(const QByteArray &path, const PickedPlace *folder = nullptr);
// A folder walked from its own path, `id` being what that path led to when it was read.
PickedPlace walkedFolderPlace(const QByteArray &path, const FolderId &id);
// `name`, found in the walked folder whose place is `folder`.
PickedPlace placeBelow(const PickedPlace &folder, const QByteArray &name);
// `place` with its folder noted again from its path, as a pick notes it (the names below it kept).
PickedPlace notedAgain(const PickedPlace &place);

// Opens the file at `place` with `flags` (O_CLOEXEC added): its folder must still be the one
// noted, or stand in for it (see openNotedFolder), and no name below it a link (but the last
// where `followLast`). -1 with errno set: ENOENT where the folder is another now or the file is
// gone (`now` telling which of the folder); ENOTDIR or ELOOP where a link stands below the folder.
int openPicked(const PickedPlace &place, int flags, FolderNow *now = nullptr);

}  // namespace nuvexa::fs
