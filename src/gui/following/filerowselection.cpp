#include "gui/following/filerowselection.h"

#include <QAbstractItemView>
#include <QHash>
#include <QSet>

namespace nuvexa::gui {

FileRowSelection::FileRowSelection(QAbstractItemView *view, RowItem rowItem, QObject *parent)
    : QObject(parent),
      m_view(view),
      m_rowItem(std::move(rowItem))
{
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
    if (m_applying)
        return;
    QList<int> rows;
    for (const QModelIndex &i : m_view->selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    QHash<QString, Item> now;
    QList<Item> added;
    for (int r : rows) {
        const Item item = m_rowItem(r);
        now.insert(item.key, item);
        added.append(item);
    }
    // Kept items stay in their order; new ones follow in row order; beyond the limit the
    // latest ones are let go.
    QList<Item> next;
    QSet<QString> seen;
    for (const Item &i : m_selected) {
        if (now.contains(i.key) && !seen.contains(i.key)) {
            next.append(now.value(i.key));
            seen.insert(i.key);
        }
    }
    for (const Item &i : added) {
        if (!seen.contains(i.key)) {
            next.append(i);
            seen.insert(i.key);
        }
    }
    const bool capped = next.size() > Limit;
    if (capped)
        next = next.mid(0, Limit);
    m_selected = next;
    if (capped)
        reapply();
    emit changed();
}

void FileRowSelection::select(const QList<int> &rows)
{
    QItemSelectionModel *sm = m_view->selectionModel();
    QItemSelection selection;
    const int columns = m_view->model()->columnCount();
    for (int r : rows)
        selection.select(m_view->model()->index(r, 0), m_view->model()->index(r, std::max(columns - 1, 0)));
    m_applying = true;
    sm->select(selection, QItemSelectionModel::ClearAndSelect);
    m_applying = false;
}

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
    select(rows);
    if (dropped)
        emit changed();
}

void FileRowSelection::reset()
{
    m_selected.clear();
    m_applying = true;
    m_view->selectionModel()->clearSelection();
    m_applying = false;
    emit changed();
}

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
