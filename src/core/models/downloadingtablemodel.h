#pragma once
// The running downloads as a table for views: one row per storage address, in the order the
// downloads were added, changed row by row as the download model reports.
#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include "models/downloading.h"

namespace nuvexa {

class DownloadModel;

class DownloadingTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, FolderColumn, StateColumn, ProgressColumn, SizeColumn, ColumnCount };
    enum Role {
        KeyRole = Qt::UserRole + 1,  // the storage address (text)
        StateRole,                   // DownloadState as int
        ProgressRole,                // 0..1, or -1 while the size is unknown (indeterminate)
        ErrorRole,                   // the last failure in words, or empty
        SortRole,                    // raw values for a sorting proxy
    };

    explicit DownloadingTableModel(DownloadModel *model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    QString keyAt(int row) const;
    int rowOf(const QString &key) const;
    static QString stateText(DownloadState s);

private:
    void onInserted(const QString &key);
    void onChanged(const QString &key);
    void onRemoved(const QString &key);
    void onReset();
    void reindex(int from);

    QPointer<DownloadModel> m_model;
    QStringList m_keys;
    QHash<QString, int> m_rows;
};

}  // namespace nuvexa
