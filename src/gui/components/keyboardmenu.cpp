#include "gui/components/keyboardmenu.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

namespace nuvexa::gui::keyboardmenu {

namespace {

// While it exists, notes the menus that show.
class ShownMenus : public QObject {
public:
    ShownMenus() { QCoreApplication::instance()->installEventFilter(this); }
    ~ShownMenus() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }
    QList<QPointer<QMenu>> menus;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *menu = qobject_cast<QMenu *>(watched);
            if (menu && menu->isWindow() && !menus.contains(menu)) {
                menus.append(menu);
                // A menu run by exec() is still open while `open` runs: it starts here. (A
                // nested menu that shows later, a submenu, is not the one the key opened.)
                startAtFirstEntry(menu);
            }
        }
        return false;
    }
};

// Space, Return and Enter press a button; a key event that is delivered again through the
// watch passes.
class ButtonKeys : public QObject {
public:
    explicit ButtonKeys(QAbstractButton *button) : QObject(button) { button->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_inside || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Select)
            return false;
        // The key goes on as it would (to the button, and to its parents when the button leaves
        // it), delivered from here: a menu its press or release opens (the button's own, or one
        // its owner pops up on `clicked`) was opened by that key. Delivered once: the first
        // delivery stops here.
        const QPointer<ButtonKeys> self(this);  // a click may take the button away
        open([&] {
            m_inside = true;
            QCoreApplication::sendEvent(watched, event);
            if (self)
                m_inside = false;
        });
        event->accept();
        return true;
    }

private:
    bool m_inside = false;
};

}  // namespace

void startAtFirstEntry(QMenu *menu)
{
    if (!menu || menu->activeAction())
        return;
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (!action->isSeparator() && action->isVisible() && action->isEnabled()) {
            menu->setActiveAction(action);
            return;
        }
    }
}

void open(const std::function<void()> &open)
{
    if (!open)
        return;
    if (!QCoreApplication::instance()) {
        open();
        return;
    }
    ShownMenus shown;
    open();
    // popup() returns with its menu open; set once more in case showing it reset the entry.
    for (const QPointer<QMenu> &menu : std::as_const(shown.menus))
        if (menu && menu->isVisible())
            startAtFirstEntry(menu);
}

void watchButton(QAbstractButton *button)
{
    if (button)
        new ButtonKeys(button);
}

}  // namespace nuvexa::gui::keyboardmenu
