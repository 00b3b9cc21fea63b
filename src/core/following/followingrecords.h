#pragma once
// The display records of the following lists and the bodies of the follow and favourite
// requests. Links come in two forms: the bare link code the service sends ("linkcode") and
// the web link (web base URL + "file/" or "folder/" + code). Folders are named by their web
// link everywhere; favourite changes and marks use a file's bare code.
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace nuvexa {

// One favourite file.
struct FavoriteFile {
    std::optional<QString> id;
    QString name;
    QString size;  // readable byte count
    QString modified;  // date text
    QString linkcode;  // web link
    QString code;  // bare link code

    friend bool operator==(const FavoriteFile &, const FavoriteFile &) = default;
};

// One of the service's top folders.
struct TopFollowFolder {
    std::optional<QString> id;
    QString name;
    QString linkcode;  // web link
    qint64 followers = 0;
    bool isFollowing = false;

    friend bool operator==(const TopFollowFolder &, const TopFollowFolder &) = default;
};

// One file of the folder being listed. Each record gets its own id, so the same file listed
// twice is two rows.
struct FileFollowFolder {
    QUuid id = QUuid::createUuid();
    QString linkcode;  // web link
    QString code;  // bare link code
    QString name;
    QString modified;
    QString size;
    bool isFavorite = false;

    friend bool operator==(const FileFollowFolder &, const FileFollowFolder &) = default;
};

// One folder the user follows. The optional texts are never filled by the listing.
struct FollowFolder {
    std::optional<QString> create_time;
    std::optional<QString> viewed_files;
    std::optional<QString> id;
    std::optional<QString> type;
    QString linkcode;  // web link
    QString name;
    QString path;
    std::optional<QString> owner_id;
    std::optional<QString> hasChild;
    QString modified;
    std::optional<QString> newfile;
    QString numFile;  // as sent
    QString followers;  // as sent
    std::optional<QString> OffFollow;
    bool isFollowing = true;

    friend bool operator==(const FollowFolder &, const FollowFolder &) = default;
};

// The folder whose files are listed.
struct SelectedFolder {
    QString name;
    QString linkcode;  // web link
    bool isFollowing = false;
};

// Body of "api/fileops/ChangeFavorite".
struct FavariteParam {
    QStringList items;
    qint64 status = 0;
    QString token;

    QJsonObject toJson() const
    {
        return QJsonObject{{QStringLiteral("items"), QJsonArray::fromStringList(items)},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("token"), token}};
    }
};

// Body of "api/fileops/followFolder" and "api/fileops/unFollowFolder".
struct FollowFolderActionParam {
    QString token;
    QString link;

    QJsonObject toJson() const { return QJsonObject{{QStringLiteral("token"), token}, {QStringLiteral("link"), link}}; }
};

inline size_t qHashOptional(const std::optional<QString> &v, size_t seed)
{
    return qHashMulti(seed, v.has_value(), v.value_or(QString()));
}

inline size_t qHash(const FavoriteFile &r, size_t seed = 0)
{
    return qHashMulti(qHashOptional(r.id, seed), r.name, r.size, r.modified, r.linkcode, r.code);
}

inline size_t qHash(const TopFollowFolder &r, size_t seed = 0)
{
    return qHashMulti(qHashOptional(r.id, seed), r.name, r.linkcode, r.followers, r.isFollowing);
}

inline size_t qHash(const FileFollowFolder &r, size_t seed = 0)
{
    return qHashMulti(seed, r.id, r.linkcode, r.code, r.name, r.modified, r.size, r.isFavorite);
}

inline size_t qHash(const FollowFolder &r, size_t seed = 0)
{
    size_t h = seed;
    for (const auto *o : {&r.create_time, &r.viewed_files, &r.id, &r.type})
        h = qHashOptional(*o, h);
    h = qHashMulti(h, r.linkcode, r.name, r.path);
    h = qHashOptional(r.owner_id, h);
    h = qHashOptional(r.hasChild, h);
    h = qHashMulti(h, r.modified);
    h = qHashOptional(r.newfile, h);
    h = qHashMulti(h, r.numFile, r.followers);
    h = qHashOptional(r.OffFollow, h);
    return qHashMulti(h, r.isFollowing);
}

using FollowFolderList = QList<FollowFolder>;
using TopFollowFolderList = QList<TopFollowFolder>;
using FileFollowFolderList = QList<FileFollowFolder>;
using FavoriteFileList = QList<FavoriteFile>;

}  // namespace nuvexa
