/*
 * Builds the translated count texts, writes links to the clipboard, and reads or dismisses the
 * follow alert.
 */
#include "gui/following/followingcommon.h"

#include "core/app/localization.h"
#include "core/following/followingfoldermodel.h"
#include "core/operations/followedcalls.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace nuvexa::gui::following {

QString totalText(int count)
{
    // The lookup comes before arg(), so the key still holds %1 and the count goes into the
    // translated text.
    return LocalizationService::shared().systemLookup(QStringLiteral(N_NOOP("Total: %1"))).arg(count);
}

QString selectText(int count)
{
    return LocalizationService::shared().systemLookup(QStringLiteral(N_NOOP("Select: %1 / 10"))).arg(count);
}

void copyLinks(const QStringList &links) { QGuiApplication::clipboard()->setText(links.join(QLatin1Char('\n'))); }

std::optional<FollowAlert> raisedFollowAlert(const FollowingFolderModel *model, const FollowedCalls &own)
{
    if (!model || !model->isActionFollowFolderAlert() || own.busy())
        return std::nullopt;
    return FollowAlert{model->alertActionFollowFolderMsg(), model->followReport()->error()};
}

void closeQuietly(QPointer<QMessageBox> &box)
{
    if (!box)
        return;
    // Must come before close(), which emits finished and would run the handlers; this drops every
    // receiver's connection to that signal.
    QObject::disconnect(box, &QDialog::finished, nullptr, nullptr);
    box->close();
    box = nullptr;
}

}  // namespace nuvexa::gui::following
