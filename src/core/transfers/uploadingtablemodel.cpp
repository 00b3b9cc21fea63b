/*
 * Shows the running uploads of an UploadModel as table rows. The base class keeps the keys and
 * their order, fed by the upload model's signals; data() looks the entry up by its key at each
 * call, so no upload values are stored here. A reset signal leads to onReset(), which hands over
 * the full key list.
 */
#include "transfers/uploadingtablemodel.h"

#include "transfers/uploadmodel.h"

namespace nuvexa {

UploadingTableModel::UploadingTableModel(UploadModel *model, QObject *parent)
    : KeyedRowsModel(parent), m_model(model)
{
    connect(model, &UploadModel::uploadingAdded, this, &UploadingTableModel::addKey);
    connect(model, &UploadModel::uploadingUpdated, this, &UploadingTableModel::refreshKey);
    connect(model, &UploadModel::uploadingRemoved, this, &UploadingTableModel::removeKey);
    connect(model, &UploadModel::uploadingReset, this, &UploadingTableModel::onReset);
    // Uploads listed before the signals were connected are taken over here.
    onReset();
}

int UploadingTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString UploadingTableModel::progressText(float progress, const QString &size)
{
    return QString::asprintf("%.1f%% of ", double(progress * 100.0f)) + size;
}

QVariant UploadingTableModel::data(const QModelIndex &index, int role) const
{
    // m_model is a QPointer and turns null when the upload model is destroyed; from then on every
    // cell is empty.
    if (!m_model || !index.isValid() || index.row() >= rowCount())
        return {};
    const auto &list = m_model->listUploadingFile();
    // With row pacing a removed upload can keep its row until the next tick; its key is no longer
    // found and the cell stays empty.
    auto it = list.constFind(keyAt(index.row()));
    if (it == list.cend())
        return {};
    const Uploading &u = *it;
    switch (role) {
    case KeyRole: return u.uploadUrl;
    case StatusRole: return int(u.status);
    case ProgressRole: return u.progress;
    case ErrorRole: return u.errorMsg;
    case NameRole: return u.name;
    case Qt::ToolTipRole:
        return index.column() == StatusColumn && !u.errorMsg.isEmpty() ? QVariant(u.errorMsg)
                                                                       : QVariant();
    case Qt::DisplayRole:
    case SortRole:
        switch (index.column()) {
        case LocalPathColumn: return u.uploadFromLocation;
        case SizeColumn: return u.size;
        case LocationColumn: return u.uploadToLocation;
        case StatusColumn:
            // Sorting goes by the state's number, while the cell shows the progress text.
            if (role == SortRole)
                return int(u.status);
            return progressText(u.progress, u.size);
        default: return {};
        }
    default: return {};
    }
}

QHash<int, QByteArray> UploadingTableModel::roleNames() const
{
    auto names = QAbstractTableModel::roleNames();
    names.insert(KeyRole, "key");
    names.insert(StatusRole, "status");
    names.insert(ProgressRole, "progress");
    names.insert(ErrorRole, "errorMsg");
    names.insert(NameRole, "name");
    return names;
}

void UploadingTableModel::onReset()
{
    QStringList keys;
    if (m_model) {
        keys = m_model->listUploadingFile().keys();
        // After a reset the rows stand in text order of their keys; uploads added later join at
        // the end. Without a model the list is empty.
        keys.sort();
    }
    resetKeys(keys);
}

}  // namespace nuvexa
