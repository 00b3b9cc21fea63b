/*
 * Keeps an ordered list of selected items, at most Limit, in step with an item view's own
 * selection. m_selected holds the items and m_rows the row of each at the same index, so the two
 * must change together. User changes arrive in onSelectionChanged(), which falls back to
 * onRowsMoved() when the stored rows no longer match their keys. After new rows are set, the owner
 * calls reapply() to find the items again by key. Selections made by the class itself run under
 * m_applying, so they do not come back as user changes.
 */
#include "gui/following/filerowselection.h"

#include <QAbstractItemView>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace nuvexa::gui {

FileRowSelection::FileRowSelection(QAbstractItemView *view, RowItem rowItem, QObject *parent)
    : QObject(parent),
      m_view(view),
      m_rowItem(std::move(rowItem))
{
    // The view must already have its model, and the connection holds for this selection model
    // only.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FileRowSelection::onSelectionChanged);
}

QStringList FileRowSelection::selectedLinkcodes() const
{
    QStringList out;
    for (const Item &i : m_selected)
        out.append(i.linkcode);
    return out;
}

void FileRowSelection::onSelectionChanged()
{
    // select() and reset() change the view while this is set; they store the new state and signal
    // it themselves where needed.
    if (m_applying)
        return;
    // The selected rows in order, read from the selection's ranges: Select all is one range of
    // every row, and only the items the cap keeps are built.
    QList<std::pair<int, int>> spans;
    for (const QItemSelectionRange &range : m_view->selectionModel()->selection())
        if (range.isValid() && !range.parent().isValid())
            spans.append({range.top(), range.bottom()});
    std::sort(spans.begin(), spans.end());
    const auto isSelected = [this](int row) { return m_view->selectionModel()->isRowSelected(row, QModelIndex()); };
    // Kept items stay in their order; new ones follow in row order; beyond the limit the
    // latest ones are let go. A kept item is looked for at the row it was selected on.
    QList<Item> next;
    QList<int> nextRows;
    QSet<QString> seen;
    const int rowCount = m_view->model()->rowCount();
    for (qsizetype i = 0; i < m_selected.size(); ++i) {
        const int row = m_rows.value(i, -1);
        if (row < 0 || row >= rowCount || m_rowItem(row).key != m_selected.at(i).key) {
            onRowsMoved();  // the rows moved under the selection: looked for by key instead
            return;
        }
        if (isSelected(row) && !seen.contains(m_selected.at(i).key)) {
            next.append(m_rowItem(row));
            nextRows.append(row);
            seen.insert(m_selected.at(i).key);
        }
    }
    bool capped = false;
    int after = 0;  // ranges may overlap: each row once
    for (const auto &[top, bottom] : std::as_const(spans)) {
        // Starting at after skips rows an earlier range covered: ranges 2 to 5 and 4 to 8 are
        // walked as 2 to 5, then 6 to 8.
        for (int r = std::max(top, after); r <= bottom && !capped; ++r) {
            if (nextRows.contains(r) || !isSelected(r))
                continue;
            const Item item = m_rowItem(r);
            if (seen.contains(item.key))
                continue;
            // Reached only by a further selected item, so exactly Limit items do not count as
            // capped. If Limit is 10, with 8 kept and rows 20 to 29 added, rows 20 and 21 join and
            // row 22 stops the walk.
            if (next.size() == Limit) {
                capped = true;
                break;
            }
            next.append(item);
            nextRows.append(r);
            seen.insert(item.key);
        }
        after = std::max(after, bottom + 1);
        if (capped)
            break;
    }
    m_selected = next;
    m_rows = nextRows;
    // The view still shows the rows that were let go, so its selection is cut back to the kept
    // ones.
    if (capped)
        select(m_rows);
    emit changed();
}

// Rebuilds both lists from the view's selected rows: items known before come first in their old
// order, matched by key, then new ones in row order, cut at Limit.
void FileRowSelection::onRowsMoved()
{
    QList<int> rows;
    for (const QModelIndex &i : m_view->selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    QHash<QString, int> now;
    for (int r : rows)
        now.insert(m_rowItem(r).key, r);
    QList<Item> next;
    QList<int> nextRows;
    QSet<QString> seen;
    for (const Item &i : std::as_const(m_selected)) {
        const auto it = now.constFind(i.key);
        if (it != now.constEnd() && !seen.contains(i.key)) {
            next.append(m_rowItem(*it));
            nextRows.append(*it);
            seen.insert(i.key);
        }
    }
    for (int r : std::as_const(rows)) {
        const Item item = m_rowItem(r);
        if (!seen.contains(item.key)) {
            next.append(item);
            nextRows.append(r);
            seen.insert(item.key);
        }
    }
    const bool capped = next.size() > Limit;
    m_selected = next.mid(0, Limit);
    m_rows = nextRows.mid(0, Limit);
    if (capped)
        select(m_rows);
    emit changed();
}

void FileRowSelection::select(const QList<int> &rows)
{
    QItemSelectionModel *sm = m_view->selectionModel();
    QItemSelection selection;
    const int columns = m_view->model()->columnCount();
    for (int r : rows)
        selection.select(m_view->model()->index(r, 0), m_view->model()->index(r, std::max(columns - 1, 0)));
    // The selection model signals during select(), so without the flag onSelectionChanged() would
    // run in the middle of this change.
    m_applying = true;
    sm->select(selection, QItemSelectionModel::ClearAndSelect);
    m_applying = false;
}

// Items are built anew from their current rows, so changed link codes are picked up. Those without
// a row are dropped, and only then is changed() emitted.
void FileRowSelection::reapply()
{
    QHash<QString, int> rowOf;
    for (int r = 0; r < m_view->model()->rowCount(); ++r)
        rowOf.insert(m_rowItem(r).key, r);
    QList<Item> kept;
    QList<int> rows;
    for (const Item &i : m_selected) {
        const auto it = rowOf.constFind(i.key);
        if (it == rowOf.constEnd())
            continue;
        kept.append(m_rowItem(*it));
        rows.append(*it);
    }
    const bool dropped = kept.size() != m_selected.size();
    m_selected = kept;
    m_rows = rows;
    select(rows);
    if (dropped)
        emit changed();
}

void FileRowSelection::reset()
{
    m_selected.clear();
    m_rows.clear();
    // Blocks the handler so that changed() is emitted once, and it is emitted even if nothing was
    // selected.
    m_applying = true;
    m_view->selectionModel()->clearSelection();
    m_applying = false;
    emit changed();
}

// With three files selected, a click on one of them gives all three links in selection order; a
// click on a fourth gives that one alone. Files are matched by code here, not by key.
QStringList FileRowSelection::linksFor(const Item &clicked) const
{
    if (m_selected.size() > 1) {
        for (const Item &i : m_selected)
            if (i.code == clicked.code)
                return selectedLinkcodes();
    }
    return {clicked.linkcode};
}

}  // namespace nuvexa::gui
