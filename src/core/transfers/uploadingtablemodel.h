#pragma once
// Rows of the running uploads for views, one per upload address, in the order they were
// listed. Changes arrive row by row (a hash finds the row), never as a reset per tick.
#include "transfers/uploading.h"

#include "transfers/keyedrowsmodel.h"

#include <QPointer>

namespace nuvexa {

class UploadModel;

class UploadingTableModel : public KeyedRowsModel {
    Q_OBJECT
public:
    enum Column { LocalPathColumn, SizeColumn, LocationColumn, StatusColumn, ColumnCount };
    enum Role {
        KeyRole = Qt::UserRole + 1,  // the upload address (text)
        StatusRole,                  // UploadState as int
        ProgressRole,                // float 0..1
        ErrorRole,                   // why a failed upload failed
        NameRole,                    // the file name
        SortRole,                    // raw value of the cell for sorting
    };

    explicit UploadingTableModel(UploadModel *model, QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "45.7% of 12.3 MB": one decimal, always a point.
    static QString progressText(float progress, const QString &size);

private:
    void onReset();

    QPointer<UploadModel> m_model;
};

}  // namespace nuvexa
