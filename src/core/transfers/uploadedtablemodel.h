#pragma once
// The finished uploads for views: records of the local store in the order given, four
// columns (name, size, link code, upload location). Values are shown as they are stored.
#include "store/persistencecontroller.h"

#include <QAbstractTableModel>
#include <QList>

namespace nuvexa {

class UploadedTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, LinkCodeColumn, LocationColumn, ColumnCount };
    enum Role {
        IdRole = Qt::UserRole + 1,  // the record's id (QUuid)
        LinkCodeRole,               // the record's link
    };

    explicit UploadedTableModel(QObject *parent = nullptr);

    void setRecords(const QList<UploadedEntity> &records);
    const QList<UploadedEntity> &records() const { return m_records; }
    const UploadedEntity *recordAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The records whose name contains `search`, letter case ignored; all of them for "".
    static QList<UploadedEntity> filtered(const QList<UploadedEntity> &records,
                                          const QString &search);

private:
    QList<UploadedEntity> m_records;
};

}  // namespace nuvexa
