#pragma once
// The running downloads as a table for views: one row per storage address, in the order the
// downloads were added, changed row by row as the download model reports.
#include <QPointer>

#include "transfers/keyedrowsmodel.h"

#include "transfers/downloading.h"

namespace nuvexa {

class DownloadModel;

class DownloadingTableModel : public KeyedRowsModel {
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

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    static QString stateText(DownloadState s);

private:
    void onReset();

    QPointer<DownloadModel> m_model;
};

}  // namespace nuvexa
