#pragma once
// The usable area of the main screen, from which the login screen takes its fixed size and
// the main window its minimum size. Tests and screenshots can pin it to a given size.
#include <QRect>
#include <QSize>

namespace nuvexa::gui {

// The available geometry of the primary screen, or the pinned frame; empty when neither.
QRect mainScreenFrame();
void pinMainScreenFrame(const QRect &frame);  // an empty rect un-pins

// The login screen: width / 1.8 by height - 100 (800 x 775 when no screen is known).
QSize loginScreenSize();
// The main window's minimum: width / 1.2 by height - 60 (a laptop-sized floor when no
// screen is known).
QSize mainWindowMinimumSize();

}  // namespace nuvexa::gui
