#include "transfers/keyedrowsmodel.h"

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
    return row >= 0 && row < m_keys.size() ? m_keys.at(row) : QString();
}

int KeyedRowsModel::rowOf(const QString &key) const
{
    const auto it = m_serialOf.constFind(key);
    if (it == m_serialOf.constEnd())
        return -1;
    const auto at = std::lower_bound(m_serials.begin(), m_serials.end(), *it);
    return at != m_serials.end() && *at == *it ? int(at - m_serials.begin()) : -1;
}

void KeyedRowsModel::addKey(const QString &key)
{
    if (m_serialOf.contains(key)) {
        refreshKey(key);
        return;
    }
    const int row = int(m_keys.size());
    beginInsertRows({}, row, row);
    m_keys.append(key);
    m_serials.push_back(m_nextSerial);
    m_serialOf.insert(key, m_nextSerial++);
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
    m_keys.removeAt(row);
    m_serials.erase(m_serials.begin() + row);
    m_serialOf.remove(key);
    endRemoveRows();
}

void KeyedRowsModel::resetKeys(const QStringList &keys)
{
    m_changed.clear();
    beginResetModel();
    m_keys.clear();
    m_serials.clear();
    m_serialOf.clear();
    for (const QString &key : keys) {
        // Keys come from a hash and are unique; a repeated one would be listed once.
        if (m_serialOf.contains(key))
            continue;
        m_keys.append(key);
        m_serials.push_back(m_nextSerial);
        m_serialOf.insert(key, m_nextSerial++);
    }
    endResetModel();
}

}  // namespace nuvexa
