#include "gui/components/listviewbase.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>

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

void closeMenuWhenRowsGone(QMenu *menu, QAbstractItemView *view, const QModelIndexList &rows)
{
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!menu || !model)
        return;
    const auto close = closer(menu);
    const auto gone = [](const QList<QPersistentModelIndex> &list) {
        return std::none_of(list.cbegin(), list.cend(), [](const QPersistentModelIndex &i) { return i.isValid(); });
    };
    const QList<QPersistentModelIndex> own(rows.cbegin(), rows.cend());
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, menu, [own, gone, close] {
        if (gone(own))
            close();
    });
    // Rows that leave deselect themselves: only a change of rows that are still there (by then)
    // is the user's.
    if (QItemSelectionModel *selection = view->selectionModel())
        QObject::connect(selection, &QItemSelectionModel::selectionChanged, menu,
                         [menu, gone, close](const QItemSelection &selected, const QItemSelection &deselected) {
                             if (!selected.isEmpty()) {
                                 close();
                                 return;
                             }
                             QList<QPersistentModelIndex> left;
                             for (const QModelIndex &i : deselected.indexes())
                                 left << i;
                             QTimer::singleShot(0, menu, [left, gone, close] {
                                 if (!gone(left))
                                     close();
                             });
                         });
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, menu, close);
    QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, menu, close);
}

namespace listview {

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
    const double spare = std::max(0.0, 1.0 - used) / std::max(1, gaps);
    int given = 0;
    for (int c = 0; c < columns; ++c) {
        const double f = fractions.value(c, 0.0);
        if (f <= 0)
            continue;
        const int w = c == lastShown ? width - given : int(width * (f * scale + spare));
        resize(c, std::max(20, w));
        given += w;
    }
}

}  // namespace listview

}  // namespace nuvexa::gui
