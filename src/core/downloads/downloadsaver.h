#pragma once
// A finished download's last steps: its partial file takes a free name in the chosen folder,
// the entry reads finished, and the download is recorded for the signed-in user (the entry
// then leaves the table).
#include <QString>

namespace nuvexa {

class DownloadModel;

class DownloadSaver {
public:
    explicit DownloadSaver(DownloadModel &model) : m(model) {}

    // Saves the listed entry `key` from `partPath`; the reason when the file could not be
    // moved (the partial file is then left where it is), empty otherwise.
    QString save(const QString &key, const QString &partPath);

private:
    void record(const QString &key);

    DownloadModel &m;
};

}  // namespace nuvexa
