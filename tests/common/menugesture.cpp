// The presses go through the window, as the platform's would: only there does a right press
// become a context-menu event, and only there does an open menu take the clicks as its own.
// (The window overloads of QTest's mouse functions always take that way; switching the widget
// overloads with a macro in one file would give their inline bodies two meanings in one
// program.)
#include "menugesture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

namespace nuvexa::test {

namespace {

// The entry named `entry` of `menu` when the user can choose it, else null.
QAction *choosable(QMenu *menu, const QString &entry)
{
    if (!menu || !menu->isVisible())
        return nullptr;
    const QList<QAction *> actions = menu->actions();
    auto found = std::find_if(actions.begin(), actions.end(), [&](QAction *a) { return a->objectName() == entry; });
    if (found == actions.end())
        found = std::find_if(actions.begin(), actions.end(), [&](QAction *a) { return a->text() == entry; });
    if (found == actions.end() || !(*found)->isEnabled() || !(*found)->isVisible() || (*found)->isSeparator())
        return nullptr;
    return *found;
}

}  // namespace

QMenu *rightClickMenu(QAbstractItemView *view, QPoint pos)
{
    QWidget *top = view->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, view->viewport()->mapTo(top, pos));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (menu && !QTest::qWaitForWindowExposed(menu))
        return nullptr;
    return menu;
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

bool chooseMenuEntry(QMenu *menu, const QString &entry)
{
    QAction *action = choosable(menu, entry);
    if (!action)
        return false;
    // Down arrow until the entry is highlighted, then Return.
    for (qsizetype steps = 0; menu->activeAction() != action && steps <= menu->actions().size(); ++steps)
        QTest::keyClick(menu, Qt::Key_Down);
    if (menu->activeAction() != action)
        return false;
    QTest::keyClick(menu, Qt::Key_Return);
    return true;
}

bool clickMenuEntry(QMenu *menu, const QString &entry)
{
    QAction *action = choosable(menu, entry);
    if (!action)
        return false;
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(action).center());
    return true;
}

}  // namespace nuvexa::test
