/*
 * Paints small line and filled symbols into pixmaps and icons, looked up by name. A static table
 * pairs each name with a drawing function; symbolPixmap finds the function, prepares a transparent
 * pixmap and a painter scaled from the 24-unit grid to the requested size, then hands over the
 * painter with its pen set and no brush. The drawing functions therefore hold only grid
 * coordinates, with y growing downwards, and take colour and line weight from that pen. symbolIcon
 * builds on symbolPixmap, and hasSymbol runs the same lookup without painting. Nothing is cached,
 * so each call paints anew.
 */
#include "gui/components/symbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace nuvexa::gui {

namespace {

// Every symbol is drawn on a 24 x 24 grid.
using Draw = void (*)(QPainter &p);

void person(QPainter &p)
{
    p.drawEllipse(QPointF(12, 8), 4.2, 4.2);
    QPainterPath body;
    // Two curves mirrored about x = 12 meet at (12, 14) to form the shoulders; the path stays open
    // at the bottom.
    body.moveTo(4, 21);
    body.cubicTo(4, 15.5, 8, 14, 12, 14);
    body.cubicTo(16, 14, 20, 15.5, 20, 21);
    p.drawPath(body);
}

void circleArrow(QPainter &p, bool down)
{
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    // The wings end 4 units behind the tip, towards the tail: pointing down, the tip is at 16.5
    // and the wings at 12.5; pointing up, 7.5 and 11.5. Moving a tip means moving its wing value
    // too.
    const qreal tip = down ? 16.5 : 7.5;
    const qreal tail = down ? 7 : 17;
    const qreal wing = down ? 12.5 : 11.5;
    p.drawLine(QPointF(12, tail), QPointF(12, tip));
    p.drawPolyline(QPolygonF({QPointF(8, wing), QPointF(12, tip), QPointF(16, wing)}));
}

void arrowDownCircle(QPainter &p) { circleArrow(p, true); }
void arrowUpCircle(QPainter &p) { circleArrow(p, false); }

void fileMenu(QPainter &p)
{
    p.drawRoundedRect(QRectF(3, 4, 18, 16), 2.5, 2.5);
    p.drawLine(QPointF(3, 8.5), QPointF(21, 8.5));
    p.drawLine(QPointF(6.5, 12.5), QPointF(12, 12.5));
    p.drawLine(QPointF(6.5, 16), QPointF(10, 16));
    // a pointer over the selection
    QPainterPath arrow;
    arrow.moveTo(14, 11.5);
    arrow.lineTo(19.5, 15.5);
    arrow.lineTo(16.8, 16.2);
    arrow.lineTo(18.2, 19);
    arrow.lineTo(16.8, 19.6);
    arrow.lineTo(15.4, 16.9);
    arrow.lineTo(14, 18.5);
    arrow.closeSubpath();
    p.drawPath(arrow);
}

// Only adds the outline to the caller's path and paints nothing, so the outlined, filled and
// badged folders share one shape and each caller decides what is drawn over it.
void folderPath(QPainterPath &folder)
{
    folder.moveTo(2.5, 6.5);
    folder.quadTo(2.5, 4.5, 4.5, 4.5);
    folder.lineTo(9, 4.5);
    folder.lineTo(11, 6.5);
    folder.lineTo(19.5, 6.5);
    folder.quadTo(21.5, 6.5, 21.5, 8.5);
    folder.lineTo(21.5, 17.5);
    folder.quadTo(21.5, 19.5, 19.5, 19.5);
    folder.lineTo(4.5, 19.5);
    folder.quadTo(2.5, 19.5, 2.5, 17.5);
    folder.closeSubpath();
}

void folderPerson(QPainter &p)
{
    QPainterPath folder;
    folderPath(folder);
    p.drawPath(folder);
    p.drawEllipse(QPointF(15, 11.8), 1.9, 1.9);
    QPainterPath body;
    body.moveTo(11.3, 17.2);
    body.cubicTo(11.3, 15, 13, 14.4, 15, 14.4);
    body.cubicTo(17, 14.4, 18.7, 15, 18.7, 17.2);
    p.drawPath(body);
}

void logoutSquare(QPainter &p)
{
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 3, 3);
    p.drawLine(QPointF(8, 8), QPointF(16, 16));
    p.drawPolyline(QPolygonF({QPointF(10, 16), QPointF(16, 16), QPointF(16, 10)}));
}

