#pragma once
// Rows of the running uploads for views, one per upload address, in the order they were
// listed. Changes arrive row by row (a hash finds the row), never as a reset per tick.
#include "models/uploading.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QStringList>

namespace nuvexa {

class UploadModel;

class UploadingTableModel : public QAbstractTableModel {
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

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString keyAt(int row) const;
    int rowOf(const QString &key) const { return m_rows.value(key, -1); }
    // "45.7% of 12.3 MB": one decimal, always a point.
    static QString progressText(float progress, const QString &size);

private:
    void onAdded(const QString &key);
    void onUpdated(const QString &key);
    void onRemoved(const QString &key);
    void onReset();
    void reindexFrom(int row);

    QPointer<UploadModel> m_model;
    QStringList m_keys;
    QHash<QString, int> m_rows;
};

}  // namespace nuvexa
