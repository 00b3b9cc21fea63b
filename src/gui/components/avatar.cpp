/*
 * Paints a round portrait from palette colours and shapes, with no image file. Hover and press
 * only darken the disc; each hover change asks for a repaint.
 */
#include "gui/components/avatar.h"

#include <QPainter>
#include <QPainterPath>

namespace nuvexa::gui {

Avatar::Avatar(int inner, bool clickable, QWidget *parent) : QAbstractButton(parent), m_inner(inner)
{
    // 5 on each side: an inner diameter of 40 makes a widget of 50.
    setFixedSize(inner + 10, inner + 10);
    if (clickable) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    } else {
        setFocusPolicy(Qt::NoFocus);
        // Clicks pass through to the widget beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void Avatar::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Avatar::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the pen width, so the ring is not cut at the widget's edge.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QRectF inner = QRectF(rect()).adjusted(5, 5, -5, -5);
    const QColor fg = palette().color(QPalette::WindowText);

    // Picture: a light disc with the silhouette cut to it.
    QPainterPath circle;
    circle.addEllipse(inner);
    p.save();
    p.setClipPath(circle);
    QColor disc = palette().color(QPalette::Base).darker(isDown() ? 112 : m_hover ? 106 : 100);
    p.fillPath(circle, disc);
    QColor figure = fg;
    figure.setAlphaF(0.55);
    p.setPen(Qt::NoPen);
    p.setBrush(figure);
    // For a diameter of 100 the head spans 19 to 57 from the top, and the shoulders 64 to 126, cut
    // off by the clip at the disc.
    const qreal d = inner.width();
    const QPointF c = inner.center();
    p.drawEllipse(QPointF(c.x(), inner.top() + d * 0.38), d * 0.19, d * 0.19);
    p.drawEllipse(QRectF(c.x() - d * 0.36, inner.top() + d * 0.64, d * 0.72, d * 0.62));
    // Drops the clip, which would hide the ring outside the disc.
    p.restore();

    // The red ring, one point wide, just inside the outer edge.
    p.setPen(QPen(QColor(255, 59, 48), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(outer);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        p.drawEllipse(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
    }
}

}  // namespace nuvexa::gui
