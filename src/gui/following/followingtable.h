#pragma once
// The tables of the following page: a model of display texts per row, keyed so that a list
// that grows by a page inserts only the new rows, and a list view (ListViewBase) whose columns
// keep their shares of the width and which tells when rows come into view (paging).
#include "gui/components/listviewbase.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QStringList>
#include <QTableView>
#include <QVector>

class QTimer;

namespace nuvexa::gui {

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

    // Each column's share of the width (they need not add up to 1).
    void setColumnShares(const QVector<double> &shares);

signals:
    // Rows may have come into view: after a scroll, a resize, or rows added or reset.
    void rowsMayHaveAppeared();

protected:
    void resizeEvent(QResizeEvent *event) override;

public:
    void setModel(QAbstractItemModel *model) override;
    // The rows that lie, at least in part, in the viewport.
    QPair<int, int> visibleRows() const;

private:
    void announce();
    QTimer *m_announce;
};

}  // namespace nuvexa::gui
