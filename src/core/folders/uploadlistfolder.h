#pragma once
// One folder of the upload-location tree. A value: a node holds its children by value.
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace nuvexa {

struct UploadListFolder {
    qint64 id = 0;         // position in the listing that produced it; 1 for the root
    QString name;          // "Home" for the root
    QString path;          // path of the folder holding this one ("/" at the top; "" for the root)
    std::optional<QString> folder_path;
    QString secure;
    QString icon;          // always "folder.fill"
    QString linkcode;      // bare link code; "home" for the root
    QStringList parentPath;
    std::optional<QList<UploadListFolder>> subUploadListFolder;  // absent until listed

    UploadListFolder() = default;
    UploadListFolder(qint64 id, QString name, QString path, std::optional<QString> folder_path,
                     QString secure, QString icon, QString linkcode, QStringList parentPath,
                     std::optional<QList<UploadListFolder>> subUploadListFolder = std::nullopt)
        : id(id), name(std::move(name)), path(std::move(path)),
          folder_path(std::move(folder_path)), secure(std::move(secure)), icon(std::move(icon)),
          linkcode(std::move(linkcode)), parentPath(std::move(parentPath)),
          subUploadListFolder(std::move(subUploadListFolder))
    {
    }

    friend bool operator==(const UploadListFolder &a, const UploadListFolder &b)
    {
        return a.id == b.id && a.name == b.name && a.path == b.path &&
               a.folder_path == b.folder_path && a.secure == b.secure && a.icon == b.icon &&
               a.linkcode == b.linkcode && a.parentPath == b.parentPath &&
               a.subUploadListFolder == b.subUploadListFolder;
    }
    friend bool operator!=(const UploadListFolder &a, const UploadListFolder &b)
    {
        return !(a == b);
    }

    // The node's own path below the root, without a leading "/": what its sub-folder
    // listing asks for ("Docs/2021" for a node named 2021 whose path is "/Docs").
    QString listingPath() const
    {
        if (path.isEmpty())
            return QString();
        if (path == QLatin1String("/"))
            return name;
        return path.mid(1) + QLatin1Char('/') + name;
    }
};

inline size_t qHash(const UploadListFolder &f, size_t seed = 0)
{
    seed = qHashMulti(seed, f.id, f.name, f.path, f.folder_path.has_value(),
                      f.folder_path.value_or(QString()), f.secure, f.icon, f.linkcode);
    seed = qHashRange(f.parentPath.cbegin(), f.parentPath.cend(), seed);
    seed = qHashMulti(seed, f.subUploadListFolder.has_value());
    if (f.subUploadListFolder)
        for (const auto &child : *f.subUploadListFolder)
            seed = qHash(child, seed);
    return seed;
}

}  // namespace nuvexa
