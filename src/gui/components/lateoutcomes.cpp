#include "gui/components/lateoutcomes.h"

#include "core/operations/operation.h"
#include "gui/components/messagealert.h"
#include "gui/components/servicename.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace nuvexa::gui {

namespace {

// The window the user is in now, for a box to stand over: the active one, unless none of the
// client's is active or it is a box itself.
QWidget *activeWindowOver(QWidget *window)
{
    QWidget *active = QApplication::activeWindow();
    if (!active || qobject_cast<OutcomesBox *>(active))
        return window->window();
    return active;
}

// Makes `box` a window of `parent`: the window manager reads whose window a window is as it maps
// it, so a box on screen is mapped again, where it stood, as it was (without the keyboard).
void remapOver(OutcomesBox *box, QWindow *parent)
{
    QWindow *own = box->windowHandle();
    if (!own || own->transientParent() == parent)
        return;
    own->setTransientParent(parent);
    if (box->isVisible()) {
        const QPoint at = box->pos();
        box->hide();
        box->move(at);
        box->show();
    }
}

// Hands a box that stands over another window (a dialog) on to the main window once that window
// closes: the window manager keeps a box above the window it is transient for, and one left to a
// closed dialog went under the main window at the next click there, out of sight.
class HandOn : public QObject {
public:
    HandOn(OutcomesBox *box, QWidget *over, QWidget *window)
        : QObject(box),
          m_box(box),
          m_over(over),
          m_overWindow(over->windowHandle()),
          m_window(window)
    {
        setObjectName(QStringLiteral("handOn"));
        over->installEventFilter(this);
        connect(over, &QObject::destroyed, this, &HandOn::later);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_over && event->type() == QEvent::Hide)
            later();
        return false;
    }

private:
    // Once the closing is done (a dialog hides, then may be deleted). Where the keyboard was
    // then is where it stays.
    void later()
    {
        m_hadKeyboard = QApplication::activeWindow();
        QMetaObject::invokeMethod(this, &HandOn::handOn, Qt::QueuedConnection);
    }

    void handOn()
    {
        deleteLater();
        // Hidden for a moment (minimised, say), it is still the box's window.
        if (!m_box || !m_window || (m_over && m_over->isVisible()))
            return;
        QWindow *main = m_window->window()->windowHandle();
        if (!main)
            return;
        // Every box over the closed window is handed on here, oldest first, so that each stays
        // under the ones made after it: the window's Hide reaches their watches in no set order.
        // A box given to another window since (see bringForward) stays there.
        bool moved = false;
        for (OutcomesBox *box : m_box->parentWidget()->findChildren<OutcomesBox *>(Qt::FindDirectChildrenOnly)) {
            QWindow *own = box->windowHandle();
            if (own && own->transientParent() == m_overWindow && own->transientParent() != main) {
                remapOver(box, main);
                moved = true;
            }
        }
        // A box mapped again takes no keyboard, but the window manager may have handed it one
        // when the dialog went: it goes back to the window that had it, or to the main window
        // when that was the closed one.
        if (!moved)
            return;
        QWidget *keyboard = m_hadKeyboard && m_hadKeyboard != m_over && m_hadKeyboard->isVisible()
            ? m_hadKeyboard.data()
            : m_window->window();
        if (QApplication::activeWindow() != keyboard)
            keyboard->activateWindow();
    }

    QPointer<OutcomesBox> m_box;
    QPointer<QWidget> m_over;
    QPointer<QWindow> m_overWindow;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_hadKeyboard;
};

// Keeps `box` above `over` (the window manager stacks a window over the one it is transient for;
// a window-modal dialog blocks the windows under its own, not those over it) while `over` is
// open; then above the main window of `window`.
void stackOver(OutcomesBox *box, QWidget *over, QWidget *window)
{
    if (!over || !over->windowHandle())
        return;
    box->winId();  // the box's own window, to be told whose it is before it shows
    if (QWindow *own = box->windowHandle()) {
        if (own->transientParent() == over->windowHandle())
            return;
        remapOver(box, over->windowHandle());
        new HandOn(box, over, window);
    }
}

}  // namespace

OutcomeLines::OutcomeLines(QWidget *window, const QString &boxName, std::function<void()> closed)
    : QObject(window),
      m_window(window),
      m_boxName(boxName),
      m_closed(std::move(closed))
{}

void OutcomeLines::add(const QString &line, bool error)
{
    if (!m_box) {
        // Over the window the user is in now, a dialog over the main window included.
        QWidget *over = activeWindowOver(m_window);
        auto *box = new OutcomesBox(m_window, m_place ? m_place(m_at) : m_at, over);
        box->setObjectName(m_boxName);
        if (over != m_window->window())
            stackOver(box, over, m_window);
        m_box = box;
        connect(box, &QDialog::finished, this, [this, box] {
            m_at = box->pos();
            if (m_closed)
                m_closed();
            emit boxClosed();
        });
        // Beside the window, never over the work the user moved on to, and without the keyboard:
        // the user may be typing, and a Return or Space meant for that would close it unread.
        box->show();
        emit boxOpened(box);
    } else if (QWidget *active = QApplication::activeWindow(); active && !qobject_cast<OutcomesBox *>(active)) {
        // A line more comes into sight as a new box would: over the window the user is in now,
        // still without the keyboard. Not over a box the user is reading, nor over another
        // program.
        if (active == m_window->window())
            remapOver(m_box, active->windowHandle());
        else
            stackOver(m_box, active, m_window);
        m_box->raise();
    }
    m_box->addLine(line, error);
}

