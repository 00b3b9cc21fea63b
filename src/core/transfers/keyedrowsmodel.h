#pragma once
// A table whose rows are identified by text keys (a storage or upload address), in the order
// they were added. Rows are inserted, changed and removed one at a time; a hash finds a row.
#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

namespace nuvexa {

class KeyedRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QString keyAt(int row) const;
    int rowOf(const QString &key) const { return m_rows.value(key, -1); }

protected:
    void addKey(const QString &key);      // a new row at the end; an existing one is refreshed
    void refreshKey(const QString &key);  // one dataChanged for the row; an unknown key is added
    void removeKey(const QString &key);
    void resetKeys(const QStringList &keys);

private:
    void reindex(int from);

    QStringList m_keys;
    QHash<QString, int> m_rows;
};

}  // namespace nuvexa
