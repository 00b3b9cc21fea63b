#pragma once
// Menus through the user's gesture: a right click on a view's viewport opens the row's menu as a
// user's would (the press makes the platform's context-menu event), a button's own menu opens by
// a click on the button, and an entry is chosen by a click at its place or by the arrow keys and
// Return.
#include <QPoint>
#include <QString>
#include <functional>

class QAbstractItemView;
class QMenu;
class QToolButton;

namespace nuvexa::test {

// Right-clicks `view`'s viewport at `pos` (viewport coordinates); the menu that opened, or null.
QMenu *rightClickMenu(QAbstractItemView *view, QPoint pos);
// Clicks `button`, which opens its menu; while the menu is open, `inside` runs with it (the menu
// runs its own loop: whatever is done with it is done from within). A menu left open is closed
// by Escape afterwards. False when no menu opened.
bool withButtonMenu(QToolButton *button, const std::function<void(QMenu *)> &inside);
// Chooses the entry named `objectName` (or, failing that, with the text `text`) of an open menu;
// false when the menu has no such enabled entry.
bool chooseMenuEntry(QMenu *menu, const QString &entry);
// The same entry chosen by a left click at its place in the open menu.
bool clickMenuEntry(QMenu *menu, const QString &entry);

}  // namespace nuvexa::test
