/*
 * Draws a pie from a list of percentages. On each paint a DrawShape is built per slice; it adds up
 * the spans before its own to find its angles and returns a sector, which is empty when there is
 * nothing to draw. The sectors that remain are painted over a shadow ring, and their number is
 * kept for drawnSlices().
 */
#include "gui/user/piechart.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace nuvexa::gui {

namespace {
double span(const Pie &p) { return p.percent * 360.0 / 100.0; }
}  // namespace

double DrawShape::from() const
{
    if (index == 0)
        return 0.0;
    double total = 0.0;
    for (int i = 0; i < index && i < value.size(); ++i)
        total += span(value[i]);
    return total;
}

double DrawShape::to() const
{
    double total = 0.0;
    for (int i = 0; i <= index && i < value.size(); ++i)
        total += span(value[i]);
    return total;
}

bool DrawShape::drawable() const
{
    // A percent that is not finite also spoils the sums of the slices after it, so those are left
    // out too, while the ones before it are still drawn.
    return index >= 0 && index < value.size() && std::isfinite(from()) && std::isfinite(to());
}

QPainterPath DrawShape::path() const
{
    QPainterPath path;
    if (!drawable())
        return path;
    const double start = from();
    const double sweep = to() - start;
    if (sweep <= 0.0)
        return path;
    // Qt's angles grow counter-clockwise on screen; the chart's grow clockwise.
    const double r = PieChart::Radius;
    path.moveTo(center);
    // Negative angles turn clockwise in Qt. With 25 and 75 percent, the second slice has from() 90
    // and to() 360, so the arc starts at -90 and sweeps -270. A share above 100 percent is cut to
    // one full turn.
    path.arcTo(QRectF(center.x() - r, center.y() - r, 2 * r, 2 * r), -start, -qMin(sweep, 360.0));
    path.closeSubpath();
    return path;
}

QColor pieColor(PieColor c)
{
    // The used share in red, the available share in a neutral gray.
    return c == PieColor::Red ? QColor(255, 59, 48) : QColor(142, 142, 147);
}

PieChart::PieChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PieChart"));
    setFixedSize(sizeHint());
}

void PieChart::setSlices(const QList<Pie> &slices)
{
    m_slices = slices;
    // Only schedules a paint: drawnSlices() keeps the former count until it has run.
    update();
}

void PieChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF center(width() / 2.0, height() / 2.0);

    QList<QPainterPath> paths;
    QList<QColor> colors;
    for (int i = 0; i < m_slices.size(); ++i) {
        const QPainterPath path = DrawShape{i, m_slices, center}.path();
        if (path.isEmpty())
            continue;
        paths.append(path);
        colors.append(pieColor(m_slices[i].color));
    }
    // Set before the early return, so that a chart with nothing to draw reports 0.
    m_drawn = int(paths.size());
    if (paths.isEmpty())
        return;

    // A soft shadow around the disc (blur 8, black at a third), outside it only: an
    // unpainted part of the disc shows what lies behind the chart.
    QPainterPath disc;
    disc.addEllipse(center, Radius, Radius);
    QPainterPath outside;
    outside.addRect(rect());
    outside = outside.subtracted(disc);
    QRadialGradient shadow(center, Radius + 9);
    // The first stop lies on the rim, 90 / 99 or about 0.91, and the shadow fades out at 99, just
    // inside the 100 pixels from the centre to the top edge.
    shadow.setColorAt(qreal(Radius) / (Radius + 9), QColor(0, 0, 0, 84));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.save();
    p.setClipPath(outside);
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(center, Radius + 9, Radius + 9);
    p.restore();

    p.setClipPath(disc);
    for (int i = 0; i < paths.size(); ++i)
        p.fillPath(paths[i], colors[i]);
}

}  // namespace nuvexa::gui
