#include "gui/following/followingcommon.h"

#include "core/app/localization.h"

#include <QClipboard>
#include <QGuiApplication>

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

}  // namespace nuvexa::gui::following
