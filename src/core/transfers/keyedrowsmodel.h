#pragma once
// A table whose rows are identified by text keys (a storage or upload address), in the order
// they were added (see OrderedKeys). Rows are inserted and removed one at a time. Changes of
// rows are gathered and announced together every tenth of a second (each changed row, or the
// whole table when most rows changed), so that thousands of transfers reporting progress cost
// views one repaint per tick.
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
    QString keyAt(int row) const;
    int rowOf(const QString &key) const;

protected:
    void addKey(const QString &key);      // a new row at the end; an existing one is refreshed
    void refreshKey(const QString &key);  // the row's dataChanged at the next tick; an unknown key is added
    void removeKey(const QString &key);
    void resetKeys(const QStringList &keys);

public:
    // Announces the gathered changes now (the tick does it by itself).
    void flushChanges();

private:
    OrderedKeys m_keys;
    QSet<QString> m_changed;
    QTimer m_tick;
};

}  // namespace nuvexa
