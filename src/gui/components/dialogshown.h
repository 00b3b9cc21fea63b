#pragma once
// Whether a window of one of the given dialog types is on screen: messages that such a dialog
// shows itself are not shown again at window level.
#include <QApplication>
#include <QWidget>

namespace nuvexa::gui {

template <typename... Dialogs>
bool anyDialogShown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && ((qobject_cast<Dialogs *>(w) != nullptr) || ...))
            return true;
    return false;
}

}  // namespace nuvexa::gui
