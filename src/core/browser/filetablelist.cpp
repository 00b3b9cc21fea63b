/*
 * Packs FileTable records into rows of 32-bit references and unpacks them on request. Going in,
 * append() and setText() hand texts to store(), which puts them into the single-row buffer or the
 * shared pool and returns the reference the row keeps. Coming out, load() copies a text and look()
 * views it in place, while row() rebuilds a record and at() caches it. A reference has meaning
 * only with the buffer and pool it was made against, so joining two lists translates the
 * references, and changes to the rows end by dropping the cached records.
 */
#include "core/browser/filetablelist.h"

#include "core/common/searchkey.h"

#include <QVarLengthArray>

namespace nuvexa {

namespace {

using filetablelist_detail::OptionalTextCount;
using filetablelist_detail::TextCount;

// Every text member of FileTable, and whether its text belongs to one row alone (kept in the
// buffer of such texts) or repeats from row to row (kept once for the list).
struct TextMember {
    QString FileTable::*member;
    bool ofOneRow;
};
struct OptionalTextMember {
    std::optional<QString> FileTable::*member;
    bool ofOneRow;
};

// An entry's position is also its slot in Row::texts: append(), row() and setText() all go through
// this table, so each member must appear exactly once.
const std::array<TextMember, TextCount> kTexts{{
    {&FileTable::id, true},
    {&FileTable::code, true},
    {&FileTable::linkcode, true},
    {&FileTable::name, true},
    {&FileTable::secure, false},
    {&FileTable::is_public, false},
    {&FileTable::shared, false},
    {&FileTable::directlink, false},
    {&FileTable::type, false},
    {&FileTable::path, false},
    {&FileTable::owner_id, false},
    {&FileTable::size, false},
    {&FileTable::downloadcount, false},
    {&FileTable::deleted, false},
    {&FileTable::file_type, false},
    {&FileTable::pwd, false},
    {&FileTable::num_follower, false},
}};

const std::array<OptionalTextMember, OptionalTextCount> kOptionalTexts{{
    {&FileTable::pid, false},
    {&FileTable::mimetype, false},
    {&FileTable::created, true},
    {&FileTable::modified2, true},
    {&FileTable::modified, false},
    {&FileTable::crc32, false},
    {&FileTable::folder_path, true},
    {&FileTable::storage_id, false},
    {&FileTable::realname, true},
    {&FileTable::lastdownload, false},
}};

// A member added to FileTable must be kept here too: the record's size gives it away.
struct Members {
    QUuid uuid;
    QString texts[TextCount];
    std::optional<QString> optionalTexts[OptionalTextCount];
    std::optional<bool> allowFollow;
};
static_assert(sizeof(Members) == sizeof(FileTable), "every member of FileTable is kept by FileTableList");

// A text reference: 0 an absent optional text, 1 a null text, 2 an empty text; an odd value
// from 3 up a shared text ((ref - 3) / 2), an even value from 4 up a text of one row at
// offset (ref - 4) / 2 of the buffer.
constexpr quint32 kAbsent = 0;
constexpr quint32 kNull = 1;
constexpr quint32 kEmpty = 2;
// ownRef() doubles the offset, so this bound keeps it within 32 bits: 0x7ffffff0 * 2 + 4 =
// 0xffffffe4.
constexpr qsizetype kMaxOwnOffset = 0x7ffffff0;
// The length before each text is a single 16-bit QChar.
constexpr qsizetype kMaxOwnLength = 0xffff;

constexpr bool isShared(quint32 ref) { return ref >= 3 && (ref & 1); }
constexpr bool isOwn(quint32 ref) { return ref >= 4 && !(ref & 1); }
constexpr qsizetype sharedIndex(quint32 ref) { return qsizetype((ref - 3) / 2); }
constexpr qsizetype ownOffset(quint32 ref) { return qsizetype((ref - 4) / 2); }
constexpr quint32 sharedRef(qsizetype index) { return quint32(index) * 2 + 3; }
constexpr quint32 ownRef(qsizetype offset) { return quint32(offset) * 2 + 4; }

// The place of `field` in kTexts or kOptionalTexts.
template <typename Members, typename Field>
int indexOf(const Members &members, Field field)
{
    for (size_t k = 0; k < members.size(); ++k)
        if (members[k].member == field)
            return int(k);
    // Looking up a member that the table lacks is undefined behaviour, not an error return.
    Q_UNREACHABLE();
    return 0;
}

int textIndex(FileTableList::Text field) { return indexOf(kTexts, field); }
int optionalTextIndex(FileTableList::OptionalText field) { return indexOf(kOptionalTexts, field); }

}  // namespace

FileTableList::FileTableList(const QList<FileTable> &rows)
{
    m_rows.reserve(rows.size());
    for (const FileTable &row : rows)
        append(row);
}

// Pool entries are not removed one by one, so an index stays right until clear(). The first text
// gets reference 3, the second 5.
quint32 FileTableList::pooled(const QString &text)
{
    const auto it = m_sharedIndex.constFind(text);
    if (it != m_sharedIndex.constEnd())
        return sharedRef(*it);
    const quint32 index = quint32(m_shared.size());
    m_shared.append(text);
    m_sharedIndex.insert(text, index);
    return sharedRef(index);
}

quint32 FileTableList::store(const QString &text, bool ofOneRow)
{
    // Null comes first because isEmpty() is true for a null text too.
    if (text.isNull())
        return kNull;
    if (text.isEmpty())
        return kEmpty;
    // A text too long for its length prefix, or arriving when the buffer is past its bound, goes
    // to the pool instead; a single-row text may therefore carry a shared reference.
    if (!ofOneRow || text.size() > kMaxOwnLength || m_ownTexts.size() > kMaxOwnOffset)
        return pooled(text);
    // In an empty buffer "ab" is written as 2, a, b and gets reference 4; the next text starts at
    // offset 3 and gets 10.
    const qsizetype offset = m_ownTexts.size();
    m_ownTexts.append(QChar(char16_t(text.size())));
    m_ownTexts.append(text);
    return ownRef(offset);
}

QStringView FileTableList::look(quint32 ref) const
{
    if (isShared(ref))
        return m_shared.at(sharedIndex(ref));
    if (isOwn(ref)) {
        const qsizetype offset = ownOffset(ref);
        return QStringView(m_ownTexts).mid(offset + 1, m_ownTexts.at(offset).unicode());
    }
    // Absent, null and empty texts all end here as the same empty view; load() is what tells null
    // from empty.
    return {};
}

QString FileTableList::load(quint32 ref) const
{
    switch (ref) {
    case kAbsent:
    case kNull: return QString();
    // Built from a literal because a default QString would be null, not merely empty.
    case kEmpty: return QString(QLatin1String(""));
    default: break;
    }
    if (isShared(ref))
        return m_shared.at(sharedIndex(ref));
    return look(ref).toString();
}

void FileTableList::append(const FileTable &row)
{
    Row r;
    r.uuid = row.uuid;
    // A text of one row that repeats another of the same row (the real name and the name, the
    // second modification time and the creation time) is kept once.
    QVarLengthArray<std::pair<const QString *, quint32>, 8> own;
    const auto storeText = [&](const QString &text, bool ofOneRow) {
        if (ofOneRow && !text.isEmpty())
            for (const auto &[seen, ref] : own)
                if (*seen == text)
                    return ref;
        const quint32 ref = store(text, ofOneRow);
        // Pooled texts need no entry, as the pool finds repeats itself. The stored pointers refer
        // to the row's members and the local key, which outlive this array.
        if (ofOneRow && isOwn(ref))
            own.append({&text, ref});
        return ref;
    };
    for (int k = 0; k < TextCount; ++k)
        r.texts[size_t(k)] = storeText(row.*kTexts[size_t(k)].member, kTexts[size_t(k)].ofOneRow);
    for (int k = 0; k < OptionalTextCount; ++k) {
        const std::optional<QString> &text = row.*kOptionalTexts[size_t(k)].member;
        r.optionalTexts[size_t(k)] = text ? storeText(*text, kOptionalTexts[size_t(k)].ofOneRow) : kAbsent;
    }
    r.allowFollow = row.allow_follow ? (*row.allow_follow ? 2 : 1) : 0;
    // Most names are their own search form: then the name's text serves for both.
    const QString key = searchKey(row.name);
    // Stored after the members, so that the name is already in `own` to be matched.
    r.nameKey = storeText(key, true);
    m_rows.append(r);
    forgetBuilt();
}

void FileTableList::append(FileTableList &&rows)
{
    if (rows.isEmpty())
        return;
    if (isEmpty()) {
        *this = std::move(rows);
        forgetBuilt();
        return;
    }
    // The other list's shared texts join this list's; its texts of one row follow this list's.
    QVarLengthArray<quint32, 64> shared(rows.m_shared.size());
    // Maps the other list's pool index to a reference here: if its text 0 is already number 4 in
    // this pool, its reference 3 becomes 11.
    for (qsizetype k = 0; k < rows.m_shared.size(); ++k)
        shared[k] = pooled(rows.m_shared.at(k));
    // Taken before the buffers are joined: with 10 characters here, the other list's reference 4
    // (offset 0) becomes 24 (offset 10).
    const qsizetype shift = m_ownTexts.size();
    const bool fits = shift + rows.m_ownTexts.size() <= kMaxOwnOffset;
    if (fits)
        m_ownTexts.append(rows.m_ownTexts);
    const auto move = [&](quint32 ref) -> quint32 {
        if (isShared(ref))
            return shared[sharedIndex(ref)];
        // When the joined buffer would be too long, each text is pooled on its own.
        if (isOwn(ref))
            return fits ? ownRef(ownOffset(ref) + shift) : pooled(rows.look(ref).toString());
        return ref;
    };
    for (Row r : std::as_const(rows.m_rows)) {
        for (quint32 &ref : r.texts)
            ref = move(ref);
        for (quint32 &ref : r.optionalTexts)
            ref = move(ref);
        r.nameKey = move(r.nameKey);
        m_rows.append(r);
    }
    // Only now, since the loop may still read texts out of the other list's buffer.
    rows.clear();
    forgetBuilt();
}

// Texts of removed rows stay in the buffer and pool, where other rows may share them, until the
// last row goes and clear() frees everything.
void FileTableList::remove(qsizetype i, qsizetype n)
{
    m_rows.remove(i, n);
    if (m_rows.isEmpty())
        clear();
    forgetBuilt();
}

// The new text is added and the old one left untouched, because another member of the row, such as
// the real name, may hold the same reference.
void FileTableList::setText(qsizetype i, Text field, const QString &value)
{
    const int k = textIndex(field);
    Row &r = m_rows[i];
    r.texts[size_t(k)] = store(value, kTexts[size_t(k)].ofOneRow);
    // The search form must follow the name, or nameKey() would go on giving the old one.
    if (field == &FileTable::name) {
        const QString key = searchKey(value);
        r.nameKey = key == value ? r.texts[size_t(k)] : store(key, true);
    }
    forgetBuilt();
}

void FileTableList::clear()
{
    m_rows.clear();
    m_ownTexts.clear();
    m_shared.clear();
    m_sharedIndex.clear();
    forgetBuilt();
}

FileTable FileTableList::row(qsizetype i) const
{
    const Row &r = m_rows.at(i);
    FileTable row;
    // Replaces the random uuid a new FileTable starts with; without this the record would not
    // equal the one that was stored.
    row.uuid = r.uuid;
    for (int k = 0; k < TextCount; ++k)
        row.*kTexts[size_t(k)].member = load(r.texts[size_t(k)]);
    for (int k = 0; k < OptionalTextCount; ++k) {
        const quint32 ref = r.optionalTexts[size_t(k)];
        if (ref == kAbsent)
            row.*kOptionalTexts[size_t(k)].member = std::nullopt;
        else
            row.*kOptionalTexts[size_t(k)].member = load(ref);
    }
    if (r.allowFollow)
        row.allow_follow = r.allowFollow == 2;
    else
        row.allow_follow.reset();
    return row;
}

const FileTable &FileTableList::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < size());
    // References to elements of an unordered_map survive later insertions, so building more rows
    // leaves records already handed out in place.
    auto it = m_built.rows.find(i);
    if (it == m_built.rows.end())
        it = m_built.rows.emplace(i, row(i)).first;
    return it->second;
}

qsizetype FileTableList::indexOf(const FileTable &wanted) const
{
    // Comparing the uuid first spares building a record for every row, and row() leaves nothing in
    // the cache.
    for (qsizetype i = 0; i < size(); ++i)
        if (m_rows.at(i).uuid == wanted.uuid && row(i) == wanted)
            return i;
    return -1;
}

QList<FileTable> FileTableList::toList() const
{
    QList<FileTable> out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out.append(row(i));
    return out;
}

QString FileTableList::text(qsizetype i, Text field) const
{
    return load(m_rows.at(i).texts[size_t(textIndex(field))]);
}

std::optional<QString> FileTableList::text(qsizetype i, OptionalText field) const
{
    const quint32 ref = m_rows.at(i).optionalTexts[size_t(optionalTextIndex(field))];
    // Tested here because load() would turn an absent text into a present null one.
    if (ref == kAbsent)
        return std::nullopt;
    return load(ref);
}

QStringView FileTableList::view(qsizetype i, Text field) const
{
    return look(m_rows.at(i).texts[size_t(textIndex(field))]);
}

}  // namespace nuvexa
