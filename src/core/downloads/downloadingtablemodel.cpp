/*
 * Presents the download model's entries to views as table rows. The base class holds just the row
 * keys; `data` looks each key up in the download model's map at the moment a view asks, so no
 * entry is copied here and a row shows the map's current state. The download model's signals drive
 * the row changes, and a reset reloads the whole key list. The static text helpers turn a state
 * into the words and actions that the roles give out.
 */
#include "core/downloads/downloadingtablemodel.h"

#include "core/app/localization.h"
#include "core/app/shownname.h"
#include "core/common/bytecount.h"
#include "core/downloads/downloadmodel.h"

namespace nuvexa {

DownloadingTableModel::DownloadingTableModel(DownloadModel *model, QObject *parent)
    : KeyedRowsModel(parent),
      m_model(model)
{
    connect(model, &DownloadModel::downloadInserted, this, &DownloadingTableModel::addKey);
    connect(model, &DownloadModel::downloadChanged, this, &DownloadingTableModel::refreshKey);
    connect(model, &DownloadModel::downloadRemoved, this, &DownloadingTableModel::removeKey);
    connect(model, &DownloadModel::downloadsReset, this, &DownloadingTableModel::onReset);
    // The signals tell only of later changes, so entries listed before this model was made are
    // taken in here, by the same path as a reset.
    onReset();
}

int DownloadingTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString DownloadingTableModel::stateText(DownloadState s)
{
    // There is no default case, so compilers that check enum switches can point out a newly added
    // state; the return below serves values outside the enumerators.
    switch (s) {
    case DownloadState::waiting: return NTR("Waiting");
    case DownloadState::downloading: return NTR("Downloading ...");
    case DownloadState::paused: return NTR("Paused");
    case DownloadState::finished: return NTR("Download completed");
    case DownloadState::timeout: return NTR("Request timeout");
    case DownloadState::paused_network_error: return NTR("Error network");
    }
    return {};
}

QString DownloadingTableModel::primaryActionText(DownloadState s)
{
    switch (s) {
    case DownloadState::waiting:
    case DownloadState::finished: return NTR("Download");
    case DownloadState::downloading: return NTR("Pause");
    case DownloadState::paused:
    case DownloadState::paused_network_error: return NTR("Resume");
    case DownloadState::timeout: return NTR("Re-download");
    }
    return {};
}

bool DownloadingTableModel::offersCancel(DownloadState s)
{
    // Tested by exclusion: a running, paused, timed-out or network-stopped download offers it, and
    // so would any state added later.
    return s != DownloadState::waiting && s != DownloadState::finished;
}

QVariant DownloadingTableModel::data(const QModelIndex &index, int role) const
{
    // `m_model` is a QPointer and turns null once the download model is destroyed; views may still
    // ask after that and get empty values.
    if (!m_model || !index.isValid() || index.row() >= rowCount())
        return {};
    const QString key = keyAt(index.row());
    const auto it = m_model->listDownloadingFile().constFind(key);
    // A row whose key the map does not hold reads as empty; dereferencing the end iterator would
    // be undefined.
    if (it == m_model->listDownloadingFile().cend())
        return {};
    const Downloading &e = *it;
    const std::optional<float> shown = e.shownProgress();
    switch (role) {
    case KeyRole: return key;
    case StateRole: return int(e.state);
    // -1 stands for an unknown size, outside the 0 to 1 of real progress.
    case ProgressRole: return shown ? double(*shown) : -1.0;
    case ErrorRole: return e.shownError();
    case TransferRoles::StateTextRole: return stateText(e.state);
    case TransferRoles::ProgressTextRole:
        // A size the host did not give leaves nothing to show a share of: what came is shown.
        if (e.totalSize.isEmpty() && e.state != DownloadState::waiting)
            return NTR("%1 received").arg(formatFileByteCount(e.receivedBytes));
        return transferProgressText(e.progress, e.totalSize);
    case TransferRoles::PrimaryActionRole: return primaryActionText(e.state);
    case TransferRoles::CancelActionRole: return offersCancel(e.state);
    case TransferRoles::ProgressBarShownRole: return e.state != DownloadState::finished;
    case TransferRoles::HiddenRole: return e.isSuccessDownload;
    case Qt::ToolTipRole:
        // The reason in the language of the moment: a switch shows it anew.
        if (const QString error = e.shownError(); !error.isEmpty())
            return error;
        if (index.column() == NameColumn)
            return e.name;
        return index.column() == FolderColumn ? shownName(e.systemSavingLocation) : QVariant();
    // Raw values, not the shown texts: sizes compare as byte counts, states in enum order, and an
    // unknown progress or size (-1) comes below 0. Unlike the display and edit roles, this one
    // still answers for a row with `isSuccessDownload` set.
    case SortRole:
        switch (index.column()) {
        case NameColumn: return e.name;
        case FolderColumn: return e.systemSavingLocation;
        case StateColumn: return int(e.state);
        case ProgressColumn: return shown ? double(*shown) : -1.0;
        case SizeColumn: return e.totalBytes;
        }
        return {};
    case Qt::EditRole:
        if (e.isSuccessDownload)
            return {};
        return index.column() == NameColumn ? QVariant(e.name) : QVariant();
    case Qt::DisplayRole:
        if (e.isSuccessDownload)
            return {};
        switch (index.column()) {
        case NameColumn: return shownName(e.name);
        case FolderColumn: return shownName(e.systemSavingLocation);
        case StateColumn: return stateText(e.state);
        // The cast cuts the fraction off: 0.996 shows as 99%, so 100% is not shown early. An
        // unknown size leaves the cell empty.
        case ProgressColumn: return shown ? QStringLiteral("%1%").arg(int(*shown * 100.0f)) : QString();
        case SizeColumn: return e.totalSize;
        }
        return {};
    default: return {};
    }
}

QVariant DownloadingTableModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn: return NTR("Name");
    case FolderColumn: return NTR("Location");
    case StateColumn: return NTR("Status");
    case ProgressColumn: return NTR("Progress");
    case SizeColumn: return NTR("Size");
    }
    return {};
}

QHash<int, QByteArray> DownloadingTableModel::roleNames() const
{
    return transferRoleNames(QAbstractTableModel::roleNames());
}

// With the download model gone the key list is empty, which clears the rows.
void DownloadingTableModel::onReset() { resetKeys(m_model ? m_model->listDownloadingFile().keys() : QStringList()); }

}  // namespace nuvexa
