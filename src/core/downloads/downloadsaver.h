#pragma once
// A finished download's last steps: its partial file takes a free name in the folder its call
// was asked with, and the download's row is handed to the history records of the store and user
// its call was asked with (the entry carries them; nothing is read from the model). The running
// downloads (DownloadRuns) write the outcome into the entry and let it leave the table once its
// row is stored.
#include <QString>

#include "core/downloads/downloading.h"
#include "core/net/transferengine.h"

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
    // Only while `partPath` is still the file the transfer wrote, as it let go of it (`written`).
    Placed place(const QString &key, const Downloading &entry, const QString &partPath,
                 const FileIdentity &written) const;
    // Hands the row of the finished `entry`, listed under `key`, to `records`, told apart from a
    // later entry of that key by its saved path. An entry without a store is not recorded (it
    // then stays, finished).
    void record(const QString &key, const Downloading &entry, HistoryRecords &records) const;
};

}  // namespace nuvexa
