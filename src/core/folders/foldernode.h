#pragma once
// One folder of a remote folder tree: the move and copy target trees of the browser and the
// upload-location tree share it. A value: a node holds its children by value, and equality and
// hashing cover every field, children included.
#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

namespace nuvexa {

struct FolderNode {
    qint64 id = 0;  // position in the listing that produced it; 1 for the root
    QString name;  // "Home" for the root
    QString path;  // path of the folder holding this one ("/" at the top; "" for the root)
    std::optional<QString> folder_path;
    QString secure;
    QString icon = QStringLiteral("folder.fill");
    QString linkcode;  // bare link code; "home" for the root
    // Link codes recorded when the node was listed: the node's own at the first level, then
    // the listed node's own path followed by its link code. Only equality and hashing read it.
    QStringList parentPath;
    // The children (the browser's `subMoveListFolder`, the upload engine's
    // `subUploadListFolder`): absent until listed, then the listed folders in reply order.
    std::optional<QList<FolderNode>> subFolders;

    FolderNode() = default;
    FolderNode(qint64 id, QString name, QString path, std::optional<QString> folder_path, QString secure, QString icon,
               QString linkcode, QStringList parentPath, std::optional<QList<FolderNode>> subFolders = std::nullopt)
        : id(id),
          name(std::move(name)),
          path(std::move(path)),
          folder_path(std::move(folder_path)),
          secure(std::move(secure)),
          icon(std::move(icon)),
          linkcode(std::move(linkcode)),
          parentPath(std::move(parentPath)),
          subFolders(std::move(subFolders))
    {}

    // "Home": link code "home", empty path, an empty (present) folder_path, secure "1".
    static FolderNode root();
    bool isRoot() const { return path.isEmpty(); }

    // The node's own path below the root, without a leading "/": what its sub-folder listing
    // asks for and what the dialogs show as its location. Empty for the root, the name at the
    // top level, else the path without its first character, "/", the name ("Docs/2021" for a
    // node named 2021 whose path is "/Docs").
    QString listingPath() const;
    QString ownPathText() const { return listingPath(); }

    friend bool operator==(const FolderNode &a, const FolderNode &b)
    {
        return a.id == b.id && a.name == b.name && a.path == b.path && a.folder_path == b.folder_path
            && a.secure == b.secure && a.icon == b.icon && a.linkcode == b.linkcode && a.parentPath == b.parentPath
            && a.subFolders == b.subFolders;
    }
    friend bool operator!=(const FolderNode &a, const FolderNode &b) { return !(a == b); }
};

size_t qHash(const FolderNode &node, size_t seed = 0) noexcept;

// The names each model's members use for the same node.
using MoveListFolderTable = FolderNode;
using UploadListFolder = FolderNode;

}  // namespace nuvexa

Q_DECLARE_METATYPE(nuvexa::FolderNode)
