#pragma once
// Menus through the user's gesture: a right click on a view's viewport opens the row's menu as a
// user's would (the press makes the platform's context-menu event), and an entry is chosen by the
// arrow keys and Return.
#include <QPoint>
#include <QString>

class QAbstractItemView;
class QMenu;

namespace nuvexa::test {

// Right-clicks `view`'s viewport at `pos` (viewport coordinates); the menu that opened, or null.
QMenu *rightClickMenu(QAbstractItemView *view, QPoint pos);
// Chooses the entry named `objectName` (or, failing that, with the text `text`) of an open menu;
// false when the menu has no such enabled entry.
bool chooseMenuEntry(QMenu *menu, const QString &entry);

}  // namespace nuvexa::test
