#pragma once
// The file table's list: a list view (ListViewBase) over the search/back-row proxy; rows are
// dragged with a private type that only this table accepts, onto a folder row or the back row;
// local files dropped anywhere on the list are handed on.
#include "core/browser/listfiletableitemmodel.h"
#include "gui/components/listviewbase.h"

#include <QCache>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUrl>
#include <functional>

namespace nuvexa {
class ListFileTableModel;
}

namespace nuvexa::gui {

// Filters the loaded rows by the search text (a substring of the name, untrimmed, both compared
// lower-cased and composed: core/common/searchkey.h), hides the back row at the root, gives the
// name column its icon, and pages through the model: the next page is asked for when the last
// row comes into view, never while a search text is set.
class FileTableProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    FileTableProxy(ListFileTableModel *model, ListFileTableItemModel *items, QObject *parent);

    void setSearch(const QString &text);
    QString search() const { return m_search; }
    void setShowBackRow(bool show);
    bool showBackRow() const { return m_showBackRow; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    // Null once the listing model is going: the rows' model resets as it goes, and whoever
    // asks for more then must not reach into it.
    QPointer<ListFileTableModel> m_model;
    ListFileTableItemModel *m_items;
    QString m_search;
    QString m_searchKey;  // the search text in the form names are compared in
    bool m_showBackRow = false;
    QIcon m_folderIcon, m_fileIcon, m_backIcon;
};

// Draws a cell's one line of text with the painter directly instead of the style's text layout,
// which costs more than the rest of the row: the table shows thousands of short single-line
// cells. Background, selection, focus and icon are still drawn by the style.
class LineTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    // The shown form of a text in a width: measuring it lays the text out as much as drawing
    // it, and the same cells are painted again and again (under the busy overlay and after it,
    // scrolled back to). Kept for the cells of a few screens, for one font.
    struct Elision {
        QString text;
        int width;
        int mode;
        friend bool operator==(const Elision &a, const Elision &b)
        {
            return a.width == b.width && a.mode == b.mode && a.text == b.text;
        }
        friend size_t qHash(const Elision &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.text, key.width, key.mode);
        }
    };
    QString elided(const QStyleOptionViewItem &option, const QString &text, int width) const;
    mutable QCache<Elision, QString> m_elided{2048};
    mutable QFont m_elidedFont;
};

// Draws the badges of a file: secure storage, direct link, password, private.
class BadgeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit BadgeDelegate(QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QPixmap m_shield, m_bolt, m_key, m_lock;
};

class FileTableView : public ListViewBase<QTableView> {
    Q_OBJECT
public:
    static constexpr const char *RowMimeType = ListFileTableItemModel::RowMimeType;

    explicit FileTableView(QWidget *parent);

    // The drag payload of a row of this table.
    QMimeData *rowMimeData(const QString &code) const;
    // The code a payload carries when it comes from this table; empty otherwise.
    QString codeFromMime(const QMimeData *mime) const;
    // Whether the proxy row takes dropped rows (a folder row or the back row).
    bool acceptsRowDrop(int row) const;
    // Whether a drop of the dragged row `draggedCode` on the proxy row `row` moves anything; the
    // page that moves the rows knows (the dragged row, or the selection it belongs to, less the
    // target itself). Without a judge every folder row and the back row take the drop.
    using RowDropJudge = std::function<bool(const QString &draggedCode, int row)>;
    void setRowDropJudge(RowDropJudge judge) { m_rowDropJudge = std::move(judge); }
    // Asks for the next page when the last row is in view and the model can give one.
    void fetchMoreIfNeeded();
    // A fixed English text the empty area reads while the table has no row ("": none); it is
    // looked up in the interface language when it is painted.
    void setEmptyText(const QString &text);
    // The text the empty area shows now, as painted; empty when it shows none.
    QString shownEmptyText() const;
    void setModel(QAbstractItemModel *model) override;

signals:
    // Rows of this table dropped on the proxy row `row`.
    void rowDropped(const QString &draggedCode, int row);
    // Local files dropped on the list.
    void localFilesDropped(const QList<QUrl> &urls);
    // Return or Enter on the current row (`index`: its cell in the current column).
    void openRequested(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Scales the columns, keeping their shares, so that together they are exactly as wide as the
    // viewport: the table has no horizontal scroll bar, and columns wider than the viewport (left
    // when a vertical scroll bar appears after they were set) would let a keyboard move scroll it
    // sideways, out of reach of the mouse.
    void fitColumns();
    bool judgeDrag(QDropEvent *event);
    void rowsCounted(int oldCount, int newCount);
    QString m_token;
    QString m_emptyText;
    RowDropJudge m_rowDropJudge;
    QPersistentModelIndex m_pressed;
    QList<QMetaObject::Connection> m_insertions;
    int m_appendedAt = -1;  // the first row of the rows being inserted at the end, or -1
    bool m_fitting = false;
};

}  // namespace nuvexa::gui
