#pragma once
// A table whose rows are identified by text keys (a storage or upload address), in the order
// they were added. Rows are inserted and removed one at a time. Every key gets a rising serial
// number when it is added, so the serials of the rows stay in ascending order: a row is found
// by a binary search of its serial, and removing a row renumbers nothing. Changes of
// rows are gathered and announced together every tenth of a second (each changed row, or the
// whole table when most rows changed), so that thousands of transfers reporting progress cost
// views one repaint per tick.
#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <vector>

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
    QStringList m_keys;
    std::vector<quint64> m_serials;       // per row, ascending
    QHash<QString, quint64> m_serialOf;  // per key
    quint64 m_nextSerial = 0;
    QSet<QString> m_changed;
    QTimer m_tick;
};

}  // namespace nuvexa
