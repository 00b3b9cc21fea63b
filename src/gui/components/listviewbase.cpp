/*
 * Holds what the lists need whatever their view class: when an open menu has to close, which row a
 * menu is for, and how wide the columns are. Both menu watches connect to the model and selection
 * model the view has at the time of the call, so these must be set before. The watch for leaving
 * rows keeps row numbers in RowSpans, shifted as the model inserts and removes rows, and puts off
 * judging a deselection until the event loop runs again.
 */
#include "gui/components/listviewbase.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace nuvexa::gui {

namespace {

// Closes the menu unless it is gone already.
std::function<void()> closer(QMenu *menu)
{
    return [guard = QPointer<QMenu>(menu)] {
        if (guard)
            guard->close();
    };
}

}  // namespace

void closeMenuOnSelectionChange(QMenu *menu, QAbstractItemView *view)
{
    if (!menu || !view)
        return;
    const auto close = closer(menu);
    // The menu is the context of every connection: they end with it.
    if (QItemSelectionModel *selection = view->selectionModel())
        QObject::connect(selection, &QItemSelectionModel::selectionChanged, menu, close);
    if (QAbstractItemModel *model = view->model()) {
        // A removed row leaves the selection without selectionChanged.
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, menu, close);
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, menu, close);
        QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, menu, close);
    }
}

void closeMenuWhenRowsGone(QMenu *menu, QAbstractItemView *view, const QItemSelection &rows)
{
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!menu || !model)
        return;
    const auto close = closer(menu);
    // The menu's rows, and the rows deselected since the last look at them.
    struct Watch {
        listview::RowSpans own;
        listview::RowSpans deselected;
    };
    // Shared, because each connection below keeps its own copy of its lambda and all must see the
    // same spans.
    const auto watch = std::make_shared<Watch>();
    watch->own = listview::RowSpans(rows);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, menu,
                     [watch](const QModelIndex &parent, int first, int last) {
                         if (parent.isValid())
                             return;
                         watch->own.insert(first, last);
                         watch->deselected.insert(first, last);
                     });
    // Acts after the removal, when the spans can be renumbered. For a menu on rows 3 to 5,
    // removing 3 and 4 leaves the old row 5 as row 3; removing row 3 next empties the spans and
    // closes the menu.
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, menu,
                     [watch, close](const QModelIndex &parent, int first, int last) {
                         if (parent.isValid())
                             return;
                         watch->own.remove(first, last);
                         watch->deselected.remove(first, last);
                         if (watch->own.isEmpty())
                             close();
                     });
    // Rows that leave deselect themselves: only a change of rows that are still there (by then)
    // is the user's.
    if (QItemSelectionModel *selection = view->selectionModel())
        QObject::connect(selection, &QItemSelectionModel::selectionChanged, menu,
                         [menu, watch, close](const QItemSelection &selected, const QItemSelection &deselected) {
                             // Newly selected rows close the menu at once; rows that were only
                             // deselected wait for the look below.
                             if (!selected.isEmpty()) {
                                 close();
                                 return;
                             }
                             const bool looking = !watch->deselected.isEmpty();  // a look is due already
                             watch->deselected.add(deselected);
                             if (looking || watch->deselected.isEmpty())
                                 return;
                             // A leaving row is deselected before it is removed, so the reason is
                             // not known yet. If row 7 leaves, rowsRemoved takes it out of the
                             // deselected spans before this runs and the menu stays; if the user
                             // deselected it, 7 is still there and the menu closes. With the menu
                             // as context, nothing runs once it is deleted.
                             QTimer::singleShot(0, menu, [watch, close] {
                                 const bool left = !watch->deselected.isEmpty();
                                 watch->deselected = {};
                                 if (left)
                                     close();
                             });
                         });
    // After a reset or a new order the row numbers kept here no longer tell which rows were meant.
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, menu, close);
    QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, menu, close);
    // Moved rows are a new order of the list, as a new layout is.
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeMoved, menu, close);
}

