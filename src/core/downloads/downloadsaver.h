#pragma once
// A finished download's last steps: its partial file takes a free name in the chosen folder,
// the entry reads finished, and the download is recorded for the signed-in user (the entry
// then leaves the table).
#include <QString>
#include <functional>

#include "core/downloads/downloading.h"

namespace nuvexa {

class DownloadModel;

// A change of a listed entry, applied by the model that owns the table.
using EntryChange = std::function<void(Downloading &)>;

class DownloadSaver {
public:
    // Reads the model's table; `change` and `leave` hand the entry's changes and its leaving
    // on to the model.
    DownloadSaver(const DownloadModel &model, std::function<void(const QString &, const EntryChange &)> change,
                  std::function<void(const QString &)> leave)
        : m(model),
          m_change(std::move(change)),
          m_leave(std::move(leave))
    {}

    // Saves the listed entry `key` from `partPath`; the reason when the file could not be
    // moved (the partial file is then left where it is), empty otherwise.
    QString save(const QString &key, const QString &partPath);

private:
    void record(const QString &key);

    const DownloadModel &m;
    std::function<void(const QString &, const EntryChange &)> m_change;
    std::function<void(const QString &)> m_leave;
};

}  // namespace nuvexa
