#pragma once
// The start-up notices: of a history file that could not be read and was moved aside, or of a
// history that could not be opened at all; of a settings file left unopened or that could not be
// saved; of a proxy named in the environment that cannot be used.
#include <QMessageBox>
#include <QPointer>

class QWidget;

namespace nuvexa {
class PersistenceController;
class Settings;
}  // namespace nuvexa

namespace nuvexa::gui {

// Tells the user, in a box over `parent`, where the damaged history went, or that nothing will be
// recorded in this run; once per store (the store gives each once). Null when there is nothing
// to tell.
QPointer<QMessageBox> tellHistoryNotice(QWidget *parent, PersistenceController &store);
// Tells the user, in a box over `parent`, that the settings file was left unopened, or a save
// failed, and nothing set in this run is kept; once (the settings give it once). Null when there
// is nothing to tell.
QPointer<QMessageBox> tellSettingsNotice(QWidget *parent, Settings &settings);
// Tells the user, in a box over `parent`, that the proxy the environment names cannot be used
// and the connections meant to go through it are not made; once (the environment gives it once).
// Null when there is nothing to tell.
QPointer<QMessageBox> tellProxyNotice(QWidget *parent);

}  // namespace nuvexa::gui
