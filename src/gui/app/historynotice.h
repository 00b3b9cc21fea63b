#pragma once
// The start-up notices: of a history file that could not be read and was moved aside, or of a
// history that could not be opened at all; of a settings file left unopened, damaged or that could
// not be saved; of a proxy named in the environment that cannot be used; of finished transfers whose
// records wait to be written, or are refused for good.
#include <QList>
#include <QMessageBox>
#include <QPointer>

#include <functional>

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
// failed, and nothing set in this run is kept, or that a damaged settings file was moved aside;
// once (the settings give each once). Null when there is nothing to tell.
QPointer<QMessageBox> tellSettingsNotice(QWidget *parent, Settings &settings);
// Tells the user, in a box over `parent`, that the proxy the environment names cannot be used
// and the connections meant to go through it are not made; once (the environment gives it once).
// Null when there is nothing to tell.
QPointer<QMessageBox> tellProxyNotice(QWidget *parent);

// Tells notices over one window one at a time: a notice is asked for once the box of the one
// before it has closed. Window-modal boxes open together over one window block all but the
// newest, and the window manager may give the keyboard to a blocked one, or, once the newest
// closes, to the window still blocked below it: no key would then reach anything.
class NoticesInTurn : public QObject {
    Q_OBJECT
public:
    // One of the tell functions above: its box, or null when it has nothing to tell.
    using Notice = std::function<QPointer<QMessageBox>(QWidget *parent)>;

    explicit NoticesInTurn(QWidget *parent);
    // Tells `notice` now when no box of these shows, else once the boxes before it have closed.
    void tell(Notice notice);
    // The window the notices are told over.
    QWidget *window() const { return m_parent; }

private:
    void next();

    QWidget *m_parent;
    QPointer<QMessageBox> m_shown;
    QList<Notice> m_waiting;
};

// From now on tells, in `turn`, how many finished transfers wait to be recorded in the history
// and why (once each time records begin to wait: the store gives each wave once), and how many it
// refused for good in this run (once each time it begins to refuse them). A box still waiting for
// its turn counts as it is when its turn comes, and is not shown when nothing waits any more; a
// box shown follows the count, and the waiting box closes once nothing waits. Disconnected, no
// more.
QMetaObject::Connection followRecordsWaiting(NoticesInTurn &turn, PersistenceController &store);

}  // namespace nuvexa::gui
