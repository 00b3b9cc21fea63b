// The press goes through the window, as the platform's would: only there does a right press
// become a context-menu event. (The window overloads of QTest's mouse functions always take that
// way; switching the widget overloads with a macro in one file would give their inline bodies two
// meanings in one program.)
#include "menugesture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWindow>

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

bool chooseMenuEntry(QMenu *menu, const QString &entry)
{
    if (!menu)
        return false;
    for (QAction *action : menu->actions()) {
        if (action->objectName() != entry && action->text() != entry)
            continue;
        if (!action->isEnabled() || !action->isVisible())
            return false;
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

}  // namespace nuvexa::test
