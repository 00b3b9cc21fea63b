/*
 * Presents the upload model's entries as table rows and as roles for item views. The base class
 * keeps the ordered keys, and the upload model's signals add, refresh or remove one key at a time.
 * No upload data is copied here: data() takes the row's key, looks the entry up again and derives
 * texts, buttons and visibility from its state. The static helpers judge by state alone or by one
 * entry, and data() then overrides them for rows that never got an upload address.
 */
#include "core/uploads/uploadingtablemodel.h"

#include "core/app/localization.h"
#include "core/app/shownname.h"
#include "core/uploads/uploadmodel.h"

namespace nuvexa {

UploadingTableModel::UploadingTableModel(UploadModel *model, QObject *parent) : KeyedRowsModel(parent), m_model(model)
{
    connect(model, &UploadModel::uploadingAdded, this, &UploadingTableModel::addKey);
    connect(model, &UploadModel::uploadingUpdated, this, &UploadingTableModel::refreshKey);
    connect(model, &UploadModel::uploadingRemoved, this, &UploadingTableModel::removeKey);
    connect(model, &UploadModel::uploadingReset, this, &UploadingTableModel::onReset);
    // Takes in the uploads listed before this model existed, for which no added signal will come.
    onReset();
}

// The table is flat: a valid parent is a cell, and cells have no children.
int UploadingTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString UploadingTableModel::progressText(float progress, const QString &size)
{
    return transferProgressText(progress, size);
}

double UploadingTableModel::shownProgress(const Uploading &u)
{
    // Tested first, so a finished upload of unknown size shows a full bar and not -1.
    if (u.status == UploadState::finished)
        return 1.0;
    if (u.totalBytes < 0 && u.status == UploadState::uploading)
        return -1.0;
    // Keeps the bar in range: a stored 1.02 gives 1.0. A paused upload of unknown size also ends
    // here, with its last progress.
    return std::clamp(double(u.progress), 0.0, 1.0);
}

QString UploadingTableModel::stateText(UploadState s)
{
    switch (s) {
    case UploadState::waiting: return NTR("Waiting");
    case UploadState::uploading: return NTR("Uploading ...");
    case UploadState::paused: return NTR("Paused");
    case UploadState::finished: return NTR("Upload completed");
    case UploadState::timeout: return NTR("Request timeout");
    case UploadState::paused_network_error: return NTR("Error network");
    case UploadState::server_busy: return NTR("Server busy");
    }
    return {};
}

QString UploadingTableModel::primaryActionText(UploadState s)
{
    switch (s) {
    case UploadState::waiting: return NTR("Upload");
    case UploadState::uploading: return NTR("Pause");
    case UploadState::paused:
    case UploadState::paused_network_error: return NTR("Resume");
    // The host keeps the file: sending it again is nothing the row offers.
    case UploadState::finished: return QString();
    case UploadState::timeout:
    case UploadState::server_busy: return NTR("Re-upload");
    }
    return {};
}

bool UploadingTableModel::offersCancel(UploadState s)
{
    // Judges the state alone. A row without an upload address is listed as server_busy and would
    // get true here, so data() has to rule it out itself.
    return s != UploadState::waiting && s != UploadState::finished;
}

QVariant UploadingTableModel::data(const QModelIndex &index, int role) const
{
    // The pointer turns null when the upload model is destroyed; views may still ask for cells
    // after that.
    if (!m_model || !index.isValid() || index.row() >= rowCount())
        return {};
    const auto &list = m_model->listUploadingFile();
    auto it = list.constFind(keyAt(index.row()));
    // A key can outlive its entry for a moment while a change is being passed on; such a row reads
    // as empty.
    if (it == list.cend())
        return {};
    const Uploading &u = *it;
    // A file that never got an upload address cannot be sent, paused or cancelled: its row
    // says why and offers nothing.
    const bool unsent = UploadModel::isUnsentKey(u.uploadUrl);
    // The reason in the language of the moment: a switch shows it anew.
    const QString error = shownError(u);
    // A failure whose cause is on this computer is not put in the service's words ("Server
    // busy"): its state text is the reason alone. Its state and buttons stay those of a failure.
    const bool failedHere = u.status == UploadState::server_busy && u.failedLocally && !error.isEmpty();
    // A server_busy row with failedLocally set and the reason "not a valid file name" shows that
    // reason; with failedLocally false it shows "Server busy", and the reason is left to the
    // tooltip and ErrorRole.
    const QString state = unsent || failedHere ? error : stateText(u.status);
    // A finished row waits, empty, for its record to be stored; one whose record is not stored
    // stays and shows what was sent, where to, and its link.
    const bool finished = u.status == UploadState::finished;
    // Finished with recordNotStored false gives hidden; once recordNotStored is true the row
    // appears again, with its link.
    const bool hidden = finished && !u.recordNotStored;
    switch (role) {
    case KeyRole: return u.uploadUrl;
    case StatusRole: return int(u.status);
    case ProgressRole: return shownProgress(u);
    case ErrorRole: return error;
    case NameRole: return u.name;
    case TransferRoles::StateTextRole: return state;
    // A finished row has no progress left to tell, so the same place carries its link.
    case TransferRoles::ProgressTextRole: return finished ? u.linkCode : progressText(u.progress, u.size);
    case TransferRoles::PrimaryActionRole: return unsent ? QString() : primaryActionText(u.status);
    case TransferRoles::CancelActionRole: return !unsent && offersCancel(u.status);
    case TransferRoles::ProgressBarShownRole: return !finished;
    case TransferRoles::HiddenRole: return hidden;
    case Qt::ToolTipRole:
        if (index.column() == StatusColumn) {
            if (finished)
                return hidden ? QVariant() : QVariant(u.linkCode);
            return error.isEmpty() ? QVariant() : QVariant(error);
        }
        // The tooltip gives the path as stored, while the cell shows its shownName form.
        if (index.column() == LocalPathColumn)
            return u.uploadFromLocation;
        return index.column() == LocationColumn ? QVariant(u.uploadToLocation) : QVariant();
    case SortRole:
        switch (index.column()) {
        case LocalPathColumn: return u.uploadFromLocation;
        // Bytes, not the size text: as text "12.3 MB" would sort before "900 KB". An unknown size
        // is -1 and sorts below an empty file.
        case SizeColumn: return u.totalBytes;
        case LocationColumn: return u.uploadToLocation;
        case StatusColumn: return int(u.status);
        default: return {};
        }
    case Qt::EditRole:
        // Blanks the cell texts only; the other roles, sorting included, still answer for a hidden
        // row.
        if (hidden)
            return {};
        return index.column() == LocalPathColumn ? QVariant(u.uploadFromLocation) : QVariant();
    case Qt::DisplayRole:
        if (hidden)
            return {};
        switch (index.column()) {
        case LocalPathColumn: return shownName(u.uploadFromLocation);
        case SizeColumn: return u.size;
        case LocationColumn: return shownName(u.uploadToLocation);
        case StatusColumn: return state;
        default: return {};
        }
    case Qt::TextAlignmentRole:
        return index.column() == LocalPathColumn ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                 : QVariant(Qt::AlignCenter);
    default: return {};
    }
}

QVariant UploadingTableModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case LocalPathColumn: return NTR("Name");
    case SizeColumn: return NTR("Size");
    case LocationColumn: return NTR("Upload location");
    case StatusColumn: return NTR("Status");
    }
    return {};
}

QHash<int, QByteArray> UploadingTableModel::roleNames() const
{
    // Extends the names of the base model and the transfer contract; inserting under a role
    // already present replaces its name.
    auto names = transferRoleNames(QAbstractTableModel::roleNames());
    names.insert(StatusRole, "status");
    names.insert(ErrorRole, "errorMsg");
    names.insert(NameRole, "name");
    return names;
}

void UploadingTableModel::onReset()
{
    QStringList keys;
    if (m_model) {
        keys = m_model->listUploadingFile().keys();
        // A hash gives its keys in no fixed order; sorting makes the rows come out the same after
        // each reset.
        keys.sort();
    }
    resetKeys(keys);
}

}  // namespace nuvexa
