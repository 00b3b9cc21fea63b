#include "upload/pacedrowsmodel.h"

namespace nuvexa::gui {

PacedRowsModel::PacedRowsModel(KeyedRowsModel *source, int intervalMs, QObject *parent)
    : QAbstractTableModel(parent), m_source(source)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PacedRowsModel::sync);
    const auto structural = [this] {
        m_structureDirty = true;
        schedule();
    };
    connect(source, &QAbstractItemModel::rowsInserted, this, structural);
    connect(source, &QAbstractItemModel::rowsRemoved, this, structural);
    connect(source, &QAbstractItemModel::rowsMoved, this, structural);
    connect(source, &QAbstractItemModel::modelReset, this, structural);
    connect(source, &QAbstractItemModel::layoutChanged, this, structural);
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                for (int r = from.row(); r <= to.row(); ++r)
                    m_changed.insert(m_source->keyAt(r));
                schedule();
            });
    connect(source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    // The rows the table holds already are shown at once.
    m_structureDirty = true;
    sync();
}

void PacedRowsModel::schedule()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void PacedRowsModel::reindex()
{
    m_rows.clear();
    m_rows.reserve(m_keys.size());
    for (int i = 0; i < m_keys.size(); ++i)
        m_rows.insert(m_keys.at(i), i);
}

void PacedRowsModel::sync()
{
    m_timer.stop();
    if (!m_source)
        return;
    if (m_structureDirty) {
        m_structureDirty = false;
        // Removals, as runs from the end.
        bool removed = false;
        for (int r = int(m_keys.size()) - 1; r >= 0; --r) {
            if (m_source->rowOf(m_keys.at(r)) >= 0)
                continue;
            const int last = r;
            while (r > 0 && m_source->rowOf(m_keys.at(r - 1)) < 0)
                --r;
            beginRemoveRows({}, r, last);
            m_keys.remove(r, last - r + 1);
            endRemoveRows();
            removed = true;
        }
        if (removed)
            reindex();
        // Additions, in the table's order, as one block at the end.
        QStringList added;
        const int count = m_source->rowCount();
        for (int sr = 0; sr < count; ++sr) {
            const QString key = m_source->keyAt(sr);
            if (!m_rows.contains(key))
                added << key;
        }
        if (!added.isEmpty()) {
            const int first = int(m_keys.size());
            beginInsertRows({}, first, first + int(added.size()) - 1);
            for (int i = 0; i < added.size(); ++i) {
                m_keys << added.at(i);
                m_rows.insert(added.at(i), first + i);
            }
            endInsertRows();
        }
    }
    if (!m_changed.isEmpty()) {
        int lo = INT_MAX, hi = -1;
        for (const QString &key : std::as_const(m_changed)) {
            const int r = rowOf(key);
            if (r >= 0) {
                lo = std::min(lo, r);
                hi = std::max(hi, r);
            }
        }
        m_changed.clear();
        if (hi >= 0)
            emit dataChanged(index(lo, 0), index(hi, columnCount() - 1));
    }
}

int PacedRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_keys.size());
}

int PacedRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_source ? 0 : m_source->columnCount();
}

QVariant PacedRowsModel::data(const QModelIndex &index, int role) const
{
    if (!m_source || !index.isValid() || index.row() >= m_keys.size())
        return {};
    const int sr = m_source->rowOf(m_keys.at(index.row()));
    if (sr < 0)
        return {};  // gone since the last update: drawn empty until it leaves
    return m_source->index(sr, index.column()).data(role);
}

QVariant PacedRowsModel::headerData(int section, Qt::Orientation o, int role) const
{
    return m_source ? m_source->headerData(section, o, role) : QVariant();
}

QHash<int, QByteArray> PacedRowsModel::roleNames() const
{
    return m_source ? m_source->roleNames() : QAbstractTableModel::roleNames();
}

}  // namespace nuvexa::gui
