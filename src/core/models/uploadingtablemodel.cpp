/*
 * Presents the upload model's running uploads as a flat table. Only the keys are stored here: one
 * list gives the key of a row, one hash gives the row of a key, and the two must stay exact
 * inverses. Cell values are looked up in the upload model at each read, so an update only has to
 * announce that a row changed. Additions, removals and resets alter both containers between the
 * matching begin and end calls.
 */
#include "models/uploadingtablemodel.h"

#include "models/uploadmodel.h"

namespace nuvexa {

UploadingTableModel::UploadingTableModel(UploadModel *model, QObject *parent)
    : QAbstractTableModel(parent), m_model(model)
{
    connect(model, &UploadModel::uploadingAdded, this, &UploadingTableModel::onAdded);
    connect(model, &UploadModel::uploadingUpdated, this, &UploadingTableModel::onUpdated);
    connect(model, &UploadModel::uploadingRemoved, this, &UploadingTableModel::onRemoved);
    connect(model, &UploadModel::uploadingReset, this, &UploadingTableModel::onReset);
    // Picks up the uploads already listed before the signals were connected.
    onReset();
}

int UploadingTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_keys.size());
}

int UploadingTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString UploadingTableModel::keyAt(int row) const
{
    return row >= 0 && row < m_keys.size() ? m_keys.at(row) : QString();
}

QString UploadingTableModel::progressText(float progress, const QString &size)
{
    // The size is appended outside the format, so a percent sign in it is not interpreted.
    return QString::asprintf("%.1f%% of ", double(progress * 100.0f)) + size;
}

QVariant UploadingTableModel::data(const QModelIndex &index, int role) const
{
    // The guarded pointer is null once the upload model is destroyed; rows still held here then
    // read as empty.
    if (!m_model || !index.isValid() || index.row() >= m_keys.size())
        return {};
    const auto &list = m_model->listUploadingFile();
    auto it = list.constFind(m_keys.at(index.row()));
    if (it == list.cend())
        return {};
    const Uploading &u = *it;
    switch (role) {
    case KeyRole: return u.uploadUrl;
    case StatusRole: return int(u.status);
    case ProgressRole: return u.progress;
    case ErrorRole: return u.errorMsg;
    case NameRole: return u.name;
    case Qt::ToolTipRole:
        return index.column() == StatusColumn && !u.errorMsg.isEmpty() ? QVariant(u.errorMsg)
                                                                       : QVariant();
    case Qt::DisplayRole:
    case SortRole:
        switch (index.column()) {
        case LocalPathColumn: return u.uploadFromLocation;
        case SizeColumn: return u.size;
        case LocationColumn: return u.uploadToLocation;
        case StatusColumn:
            // Sorting uses the numeric state, while display shows the progress text.
            if (role == SortRole)
                return int(u.status);
            return progressText(u.progress, u.size);
        default: return {};
        }
    default: return {};
    }
}

QHash<int, QByteArray> UploadingTableModel::roleNames() const
{
    auto names = QAbstractTableModel::roleNames();
    names.insert(KeyRole, "key");
    names.insert(StatusRole, "status");
    names.insert(ProgressRole, "progress");
    names.insert(ErrorRole, "errorMsg");
    names.insert(NameRole, "name");
    return names;
}

void UploadingTableModel::onAdded(const QString &key)
{
    // A repeated key becomes an update, since a second row would break the one-to-one mapping.
    if (m_rows.contains(key)) {
        onUpdated(key);
        return;
    }
    const int row = int(m_keys.size());
    beginInsertRows({}, row, row);
    m_keys.append(key);
    m_rows.insert(key, row);
    endInsertRows();
}

void UploadingTableModel::onUpdated(const QString &key)
{
    const int row = m_rows.value(key, -1);
    if (row < 0) {
        onAdded(key);
        return;
    }
    // With no roles given, views treat every role of the row as changed.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void UploadingTableModel::onRemoved(const QString &key)
{
    const int row = m_rows.value(key, -1);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_keys.removeAt(row);
    m_rows.remove(key);
    // Later rows have moved up by one: removing row 1 of a, b, c leaves c at row 1 while the hash
    // still says 2. This must be corrected before views are told the removal is complete.
    reindexFrom(row);
    endRemoveRows();
}

void UploadingTableModel::reindexFrom(int row)
{
    for (int i = row; i < m_keys.size(); ++i)
        m_rows[m_keys.at(i)] = i;
}

void UploadingTableModel::onReset()
{
    beginResetModel();
    m_keys.clear();
    m_rows.clear();
    if (m_model) {
        m_keys = m_model->listUploadingFile().keys();
        // A reset orders rows by key, whereas later additions go to the end.
        m_keys.sort();
        reindexFrom(0);
    }
    endResetModel();
}

}  // namespace nuvexa
