#pragma once
// A finished download's last steps: its partial file takes a free name in the chosen folder,
// and the download's row is handed to the history records for the signed-in user. The running
// downloads (DownloadRuns) write the outcome into the entry and let it leave the table once its
// row is stored.
#include <QString>

#include "core/downloads/downloading.h"

namespace nuvexa {

class DownloadModel;
class HistoryRecords;

class DownloadSaver {
public:
    // Records into `model`'s store for its signed-in user.
    explicit DownloadSaver(const DownloadModel &model) : m(model) {}

    // Where the finished file of `entry` (listed under `key`) went, or why it could not be moved
    // there (the partial file is then left where it is).
    struct Placed {
        QString path;
        QString error;
    };
    Placed place(const QString &key, const Downloading &entry, const QString &partPath) const;
    // Hands the row of the finished `entry`, listed under `key`, to `records`, told apart from a
    // later entry of that key by its saved path. Without a store nothing is written (the entry
    // then stays, finished).
    void record(const QString &key, const Downloading &entry, HistoryRecords &records) const;

private:
    const DownloadModel &m;
};

}  // namespace nuvexa
