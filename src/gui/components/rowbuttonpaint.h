#pragma once
// A button painted by a list's delegate (no widget per row), and the keyboard's mark on it: on
// the current row of a list that has the focus, the button Space presses carries the mark, the
// same in every list that paints row buttons.
#include <QStyleOptionButton>

class QPainter;
class QWidget;

namespace nuvexa::gui {

// Draws `button` in the style of `widget` (the application's without one); `focused` adds the
// keyboard's mark.
void drawRowButton(QPainter *painter, QStyleOptionButton button, bool focused, const QWidget *widget);

}  // namespace nuvexa::gui
