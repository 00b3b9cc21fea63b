/*
 * Two lists of member pointers, one for plain texts and one for optional texts, feed a single
 * comparison. It asks operator== first, then walks both lists for differences in nullness. A text
 * field missing from its list is compared by operator== alone.
 */
#pragma once
// Listing rows compared exactly: equal, and alike in what equality does not see (a null text
// against an empty one).
#include "core/browser/filetable.h"

#include <QList>

namespace nuvexa::test {

inline const QList<QString FileTable::*> &fileTableTexts()
{
    static const QList<QString FileTable::*> members{
        &FileTable::id,
        &FileTable::code,
        &FileTable::linkcode,
        &FileTable::name,
        &FileTable::secure,
        &FileTable::is_public,
        &FileTable::shared,
        &FileTable::directlink,
        &FileTable::type,
        &FileTable::path,
        &FileTable::owner_id,
        &FileTable::size,
        &FileTable::downloadcount,
        &FileTable::deleted,
        &FileTable::file_type,
        &FileTable::pwd,
        &FileTable::num_follower,
    };
    return members;
}

inline const QList<std::optional<QString> FileTable::*> &fileTableOptionalTexts()
{
    static const QList<std::optional<QString> FileTable::*> members{
        &FileTable::pid,      &FileTable::mimetype,     &FileTable::created,     &FileTable::modified2,
        &FileTable::modified, &FileTable::crc32,        &FileTable::folder_path, &FileTable::storage_id,
        &FileTable::realname, &FileTable::lastdownload,
    };
    return members;
}

inline bool sameExactly(const FileTable &a, const FileTable &b)
{
    if (!(a == b))
        return false;
    // QString() == QString("") holds in Qt, so a null name against an empty one passes the
    // equality above and is caught here.
    for (auto m : fileTableTexts())
        if ((a.*m).isNull() != (b.*m).isNull())
            return false;
    // Only a is asked whether it holds a value: reading b relies on the equality above having
    // matched the two.
    for (auto m : fileTableOptionalTexts())
        if ((a.*m).has_value() && (a.*m)->isNull() != (b.*m)->isNull())
            return false;
    return true;
}

}  // namespace nuvexa::test
