#pragma once
// A finished download's last steps: its partial file takes a free name in the folder its call
// was asked with, and the download's row is handed to the history records of the store and user
// its call was asked with (the entry carries them; nothing is read from the model). The running
// downloads (DownloadRuns) write the outcome into the entry and let it leave the table once its
// row is stored.
//
// Placed, then recorded: the partial file's bytes reach the disk before it takes its name, and
// the name reaches the disk (its folder synced) before the row is handed to the history, so that
// a power cut never leaves a recorded file empty. Placing waits on the disk: it runs off the
// window's thread (DownloadPlacer), and only the record is made on the caller's.
#include <QString>

#include "core/downloads/downloading.h"
#include "core/net/transferengine.h"

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace nuvexa {

class HistoryRecords;

class DownloadSaver {
public:
    // Where the finished file of `entry` (listed under `key`) went, or why it could not be moved
    // there: its cause, and in `error` the reason with the path, for the log (whatever is at
    // the partial file's path is then left where it is).
    struct Placed {
        QString path;
        TransferResult::TargetFault fault = TransferResult::TargetFault::None;
        QString error;
    };
    // The folders files were placed in, each synced once for all the files placed in it since:
    // a new name is on the disk only once its folder is.
    class Folders {
    public:
        Folders() = default;
        Folders(const Folders &) = delete;
        Folders &operator=(const Folders &) = delete;
        ~Folders();
        // 0 once every folder is on the disk (a file system that syncs no folder counts as
        // done), else the system's error number of the first that could not be, with `error`
        // naming it. The folders are let go of either way.
        int sync(QString *error);

    private:
        friend class DownloadSaver;
        std::vector<std::pair<QString, int>> m_open;  // the folder's path (for the log), its descriptor
    };
    // Only while `partPath` is still the file the transfer wrote, as it let go of it (`written`):
    // its data synced, then moved to a free name. Its folder is noted in `folders`, to be synced
    // before the file is recorded. Waits on the disk: never on the window's thread. Once
    // `ended` is set (the run ends meanwhile), it is not renamed any more.
    Placed place(const QString &key, const Downloading &entry, const QString &partPath, const FileIdentity &written,
                 Folders &folders, const std::atomic<bool> *ended = nullptr) const;
    // Hands the row of the finished `entry`, listed under `key`, to `records`, told apart from a
    // later entry of that key by its saved path. An entry without a store is not recorded (it
    // then stays, finished).
    void record(const QString &key, const Downloading &entry, HistoryRecords &records) const;

    // For tests: called on the placing's thread before each of its calls that reach the disk,
    // with the path it concerns; an error number returned is taken as that call's failure (0:
    // the call is made). Null: none.
    enum class FileCall { SyncData, Rename, SyncFolder };
    using FileCallHook = std::function<int(FileCall call, const QString &path)>;
    static void setFileCallHook(FileCallHook hook);
};

}  // namespace nuvexa
