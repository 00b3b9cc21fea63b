/*
 * Keeps a list of string keys as table rows and tells views about additions, removals and changes
 * in batches. With a pacing of 0, keys are inserted and removed at once and only changed rows wait
 * for the single-shot timer; with a positive pacing, all three wait in m_added, m_removed and
 * m_changed until flushChanges() runs. A reset goes around this and drops whatever was waiting.
 * Row numbers are looked up from the keys only when a change is announced, so waiting entries stay
 * valid while rows move.
 */
#include "core/transfers/keyedrowsmodel.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace nuvexa {

namespace {
// How often changed rows are announced when rows are not paced.
constexpr int kChangeTickMs = 100;

// The rows as runs of neighbours, from the last run to the first, each as (first, last).
std::vector<std::pair<int, int>> runsFromTheEnd(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    std::vector<std::pair<int, int>> runs;
    // Walks the sorted rows backwards, stretching lo down while the next row is exactly one less:
    // rows 2, 3, 4, 7 give (7, 7), then (2, 4).
    for (auto hi = rows.rbegin(); hi != rows.rend();) {
        auto lo = hi;
        while (std::next(lo) != rows.rend() && *std::next(lo) == *lo - 1)
            ++lo;
        runs.emplace_back(*lo, *hi);
        hi = std::next(lo);
    }
    return runs;
}
}  // namespace

KeyedRowsModel::KeyedRowsModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_tick.setInterval(kChangeTickMs);
    m_tick.setSingleShot(true);
    connect(&m_tick, &QTimer::timeout, this, &KeyedRowsModel::flushChanges);
}

int KeyedRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_keys.size()); }

QString KeyedRowsModel::keyAt(int row) const { return m_keys.at(row); }

int KeyedRowsModel::rowOf(const QString &key) const { return m_keys.indexOf(key); }

void KeyedRowsModel::setRowPacing(int intervalMs)
{
    // A negative interval counts as 0, which is unpaced.
    const int pacing = std::max(0, intervalMs);
    if (pacing == m_pacing)
        return;
    if (m_pacing > 0)
        flushChanges();  // what waited arrives before rows come at once
    m_pacing = pacing;
    m_tick.setInterval(m_pacing > 0 ? m_pacing : kChangeTickMs);
}

void KeyedRowsModel::schedule()
{
    // A tick already running is not restarted, so a steady stream of changes cannot keep putting
    // the flush off.
    if (!m_tick.isActive())
        m_tick.start();
}

void KeyedRowsModel::addKey(const QString &key)
{
    if (isShown(key)) {
        refreshKey(key);
        return;
    }
    if (m_pacing == 0) {
        insertShown({key});
        return;
    }
    m_added.append(key);
    schedule();
}

void KeyedRowsModel::addKeys(const QStringList &keys)
{
    QStringList fresh;
    // Drops keys repeated within this call: insertShown() announces as many rows as the list has
    // entries.
    QSet<QString> taken;
    for (const QString &key : keys) {
        if (isShown(key)) {
            refreshKey(key);
        } else if (!taken.contains(key)) {
            taken.insert(key);
            fresh.append(key);
        }
    }
    if (m_pacing == 0) {
        insertShown(fresh);
        return;
    }
    for (const QString &key : std::as_const(fresh))
        m_added.append(key);
    if (!fresh.isEmpty())
        schedule();
}

void KeyedRowsModel::refreshKey(const QString &key)
{
    // A key neither shown nor waiting is handed to addKey(), which calls back here only for shown
    // keys, so the two cannot loop.
    if (!isShown(key)) {
        // Waiting to be added: it is drawn as it stands when it arrives.
        if (!m_added.contains(key))
            addKey(key);
        return;
    }
    m_changed.insert(key);
    schedule();
}

void KeyedRowsModel::removeKey(const QString &key) { removeKeys({key}); }

void KeyedRowsModel::removeKeys(const QStringList &keys)
{
    QSet<QString> gone;
    for (const QString &key : keys) {
        if (const int at = int(m_added.indexOf(key)); at >= 0)
            m_added.remove(at);  // never shown
        if (!m_keys.contains(key))
            continue;
        // A row about to go needs no change announced.
        m_changed.remove(key);
        gone.insert(key);
    }
    if (m_pacing == 0) {
        removeShown(gone);
        return;
    }
    if (gone.isEmpty())
        return;
    m_removed.unite(gone);
    schedule();
}

void KeyedRowsModel::resetKeys(const QStringList &keys)
{
    // Views read every row again after a reset, and additions or removals still waiting were meant
    // for the old list.
    m_changed.clear();
    m_added.clear();
    m_removed.clear();
    beginResetModel();
    m_keys.clear();
    // Keys come from a hash and are unique; a repeated one would be listed once.
    for (const QString &key : keys)
        m_keys.append(key);
    endResetModel();
}

void KeyedRowsModel::insertShown(const QStringList &keys)
{
    if (keys.isEmpty())
        return;
    const int first = int(m_keys.size());
    // The last row is inclusive: two keys added to five rows announce rows 5 to 6.
    beginInsertRows({}, first, first + int(keys.size()) - 1);
    for (const QString &key : keys)
        m_keys.append(key);
    endInsertRows();
}

void KeyedRowsModel::removeShown(const QSet<QString> &keys)
{
    std::vector<int> rows;
    rows.reserve(size_t(keys.size()));
    for (const QString &key : keys)
        if (const int r = rowOf(key); r >= 0)
            rows.push_back(r);
    // From the end, so that the rows before each run stay where they are.
    for (const auto &[first, last] : runsFromTheEnd(std::move(rows))) {
        beginRemoveRows({}, first, last);
        m_keys.remove(first, last - first + 1);
        endRemoveRows();
    }
}

void KeyedRowsModel::announceChanged()
{
    if (m_changed.isEmpty())
        return;
    const int rows = rowCount();
    const int lastColumn = columnCount() - 1;
    // Past half the rows, one range over the whole table replaces the look-ups: of 10 rows, 6
    // changed announce rows 0 to 9, while 5 still go run by run.
    if (m_changed.size() * 2 > rows) {
        m_changed.clear();
        if (rows > 0 && lastColumn >= 0)
            emit dataChanged(index(0, 0), index(rows - 1, lastColumn));
        return;
    }
    std::vector<int> changed;
    changed.reserve(size_t(m_changed.size()));
    // The set is emptied before any signal goes out, so a key refreshed by a receiver waits for
    // the next tick. Keys that no longer have a row are skipped.
    for (const QString &key : std::exchange(m_changed, {}))
        if (const int row = rowOf(key); row >= 0)
            changed.push_back(row);
    for (const auto &[first, last] : runsFromTheEnd(std::move(changed)))
        emit dataChanged(index(first, 0), index(last, lastColumn));
}

void KeyedRowsModel::flushChanges()
{
    m_tick.stop();
    // Removals go first, so a key waiting in both sets leaves its old row and returns at the end.
    // Changes come last, when row numbers are final.
    if (!m_removed.isEmpty())
        removeShown(std::exchange(m_removed, {}));
    if (m_added.size() > 0) {
        const QStringList added = m_added.keys();
        m_added.clear();
        insertShown(added);
    }
    announceChanged();
}

}  // namespace nuvexa
