#include "core/transfers/keyedrowsmodel.h"

#include <algorithm>
#include <utility>

namespace nuvexa {

KeyedRowsModel::KeyedRowsModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_tick.setInterval(100);
    m_tick.setSingleShot(true);
    connect(&m_tick, &QTimer::timeout, this, &KeyedRowsModel::flushChanges);
}

int KeyedRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_keys.size());
}

QString KeyedRowsModel::keyAt(int row) const
{
    return m_keys.at(row);
}

int KeyedRowsModel::rowOf(const QString &key) const { return m_keys.indexOf(key); }

void KeyedRowsModel::addKey(const QString &key)
{
    if (m_keys.contains(key)) {
        refreshKey(key);
        return;
    }
    const int row = int(m_keys.size());
    beginInsertRows({}, row, row);
    m_keys.append(key);
    endInsertRows();
}

void KeyedRowsModel::refreshKey(const QString &key)
{
    const int row = rowOf(key);
    if (row < 0) {
        addKey(key);
        return;
    }
    m_changed.insert(key);
    if (!m_tick.isActive())
        m_tick.start();
}

void KeyedRowsModel::flushChanges()
{
    m_tick.stop();
    if (m_changed.isEmpty())
        return;
    const int rows = rowCount();
    const int last = columnCount() - 1;
    if (m_changed.size() * 2 > rows) {
        m_changed.clear();
        if (rows > 0)
            emit dataChanged(index(0, 0), index(rows - 1, last));
        return;
    }
    const QSet<QString> changed = std::exchange(m_changed, {});
    for (const QString &key : changed)
        if (const int row = rowOf(key); row >= 0)
            emit dataChanged(index(row, 0), index(row, last));
}

void KeyedRowsModel::removeKey(const QString &key)
{
    const int row = rowOf(key);
    if (row < 0)
        return;
    m_changed.remove(key);
    beginRemoveRows({}, row, row);
    m_keys.remove(row);
    endRemoveRows();
}

void KeyedRowsModel::resetKeys(const QStringList &keys)
{
    m_changed.clear();
    beginResetModel();
    m_keys.clear();
    // Keys come from a hash and are unique; a repeated one would be listed once.
    for (const QString &key : keys)
        m_keys.append(key);
    endResetModel();
}

}  // namespace nuvexa
