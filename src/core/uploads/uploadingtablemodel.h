#pragma once
// Rows of the running uploads for views, one per upload address, in the order they were
// listed. Changes arrive row by row (a hash finds the row), never as a reset per tick. Roles
// follow the transfer-row contract (transfers/transferroles.h).
#include "core/transfers/transferroles.h"
#include "core/uploads/uploading.h"

#include "core/transfers/keyedrowsmodel.h"

#include <QPointer>

namespace nuvexa {

class UploadModel;

class UploadingTableModel : public KeyedRowsModel {
    Q_OBJECT
public:
    enum Column { LocalPathColumn, SizeColumn, LocationColumn, StatusColumn, ColumnCount };
    enum Role {
        KeyRole = TransferRoles::KeyRole,  // the upload address (text)
        StatusRole = TransferRoles::StateRole,  // UploadState as int
        ProgressRole = TransferRoles::ProgressRole,  // 0..1, -1 while the size is unknown
        ErrorRole = TransferRoles::ErrorRole,  // why a failed upload failed
        SortRole = TransferRoles::SortRole,  // raw value of the cell for sorting
        NameRole = TransferRoles::HiddenRole + 1,  // the file name
    };

    explicit UploadingTableModel(UploadModel *model, QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "45.7% of 12.3 MB": one decimal, always a point.
    static QString progressText(float progress, const QString &size);
    // The bar's value: 0..1, or -1 while an upload runs whose size is not known.
    static double shownProgress(const Uploading &u);
    // The row's texts by state, in the current language.
    static QString stateText(UploadState s);
    static QString primaryActionText(UploadState s);
    static bool offersCancel(UploadState s);

private:
    void onReset();

    QPointer<UploadModel> m_model;
};

}  // namespace nuvexa
