#include "transfers/keyedrowsmodel.h"

namespace nuvexa {

int KeyedRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_keys.size());
}

QString KeyedRowsModel::keyAt(int row) const
{
    return row >= 0 && row < m_keys.size() ? m_keys.at(row) : QString();
}

void KeyedRowsModel::addKey(const QString &key)
{
    if (m_rows.contains(key)) {
        refreshKey(key);
        return;
    }
    const int row = int(m_keys.size());
    beginInsertRows({}, row, row);
    m_keys.append(key);
    m_rows.insert(key, row);
    endInsertRows();
}

void KeyedRowsModel::refreshKey(const QString &key)
{
    const int row = rowOf(key);
    if (row < 0) {
        addKey(key);
        return;
    }
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void KeyedRowsModel::removeKey(const QString &key)
{
    const int row = rowOf(key);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_keys.removeAt(row);
    m_rows.remove(key);
    reindex(row);
    endRemoveRows();
}

void KeyedRowsModel::resetKeys(const QStringList &keys)
{
    beginResetModel();
    m_keys = keys;
    m_rows.clear();
    reindex(0);
    endResetModel();
}

void KeyedRowsModel::reindex(int from)
{
    for (int i = from; i < m_keys.size(); ++i)
        m_rows.insert(m_keys.at(i), i);
}

}  // namespace nuvexa
