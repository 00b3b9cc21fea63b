#pragma once
// The selection of the two file lists of the following page (favourite files and a folder's
// files): at most ten rows, the earliest selected kept; kept by record key across every
// replacement of the rows; and the rule of the row menu's Download and Copy: the selection
// when the clicked row is one of two or more selected rows, the clicked row alone otherwise.
#include <QItemSelectionModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QAbstractItemView;

namespace nuvexa::gui {

class FileRowSelection : public QObject {
    Q_OBJECT
public:
    static constexpr int Limit = 10;

    struct Item {
        QString key;  // record identity
        QString code;  // bare link code
        QString linkcode;  // web link
    };
    // The item of a row of the view's model.
    using RowItem = std::function<Item(int row)>;

    FileRowSelection(QAbstractItemView *view, RowItem rowItem, QObject *parent = nullptr);

    // The selected items, earliest first.
    const QList<Item> &selected() const { return m_selected; }
    int count() const { return int(m_selected.size()); }
    QStringList selectedLinkcodes() const;
    // Empties the selection.
    void reset();
    // After the rows were replaced: selects again the rows of the items still listed.
    void reapply();
    // The web links a row menu's Download or Copy acts on for the row of `clicked`.
    QStringList linksFor(const Item &clicked) const;

signals:
    void changed();

private:
    void onSelectionChanged();
    // The same when the selected items are no longer on the rows they were selected on: each
    // selected row's item is built and the kept ones found by key.
    void onRowsMoved();
    void select(const QList<int> &rows);

    QAbstractItemView *m_view;
    RowItem m_rowItem;
    QList<Item> m_selected;
    QList<int> m_rows;  // the row of each selected item
    bool m_applying = false;
};

}  // namespace nuvexa::gui
