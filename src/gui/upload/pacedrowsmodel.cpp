/*
 * Stands between a keyed table and a view and passes the table's changes on in batches. The
 * table's signals only note keys, or ask for a full comparison, and start a timer. When it fires,
 * sync() applies the notes in a fixed order: removals, additions, then changed values, so that the
 * last step uses final row numbers. Shown rows are kept as keys, and data() looks each one up in
 * the table, so the two may differ in order and length between updates.
 */
#include "gui/upload/pacedrowsmodel.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>
#include <vector>

namespace nuvexa::gui {

PacedRowsModel::PacedRowsModel(KeyedRowsModel *source, int intervalMs, QObject *parent)
    : QAbstractTableModel(parent), m_source(source)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PacedRowsModel::sync);
    const auto everything = [this] {
        m_resyncAll = true;
        schedule();
    };
    connect(source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) {
                // Keys are noted, not row numbers, because later insertions and removals shift the
                // rows before the timer fires.
                for (int r = first; r <= last; ++r)
                    m_added.append(m_source->keyAt(r));
                schedule();
            });
    // Taken before the removal, while the rows can still be asked for their keys.
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                for (int r = first; r <= last; ++r)
                    m_removed.insert(m_source->keyAt(r));
                schedule();
            });
    connect(source, &QAbstractItemModel::rowsMoved, this, everything);
    connect(source, &QAbstractItemModel::modelReset, this, everything);
    connect(source, &QAbstractItemModel::layoutChanged, this, everything);
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                for (int r = from.row(); r <= to.row(); ++r)
                    m_changed.insert(m_source->keyAt(r));
                schedule();
            });
    connect(source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    // The rows the table holds already are shown at once.
    m_resyncAll = true;
    sync();
}

void PacedRowsModel::schedule()
{
    // A running timer is not restarted, or a steady stream of changes would put the update off for
    // ever. With an interval of 100 ms, changes at 0, 40 and 80 ms are all applied at about 100
    // ms.
    if (!m_timer.isActive())
        m_timer.start();
}

void PacedRowsModel::removeShown(const QSet<QString> &keys)
{
    std::vector<int> rows;
    rows.reserve(size_t(keys.size()));
    // A key added and removed within one interval was never shown and is skipped.
    for (const QString &key : keys)
        if (const int r = rowOf(key); r >= 0)
            rows.push_back(r);
    std::sort(rows.begin(), rows.end());
    // Runs of neighbouring rows, from the end, so that the rows before stay where they are.
    for (auto hi = rows.rbegin(); hi != rows.rend();) {
        // `lo` walks down while the rows are neighbours. Rows 2, 3, 4 and 7 give two removals: 7
        // to 7, then 2 to 4.
        auto lo = hi;
        while (std::next(lo) != rows.rend() && *std::next(lo) == *lo - 1)
            ++lo;
        const int first = *lo, last = *hi;
        beginRemoveRows({}, first, last);
        m_keys.remove(first, last - first + 1);
        endRemoveRows();
        hi = std::next(lo);
    }
}

void PacedRowsModel::appendShown(const QStringList &keys)
{
    if (keys.isEmpty())
        return;
    // With five rows shown and three keys to add, the new rows are 5 to 7.
    const int first = int(m_keys.size());
    beginInsertRows({}, first, first + int(keys.size()) - 1);
    for (const QString &key : keys)
        m_keys.append(key);
    endInsertRows();
}

void PacedRowsModel::resyncAll()
{
    // Removals: every shown row the table no longer holds.
    QSet<QString> gone;
    for (const QString &key : m_keys.keys())
        if (m_source->rowOf(key) < 0)
            gone.insert(key);
    removeShown(gone);
    // Additions, in the table's order.
    QStringList added;
    const int count = m_source->rowCount();
    for (int sr = 0; sr < count; ++sr) {
        const QString key = m_source->keyAt(sr);
        if (!m_keys.contains(key))
            added << key;
    }
    appendShown(added);
}

void PacedRowsModel::sync()
{
    // A direct call does the work of a pending timeout, so that timeout is dropped.
    m_timer.stop();
    if (!m_source)
        return;
    if (m_resyncAll) {
        m_resyncAll = false;
        // The full comparison reads the table as it stands and so covers these notes; the changed
        // keys are still handled below.
        m_added.clear();
        m_removed.clear();
        resyncAll();
    } else if (!m_added.isEmpty() || !m_removed.isEmpty()) {
        // A key removed and listed again meanwhile leaves its old place and joins at the end.
        removeShown(std::exchange(m_removed, {}));
        QStringList added;
        QSet<QString> taken;
        for (const QString &key : std::exchange(m_added, {})) {
            // Skips a key that is still shown, one that has left the table again, and one noted
            // twice in the interval.
            if (m_keys.contains(key) || m_source->rowOf(key) < 0 || taken.contains(key))
                continue;
            taken.insert(key);
            added << key;
        }
        appendShown(added);
    }
    if (!m_changed.isEmpty()) {
        // One range spans the lowest to the highest changed row: changes in rows 3 and 40 announce
        // 3 to 40, with the rows between. If no changed key is shown, `hi` stays -1 and nothing is
        // emitted.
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
    // The condition is the whole `||` expression: a valid parent or a missing table gives 0.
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
