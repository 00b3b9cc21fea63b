#pragma once
// Another program may destroy a window of ours outright (xdotool windowclose, a tool of the
// desktop) instead of asking it to close; Qt then keeps its widget for shown. The X server's
// word of it, read from a native event.
#include <QByteArray>
#include <QWidget>

namespace nuvexa::gui {

// The window the native event says was destroyed; 0 when it says nothing of the kind.
WId destroyedWindow(const QByteArray &eventType, const void *message);

}  // namespace nuvexa::gui
