/*
 * Builds the two toolbar extension arrows from PNG resources, one pixmap per size, and leaves
 * other icons to the proxied style.
 */
#include "gui/app/appstyle.h"

#include "gui/components/resourceimage.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QWidget>

namespace nuvexa::gui {

namespace {

QIcon pngIcon(const QString &stem, std::initializer_list<int> sizes)
{
    QIcon icon;
    for (int size : sizes) {
        // Stem "toolbar-ext-v" with size 5 reads "toolbar-ext-v-5.png".
        const QImage image =
            readResourcePng(QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png").arg(stem).arg(size));
        // An unreadable size is skipped; if none loads, the icon stays null and the caller falls
        // back.
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace

AppStyle::AppStyle() = default;

QIcon AppStyle::standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const
{
    // Without a widget the application's direction decides; only the horizontal arrow depends on
    // it.
    const bool rtl = (widget ? widget->layoutDirection() : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
    QIcon icon;
    if (which == SP_ToolBarHorizontalExtensionButton)
        icon = pngIcon(rtl ? QStringLiteral("toolbar-ext-h-rtl") : QStringLiteral("toolbar-ext-h"), {8, 16, 32});
    else if (which == SP_ToolBarVerticalExtensionButton)
        icon = pngIcon(QStringLiteral("toolbar-ext-v"), {5, 10, 20});
    return icon.isNull() ? QProxyStyle::standardIcon(which, option, widget) : icon;
}

}  // namespace nuvexa::gui
