/*
 * Fills the widget with a vertical gradient, slightly lighter than the window colour at the top
 * and slightly darker at the bottom.
 */
#include "gui/components/blurwindow.h"

#include <QLinearGradient>
#include <QPainter>

namespace nuvexa::gui {

BlurWindow::BlurWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BlurWindow"));
    // Qt then skips erasing the background, so paintEvent() must cover the whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BlurWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor base = palette().color(QPalette::Window);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0.0, base.lighter(104));
    g.setColorAt(1.0, base.darker(103));
    p.fillRect(rect(), g);
}

}  // namespace nuvexa::gui
