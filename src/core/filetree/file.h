#pragma once
// One remote item of the tree browser, and one node of its move and copy target trees.
#include "core/browser/filetable.h"
#include "core/folders/foldernode.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace nuvexa {

// Texts as the service sends them. `linkcode` is the service's link code (the id sent in every
// request about the item); "home" for the tree's root. A value: every holder has its own copy,
// and `uuid` tells copies of one item from other items.
struct File {
    QUuid uuid = QUuid::createUuid();
    int index = 0;
    QString id;
    QString linkcode;
    QString name;
    QString secure;
    QString is_public;
    QString shared;
    QString directlink;
    QString type;  // "0" folder, "1" file
    QString path;  // path of the folder holding the item: "/" at the top, "" for the root
    QString owner_id;
    std::optional<QString> pid;
    QString size;
    QString downloadcount;
    QString deleted;
    std::optional<QString> mimetype;
    std::optional<QString> created;
    std::optional<QString> modified2;
    std::optional<QString> modified;
    QString file_type;
    QString pwd;
    std::optional<QString> crc32;
    std::optional<QString> folder_path;
    std::optional<QString> storage_id;
    std::optional<QString> realname;
    std::optional<QString> lastdownload;
    std::optional<bool> allow_follow;
    QString num_follower;
    std::optional<QList<File>> subFile;  // absent until the folder was listed
    QStringList parentPath;
    bool isOpen = false;

    bool isFolder() const { return type == QLatin1String("0"); }
    bool isRoot() const { return linkcode == QLatin1String("home"); }
    // The item's path below the root as its listing asks for it: "" for the root, the name at
    // the top level, else the path without its first character, "/", the name.
    QString listingPath() const;
    // The upload destination of a folder: its listing path, "/" for the root.
    QString uploadPath() const { return path.isEmpty() ? QStringLiteral("/") : listingPath(); }
    // The link code sent as a parent or target folder: "0" for the root.
    static QString folderArgument(const QString &linkCode)
    {
        return linkCode == QLatin1String("home") ? QStringLiteral("0") : linkCode;
    }

    // "Home": id "-1", link code "home", a folder with an empty path.
    static File root();
    // The sample item of the previews: every text "123123123" but `type` and "0" followers.
    static File sample(const QString &type = QStringLiteral("0"));
    // The item from one row of a folder listing (as the file table reads it).
    static File fromRow(const FileTable &row, int index);

    // Every field, the listed children included.
    bool operator==(const File &other) const;
    bool operator!=(const File &other) const { return !(*this == other); }
};

// The target-folder tree node of the move and copy sheets: the browser's node.
using MoveListFolder = FolderNode;

}  // namespace nuvexa

Q_DECLARE_METATYPE(nuvexa::File)
