#pragma once
// A table whose rows are identified by text keys (a storage or upload address), in the order
// they were added (see OrderedKeys). Changes of rows are gathered and announced together every
// tick (each run of neighbouring changed rows as one range, or the whole table when most rows
// changed), so that thousands of transfers reporting progress cost views one repaint per tick.
//
// Rows are added and removed at once by default. With row pacing on, additions and removals
// wait for the tick too and reach views together: removals as ranges of neighbouring rows,
// additions as one block at the end. A folder of thousands of small files adds and removes
// hundreds of rows a second; passing each on would make a list lay itself out hundreds of
// times a second. Values are read by key when drawn, so a row that is gone from the data but
// not yet from the table shows nothing until the tick takes it away.
#include "core/transfers/orderedkeys.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QStringList>
#include <QTimer>

namespace nuvexa {

class KeyedRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit KeyedRowsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    // The rows as views see them.
    QString keyAt(int row) const;
    int rowOf(const QString &key) const;

    // 0 (the default): rows come and go at once. Otherwise additions and removals wait up to
    // `intervalMs` and arrive in batches; the ticks of changed rows follow the same interval.
    void setRowPacing(int intervalMs);
    int rowPacing() const { return m_pacing; }

    // Announces the gathered additions, removals and changes now (the tick does it by itself).
    void flushChanges();

protected:
    void addKey(const QString &key);  // a new row at the end; an existing one is refreshed
    void addKeys(const QStringList &keys);  // new rows at the end as one block
    void refreshKey(const QString &key);  // the row's dataChanged at the next tick; an unknown key is added
    void removeKey(const QString &key);
    void removeKeys(const QStringList &keys);  // each run of neighbouring rows as one range
    void resetKeys(const QStringList &keys);

private:
    void schedule();
    bool isShown(const QString &key) const { return m_keys.contains(key) && !m_removed.contains(key); }
    void insertShown(const QStringList &keys);
    void removeShown(const QSet<QString> &keys);
    void announceChanged();

    OrderedKeys m_keys;  // the rows views know
    // With pacing: what waits for the tick. A key removed and added again meanwhile leaves its
    // old place and joins at the end.
    OrderedKeys m_added;
    QSet<QString> m_removed;
    QSet<QString> m_changed;
    int m_pacing = 0;
    QTimer m_tick;
};

}  // namespace nuvexa
