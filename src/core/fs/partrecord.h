#pragma once
// The partial files ("<name>.part") this client makes, noted under the run that made them, so
// that those of a run that ended without its quit (killed, crashed) are removed at a later
// start instead of staying for good.
//
// Every run keeps one record file in a folder shared by the runs of one data folder (two
// clients may share it) and holds an exclusive lock (flock) on it while it lives: a record that
// no process holds belongs to a run that is gone. A noted file is removed only when it is still
// the file the run made (same device and inode, a regular file, not a link) and no live run
// noted that file too; nothing else in the folders is touched.
#include <QString>

namespace nuvexa::fs {

class PartRecord {
public:
    // "parts" in the application's data folder.
    static QString defaultFolder();
    // Starts this run's record in `folder` (made when missing); false when it cannot be made,
    // and this run then notes nothing. A second call while one is open does nothing.
    static bool begin(const QString &folder = defaultFolder());
    // Notes the partial file `path`, just made and open as `fd`. Any thread; nothing without a
    // record.
    static void noteMade(int fd, const QString &path);
    // The same for a file whose device and inode the caller has already read.
    static void noteMade(quint64 device, quint64 inode, const QString &path);
    // The run quits: its record goes and the lock with it, unless a file it noted is still
    // there (the quit could not remove it), which a later start then removes.
    static void end();
    // The record of this run, empty when there is none.
    static QString currentRecord();
    // Removes the noted partial files of the runs that are gone, and their records; returns
    // how many files went.
    static int sweep(const QString &folder = defaultFolder());
};

}  // namespace nuvexa::fs
