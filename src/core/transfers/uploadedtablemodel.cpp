/*
 * Serves a list of stored upload records to views as a read-only table. setRecords() swaps the
 * whole list inside a model reset, and cells are then read straight from that list through
 * recordAt(), which also checks the row's bounds. filtered() does not touch the model's state: it
 * picks records by name and returns them as a list.
 */
#include "transfers/uploadedtablemodel.h"

namespace nuvexa {

UploadedTableModel::UploadedTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void UploadedTableModel::setRecords(const QList<UploadedEntity> &records)
{
    beginResetModel();
    m_records = records;
    endResetModel();
}

// The pointer leads into m_records and is good only until the next setRecords(); a row out of
// range gives null.
const UploadedEntity *UploadedTableModel::recordAt(int row) const
{
    return row >= 0 && row < m_records.size() ? &m_records.at(row) : nullptr;
}

int UploadedTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int UploadedTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant UploadedTableModel::data(const QModelIndex &index, int role) const
{
    const UploadedEntity *rec = index.isValid() ? recordAt(index.row()) : nullptr;
    if (!rec)
        return {};
    switch (role) {
    // These two roles answer in any column, and also for a record without a name, whose texts are
    // blank.
    case IdRole: return rec->id;
    case LinkCodeRole: return rec->linkCode;
    case Qt::TextAlignmentRole:
        return int((index.column() == NameColumn ? Qt::AlignLeft : Qt::AlignHCenter) |
                   Qt::AlignVCenter);
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // A record without a name shows nothing at all.
        if (rec->name.isEmpty())
            return QString();
        switch (index.column()) {
        case NameColumn: return rec->name;
        case SizeColumn: return rec->size;
        case LinkCodeColumn: return rec->linkCode;
        case LocationColumn: return rec->locationUpload;
        default: return {};
        }
    default: return {};
    }
}

QList<UploadedEntity> UploadedTableModel::filtered(const QList<UploadedEntity> &records,
                                                   const QString &search)
{
    if (search.isEmpty())
        return records;
    const QString needle = search.toLower();  // not trimmed, not folded
    QList<UploadedEntity> out;
    // Searching "PDF" finds "Report.pdf"; matches keep the order of `records`.
    for (const UploadedEntity &r : records)
        if (r.name.toLower().contains(needle))
            out.append(r);
    return out;
}

}  // namespace nuvexa
