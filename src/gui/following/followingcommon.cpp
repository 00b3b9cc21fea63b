#include "gui/following/followingcommon.h"

#include "core/app/localization.h"
#include "core/following/followingfoldermodel.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace nuvexa::gui::following {

QString totalText(int count)
{
    return LocalizationService::shared().systemLookup(QStringLiteral(N_NOOP("Total: %1"))).arg(count);
}

QString selectText(int count)
{
    return LocalizationService::shared().systemLookup(QStringLiteral(N_NOOP("Select: %1 / 10"))).arg(count);
}

void copyLinks(const QStringList &links) { QGuiApplication::clipboard()->setText(links.join(QLatin1Char('\n'))); }

std::optional<FollowAlert> raisedFollowAlert(const FollowingFolderModel *model,
                                             const QList<QPointer<OperationCall>> &own)
{
    const bool ownCallOut =
        std::any_of(own.begin(), own.end(), [](const QPointer<OperationCall> &c) { return c && c->busy(); });
    if (!model || !model->isActionFollowFolderAlert() || ownCallOut)
        return std::nullopt;
    return FollowAlert{model->alertActionFollowFolderMsg(), model->followReport()->error()};
}

void closeQuietly(QPointer<QMessageBox> &box)
{
    if (!box)
        return;
    QObject::disconnect(box, &QDialog::finished, nullptr, nullptr);
    box->close();
    box = nullptr;
}

}  // namespace nuvexa::gui::following
