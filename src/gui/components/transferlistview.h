#pragma once
// The list of running or finished transfers: a flat, multi-selection table whose columns take
// fixed fractions of its width, a painted status block (TransferProgressDelegate) with the
// row buttons, a hint in place of rows when there is nothing to list, and a context menu of
// row actions.
//
// The menu's rule: an entry acts on the clicked row alone when that row is not selected, and
// on every selected row when it is. A right-press leaves the selection as it is; the menu
// closes when the user changes the selection, or when none of the rows it acts on is left:
// rows that leave as their transfers end do not close it, and its entries skip them.
//
// Keys: the current row's buttons carry a focus mark while the list has the focus: Right moves
// it to "Cancel", Left back to the main button (where a row comes current, the mark starts),
// and Space presses the marked one (RowButtonKey; the keys are named in Cancel's tooltip). Esc
// never cancels: it backs out, as everywhere else, and a user closing a menu with it loses no
// transfer. A press on a row's button makes that row current, the selection as it was, with the
// mark on the button pressed. Ctrl+Space toggles the row's selection, and the Menu key or Shift+F10 opens the
// current row's menu at the row.
#include "gui/components/listviewbase.h"
#include "gui/components/transferprogressdelegate.h"

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QTreeView>
#include <functional>

class QStyledItemDelegate;
class QTimer;

namespace nuvexa::gui {

class TransferProgressDelegate;

class TransferListView : public ListViewBase<QTreeView> {
    Q_OBJECT
public:
    struct RowAction {
        QString objectName;
        const char *text = nullptr;  // English text, translated when the menu opens; none: a divider
        // Whether the entry is offered; empty: always.
        std::function<bool(const QModelIndex &clicked, const QModelIndexList &selected)> shown;
        // The rows it acts on (column 0 of each, in row order) and the clicked row.
        std::function<void(const QModelIndexList &rows, const QModelIndex &clicked)> run;
    };

    explicit TransferListView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    // Every row as one range (Ctrl+A): the tree view's own walks the rows one at a time.
    void selectAll() override;

    // The column painted as the status block (-1: none).
    void setStatusColumn(int column);
    TransferProgressDelegate *progressDelegate() const { return m_delegate; }

    // The column that shows a local path: one that does not fit on a line keeps its file name
    // whole on its own line and shortens the folder part in its middle (-1: none).
    void setPathColumn(int column);

    // The hint drawn in place of rows (English text, translated when drawn), shown while
    // `emptyTest` holds (by default: no rows).
    void setEmptyHint(const char *text, std::function<bool()> emptyTest = {});
    bool isEmptyHintShown() const;

    void setRowActions(const QList<RowAction> &actions);
    // The rows an entry of the clicked row's menu acts on.
    QModelIndexList targetRows(const QModelIndex &clicked) const;
    // Builds the menu of a row (not shown); the caller owns it.
    QMenu *createRowMenu(const QModelIndex &clicked, QWidget *parent);
    // The menu last opened by a right-click, while it exists.
    QMenu *lastRowMenu() const { return m_lastMenu; }

    // Selected rows (column 0), in row order.
    QModelIndexList selectedRowsInOrder() const;
    // Every visible row's rectangle in the status column (tests click its buttons).
    QStyleOptionViewItem statusOption(const QModelIndex &index) const;

signals:
    // The row buttons, with the row's key (KeyRole).
    void primaryActionClicked(const QString &key);
    void cancelClicked(const QString &key);

protected:
    void openRowMenu(const QModelIndex &row, const QPoint &viewportPos, const QPoint &globalPos) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The rows of targetRows() as ranges: the selection's, or the clicked row's.
    QItemSelection targetRanges(const QModelIndex &clicked) const;
    void tickBusy();
    // Moves the current row's focus mark to `action`, where the row shows that button.
    bool markButton(TransferProgressDelegate::Action action);
    // The current row's status cell, invalid when the list has none.
    QModelIndex currentStatusCell() const;
    void updateEmptyState();

    TransferProgressDelegate *m_delegate;
    int m_statusColumn = -1;
    int m_pathColumn = -1;
    QStyledItemDelegate *m_pathDelegate = nullptr;
    const char *m_emptyHint = nullptr;
    std::function<bool()> m_emptyTest;
    QList<RowAction> m_actions;
    QPointer<QMenu> m_lastMenu;
    QTimer *m_busyTimer;
};

}  // namespace nuvexa::gui
