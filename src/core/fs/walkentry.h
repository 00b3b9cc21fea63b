#pragma once
// One local file or folder a walk found for upload (the field rules are in folderwalk.h).
#include "core/fs/folderanchor.h"

#include <QString>
#include <QtGlobal>

namespace nuvexa {

struct WalkEntry {
    QString path;  // absolute local path
    QString name;  // display name (the file name on this platform)
    QString fullName;  // last path component, extension included
    QString type;  // "1" file, "0" folder (raw values of FileTypeEnum)
    qint64 size = 0;  // bytes
    QString uploadPath;  // sub-path below the chosen remote folder: "" or "A/B"
    // False when a name on the item's path is not valid UTF-8: `path` and the names show the
    // bytes that are not as "\xFF", the file cannot be opened by `path` nor named to the
    // service exactly.
    bool validName = true;
    // Where the file is read from when it is sent: beneath the folder it was picked or walked in,
    // as that folder was at the pick (null for an entry made by hand: read at `path`).
    fs::PickedPlace place;

    WalkEntry() = default;
    WalkEntry(QString path, QString name, QString fullName, QString type, qint64 size, QString uploadPath)
        : path(std::move(path)),
          name(std::move(name)),
          fullName(std::move(fullName)),
          type(std::move(type)),
          size(size),
          uploadPath(std::move(uploadPath))
    {}
};

}  // namespace nuvexa
