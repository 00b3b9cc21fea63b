#pragma once
// The one set of item roles that the tables of running and finished transfers (downloads and
// uploads) hand to views, so that one progress delegate and one list view serve all four.
//
// Running rows carry every role; finished rows (records of the history) carry KeyRole,
// ErrorRole (empty), SortRole and the display texts, and StateRole -1.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <Qt>

namespace nuvexa {

namespace TransferRoles {
enum Role : int {
    KeyRole = Qt::UserRole + 1,  // text: the storage or upload address; a record's id
    StateRole,  // int: raw value of the state (DownloadState, UploadState)
    ProgressRole,  // double 0..1, or -1 while the size is unknown (busy bar)
    ErrorRole,  // text: why the last attempt failed, empty otherwise
    SortRole,  // the cell's raw value: bytes as qint64, states as int, texts
    StateTextRole,  // text: the state in words, in the current language
    ProgressTextRole,  // text: "45.7% of 12.3 MB" (the same in every language); a download of
                       // unknown size gives what it received, in the current language
    PrimaryActionRole,  // text: the row's main button label (current language)
    CancelActionRole,  // bool: the row offers "Cancel"
    ProgressBarShownRole,  // bool: the status block draws a progress bar
    HiddenRole,  // bool: the row shows nothing (done, about to leave)
};
}  // namespace TransferRoles

// "%.1f%% of %@": the fraction times 100 in single precision, one decimal, always a point,
// followed by the size text as it is.
QString transferProgressText(float progress, const QString &size);

// `base` with the contract's roles added under their names ("key", "state", "progress", ...).
QHash<int, QByteArray> transferRoleNames(QHash<int, QByteArray> base);

}  // namespace nuvexa