void magnifier(QPainter &p)
{
    p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
    // The handle starts just outside the ring, whose lower-right edge lies near (15.1, 15.1).
    p.drawLine(QPointF(15.3, 15.3), QPointF(20.5, 20.5));
}

void centCircle(QPainter &p)
{
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    QPainterPath c;
    // Angles run counterclockwise from three o'clock, so 45 plus a sweep of 270 ends at 315 and
    // leaves the opening on the right. Without arcMoveTo, arcTo would first draw a line from the
    // path's origin to the start of the arc.
    c.arcMoveTo(QRectF(8, 8, 8, 8), 45);
    c.arcTo(QRectF(8, 8, 8, 8), 45, 270);
    p.drawPath(c);
    p.drawLine(QPointF(12, 6), QPointF(12, 18));
}

void star(QPainter &p)
{
    QPolygonF poly;
    for (int i = 0; i < 10; ++i) {
        // Ten corners, 36 degrees apart, alternate between the outer and the inner radius,
        // starting straight up at -90 degrees. The first is (12, 12.8 - 9.5) = (12, 3.3) and the
        // lowest points reach about y = 20.5; the centre at 12.8 thus balances the star vertically
        // in the grid.
        const qreal r = (i % 2 == 0) ? 9.5 : 4.2;
        const qreal a = qDegreesToRadians(-90.0 + i * 36.0);
        poly << QPointF(12 + r * qCos(a), 12.8 + r * qSin(a));
    }
    p.drawPolygon(poly);
}

void creditCard(QPainter &p)
{
    p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 2.5, 2.5);
    p.drawLine(QPointF(2.5, 9.5), QPointF(21.5, 9.5));
    p.drawLine(QPointF(6, 15), QPointF(10, 15));
}

// Shared frame of both calendar symbols; what they add must stay below the header line at y = 9.
void calendarBody(QPainter &p)
{
    p.drawRoundedRect(QRectF(3, 4.5, 18, 16), 2.5, 2.5);
    p.drawLine(QPointF(3, 9), QPointF(21, 9));
    p.drawLine(QPointF(8, 2.5), QPointF(8, 6));
    p.drawLine(QPointF(16, 2.5), QPointF(16, 6));
}

void calendar(QPainter &p)
{
    calendarBody(p);
    const QPen pen = p.pen();
    QPen dot = pen;
    // A point is painted as a round dot as wide as the pen, thanks to the round cap, so the dots
    // are sized through the pen width. The original pen is put back afterwards.
    dot.setWidthF(pen.widthF() * 1.3);
    p.setPen(dot);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            p.drawPoint(QPointF(8 + c * 4, 13 + r * 4));
    p.setPen(pen);
}

void calendarBadge(QPainter &p)
{
    calendarBody(p);
    const QPen pen = p.pen();
    // The stroke of the exclamation mark uses the normal pen; only its dot below gets the wider
    // one.
    p.drawLine(QPointF(12, 11.5), QPointF(12, 15.5));
    QPen dot = pen;
    dot.setWidthF(pen.widthF() * 1.4);
    p.setPen(dot);
    p.drawPoint(QPointF(12, 18));
    p.setPen(pen);
}

void sidebarLeft(QPainter &p)
{
    p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 2.5, 2.5);
    p.drawLine(QPointF(9, 4), QPointF(9, 20));
    p.drawLine(QPointF(4.8, 7.5), QPointF(6.8, 7.5));
    p.drawLine(QPointF(4.8, 10.5), QPointF(6.8, 10.5));
}

void arrowRight(QPainter &p)
{
    p.drawLine(QPointF(4, 12), QPointF(19.5, 12));
    p.drawPolyline(QPolygonF({QPointF(13.5, 6), QPointF(19.5, 12), QPointF(13.5, 18)}));
}

