#pragma once
// One row of a remote folder listing; the move and copy target tree's node is FolderNode.
#include "core/folders/foldernode.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

namespace nuvexa {

// Texts as the service sends them (size and modification date already formatted for
// display). `code` is the service's link code, the id sent in every request about the item;
// `linkcode` is the web link the client builds from it. Every row gets its own random `uuid`,
// so a row equals only its own copies.
struct FileTable {
    QUuid uuid = QUuid::createUuid();
    QString id;
    QString code;
    QString linkcode;
    QString name;
    QString secure;
    QString is_public;
    QString shared;
    QString directlink;
    QString type;
    QString path;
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

    bool isFolder() const { return type == QLatin1String("0"); }
    bool isBackRow() const { return code == QLatin1String("back"); }

    // The synthetic first row of a folder's first page ("...." goes up one level).
    static FileTable backRow();

    friend bool operator==(const FileTable &, const FileTable &) = default;
};

size_t qHash(const FileTable &row, size_t seed = 0) noexcept;

}  // namespace nuvexa

// Every member moves by a plain copy of its bytes: a listing of many pages grows without
// running each row's constructors again.
Q_DECLARE_TYPEINFO(nuvexa::FileTable, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(nuvexa::FileTable)
