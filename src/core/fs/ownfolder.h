#pragma once
// The folders this client keeps its own files in (settings, history, the partial-file records)
// are this user's alone: another local user who could write into one could plant a file the
// client then trusts.
#include <QByteArray>
#include <QString>

namespace nuvexa::fs {

enum class OwnFolder {
    Ready,  // a folder (not a link) of this user that no one else may enter
    OtherUsers,  // it would be made in, or is, another user's folder: nothing was made
    Misnamed,  // the user's folder it is in is not the one the environment names: nothing was made
    NoPermissions,  // on a file system that keeps no permissions, it shows open to others: not used
    Failed,
};

// Makes `base`/`own` where missing, every folder made owner-only (0700, whatever the umask).
// `base` is a standard folder of the user's (left as it is when found); each folder of `own`
// is the client's: one found open to others is made owner-only. Nothing is made in another
// user's place as isOthersPlace judges it: in a folder of another user's, anywhere under one,
// whoever owns what lies below and wherever a link below leads, nor where a link on the way leads
// under one (the client run as root with another user's home would leave them folders they cannot
// write into, or write where they point it); the system's own (root's, such as /tmp) are no
// one's home.
OwnFolder makeOwnFolder(const QString &base, const QString &own);

// The same for `sub` in the application's data folder ("Nuvexa/nuvexa" in the user's data
// folder, both the client's) and for the settings folder ("Nuvexa" in the user's configuration
// folder); Misnamed, nothing made, while misnamedBy() names a variable for its place.
OwnFolder makeOwnDataFolder(const QString &sub = {});
OwnFolder makeOwnSettingsFolder();

// Whether `path` (its bytes as the environment names it) is another user's place: a folder on
// the way to it, where it is found, or any folder above where a link on the way leads, is neither
// this user's nor the system's (root's). Where it is missing, the folders found on the way decide;
// one that cannot be looked at counts as another user's.
bool isOthersPlace(const QByteArray &path);
// The same judgement of the folder `fd` is open on (it, or a folder above it up to the root),
// where the folder itself is already in hand: no path is read again.
bool isOthersFolder(int fd);

// The user's configuration and data folders, as Qt names them from the environment.
enum class UserPlace { Settings, Data };

// The variable ("XDG_CONFIG_HOME", "XDG_DATA_HOME" or "HOME") whose value Qt took `place` from,
// when that value is not valid UTF-8; empty otherwise. Qt reads such a value with U+FFFD in
// place of the bytes it cannot read, and so names a folder beside the user's own: used, it
// would be made there, and what the user keeps in the real one never read.
QString misnamedBy(UserPlace place);

}  // namespace nuvexa::fs
