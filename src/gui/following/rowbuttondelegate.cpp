#include "gui/following/rowbuttondelegate.h"

#include "gui/components/rowbuttonpaint.h"
#include "gui/following/followingtable.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace nuvexa::gui {

namespace {

constexpr int kPad = 4;

int buttonHeight(const QFontMetrics &fm) { return fm.height() + 8; }
int buttonWidth(const QFontMetrics &fm, const QString &text) { return fm.horizontalAdvance(text) + 20; }

QStyle *styleOf(const QStyleOptionViewItem &option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

// The keyboard is on the cell's button: the view has the focus and its current row is this one,
// and in the following tables the user put the keyboard on that row (the button Space presses).
bool rowHasFocus(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    if (!view || !view->hasFocus())
        return false;
    if (const auto *table = qobject_cast<const FollowTableView *>(view))
        return table->keyboardOnButton(index.row());
    const QModelIndex current = view->currentIndex();
    return current.isValid() && current.row() == index.row() && current.parent() == index.parent();
}

}  // namespace

RowButtonDelegate::RowButtonDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QRect RowButtonDelegate::buttonRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return {};
    const QFontMetrics &fm = option.fontMetrics;
    // A label that needs more than the padded cell takes the padding too.
    const int pad = buttonWidth(fm, text) > option.rect.width() - 2 * kPad ? 0 : kPad;
    const QRect room = option.rect.adjusted(pad, 2, -pad, -2);
    if (room.isEmpty())
        return {};
    const int w = std::min(buttonWidth(fm, text), room.width());
    const int h = std::min(buttonHeight(fm), room.height());
    // Centred in its column's frame, and moved into the cell's spacer as far as a wide label
    // needs.
    const auto *view = qobject_cast<const FollowTableView *>(option.widget);
    const QRect frame = view ? view->cellFrame(index.column(), option.rect) : option.rect;
    const int left = std::clamp(frame.left() + (frame.width() - w) / 2, room.left(), room.right() + 1 - w);
    return {left, room.top() + (room.height() - h) / 2, w, h};
}

QList<PaintedText> RowButtonDelegate::paintedTexts(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect rect = buttonRect(option, index);
    if (rect.isNull())
        return {};
    return {{PaintedText::Kind::Button, rect, index.data(Qt::DisplayRole).toString(), option.font, Qt::ElideRight,
             index.data(Qt::DisplayRole).toString()}};
}

QSize RowButtonDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics &fm = option.fontMetrics;
    return {buttonWidth(fm, index.data(Qt::DisplayRole).toString()) + 2 * kPad, buttonHeight(fm) + 4};
}

void RowButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    QStyle *style = styleOf(option);
    // Background as any cell of the row.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, option.widget);
    const QRect rect = buttonRect(option, index);
    if (rect.isNull())
        return;

    const QString text = index.data(Qt::DisplayRole).toString();
    QStyleOptionButton b;
    b.rect = rect;
    b.fontMetrics = option.fontMetrics;
    b.palette = option.palette;
    // A label wider than its room is cut; the cell's tooltip has it whole.
    const int room = rect.width() - 12;
    b.text = option.fontMetrics.horizontalAdvance(text) <= room
        ? text
        : option.fontMetrics.elidedText(text, Qt::ElideRight, std::max(0, room));
    const bool enabled = option.state & QStyle::State_Enabled;
    // Pressed, it looks sunken while the pointer stays on it, as a push button does.
    const bool pointerOn = m_hovered.isValid() && m_hovered == index;
    const bool pressed = m_pressed.isValid() && m_pressed == index && pointerOn;
    const bool hovered = pointerOn && (pressed || (option.state & QStyle::State_MouseOver));
    b.state = (enabled ? QStyle::State_Enabled : QStyle::State_None)
        | (pressed ? QStyle::State_Sunken : QStyle::State_Raised)
        | (hovered ? QStyle::State_MouseOver : QStyle::State_None);
    painter->save();
    painter->setFont(option.font);
    // The button Space presses carries the keyboard's mark, as the running lists' buttons do.
    drawRowButton(painter, b, rowHasFocus(option, index), option.widget);
    painter->restore();
}

void RowButtonDelegate::cancelPress()
{
    if (!m_pressed.isValid())
        return;
    const QModelIndex was = m_pressed;
    m_pressed = QPersistentModelIndex();
    emit buttonChanged(was);
}

bool RowButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick
        && type != QEvent::MouseMove)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *me = static_cast<QMouseEvent *>(event);
    const bool inside = buttonRect(option, index).contains(me->position().toPoint());

    if (type == QEvent::MouseMove) {
        // Only a change of the button's look is taken (the view then repaints the cell); the
        // view sees every other move.
        const QPersistentModelIndex now = inside ? QPersistentModelIndex(index) : QPersistentModelIndex();
        if (now == m_hovered)
            return false;
        const QModelIndex was = m_hovered;
        m_hovered = now;
        if (was.isValid() && was != index)
            emit buttonChanged(was);
        return true;
    }
    if (me->button() != Qt::LeftButton)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        if (!inside)
            return false;
        m_pressed = index;
        m_hovered = index;
        return true;  // the row under the button is not clicked
    }
    // Release: a click when it ends on the button it started on.
    const bool click = inside && m_pressed.isValid() && m_pressed == index;
    const bool wasPressed = m_pressed.isValid();
    m_pressed = QPersistentModelIndex();
    if (click)
        emit buttonClicked(index);
    return click || wasPressed;
}

}  // namespace nuvexa::gui
