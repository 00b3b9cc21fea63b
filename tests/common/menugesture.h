#pragma once
// Menus through the user's gesture: a right click on a view's viewport opens the row's menu as a
// user's would (the press makes the platform's context-menu event), a click on a button or a menu
// bar title opens theirs, and an entry is chosen by the arrow keys and Return or by a click on it.
#include <QPoint>
#include <QString>
#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QMenu;
class QMenuBar;
class QToolButton;

namespace nuvexa::test {

// Right-clicks `view`'s viewport at `pos` (viewport coordinates); the menu that opened, or null.
QMenu *rightClickMenu(QAbstractItemView *view, QPoint pos);
// Chooses the entry named `objectName` (or, failing that, with the text `text`) of an open menu;
// false when the menu has no such enabled entry.
bool chooseMenuEntry(QMenu *menu, const QString &entry);
// The same, by a mouse click on the entry.
bool clickMenuEntry(QMenu *menu, const QString &entry);
// Clicks `button`, whose click opens a menu (its own, shown by a nested loop as a tool button's
// is, or one the button's owner pops up), and clicks `entry` in it; false when no menu opened or
// it has no such enabled entry (the menu is then closed).
bool chooseFromButtonMenu(QAbstractButton *button, const QString &entry);
// Clicks `button`, which opens its own menu; while the menu is open, `inside` runs with it (the
// menu runs its own loop: whatever is done with it is done from within). A menu left open is
// closed by Escape afterwards. False when no menu opened.
bool withButtonMenu(QToolButton *button, const std::function<void(QMenu *)> &inside);
// Clicks the title of `bar`'s menu whose title or object name is `title`; the menu that opened,
// or null.
QMenu *clickMenuBarTitle(QMenuBar *bar, const QString &title);

}  // namespace nuvexa::test
