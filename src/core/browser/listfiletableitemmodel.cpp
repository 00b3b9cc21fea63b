/*
 * Shows the rows of a ListFileTableModel to Qt item views while storing no rows of its own: cell
 * queries read the source's list at the moment they are asked. Changes arrive as paired signals,
 * which the constructor turns into the begin and end calls Qt requires around them. The source is
 * held by a weak pointer, so a view that outlives it sees an empty table. A drag carries one row's
 * link code, read from the same list.
 */
#include "core/browser/listfiletableitemmodel.h"

#include "core/app/shownname.h"

#include <QCoreApplication>
#include <QMimeData>

namespace nuvexa {

ListFileTableItemModel::ListFileTableItemModel(ListFileTableModel *source, QObject *parent)
    : QAbstractTableModel(parent),
      m_source(source)
{
    Q_ASSERT(source);
    // Each begin call must run while the source's list still has its old size, and its end call
    // once the list has changed, so these connections have to be delivered directly, not queued.
    connect(source, &ListFileTableModel::rowsAboutToBeAppended, this,
            [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(source, &ListFileTableModel::rowsAppended, this, [this] { endInsertRows(); });
    connect(source, &ListFileTableModel::rowsAboutToBeRemoved, this,
            [this](int first, int last) { beginRemoveRows({}, first, last); });
    connect(source, &ListFileTableModel::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(source, &ListFileTableModel::listAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &ListFileTableModel::listReset, this, [this] { endResetModel(); });
    // The source names a row, not a column, so the whole row is announced: columns 0 to 4, as
    // ColumnCount is 5.
    connect(source, &ListFileTableModel::rowChanged, this,
            [this](int row) { emit dataChanged(index(row, 0), index(row, ColumnCount - 1)); });
    // When destroyed() is emitted, QPointers to the source are already null, so this reset makes
    // views ask again and find no rows.
    connect(source, &QObject::destroyed, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

const FileTable *ListFileTableItemModel::rowAt(int row) const
{
    if (!m_source || row < 0 || row >= m_source->listFileTable().size())
        return nullptr;
    return &m_source->listFileTable()[row];
}

int ListFileTableItemModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat, so a valid parent has no children. The back row is counted like the
    // others.
    if (parent.isValid() || !m_source)
        return 0;
    return int(m_source->listFileTable().size());
}

int ListFileTableItemModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ListFileTableItemModel::data(const QModelIndex &index, int role) const
{
    // Painting asks for a few texts of each row in view: they are read one by one, never by
    // building the whole record.
    const FileTableList *list = rows();
    // An index can outlive the rows it was made for, so it is checked against the list's present
    // size.
    if (!index.isValid() || !list || index.row() >= list->size())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::EditRole:
        // The name as it is, for what edits or sends it.
        return index.column() == NameColumn ? QVariant(list->text(row, &FileTable::name)) : QVariant();
    case Qt::DisplayRole:
        // Names, sizes, dates and counts are shown as they are, never translated; a name in its
        // shown form.
        switch (index.column()) {
        case NameColumn: return shownName(list->text(row, &FileTable::name));
        case SizeColumn: return list->isBackRow(row) ? QString() : list->text(row, &FileTable::size);
        case UpdateColumn:
            return list->isBackRow(row) ? QString() : list->text(row, &FileTable::modified).value_or(QString());
        case DownloadCountColumn: return list->text(row, &FileTable::downloadcount);
        default: return {};
        }
    case Qt::TextAlignmentRole:
        if (index.column() == NameColumn)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignCenter);
    case RowRole: {
        // Views never need the file password: the row goes out without it.
        FileTable copy = list->row(row);
        copy.pwd.clear();
        return QVariant::fromValue(copy);
    }
    case CodeRole: return list->text(row, &FileTable::code);
    case TypeRole: return list->text(row, &FileTable::type);
    case IsFolderRole: return list->isFolder(row);
    case IsBackRowRole: return list->isBackRow(row);
    // The record keeps these states as text, so each is a comparison with one exact value:
    // is_public of "-1" means private, and any other text, the empty one included, does not.
    case IsSecureRole: return list->view(row, &FileTable::secure) == QLatin1String("1");
    case HasDirectLinkRole: return list->view(row, &FileTable::directlink) == QLatin1String("1");
    case IsPrivateRole: return list->view(row, &FileTable::is_public) == QLatin1String("-1");
    case HasPasswordRole: return !list->view(row, &FileTable::pwd).isEmpty();
    case WebLinkRole: return list->text(row, &FileTable::linkcode);
    default: return {};
    }
}

QVariant ListFileTableItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A title cut to its column's width shows whole in its tooltip.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn: return NTR("Name");
    case SizeColumn: return NTR("Size");
    case UpdateColumn: return NTR("Update");
    case DownloadCountColumn: return NTR("Download Count");
    // BadgeColumn lands here. The base class would answer the display role with section + 1, a "2"
    // above the badges; the empty text keeps that header blank.
    default: return QString();
    }
}

Qt::ItemFlags ListFileTableItemModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    const FileTableList *list = rows();
    // The back row keeps the base flags, so it stays enabled and selectable but cannot start a
    // drag.
    if (index.isValid() && list && index.row() < list->size() && !list->isBackRow(index.row()))
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList ListFileTableItemModel::mimeTypes() const { return {QString::fromLatin1(RowMimeType)}; }

QMimeData *ListFileTableItemModel::mimeData(const QModelIndexList &indexes) const
{
    const FileTableList *list = rows();
    // The first draggable index decides the payload and the rest are ignored: given the back row,
    // then rows 3 and 4, the result holds the code of row 3 alone. The caller owns the returned
    // object.
    for (const QModelIndex &index : indexes) {
        if (!index.isValid() || !list || index.row() >= list->size() || list->isBackRow(index.row()))
            continue;
        auto *mime = new QMimeData;
        mime->setData(QString::fromLatin1(RowMimeType), list->text(index.row(), &FileTable::code).toUtf8());
        return mime;
    }
    // With no data to carry, Qt's item views start no drag.
    return nullptr;
}

QHash<int, QByteArray> ListFileTableItemModel::roleNames() const
{
    // Starting from the base names keeps the standard ones, display and edit among them. A new
    // Role value needs its own line here to be reachable by name.
    QHash<int, QByteArray> names = QAbstractTableModel::roleNames();
    names.insert(RowRole, "row");
    names.insert(CodeRole, "code");
    names.insert(TypeRole, "type");
    names.insert(IsFolderRole, "isFolder");
    names.insert(IsBackRowRole, "isBackRow");
    names.insert(IsSecureRole, "isSecure");
    names.insert(HasDirectLinkRole, "hasDirectLink");
    names.insert(IsPrivateRole, "isPrivate");
    names.insert(HasPasswordRole, "hasPassword");
    names.insert(WebLinkRole, "webLink");
    return names;
}

}  // namespace nuvexa
