/*
 * Builds tree items and compares them: the root a new tree starts from, children made from listing
 * rows, and a filled sample. None of the builders sets the uuid, so each result gets a new one
 * from the field's initializer, and only a copy keeps an item's identity. A new field that comes
 * from the listing needs a line in fromRow as well as in the equality test.
 */
#include "core/filetree/file.h"

namespace nuvexa {

QString File::listingPath() const
{
    // The path rule is FolderNode's own, so tree items and target nodes cannot drift apart; only
    // path and name go into it.
    FolderNode node;
    node.path = path;
    node.name = name;
    return node.listingPath();
}

File File::root()
{
    File f;
    // path stays empty, which makes uploadPath answer "/". The one empty text in parentPath starts
    // the chain: a child of the root gets "" and "home", and an item below that child gets the
    // child's link code as a third entry.
    f.id = QStringLiteral("-1");
    f.linkcode = QStringLiteral("home");
    f.name = QStringLiteral("Home");
    f.type = QStringLiteral("0");
    f.num_follower = QStringLiteral("0");
    f.parentPath = QStringList{QString()};
    return f;
}

File File::sample(const QString &type)
{
    const QString t = QStringLiteral("123123123");
    File f;
    f.id = f.linkcode = f.name = f.secure = f.is_public = f.shared = f.directlink = t;
    f.path = f.owner_id = f.size = f.downloadcount = f.deleted = f.file_type = f.pwd = t;
    // The optional fields are chained apart from the plain ones, since an optional cannot be
    // assigned back to a QString.
    f.pid = f.mimetype = f.created = f.modified2 = f.modified = f.crc32 = t;
    f.folder_path = f.storage_id = f.realname = f.lastdownload = t;
    f.type = type;
    f.allow_follow = false;
    f.num_follower = QStringLiteral("0");
    f.parentPath = QStringList{QString()};
    return f;
}

File File::fromRow(const FileTable &row, int index)
{
    // uuid, subFile, parentPath and isOpen keep their defaults; a caller that lists a folder again
    // must carry over the old uuid itself.
    File f;
    f.index = index;
    f.id = row.id;
    f.linkcode = row.code;
    f.name = row.name;
    f.secure = row.secure;
    f.is_public = row.is_public;
    f.shared = row.shared;
    f.directlink = row.directlink;
    f.type = row.type;
    f.path = row.path;
    f.owner_id = row.owner_id;
    f.pid = row.pid;
    f.size = row.size;
    f.downloadcount = row.downloadcount;
    f.deleted = row.deleted;
    f.mimetype = row.mimetype;
    f.created = row.created;
    f.modified2 = row.modified2;
    f.modified = row.modified;
    f.file_type = row.file_type;
    f.pwd = row.pwd;
    f.crc32 = row.crc32;
    f.folder_path = row.folder_path;
    f.storage_id = row.storage_id;
    f.realname = row.realname;
    f.lastdownload = row.lastdownload;
    f.allow_follow = row.allow_follow;
    f.num_follower = row.num_follower;
    return f;
}

bool File::operator==(const File &o) const
{
    // With uuid compared, two items built from the same row differ, while a copy stays equal until
    // one of its fields changes. Comparing subFile walks the whole subtree below.
    return uuid == o.uuid && index == o.index && id == o.id && linkcode == o.linkcode && name == o.name
        && secure == o.secure && is_public == o.is_public && shared == o.shared && directlink == o.directlink
        && type == o.type && path == o.path && owner_id == o.owner_id && pid == o.pid && size == o.size
        && downloadcount == o.downloadcount && deleted == o.deleted && mimetype == o.mimetype && created == o.created
        && modified2 == o.modified2 && modified == o.modified && file_type == o.file_type && pwd == o.pwd
        && crc32 == o.crc32 && folder_path == o.folder_path && storage_id == o.storage_id && realname == o.realname
        && lastdownload == o.lastdownload && allow_follow == o.allow_follow && num_follower == o.num_follower
        && subFile == o.subFile && parentPath == o.parentPath && isOpen == o.isOpen;
}

}  // namespace nuvexa