WindowOutcomes::WindowOutcomes(QWidget *window) : nuvexa::LateOutcomes(window), m_window(window)
{
    setObjectName(QStringLiteral("windowOutcomes"));
}

bool WindowOutcomes::eventFilter(QObject *watched, QEvent *event)
{
    // The key in whatever window of the client has the keyboard: a shortcut of the main window
    // cannot be pressed while a window-modal dialog blocks that window, so the key is taken here,
    // before any widget. Only while a box is open (the watch ends with the last one); otherwise
    // it stays with the widgets.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QKeyEvent *>(event)->keyCombination() == bringForwardKey()[0]) {
        updateShortcut();
        if (!m_open.isEmpty()) {
            bringForward();
            return true;
        }
    }
    return nuvexa::LateOutcomes::eventFilter(watched, event);
}

QKeySequence WindowOutcomes::bringForwardKey() { return QKeySequence(Qt::Key_F6); }

void WindowOutcomes::bringForward()
{
    updateShortcut();
    if (m_open.isEmpty())
        return;
    OutcomesBox *box = m_open.constLast();
    // A box that opened before a window-modal dialog is blocked by it (it takes neither clicks
    // nor the keyboard): it is made the dialog's, then raised over it.
    QWidget *modal = QApplication::activeModalWidget();
    QWindow *own = box->windowHandle();
    if (modal && modal != box && modal->windowHandle() && own
        && !modal->windowHandle()->isAncestorOf(own, QWindow::IncludeTransients)) {
        stackOver(box, modal, m_window);
    }
    box->raise();
    box->activateWindow();
    if (!box->focusWidget())
        box->textArea()->setFocus(Qt::ActiveWindowFocusReason);
}

void WindowOutcomes::updateShortcut()
{
    m_open.removeIf([](const QPointer<OutcomesBox> &box) { return !box || !box->isVisible(); });
    const bool watch = !m_open.isEmpty();
    if (watch == m_watchingKey || !QCoreApplication::instance())
        return;
    m_watchingKey = watch;
    if (watch)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
}

std::optional<QPoint> WindowOutcomes::placeNext(std::optional<QPoint> last) const
{
    QList<const OutcomesBox *> shown;
    for (const QPointer<OutcomesBox> &box : m_open)
        if (box && box->isVisible())
            shown.append(box);
    if (shown.isEmpty())
        return last;
    const OutcomesBox *newest = shown.constLast();
    const QRect frame = newest->frameGeometry();
    // A step of about a title bar: each box's title and edge stay in sight under the next.
    const int step = std::max(32, newest->geometry().top() - frame.top() + 8);
    const auto near = [&](const QPoint &at) {
        return std::any_of(shown.cbegin(), shown.cend(), [&](const OutcomesBox *box) {
            const QPoint apart = box->pos() - at;
            return std::abs(apart.x()) < step && std::abs(apart.y()) < step;
        });
    };
    // Where this kind's last box stood, while no open box stands there.
    if (last && !near(*last))
        return last;
    // Down and right of the newest, or up and left where the screen ends.
    QPoint delta(step, step);
    if (const QScreen *screen = newest->screen()) {
        const QRect area = screen->availableGeometry();
        if (frame.right() + step > area.right())
            delta.setX(-step);
        if (frame.bottom() + step > area.bottom())
            delta.setY(-step);
    }
    QPoint next = newest->pos() + delta;
    for (qsizetype i = 0; i < shown.size() && near(next); ++i)
        next += delta;
    return next;
}

WindowOutcomes *WindowOutcomes::of(QWidget *window)
{
    if (!window)
        return nullptr;
    if (auto *made = window->findChild<WindowOutcomes *>(QStringLiteral("windowOutcomes"), Qt::FindDirectChildrenOnly))
        return made;
    return new WindowOutcomes(window);
}

OutcomeLines *WindowOutcomes::lines(const QString &kind)
{
    OutcomeLines *&kept = m_lines[kind];
    if (!kept) {
        kept = new OutcomeLines(m_window, kind + QStringLiteral("Outcomes"));
        kept->setPlacement([this](std::optional<QPoint> last) { return placeNext(last); });
        connect(kept, &OutcomeLines::boxOpened, this, [this](OutcomesBox *box) {
            m_open.append(box);
            updateShortcut();
        });
        connect(kept, &OutcomeLines::boxClosed, this, &WindowOutcomes::updateShortcut);
    }
    return kept;
}

void WindowOutcomes::present(const QString &kind, const nuvexa::OperationResult &result)
{
    // A success without words tells nothing; a failure always says something, if only that the
    // service gave no reason.
    const bool noReason = result.message.isEmpty();
    if (noReason && result.ok)
        return;
    const QString message = noReason ? QString::fromLatin1(nuvexa::outcome::ServerError) : result.message;
    const QString shown = result.fromService && !noReason ? message : MessageAlert::shownText(message);
    // The link or file a line is about comes from outside: shown without bidi controls.
    const QString about = shownName(result.about);
    lines(kind)->add(about.isEmpty() ? shown : about + QStringLiteral(": ") + shown, !result.ok);
}

}  // namespace nuvexa::gui
