#pragma once
// The running downloads as a table for views: one row per storage address, in the order the
// downloads were added, changed row by row as the download model reports. Roles follow the
// transfer-row contract (transfers/transferroles.h).
#include <QPointer>

#include "core/transfers/keyedrowsmodel.h"
#include "core/transfers/transferroles.h"

#include "core/downloads/downloading.h"

namespace nuvexa {

class DownloadModel;

class DownloadingTableModel : public KeyedRowsModel {
    Q_OBJECT
public:
    // The list shows Name, Folder and State (the status block); Progress and Size are there
    // for sorting and for other views.
    enum Column { NameColumn, FolderColumn, StateColumn, ProgressColumn, SizeColumn, ColumnCount };
    enum Role {
        KeyRole = TransferRoles::KeyRole,
        StateRole = TransferRoles::StateRole,
        ProgressRole = TransferRoles::ProgressRole,
        ErrorRole = TransferRoles::ErrorRole,
        SortRole = TransferRoles::SortRole,
    };

    explicit DownloadingTableModel(DownloadModel *model, QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row's texts by state, in the current language.
    static QString stateText(DownloadState s);
    static QString primaryActionText(DownloadState s);
    static bool offersCancel(DownloadState s);

private:
    void onReset();

    QPointer<DownloadModel> m_model;
};

}  // namespace nuvexa
