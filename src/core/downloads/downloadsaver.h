#pragma once
// A finished download's last steps: its partial file takes a free name in the chosen folder,
// and the download is recorded for the signed-in user. The running downloads (DownloadRuns)
// write the outcome into the entry and let it leave the table once it is recorded.
#include <QString>

#include "core/downloads/downloading.h"

namespace nuvexa {

class DownloadModel;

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
    // Records the finished `entry`; true when it was stored (the entry may leave the table).
    bool record(const Downloading &entry) const;

private:
    const DownloadModel &m;
};

}  // namespace nuvexa