// --- The file table's symbols. Filled ones take the pen colour as their brush.

void filled(QPainter &p) { p.setBrush(p.pen().color()); }

void folderFill(QPainter &p)
{
    // The brush is left set on the painter. That affects no other symbol, since symbolPixmap
    // creates a new painter for each pixmap.
    filled(p);
    QPainterPath folder;
    folderPath(folder);
    p.drawPath(folder);
}

void doc(QPainter &p)
{
    QPainterPath page;
    page.moveTo(6, 2.5);
    page.lineTo(13.5, 2.5);
    page.lineTo(19, 8);
    page.lineTo(19, 21.5);
    page.lineTo(6, 21.5);
    page.closeSubpath();
    p.drawPath(page);
    // The folded corner: it joins the two ends of the page's slanted edge through (13.5, 8).
    p.drawPolyline(QPolygonF({QPointF(13.5, 2.5), QPointF(13.5, 8), QPointF(19, 8)}));
}

void shieldFill(QPainter &p)
{
    filled(p);
    QPainterPath s;
    s.moveTo(12, 2.5);
    s.lineTo(19.5, 5.5);
    s.cubicTo(19.5, 13, 17, 18.5, 12, 21.5);
    s.cubicTo(7, 18.5, 4.5, 13, 4.5, 5.5);
    s.closeSubpath();
    p.drawPath(s);
}

void boltFill(QPainter &p)
{
    filled(p);
    p.drawPolygon(QPolygonF(
        {QPointF(13.5, 2), QPointF(5, 13.5), QPointF(11, 13.5), QPointF(10, 22), QPointF(19, 10), QPointF(13, 10)}));
}

void keyFill(QPainter &p)
{
    p.drawLine(QPointF(11.5, 12.5), QPointF(20.5, 12.5));
    p.drawLine(QPointF(18.5, 12.5), QPointF(18.5, 16));
    p.drawLine(QPointF(15.5, 12.5), QPointF(15.5, 15));
    filled(p);
    p.drawEllipse(QPointF(7.5, 12.5), 4.5, 4.5);
}

void lockFill(QPainter &p)
{
    // drawArc counts in sixteenths of a degree, so 180 * 16 is the upper half of the ellipse. Its
    // ends lie at y = 8.5, where the two straight lines take over and run into the body, whose top
    // is at 10.5.
    p.drawArc(QRectF(7.5, 3, 9, 11), 0, 180 * 16);
    p.drawLine(QPointF(7.5, 8.5), QPointF(7.5, 11));
    p.drawLine(QPointF(16.5, 8.5), QPointF(16.5, 11));
    filled(p);
    p.drawRoundedRect(QRectF(5, 10.5, 14, 11), 2, 2);
}

void turnUpLeftFill(QPainter &p)
{
    filled(p);
    QPainterPath a;
    a.moveTo(3, 10);
    a.lineTo(10, 3.5);
    a.lineTo(10, 7.5);
    a.cubicTo(16.5, 7.5, 21, 11, 21, 20);
    a.cubicTo(18.5, 15, 15, 13, 10, 13);
    a.lineTo(10, 16.5);
    a.closeSubpath();
    p.drawPath(a);
}

void chevronBackward(QPainter &p)
{
    p.drawPolyline(QPolygonF({QPointF(15.5, 4), QPointF(7.5, 12), QPointF(15.5, 20)}));
}

void goBackward(QPainter &p)
{
    QPainterPath c;
    c.arcMoveTo(QRectF(3.5, 3.5, 17, 17), 120);
    // The sweep from 120 by 300 degrees ends at 420, the same as 60, leaving a gap at the top; the
    // arrowhead sits at the arc's start, on the left of that gap.
    c.arcTo(QRectF(3.5, 3.5, 17, 17), 120, 300);
    p.drawPath(c);
    p.drawPolyline(QPolygonF({QPointF(4, 3.5), QPointF(7.8, 5.2), QPointF(6.4, 9.2)}));
}

void folderBadgePlus(QPainter &p)
{
    QPainterPath folder;
    folderPath(folder);
    p.drawPath(folder);
    p.drawLine(QPointF(12, 10), QPointF(12, 16.5));
    p.drawLine(QPointF(8.75, 13.25), QPointF(15.25, 13.25));
}

