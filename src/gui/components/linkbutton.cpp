/*
 * Draws a button as underlined link text sized to its label and font, leaving clicks and key
 * presses to QAbstractButton.
 */
#include "gui/components/linkbutton.h"

#include <QPainter>

namespace nuvexa::gui {

LinkButton::LinkButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the link, but a click on it leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 4, fm.height() + 4};
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QFont f = font();
    f.setUnderline(true);
    p.setFont(f);
    QColor blue(0, 122, 255);
    if (isDown())
        blue = blue.darker(130);
    p.setPen(blue);
    p.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.2));
        p.setBrush(Qt::NoBrush);
        // Inset by half the 1.2 pen width, so that the ring's stroke is not cut off at the
        // widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 3, 3);
    }
}

}  // namespace nuvexa::gui
