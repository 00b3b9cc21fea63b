#pragma once
// What every list of the client shares, over a QTreeView or a QTableView (ListViewBase<QTreeView>,
// ListViewBase<QTableView>):
// - a right press leaves the selection as it is: the menu's entries say which rows they act on;
// - a context menu belongs to the row under the pointer (from the Menu key or Shift+F10: the
//   current row) and opens there, its first entry current when a key opened it (keyboardmenu);
// - columns take fixed fractions of the width;
// - a menu acting on the selection closes when that selection changes (closeMenuOnSelectionChange);
// - Tab and Shift+Tab leave the list (a table's own default walks its cells and never lets go);
//   the arrow keys move between rows.
#include "gui/components/keyboardmenu.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QItemSelection>
#include <QKeyEvent>
#include <QList>
#include <QMouseEvent>
#include <QResizeEvent>
#include <functional>
#include <utility>

class QHeaderView;
class QMenu;

namespace nuvexa::gui {

// Closes `menu` when the selection of `view` changes, or when rows of the view's model are
// removed, reset or re-laid out (a page arriving, a reload, a new search text): entries that act
// on the selection never act on a selection the user no longer sees. The menu is only closed, so
// its own rules (WA_DeleteOnClose, deleteLater) still apply; the watch ends with the menu. Call it
// once the menu is built, with the view whose selection its entries act on.
void closeMenuOnSelectionChange(QMenu *menu, QAbstractItemView *view);
// For flat lists whose rows leave by themselves (a running transfer that ends): `menu` stays
// open while rows leave and closes only when none of `rows` (the rows its entries act on, as
// the selection's ranges or one row's) is left, when the user changes the selection, or when
// the model is reset or re-laid out. Its entries then act on the rows that are left.
void closeMenuWhenRowsGone(QMenu *menu, QAbstractItemView *view, const QItemSelection &rows);

namespace listview {

// Top-level rows of a flat list as sorted, disjoint spans of row numbers, kept in step with the
// rows the model inserts and removes: what a menu acts on costs a few numbers however many rows
// it spans, where a persistent index per row has every removal update each of them.
class RowSpans {
public:
    RowSpans() = default;
    explicit RowSpans(const QItemSelection &selection);
    void add(const QItemSelection &selection);
    // Rows first..last left: those below move up.
    void remove(int first, int last);
    // Rows first..last came in: those from `first` on move down.
    void insert(int first, int last);
    bool isEmpty() const { return m_spans.isEmpty(); }

private:
    using Span = std::pair<int, int>;  // first and last row
    void merge();
    QList<Span> m_spans;
};

// The row a context-menu event is for and where its menu opens. A mouse event reaches the view
// in its viewport's coordinates (the scroll area hands the viewport's event on unchanged); a
// keyboard one is for the current row.
struct MenuTarget {
    QModelIndex index;  // invalid: no row there
    QPoint viewportPos;  // in the viewport's coordinates
    QPoint globalPos;
};
MenuTarget menuTarget(const QAbstractItemView &view, const QContextMenuEvent &event);

// Gives each column its fraction of `width` (0 hides it): what the fractions leave below 1 is
// shared by the shown columns before the last, the last takes the rest; fractions adding up to
// more than 1 are scaled down. `hide` and `resize` set a column's visibility and width.
void layoutColumns(int columns, int width, const QList<double> &fractions, const std::function<void(int, bool)> &hide,
                   const std::function<void(int, int)> &resize);

}  // namespace listview

template <class View>
class ListViewBase : public View {
public:
    explicit ListViewBase(QWidget *parent = nullptr) : View(parent)
    {
        // Menus are opened here, whatever the owner connected to.
        this->setContextMenuPolicy(Qt::DefaultContextMenu);
        this->setTabKeyNavigation(false);
    }

    // Widths as fractions of the viewport's width, one per column (see listview::layoutColumns).
    void setColumnFractions(const QList<double> &fractions)
    {
        m_fractions = fractions;
        applyFractions();
    }

protected:
    // The menu of `row` (column as clicked), asked for by a right click or the Menu key. By default
    // the owner is told through customContextMenuRequested with the row's point in the viewport.
    virtual void openRowMenu(const QModelIndex &row, const QPoint &viewportPos, const QPoint &globalPos)
    {
        Q_UNUSED(row);
        Q_UNUSED(globalPos);
        emit this->customContextMenuRequested(viewportPos);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::RightButton) {
            event->accept();
            return;
        }
        View::mousePressEvent(event);
    }

    // Shift+F10 asks for the current row's menu, as the Menu key does (the platform turns that
    // key into a context-menu event; Shift+F10 it leaves as a key).
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
            event->accept();
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), event->modifiers());
            contextMenuEvent(&menu);
            return;
        }
        View::keyPressEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        event->accept();
        const listview::MenuTarget target = listview::menuTarget(*this, *event);
        if (!target.index.isValid())
            return;
        if (event->reason() == QContextMenuEvent::Mouse)
            openRowMenu(target.index, target.viewportPos, target.globalPos);
        else
            keyboardmenu::open([&] { openRowMenu(target.index, target.viewportPos, target.globalPos); });
    }

    void resizeEvent(QResizeEvent *event) override
    {
        View::resizeEvent(event);
        applyFractions();
    }

    void applyFractions()
    {
        if (!this->model() || m_fractions.isEmpty())
            return;
        listview::layoutColumns(
            this->model()->columnCount(), this->viewport()->width(), m_fractions,
            [this](int column, bool hidden) { this->setColumnHidden(column, hidden); },
            [this](int column, int width) { this->setColumnWidth(column, width); });
    }

private:
    QList<double> m_fractions;
};

}  // namespace nuvexa::gui
