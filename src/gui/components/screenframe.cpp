/*
 * Derives two window sizes from one rectangle, the pinned frame or else the primary screen's
 * available area, with fixed sizes when that is empty.
 */
#include "gui/components/screenframe.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace nuvexa::gui {

namespace {
QRect g_pinned;
}

QRect mainScreenFrame()
{
    if (!g_pinned.isEmpty())
        return g_pinned;
    if (const QScreen *s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return {};
}

void pinMainScreenFrame(const QRect &frame) { g_pinned = frame; }

QSize loginScreenSize()
{
    const QRect f = mainScreenFrame();
    if (f.isEmpty())
        return {800, 775};
    // A frame of 1920 x 1040 gives 1067 x 940 (1066.67 rounded).
    return {int(std::lround(f.width() / 1.8)), f.height() - 100};
}

QSize mainWindowMinimumSize()
{
    const QRect f = mainScreenFrame();
    if (f.isEmpty())
        return {1000, 680};
    // The same frame gives 1600 x 980.
    return {int(std::lround(f.width() / 1.2)), f.height() - 60};
}

}  // namespace nuvexa::gui
