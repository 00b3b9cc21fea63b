#pragma once
// Where a sheet's message lines lie: each line of the laid-out text, so that a
// test can tell whether a line runs past the width it has, whether it is
// centred in it, and whether a part of the text can be seen in the viewport.
#include "gui/components/messagetext.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QScrollBar>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace nuvexa::test {

// The columns of pixels that `line`'s glyphs colour, first and last, in its
// layout's coordinates ({0, -1} when none). What is painted is the measure of a
// line's reach: its natural width counts a glyph's overhang past its advance in
// whole pixels, on top of a start that centring on the advance puts at a
// fraction of a pixel, so start plus natural width can run a fraction past a
// room that the painted pixels stay within.
inline std::pair<int, int> inkColumns(const QTextLine &line, int room)
{
    constexpr int pad = 32;
    QImage image(room + 2 * pad, qCeil(line.height()) + 2 * pad, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        line.draw(&painter, QPointF(pad, pad - line.y()));
    }
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] != 0xffffffffu) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    if (last < 0)
        return {0, -1};
    return {first - pad, last - pad};
}

// The first line that runs past the room it was laid out in, or is not centred
// in it (within a pixel), described; empty when every line fits and is centred.
// `lines` counts them.
inline QString misplacedLine(const gui::MessageText *text, int *lines = nullptr)
{
    int count = 0;
    const qreal room = text->viewport()->width();
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            ++count;
            const qreal left = line.cursorToX(line.textStart());
            const qreal right = left + line.naturalTextWidth();
            const qreal before = left - line.x();
            const qreal after = line.x() + line.width() - right;
            const qreal origin = block.layout()->position().x();
            const auto [inkLeft, inkRight] = inkColumns(line, qCeil(room));
            const QString where = QStringLiteral("line %1 (\"%2\"): %3..%4 in %5..%6, painted in "
                                                 "pixels %7..%8, room %9")
                                      .arg(count)
                                      .arg(block.text().mid(line.textStart(), line.textLength()).left(40))
                                      .arg(left)
                                      .arg(right)
                                      .arg(line.x())
                                      .arg(line.x() + line.width())
                                      .arg(origin + inkLeft)
                                      .arg(origin + inkRight)
                                      .arg(room);
            if (line.naturalTextWidth() > line.width() || line.x() + line.width() > room || before < 0
                || (inkRight >= inkLeft && (origin + inkLeft < 0 || origin + inkRight >= room)))
                return QStringLiteral("past its room: ") + where;
            if (std::abs(before - after) > 1.0)
                return QStringLiteral("not centred: ") + where;
        }
    }
    if (lines)
        *lines = count;
    return QString();
}

// The rectangle, in viewport coordinates as scrolled now, of the characters at
// [from, from + length) of the text, from the layout of its lines.
inline QRectF textRect(const gui::MessageText *text, int from, int length)
{
    QRectF out;
    const int to = from + length;
    for (QTextBlock block = text->document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const QTextLayout *layout = block.layout();
        const QPointF origin = layout->position();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int start = std::max(from - block.position(), line.textStart());
            const int end = std::min(to - block.position(), line.textStart() + line.textLength());
            if (start >= end)
                continue;
            const qreal x1 = line.cursorToX(start);
            const qreal x2 = line.cursorToX(end);
            out |= QRectF(origin.x() + std::min(x1, x2), origin.y() + line.y(), std::abs(x2 - x1), line.height());
        }
    }
    return out.translated(-text->horizontalScrollBar()->value(), -text->verticalScrollBar()->value());
}

// Whether that part of the text lies wholly in the viewport as it is scrolled
// now.
inline bool textShown(const gui::MessageText *text, int from, int length)
{
    const QRectF where = textRect(text, from, length);
    return !where.isEmpty() && QRectF(text->viewport()->rect()).contains(where);
}

}  // namespace nuvexa::test
