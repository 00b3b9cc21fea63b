#include "gui/components/rowbuttonpaint.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QWidget>

namespace nuvexa::gui {

void drawRowButton(QPainter *painter, QStyleOptionButton button, bool focused, const QWidget *widget)
{
    if (focused)
        button.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    if (!focused)
        return;
    // Drawn on the button's face whatever the style draws for focus: the row around it may be
    // painted in the selection's colour.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(button.palette.color(QPalette::Active, QPalette::Highlight), 2));
    painter->drawRoundedRect(QRectF(button.rect).adjusted(2, 2, -2, -2), 3, 3);
    painter->restore();
}

}  // namespace nuvexa::gui
