#pragma once
// The rows of a remote folder listing, kept compactly: a folder of a hundred thousand items
// stays well under a kilobyte a row. Each row keeps its uuid and one small reference per text.
// Texts that repeat from row to row (flags, sizes, dates, the folder's path, the owner) are kept
// once for the whole list; texts of one row alone (id, link code, web link, name, times, folder
// path) are kept one after another in one buffer. Every value reads back exactly as it was
// stored: null and empty texts, absent and present optional texts stay apart.
//
// Views read single texts with text()/view(); whole records are built on demand. at(), first(),
// last(), [] and iteration build a row once and keep it until the list changes, so a reference
// to one stays valid as long as a reference into a QList would. The list is read and changed on
// one thread at a time (building a row changes what it keeps).
#include "core/browser/filetable.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <array>
#include <iterator>
#include <optional>
#include <unordered_map>

namespace nuvexa {

namespace filetablelist_detail {
inline constexpr int TextCount = 17;  // the QString members of FileTable
inline constexpr int OptionalTextCount = 10;  // the std::optional<QString> members
struct Row {
    QUuid uuid;
    std::array<quint32, TextCount> texts;
    std::array<quint32, OptionalTextCount> optionalTexts;
    quint8 allowFollow;  // 0 absent, 1 false, 2 true
    quint32 nameKey;  // the name's search form (core/common/searchkey.h)
};
}  // namespace filetablelist_detail

}  // namespace nuvexa

Q_DECLARE_TYPEINFO(nuvexa::filetablelist_detail::Row, Q_RELOCATABLE_TYPE);

namespace nuvexa {

class FileTableList {
public:
    using Text = QString FileTable::*;
    using OptionalText = std::optional<QString> FileTable::*;

    FileTableList() = default;
    explicit FileTableList(const QList<FileTable> &rows);

    qsizetype size() const { return m_rows.size(); }
    qsizetype count() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    void reserve(qsizetype rows) { m_rows.reserve(rows); }

    // Whole records, kept once built (see above).
    const FileTable &at(qsizetype i) const;
    const FileTable &operator[](qsizetype i) const { return at(i); }
    const FileTable &first() const { return at(0); }
    const FileTable &last() const { return at(size() - 1); }
    // A record built afresh, not kept.
    FileTable row(qsizetype i) const;
    qsizetype indexOf(const FileTable &row) const;
    QList<FileTable> toList() const;

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = FileTable;
        using difference_type = qsizetype;
        using pointer = const FileTable *;
        using reference = const FileTable &;
        const_iterator() = default;
        const_iterator(const FileTableList *list, qsizetype i) : m_list(list), m_i(i) {}
        reference operator*() const { return m_list->at(m_i); }
        pointer operator->() const { return &m_list->at(m_i); }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++m_i;
            return was;
        }
        const_iterator &operator--()
        {
            --m_i;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator was = *this;
            --m_i;
            return was;
        }
        difference_type operator-(const const_iterator &other) const { return m_i - other.m_i; }
        bool operator==(const const_iterator &other) const { return m_list == other.m_list && m_i == other.m_i; }
        bool operator!=(const const_iterator &other) const { return !(*this == other); }

    private:
        const FileTableList *m_list = nullptr;
        qsizetype m_i = 0;
    };
    using iterator = const_iterator;
    using value_type = FileTable;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // One text of a row, without building the record.
    QString text(qsizetype i, Text field) const;
    std::optional<QString> text(qsizetype i, OptionalText field) const;
    // The same text seen in place: valid until the list changes. Empty for an absent text.
    QStringView view(qsizetype i, Text field) const;
    // The name in the form a search compares (core/common/searchkey.h), made when the row came.
    QStringView nameKey(qsizetype i) const { return look(m_rows.at(i).nameKey); }
    bool isFolder(qsizetype i) const { return view(i, &FileTable::type) == QLatin1String("0"); }
    bool isBackRow(qsizetype i) const { return view(i, &FileTable::code) == QLatin1String("back"); }

    void append(const FileTable &row);
    // Takes over the rows of another list (a page built elsewhere).
    void append(FileTableList &&rows);
    void remove(qsizetype i, qsizetype n = 1);
    void setText(qsizetype i, Text field, const QString &value);
    void clear();

private:
    using Row = filetablelist_detail::Row;

    quint32 store(const QString &text, bool ofOneRow);
    quint32 pooled(const QString &text);
    QString load(quint32 ref) const;
    QStringView look(quint32 ref) const;
    void forgetBuilt() const { m_built.rows.clear(); }

    QList<Row> m_rows;
    QString m_ownTexts;  // texts of one row: a length, then its characters
    QList<QString> m_shared;  // texts repeated from row to row
    QHash<QString, quint32> m_sharedIndex;

    // Records built by at(); a copy of the list starts without them.
    struct Built {
        std::unordered_map<qsizetype, FileTable> rows;
        Built() = default;
        Built(const Built &) {}
        Built(Built &&) noexcept {}
        Built &operator=(const Built &)
        {
            rows.clear();
            return *this;
        }
        Built &operator=(Built &&) noexcept
        {
            rows.clear();
            return *this;
        }
    };
    mutable Built m_built;
};

}  // namespace nuvexa

Q_DECLARE_METATYPE(nuvexa::FileTableList)