void arrowUpDoc(QPainter &p)
{
    doc(p);
    // The arrow stands at x = 12.5, the middle of a page that spans 6 to 19.
    p.drawLine(QPointF(12.5, 18.5), QPointF(12.5, 10.5));
    p.drawPolyline(QPolygonF({QPointF(9.5, 13.5), QPointF(12.5, 10.5), QPointF(15.5, 13.5)}));
}

struct Entry {
    const char *name;
    Draw draw;
};

// A symbol can be asked for only through a row here, and the names are repeated in the header's
// list. Names should be unique, as the lookup returns the first match.
const Entry kSymbols[] = {
    {"person", person},
    {"filemenu.and.selection", fileMenu},
    {"arrow.down.circle", arrowDownCircle},
    {"arrow.up.circle", arrowUpCircle},
    {"folder.badge.person.crop", folderPerson},
    {"arrow.down.forward.square", logoutSquare},
    {"magnifyingglass", magnifier},
    {"centsign.circle", centCircle},
    {"star", star},
    {"creditcard", creditCard},
    {"calendar", calendar},
    {"calendar.badge.exclamationmark", calendarBadge},
    {"sidebar.left", sidebarLeft},
    {"arrow.right", arrowRight},
    {"folder.fill", folderFill},
    {"doc", doc},
    {"shield.fill", shieldFill},
    {"bolt.fill", boltFill},
    {"key.fill", keyFill},
    {"lock.fill", lockFill},
    {"arrowshape.turn.up.left.fill", turnUpLeftFill},
    {"chevron.backward", chevronBackward},
    {"gobackward", goBackward},
    {"folder.badge.plus", folderBadgePlus},
    {"arrow.up.doc", arrowUpDoc},
};

// A linear, case-sensitive search that returns null for an unknown name; callers must test the
// result before calling it.
Draw find(const QString &name)
{
    for (const Entry &e : kSymbols)
        if (name == QLatin1String(e.name))
            return e.draw;
    return nullptr;
}

}  // namespace

bool hasSymbol(const QString &name) { return find(name) != nullptr; }

QPixmap symbolPixmap(const QString &name, const QColor &color, int logicalSize, qreal devicePixelRatio)
{
    // Zero or a negative ratio, including the header's default, means the application's own ratio,
    // or 1.0 while no application object exists.
    if (devicePixelRatio <= 0)
        devicePixelRatio = qApp ? qApp->devicePixelRatio() : 1.0;
    // At least one pixel, so that the pixmap is never null and can be painted on. Size 24 at ratio
    // 1.5 gives 36 pixels.
    const int px = qMax(1, qRound(logicalSize * devicePixelRatio));
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    // Must come before the painter is opened: the painter then works in logical units, and the
    // scale below needs to cover only the step from grid to logical size.
    pm.setDevicePixelRatio(devicePixelRatio);
    if (Draw draw = find(name)) {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal scale = logicalSize / 24.0;
        p.scale(scale, scale);
        // Thicker strokes at small sizes keep the line weight readable.
        const qreal width = logicalSize <= 16 ? 2.1 : logicalSize <= 24 ? 1.7 : 1.4;
        // The width is in grid units and is scaled with the drawing: at size 16 it is 2.1 * 16 /
        // 24 = 1.4 logical pixels, at 24 it is 1.7, at 48 it is 2.8.
        QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        draw(p);
    }
    return pm;
}

// Holds the symbol at ratios 1 and 2, for example 24 and 48 pixels for size 24, so QIcon can pick
// the closer one for the screen. An unknown name still gives a non-null icon with transparent
// pixmaps; hasSymbol tells the two cases apart.
QIcon symbolIcon(const QString &name, const QColor &color, int logicalSize)
{
    QIcon icon;
    icon.addPixmap(symbolPixmap(name, color, logicalSize, 1.0));
    icon.addPixmap(symbolPixmap(name, color, logicalSize, 2.0));
    return icon;
}

}  // namespace nuvexa::gui
