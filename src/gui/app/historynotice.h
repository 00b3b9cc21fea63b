#pragma once
// The start-up notice of a history file that could not be read and was moved aside.
#include <QMessageBox>
#include <QPointer>

class QWidget;

namespace nuvexa {
class PersistenceController;
}

namespace nuvexa::gui {

// Tells the user, in a box over `parent`, where the damaged history went; once per store (the
// store gives the path once). Null when there is nothing to tell.
QPointer<QMessageBox> tellHistoryMovedAside(QWidget *parent, PersistenceController &store);

}  // namespace nuvexa::gui
