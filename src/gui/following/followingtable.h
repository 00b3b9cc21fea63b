#pragma once
// The tables of the following page: a model of display texts per row, keyed so that a list
// that grows by a page inserts only the new rows, and a list view (ListViewBase) whose columns
// keep their shares of the width, which tells when rows come into view (paging), and which may
// paint one column as a button per row (RowButtonDelegate).
//
// A row's button is pressed by a click on it or by Space on the current row (RowButtonKey) while
// the keyboard is on that button (keyboardOnButton); Ctrl+Space stays the view's selection
// toggle. A click on the button is not a click on the row (`rowClicked`); Return and Enter on
// the current row are, as a list's row opens from the keyboard.
#include "gui/components/listviewbase.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QTableView>
#include <QVector>

class QTimer;

namespace nuvexa::gui {

class RowButtonDelegate;

class FollowTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        QString key;  // the record's identity
        QStringList cells;  // display texts, one per column
    };

    explicit FollowTableModel(QObject *parent = nullptr);

    void setHeaders(const QStringList &headers);
    void setAlignments(const QVector<Qt::Alignment> &alignments) { m_alignments = alignments; }
    // A column drawn in its own colour (the favourite mark).
    void setColumnColor(int column, const QColor &color) { m_colorColumn = column, m_color = color; }
    // Rows that extend the current ones (same keys first) are inserted as one block, changed
    // texts of kept rows are updated in place; any other list resets the model.
    void setRows(const QList<Row> &rows);
    const QList<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_headers;
    QVector<Qt::Alignment> m_alignments;
    QList<Row> m_rows;
    int m_colorColumn = -1;
    QColor m_color;
};

class FollowTableView : public ListViewBase<QTableView> {
    Q_OBJECT
public:
    explicit FollowTableView(QWidget *parent = nullptr);

    // Each column's frame as a fraction of the width, its content (and its title) painted in
    // it; the spacers between the columns take what the fractions leave. A later column's cell
    // is the spacer before it and its frame, so that a click there still lands on its row.
    void setColumnFrames(const QVector<double> &fractions);
    // Where a column's content is painted in its cell (or header section) `cell`: the whole
    // cell unless the columns have frames.
    QRect cellFrame(int column, const QRect &cell) const;

    // Paints `column` as a button per row, labelled with the cell's text.
    void setButtonColumn(int column);
    int buttonColumn() const { return m_buttonColumn; }
    // Where a row's button is, in the viewport (empty when it has none or is not shown).
    QRect rowButtonRect(int row) const;
    // The label painted on a row's button.
    QString rowButtonText(int row) const;
    // Whether the keyboard is on `row`'s button: Space presses it, and it shows the mark while
    // the view has the focus. The user puts the keyboard there (Tab into the list, a key that
    // moves the current row, a click on the row); it stays while the row shows the same record,
    // and leaves when the rows are replaced, so that a row that slid into the place of one that
    // went away is never pressed by a Space meant for another.
    bool keyboardOnButton(int row) const;
    // Makes `row` current; `onButton`: with the keyboard on its button.
    void setCurrentRow(int row, bool onButton);

signals:
    // Rows may have come into view: after a scroll, a resize, or rows added or reset.
    void rowsMayHaveAppeared();
    // A click on a row, outside its button, or Return or Enter on the current row.
    void rowClicked(const QModelIndex &index);
    // A row's button was pressed (by the mouse or the keyboard).
    void rowButtonClicked(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

public:
    void setModel(QAbstractItemModel *model) override;
    // The rows that lie, at least in part, in the viewport.
    QPair<int, int> visibleRows() const;

private:
    void announce();
    void updateButton(int row);
    void putKeyboardOnButton(const QModelIndex &index);

    QTimer *m_announce;
    QVector<double> m_frames;  // empty: the cells are the frames
    RowButtonDelegate *m_buttons = nullptr;
    int m_buttonColumn = -1;
    bool m_releaseOnButton = false;  // the release under way ends a press on a button
    QPersistentModelIndex m_keyboardButton;  // the row whose button the keyboard is on
};

}  // namespace nuvexa::gui
