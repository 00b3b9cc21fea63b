#pragma once
// The running transfers as a list on screen sees them: the rows of a keyed table, brought up
// to date at most once per interval. A folder of thousands of small files adds, changes and
// removes hundreds of rows a second; passing each change on would make the list lay itself out
// and repaint hundreds of times a second. Here the additions, removals and changes of one
// interval reach the view together (removals as ranges, additions as one block, changes as one
// range), so the list repaints about ten times a second whatever the rate. Values are read from
// the table when drawn, so a row always shows its entry as it stands.
#include "core/transfers/keyedrowsmodel.h"
#include "core/transfers/orderedkeys.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

namespace nuvexa::gui {

class PacedRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    PacedRowsModel(KeyedRowsModel *source, int intervalMs, QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString keyAt(int row) const { return m_keys.at(row); }
    int rowOf(const QString &key) const { return m_keys.indexOf(key); }
    KeyedRowsModel *source() const { return m_source; }

    // Brings the rows up to date now.
    void sync();

private:
    void schedule();
    void resyncAll();
    void removeShown(const QSet<QString> &keys);
    void appendShown(const QStringList &keys);

    QPointer<KeyedRowsModel> m_source;
    // The rows shown: an update costs what changed, not what is listed (a folder upload lists
    // thousands of waiting files).
    OrderedKeys m_keys;
    // What the table did since the last update.
    QStringList m_added;       // in the table's order
    QSet<QString> m_removed;
    QSet<QString> m_changed;
    bool m_resyncAll = false;  // reset, moved or reordered: compare everything
    QTimer m_timer;
};

}  // namespace nuvexa::gui
