#include "gui/components/segmentbutton.h"

#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace nuvexa::gui {

SegmentButton::SegmentButton(QWidget *parent) : QPushButton(parent) { setAutoDefault(false); }

void SegmentButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!isFlat() || !hasFocus())
        return;
    QStylePainter p(this);
    QStyleOptionButton button;
    initStyleOption(&button);
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(button);
    focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &button, this);
    focus.backgroundColor = palette().color(backgroundRole());
    // Drawn as the style marks a focus that came by a key (a click on the segment switches to it).
    focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
    p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
}

}  // namespace nuvexa::gui
