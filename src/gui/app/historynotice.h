#pragma once
// The start-up notice of a history file that could not be read and was moved aside, or of a
// history that could not be opened at all.
#include <QMessageBox>
#include <QPointer>

class QWidget;

namespace nuvexa {
class PersistenceController;
}

namespace nuvexa::gui {

// Tells the user, in a box over `parent`, where the damaged history went, or that nothing will be
// recorded in this run; once per store (the store gives each once). Null when there is nothing
// to tell.
QPointer<QMessageBox> tellHistoryNotice(QWidget *parent, PersistenceController &store);

}  // namespace nuvexa::gui
