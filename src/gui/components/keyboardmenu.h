#pragma once
// A menu opened from the keyboard starts with its first enabled entry current, so that one Return
// chooses it: a menu opened without a current entry takes the first Return only to highlight
// one. A menu opened by the pointer is left alone (its entries follow the pointer).
//
// Every menu the user opens by a key goes through here: the lists' row menus (the Menu key,
// Shift+F10: ListViewBase) and the menus of buttons pressed by a key (watchButton).
#include <functional>

class QAbstractButton;
class QMenu;

namespace nuvexa::gui::keyboardmenu {

// Makes the first enabled, visible entry of `menu` current (none: nothing changes).
void startAtFirstEntry(QMenu *menu);
// Runs `open`, which opens a menu for a key the user pressed, by popup() or exec(): the menu
// that shows meanwhile starts at its first entry.
void open(const std::function<void()> &open);
// The menu that `button` opens when pressed by a key (Space, Return, Enter), by its own menu or
// by a slot of its owner, starts at its first entry. The watch lives as long as the button.
void watchButton(QAbstractButton *button);

}  // namespace nuvexa::gui::keyboardmenu
