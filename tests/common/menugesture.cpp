// The press goes through the window, as the platform's would: only there does a right press
// become a context-menu event. (QTest's functions are static: this choice stays in this file.)
#define QTEST_QPA_MOUSE_HANDLING
#include "menugesture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

namespace nuvexa::test {

QMenu *rightClickMenu(QAbstractItemView *view, QPoint pos)
{
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, pos);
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
