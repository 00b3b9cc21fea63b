// The press goes through the window, as the platform's would: only there does a right press
// become a context-menu event. (The window overloads of QTest's mouse functions always take that
// way; switching the widget overloads with a macro in one file would give their inline bodies two
// meanings in one program.)
#include "menugesture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <memory>

namespace nuvexa::test {

QMenu *rightClickMenu(QAbstractItemView *view, QPoint pos)
{
    QWidget *top = view->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, view->viewport()->mapTo(top, pos));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (menu && !QTest::qWaitForWindowExposed(menu))
        return nullptr;
    return menu;
}

namespace {

// The enabled, visible entry named `entry` (object name or text) of `menu`, or null.
QAction *entryOf(QMenu *menu, const QString &entry)
{
    if (!menu)
        return nullptr;
    for (QAction *action : menu->actions())
        if (action->objectName() == entry || action->text() == entry)
            return action->isEnabled() && action->isVisible() ? action : nullptr;
    return nullptr;
}

}  // namespace

bool chooseMenuEntry(QMenu *menu, const QString &entry)
{
    if (QAction *action = entryOf(menu, entry)) {
        // Down arrow until the entry is highlighted, then Return.
        for (qsizetype steps = 0; menu->activeAction() != action && steps <= menu->actions().size(); ++steps)
            QTest::keyClick(menu, Qt::Key_Down);
        if (menu->activeAction() != action)
            return false;
        QTest::keyClick(menu, Qt::Key_Return);
        return true;
    }
    return false;
}

bool clickMenuEntry(QMenu *menu, const QString &entry)
{
    QAction *action = entryOf(menu, entry);
    if (!action || !QTest::qWaitForWindowExposed(menu))
        return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    return true;
}

bool chooseFromButtonMenu(QAbstractButton *button, const QString &entry)
{
    struct Pick {
        bool tried = false;
        bool chosen = false;
    };
    auto pick = std::make_shared<Pick>();
    const auto choose = [pick, entry] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (pick->tried || !menu)
            return;
        pick->tried = true;
        pick->chosen = clickMenuEntry(menu, entry);
        if (!pick->chosen)
            menu->close();
    };
    // A menu shown by exec() is chosen from inside its own loop, while the press still runs.
    QTimer::singleShot(0, button, choose);
    QTest::mouseClick(button, Qt::LeftButton);
    choose();  // a menu shown by popup()
    return pick->chosen;
}

bool withButtonMenu(QToolButton *button, const std::function<void(QMenu *)> &inside)
{
    QPointer<QMenu> menu = button->menu();
    if (!menu)
        return false;
    bool opened = false;
    // The menu is shown from within the click and runs its own loop until it closes: the work
    // is queued for that loop once the menu is about to show (on a timer that goes with this
    // call, should the menu close before it fires).
    QTimer inLoop;
    inLoop.setSingleShot(true);
    QObject::connect(&inLoop, &QTimer::timeout, [&] {
        if (!menu || !QTest::qWaitForWindowExposed(menu.data()))
            return;
        opened = true;
        inside(menu);
        if (menu && menu->isVisible())
            QTest::keyClick(menu, Qt::Key_Escape);
    });
    const QMetaObject::Connection shown =
        QObject::connect(menu, &QMenu::aboutToShow, &inLoop, [&inLoop] { inLoop.start(0); });
    QTest::mouseClick(button, Qt::LeftButton);
    QObject::disconnect(shown);
    return opened;
}

QMenu *clickMenuBarTitle(QMenuBar *bar, const QString &title)
{
    for (QAction *action : bar->actions()) {
        if (!action->menu() || (action->text() != title && action->menu()->objectName() != title))
            continue;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(action).center());
        QMenu *menu = action->menu();
        if (!menu->isVisible() || !QTest::qWaitForWindowExposed(menu))
            return nullptr;
        return menu;
    }
    return nullptr;
}

}  // namespace nuvexa::test
