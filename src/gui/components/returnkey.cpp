#include "gui/components/returnkey.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace nuvexa::gui::returnkey {

namespace {

bool isReturn(const QKeyEvent *key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

// Space (and Select) press a button that has the focus: down on the press, clicked on the
// release. Elsewhere (a text field) they are typed, and their repeats with them.
bool pressesButton(const QKeyEvent *key, const QObject *watched)
{
    return (key->key() == Qt::Key_Space || key->key() == Qt::Key_Select)
        && qobject_cast<const QAbstractButton *>(watched);
}

// Watches every Return pressed and released in the application, and every Space on a button:
// the key goes to the widget with the focus and, when that one leaves it, to its parents up to
// the dialog, so no watch on the dialog alone sees a press that a focused button takes.
class RepeatsInert : public QObject {
public:
    // The X server repeats a held key as a release and a press with the same time stamp. Qt marks
    // such a press only when it finds it already queued behind the release, so most repeats of a
    // held key come unmarked; the stamps tell them all. Other platforms repeat with Qt's mark
    // alone, and their stamps mean nothing of the kind (a test's key events may share one).
    RepeatsInert() : m_serverStamps(QGuiApplication::platformName() == QLatin1String("xcb")) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            || !watched->isWidgetType())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (!isReturn(key) && !pressesButton(key, watched))
            return false;
        // A release is delivered once to each widget it passes up to the dialog: the last one
        // seen is the one that counts, whichever widget saw it.
        if (type == QEvent::KeyRelease) {
            m_released = Stamp{key->timestamp(), key->nativeScanCode()};
            return false;
        }
        QWidget *window = static_cast<QWidget *>(watched)->window();
        // A press is offered to the shortcuts first (the login form's Return is one), and reaches
        // the widgets only where none takes it.
        if (!isRepeat(key)) {
            m_pressedIn = window;
            return false;
        }
        // A button clicks on a release while it is down: the first repeat's release clicks it, as
        // Qt cannot tell that release from the key coming up. Its press is dropped here, so the
        // button stays up and the next releases of the held key click nothing. Nor does the held
        // key act in another window than the one it went down in: a press that closed a box would
        // go on in the form behind it, and send again what the box just answered.
        if (!qobject_cast<QDialog *>(window) && window == m_pressedIn)
            return false;
        // A shortcut refused here lets the press through to the widgets, where it is dropped.
        key->accept();
        return true;
    }

private:
    struct Stamp {
        quint64 time = 0;
        quint32 scanCode = 0;
    };

    bool isRepeat(const QKeyEvent *key) const
    {
        if (key->isAutoRepeat())
            return true;
        // Time 0 is no time at all (an event made by the program, not by the server).
        return m_serverStamps && key->timestamp() != 0 && key->timestamp() == m_released.time
            && key->nativeScanCode() == m_released.scanCode;
    }

    const bool m_serverStamps;
    Stamp m_released;
    QPointer<QWidget> m_pressedIn;  // the window the held key went down in
};

}  // namespace

void actOnFreshPress()
{
    static QPointer<RepeatsInert> watch;
    QCoreApplication *app = QCoreApplication::instance();
    if (watch || !app)
        return;
    watch = new RepeatsInert;
    watch->setParent(app);  // goes with the application
    app->installEventFilter(watch);
}

}  // namespace nuvexa::gui::returnkey
