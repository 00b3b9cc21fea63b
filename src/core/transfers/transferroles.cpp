/*
 * Formats the progress text of a transfer and adds the shared role names to a model's own.
 */
#include "core/transfers/transferroles.h"

namespace nuvexa {

QString transferProgressText(float progress, const QString &size)
{
    // 0.457 with "12.3 MB" gives "45.7% of 12.3 MB". The size is appended, not formatted, so a
    // percent sign in it stays as it is.
    return QString::asprintf("%.1f%% of ", double(progress * 100.0f)) + size;
}

QHash<int, QByteArray> transferRoleNames(QHash<int, QByteArray> base)
{
    // insert() replaces a name that `base` already has for the same role number.
    base.insert(TransferRoles::KeyRole, "key");
    base.insert(TransferRoles::StateRole, "state");
    base.insert(TransferRoles::ProgressRole, "progress");
    base.insert(TransferRoles::ErrorRole, "error");
    base.insert(TransferRoles::SortRole, "sort");
    base.insert(TransferRoles::StateTextRole, "stateText");
    base.insert(TransferRoles::ProgressTextRole, "progressText");
    base.insert(TransferRoles::PrimaryActionRole, "primaryAction");
    base.insert(TransferRoles::CancelActionRole, "cancelAction");
    base.insert(TransferRoles::ProgressBarShownRole, "progressBarShown");
    base.insert(TransferRoles::HiddenRole, "hidden");
    return base;
}

}  // namespace nuvexa
