#pragma once
// Another program may destroy a window of ours outright (xdotool windowclose, a tool of the
// desktop) instead of asking it to close; Qt then keeps its widget for shown, and a window-modal
// one goes on blocking the windows under it. The X server's word of it, read from a native event.
#include <QByteArray>
#include <QWidget>

namespace nuvexa::gui {

// The window the native event says was destroyed; 0 when it says nothing of the kind.
WId destroyedWindow(const QByteArray &eventType, const void *message);

// From now on, for the rest of the application, every shown top-level window whose native
// window another program destroys is closed as its own close does (a dialog rejected, as by
// Escape; a box by its Escape button), so that what follows its close runs as for any close and
// the windows it blocked take input again. The modal windows open over it (a dialog's sheet, a
// box over the sheet) are closed first, innermost first, each as its own close does: a dialog
// whose sheet is open still ends. One filter serves every window; a second call adds nothing.
void closeDestroyedWindows();

}  // namespace nuvexa::gui
