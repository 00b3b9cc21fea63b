#pragma once
// The partial files ("<name>.part") this client makes, noted under the run that made them, so
// that those of a run that ended without its quit (killed, crashed) are removed at a later
// start instead of staying for good.
//
// Every run keeps one record file in a folder shared by the runs of one data folder (two
// clients may share it) and holds an exclusive lock (flock) on it while it lives: a record that
// no process holds belongs to a run that is gone. Only records this client could have made are
// read: regular files of this user, named as it names them, of a bounded size, that no one else
// may write (one name, no write bit for group or others), in a folder of this user's that no
// one else may write into. A noted file is removed only when its name ends
// in ".part", it is still the file the run made (device, inode and birth time, a regular file,
// not a link) and no live run noted that file too; nothing else in the folders is touched.
// Where the file system keeps no birth time, a later start cannot tell the file from a new one
// at its place and leaves it.
#include "core/fs/fileidentity.h"

#include <QString>

#include <chrono>
#include <functional>
#include <future>

namespace nuvexa::fs {

class PartRecord {
public:
    // A record larger than this was not written by a run of this client: it is left unread.
    static constexpr qint64 kMaxRecordBytes = 16 << 20;
    // How long the quit waits for its noted files to be looked at (a save folder on a hung
    // mount); a record not checked by then stays for a later start.
    static constexpr std::chrono::milliseconds kEndWait{2000};

    // "parts" in the application's data folder.
    static QString defaultFolder();
    // Starts this run's record in `folder` (made owner-only when missing, made owner-only when
    // found open to others); false when it cannot be made or is not this user's alone, and this
    // run then notes nothing. A second call while one is open does nothing.
    static bool begin(const QString &folder = defaultFolder());
    // Notes the partial file `path`, just made and open as `fd`. Any thread; nothing without a
    // record.
    static void noteMade(int fd, const QString &path);
    // The same for a file whose identity the caller has already read.
    static void noteMade(const FileIdentity &file, const QString &path);
    // The partial file `path`, noted as `file`, is no longer this run's to remove: another program
    // changed it or put its own at its name, and the download left it. The record names it no
    // more, so that neither the quit nor a later start takes it for this run's leftover. Nothing
    // without a record.
    static void forget(const FileIdentity &file, const QString &path);
    // The run quits: its record goes and the lock with it, unless a file it noted is still
    // there (the quit could not remove it), which a later start then removes. The noted files
    // are looked at on a detached thread, for at most `wait`: one not looked at by then counts
    // as still there, and a check that has not answered (a hung folder) is left running to the
    // process's end, holding only its own copies.
    static void end(std::chrono::milliseconds wait = kEndWait);
    // The record of this run, empty when there is none.
    static QString currentRecord();
    // Removes the noted partial files of the runs that are gone, and their records; returns
    // how many files went. It opens the noted files' folders (the user's save folders, which
    // may hang): not for the window's thread. It holds a few descriptors at a time, however
    // many records there are. The default folder is left unread where Qt names it beside the
    // user's own (misnamedBy()).
    static int sweep(const QString &folder = defaultFolder());
    // The same on a thread of its own; returns at once. The result is ready once it has ended.
    // The thread uses only what it was given, so that a quit may leave it to the process's end.
    static std::shared_future<int> sweepLater(const QString &folder = defaultFolder());
    // For tests: called on the checking thread with each record and each noted path before it
    // is looked at.
    static void setCheckHook(std::function<void(const QString &path)> hook);
};

}  // namespace nuvexa::fs
