#include "gui/following/centrednamedelegate.h"

#include "gui/following/followingtable.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTableView>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace nuvexa::gui {

namespace {

constexpr int kMargin = 4;
constexpr int kVerticalMargin = 2;

QStyle *styleOf(const QStyleOptionViewItem &option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

// The part of the cell `cell` the name is laid out in: its column's frame, less the margins.
QRect nameRoom(const QStyleOptionViewItem &option, int column, const QRect &cell)
{
    const auto *view = qobject_cast<const FollowTableView *>(option.widget);
    const QRect frame = view ? view->cellFrame(column, cell) : cell;
    return frame.adjusted(kMargin, kVerticalMargin, -kMargin, -kVerticalMargin);
}

// How many lines `text` takes at `width`, broken as blockLines breaks it.
int lineCount(const QString &text, const QFont &font, int width)
{
    if (text.isEmpty() || width <= 0)
        return 1;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

// The lines of `text` within `room`: broken at word boundaries, or anywhere in a word longer
// than the line; as many as fit in its height, the last cut with "…" when text is left over.
// The block is as wide as its widest line and centred in `room`, both ways.
QList<PaintedText> blockLines(const QString &text, const QFont &font, const QRect &room, const QString &toolTip)
{
    if (text.isEmpty() || room.width() <= 0 || room.height() <= 0)
        return {};
    const QFontMetrics fm(font);
    const int lineHeight = fm.lineSpacing();
    const int fitting = std::max(1, room.height() / lineHeight);

    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    struct Line {
        QString text;
        int width;
        bool cut;
    };
    QList<Line> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room.width());
        if (lines.size() == fitting - 1) {
            // The last line that fits takes the rest, cut if it is longer.
            const QString rest = text.mid(line.textStart());
            const QString shown = fm.elidedText(rest, Qt::ElideRight, room.width());
            lines.append({rest, std::min(room.width(), fm.horizontalAdvance(shown)), shown != rest});
            break;
        }
        // The blank a line breaks at takes no room in the block.
        QString part = text.mid(line.textStart(), line.textLength());
        while (part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        lines.append({part, int(std::ceil(line.naturalTextWidth())), false});
    }
    layout.endLayout();

    int width = 0;
    for (const Line &l : std::as_const(lines))
        width = std::max(width, l.width);
    const int left = room.left() + (room.width() - width) / 2;
    int top = room.top() + (room.height() - int(lines.size()) * lineHeight) / 2;
    QList<PaintedText> out;
    for (const Line &l : std::as_const(lines)) {
        out.append({PaintedText::Kind::Text, QRect(left, top, l.cut ? room.right() + 1 - left : l.width, lineHeight),
                    l.text, font, l.cut ? Qt::ElideRight : Qt::ElideNone, toolTip});
        top += lineHeight;
    }
    return out;
}

}  // namespace

QList<PaintedText> CentredNameDelegate::paintedTexts(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    return blockLines(opt.text, opt.font, nameRoom(opt, index.column(), opt.rect),
                      index.data(Qt::ToolTipRole).toString());
}

QSize CentredNameDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The width the column has now: the row's height follows it.
    const auto *table = qobject_cast<const QTableView *>(option.widget);
    if (!table)
        return size;
    const QRect cell(table->columnViewportPosition(index.column()), 0, table->columnWidth(index.column()), 1);
    const int width = nameRoom(opt, index.column(), cell).width();
    const int lines = lineCount(opt.text, opt.font, width);
    size.setHeight(std::max(size.height(), lines * QFontMetrics(opt.font).lineSpacing() + 2 * kVerticalMargin));
    return size;
}

void CentredNameDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QList<PaintedText> lines = paintedTexts(option, index);
    // The cell as any other (background, selection, focus), its text drawn here.
    opt.text.clear();
    styleOf(option)->drawControl(QStyle::CE_ItemViewItem, &opt, painter, option.widget);

    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
        : (opt.state & QStyle::State_Active)                                ? QPalette::Normal
                                                                            : QPalette::Inactive;
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics fm(opt.font);
    for (const PaintedText &line : lines) {
        const QString shown =
            line.elide == Qt::ElideNone ? line.text : fm.elidedText(line.text, line.elide, line.rect.width());
        // Left-aligned in the block: every line starts at the block's leading edge.
        painter->drawText(line.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    painter->restore();
}

}  // namespace nuvexa::gui