namespace listview {

RowSpans::RowSpans(const QItemSelection &selection) { add(selection); }

// Ranges under a parent are skipped. The others may come in any order and overlap spans already
// held, hence the merge.
void RowSpans::add(const QItemSelection &selection)
{
    for (const QItemSelectionRange &range : selection)
        if (range.isValid() && !range.parent().isValid())
            m_spans.append({range.top(), range.bottom()});
    merge();
}

void RowSpans::remove(int first, int last)
{
    // Removing rows 4 to 5 from the span 2 to 8 keeps 2 to 3 and turns 6 to 8 into 4 to 6, which
    // merge into 2 to 6. A span wholly within the removed rows adds nothing and is dropped.
    const int count = last - first + 1;
    QList<Span> kept;
    for (const auto &[top, bottom] : std::as_const(m_spans)) {
        // What is left of the span above and below the removed rows, those below moving up.
        if (top < first)
            kept.append({top, std::min(bottom, first - 1)});
        if (bottom > last)
            kept.append({std::max(top, last + 1) - count, bottom - count});
    }
    m_spans = std::move(kept);
    merge();  // the two ends of a span cut in its middle now touch
}

void RowSpans::insert(int first, int last)
{
    // Inserting rows 4 to 5 into the span 2 to 5 gives 2 to 3 and 6 to 7.
    const int count = last - first + 1;
    QList<Span> moved;
    for (const auto &[top, bottom] : std::as_const(m_spans)) {
        if (bottom < first) {
            moved.append({top, bottom});
        } else if (top >= first) {
            moved.append({top + count, bottom + count});
        } else {  // the new rows come inside the span: they are none of its rows
            moved.append({top, first - 1});
            moved.append({last + 1, bottom + count});
        }
    }
    // No merge is needed: an insertion keeps the spans in order and never narrows the gap between
    // two of them.
    m_spans = std::move(moved);
}

void RowSpans::merge()
{
    std::sort(m_spans.begin(), m_spans.end());
    QList<Span> merged;
    for (const Span &s : std::as_const(m_spans)) {
        // Sorted by first row, a span needs comparing only with the last merged one. The + 1 joins
        // spans that touch: 2 to 3 and 4 to 6 become 2 to 6, while 2 to 3 and 5 to 6 stay apart.
        if (!merged.isEmpty() && s.first <= merged.last().second + 1)
            merged.last().second = std::max(merged.last().second, s.second);
        else
            merged.append(s);
    }
    m_spans = std::move(merged);
}

MenuTarget menuTarget(const QAbstractItemView &view, const QContextMenuEvent &event)
{
    MenuTarget target;
    if (event.reason() == QContextMenuEvent::Mouse) {
        target.viewportPos = event.pos();
        target.index = view.indexAt(target.viewportPos);
    } else {
        target.index = view.currentIndex();
        if (!target.index.isValid())
            return {};
        // Only the visible part of the cell counts, so that the menu opens at a point the user can
        // see even when the cell is partly scrolled out.
        const QRect rect = view.visualRect(target.index).intersected(view.viewport()->rect());
        if (rect.isEmpty())
            return {};  // the current row is scrolled out of view
        target.viewportPos = rect.center();
    }
    target.globalPos = view.viewport()->mapToGlobal(target.viewportPos);
    return target;
}

void layoutColumns(int columns, int width, const QList<double> &fractions, const std::function<void(int, bool)> &hide,
                   const std::function<void(int, int)> &resize)
{
    double used = 0;
    int lastShown = -1;
    for (int c = 0; c < columns; ++c) {
        // A column without a fraction in the list counts as 0 and is hidden.
        const double f = fractions.value(c, 0.0);
        hide(c, f <= 0);
        if (f > 0) {
            used += f;
            lastShown = c;
        }
    }
    if (lastShown < 0)
        return;
    int gaps = 0;
    for (int c = 0; c < lastShown; ++c)
        if (fractions.value(c, 0.0) > 0)
            ++gaps;
    const double scale = used > 1.0 ? 1.0 / used : 1.0;
    // With a width of 400 and fractions 0.5 and 0.25, the spare 0.25 goes to the first column:
    // 300, leaving 100 for the last. Fractions 1 and 1 are scaled by 0.5 to 200 each. The lower
    // bound of 1 avoids dividing by zero when a single column is shown.
    const double spare = std::max(0.0, 1.0 - used) / std::max(1, gaps);
    int given = 0;
    for (int c = 0; c < columns; ++c) {
        const double f = fractions.value(c, 0.0);
        if (f <= 0)
            continue;
        // The last shown column takes what the others leave, including the pixels they lose by
        // rounding down.
        const int w = c == lastShown ? width - given : int(width * (f * scale + spare));
        resize(c, std::max(20, w));
        given += w;
    }
}

}  // namespace listview

}  // namespace nuvexa::gui
