#pragma once
// The view of every folder tree of the dialogs: the upload-location tree and the move and copy
// target trees. All draw the same rows: a gray folder, the name in bold (red while it is the
// target) and a divider under the row, each level 20 points further right than the one above
// (the first level included). There is no disclosure mark, and a click anywhere on a row's
// line, its indentation included, is that row's tap (FolderTreeModel::tap). The view follows
// the tree's expandedChanged(), sliding the children in and out over 0.3 s when asked to.
// From the keyboard: the tree takes the focus by Tab, Up and Down move its current row (framed,
// never filled, while the tree has the focus: the red name alone tells the chosen row), Space
// taps that row, Right opens a closed row and Left closes an open one without choosing it
// (FolderTreeModel::selectDeselect), and Return and Escape are left to the dialog's buttons. A name is cut with "…"
// where the row is too narrow, whole in the row's tooltip. Rows keep their 20 points a level however deep: the column
// widens to the current row, with a horizontal scroll bar when it outgrows the view, and moving the current row by keys
// scrolls sideways to bring its icon and name in sight.
#include "gui/components/paintedtext.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVariantAnimation>

namespace nuvexa {
class FolderTreeModel;
}

namespace nuvexa::gui {

// Draws a row of a folder tree (FolderTreeModel).
class FolderRowDelegate : public QStyledItemDelegate, public PaintsCellTexts {
    Q_OBJECT
    Q_INTERFACES(nuvexa::gui::PaintsCellTexts)
public:
    explicit FolderRowDelegate(QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The whole name, wrapped inside the screen.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    QList<PaintedText> paintedTexts(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static QFont nameFont(const QFont &base);

private:
    static QRect nameRect(const QRect &row);
};

class FolderTreeView : public QTreeView {
    Q_OBJECT
public:
    static constexpr int kRowIndent = 20;
    static constexpr int kSlideMs = 300;

    // Shows `tree`, which the caller owns.
    FolderTreeView(FolderTreeModel *tree, QWidget *parent);

    FolderTreeModel *folderTree() const { return m_tree; }
    // Expanding and collapsing slide the children in and out, linearly over kSlideMs.
    void setExpansionAnimated(bool on) { m_slide = on; }
    // The slide running now; nullptr when none is.
    QVariantAnimation *runningSlide() const { return m_running; }

protected:
    // No disclosure marks: nothing shows whether a folder holds others or is expanded.
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
    // The tree view keeps the presses on a row's branch area for its own arrows; here they
    // belong to the row.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

public:
    void reset() override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

private:
    void takeFirstRowIfFocused();
    // The room a row takes from the column's left: its indentation, then what its delegate
    // draws, at most the viewport's width (a longer name is cut, as in a shallow row).
    int rowExtent(const QModelIndex &index) const;
    // The column as wide as the viewport, or as the current row needs when it is wider.
    void fitColumn();
    void follow(const QModelIndex &index, bool expanded);
    // The height the node's visible descendants take below its row (at most the viewport's).
    int subtreeHeight(const QModelIndex &index) const;

    FolderTreeModel *m_tree;
    bool m_slide = false;
    QPointer<QVariantAnimation> m_running;
};

}  // namespace nuvexa::gui
