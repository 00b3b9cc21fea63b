#pragma once
// Table adapter of ListFileTableModel for item views: follows its row changes incrementally
// (a page of rows is one insertion). Columns: name, badges, size, update date, download count.
#include "core/browser/listfiletablemodel.h"

#include <QAbstractTableModel>
#include <QPointer>

namespace nuvexa {

class ListFileTableItemModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, BadgeColumn, SizeColumn, UpdateColumn, DownloadCountColumn, ColumnCount };
    enum Role {
        RowRole = Qt::UserRole + 1,  // the FileTable record, its `pwd` emptied
        CodeRole,  // the service's link code
        TypeRole,  // "0" folder, "1" file, "" back row
        IsFolderRole,
        IsBackRowRole,
        IsSecureRole,
        HasDirectLinkRole,
        IsPrivateRole,
        HasPasswordRole,  // whether the item has a password (never the password)
        WebLinkRole,
    };
    Q_ENUM(Role)

    explicit ListFileTableItemModel(ListFileTableModel *source, QObject *parent = nullptr);

    ListFileTableModel *source() const { return m_source; }
    // The whole record of a row (built once and kept until the rows change; see FileTableList).
    const FileTable *rowAt(int row) const;
    // The source's rows, for reading single texts; nullptr once the source is gone.
    const FileTableList *rows() const { return m_source ? &m_source->listFileTable() : nullptr; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // File and folder rows are dragged (never the back row); the drag carries the link code of
    // the row it started on, under a private type that only the table accepts back.
    static constexpr const char *RowMimeType = "application/x-nuvexa-filetable-row";
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    QPointer<ListFileTableModel> m_source;
};

}  // namespace nuvexa
