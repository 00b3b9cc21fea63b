/*
 * Paints the status block of a transfer cell and turns clicks on its painted buttons into the
 * actionClicked signal. Painting, hit testing, the Cancel tooltip and paintedTexts() take their
 * rectangles from layout(), which works them out afresh from the model's roles on each call, so a
 * change there moves what is drawn and what can be clicked together. editorEvent() keeps the
 * pressed button between press and release, and paint() reads it to draw that button sunken. The
 * busy phase and the focused button are set from outside; their setters only store the value, so
 * the caller has to ask for the repaint.
 */
#include "gui/components/transferprogressdelegate.h"

#include "core/transfers/transferroles.h"
#include "gui/components/rowbuttonpaint.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QToolTip>

namespace nuvexa::gui {

namespace {

// Margin on each side of the cell and the gap between the two buttons; twice this separates the
// state side from the button side.
constexpr int kPad = 4;
constexpr int kBarHeight = 10;
constexpr int kGap = 3;

// layout() and sizeHint() must measure buttons with the same two helpers, otherwise the hinted
// width would no longer match what the labels take up.
int buttonHeight(const QFontMetrics &fm) { return fm.height() + 8; }
int buttonWidth(const QFontMetrics &fm, const QString &text) { return fm.horizontalAdvance(text) + 20; }

}  // namespace

TransferProgressDelegate::TransferProgressDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// Takes the tallest of the three arrangements, so rows keep one height whether or not they have
// buttons or a bar. With a font height of 16, left is 29, right is 24 + 3 + 16 = 43 and stacked is
// 48, which gives 48 + 8 = 56.
int TransferProgressDelegate::blockHeight(const QFontMetrics &fm)
{
    const int left = fm.height() + kGap + kBarHeight;
    const int right = buttonHeight(fm) + kGap + fm.height();
    // A row without buttons stacks the progress text under the bar.
    const int stacked = left + kGap + fm.height();
    return std::max({left, right, stacked}) + 2 * kPad;
}

// Splits the cell into a state side on the left and a button side on the right, or gives the state
// the whole width when there is no primary action. Parts the row does not have keep a null
// rectangle, which callers test with isNull(). HiddenRole is not looked at here, so callers that
// must show nothing for a hidden row check it first.
TransferProgressDelegate::Layout TransferProgressDelegate::layout(const QStyleOptionViewItem &option,
                                                                  const QModelIndex &index) const
{
    Layout l;
    const QFontMetrics &fm = option.fontMetrics;
    const QRect r = option.rect.adjusted(kPad, kPad, -kPad, -kPad);
    const QString primary = index.data(TransferRoles::PrimaryActionRole).toString();
    const bool cancel = index.data(TransferRoles::CancelActionRole).toBool();
    // The state in words; a failure's reason follows it.
    const QString state = index.data(TransferRoles::StateTextRole).toString();
    const QString error = index.data(TransferRoles::ErrorRole).toString();
    // A non-empty ErrorRole alone decides that the row counts as failed, whatever the state text
    // says.
    l.failed = !error.isEmpty();
    // A state text that is the reason itself is not followed by it again.
    l.state = !l.failed ? state : state.isEmpty() || state == error ? QString() : state + QStringLiteral(" — ");
    l.reason = error;
    l.progress = index.data(TransferRoles::ProgressTextRole).toString();
    l.primaryText = primary;

    QRect left = r;
    // Cancel is offered only beside a primary action: with an empty primary text, CancelActionRole
    // has no effect and both button rectangles stay null.
    if (!primary.isEmpty()) {
        if (cancel)
            l.cancelText = QCoreApplication::translate("Nuvexa", "Cancel");
        const int pw = buttonWidth(fm, primary);
        const int cw = cancel ? buttonWidth(fm, l.cancelText) : 0;
        // Width of both buttons with the gap between them, or of the primary alone.
        const int total = pw + (cancel ? kPad + cw : 0);
        // The buttons get the room their labels need, at least half the cell; the state the
        // rest, and never less than a third (its bar shows in the narrowest cell).
        const int rightWidth = std::min(r.width() - r.width() / 3, std::max(r.width() - r.width() / 2 - kPad, total));
        // For a content width of 200 and buttons needing 120, half the cell is 200 - 100 - 4 = 96,
        // so the 120 wins, being under the cap of 200 - 66 = 134. The button side then starts at
        // offset 80 and the state side keeps offsets 0 to 72. QRect::right() is the last pixel
        // inside the rectangle, hence the + 1 here and in similar sums below.
        QRect right = r;
        right.setLeft(r.right() + 1 - rightWidth);
        // The lower bound makes the state side at worst zero wide, never negative.
        left.setRight(std::max(left.left() - 1, right.left() - 2 * kPad));
        const int bh = buttonHeight(fm);
        const int rightHeight = bh + kGap + fm.height();
        // Centres the buttons and the progress text as one group; the max keeps the group at the
        // top edge when the cell is too low for it.
        const int top = right.top() + std::max(0, (right.height() - rightHeight) / 2);
        int x = right.left() + std::max(0, (right.width() - total) / 2);
        l.primary = QRect(x, top, std::min(pw, right.width()), bh);
        if (cancel)
            l.cancel = QRect(l.primary.right() + 1 + kPad, top, cw, bh);
        l.progressText = QRect(right.left(), top + bh + kGap, right.width(), fm.height());
    }
    // A model that gives no value for this role gets a bar; only an explicit false removes it.
    const bool bar = index.data(TransferRoles::ProgressBarShownRole).isValid()
        ? index.data(TransferRoles::ProgressBarShownRole).toBool()
        : true;
    // Counts just the lines this side really shows, so the group stays centred: the bar is
    // optional, and the progress text belongs here only when no buttons take the other side.
    const int leftHeight = fm.height() + (bar ? kGap + kBarHeight : 0) + (primary.isEmpty() ? kGap + fm.height() : 0);
    const int top = left.top() + std::max(0, (left.height() - leftHeight) / 2);
    const QRect line(left.left(), top, left.width(), fm.height());
    if (!l.failed) {
        l.stateText = line;
    } else {
        // The state whole, then as much of the reason as fits (all of it is in the tooltip);
        // the two centred as one line. Where not even "…" of the reason fits, the state stands
        // alone, without its dash: a dash followed by nothing reads as a reason left empty.
        int stateWidth = std::min(fm.horizontalAdvance(l.state), line.width());
        // This can only happen when a state text stands before the reason. With no state text the
        // reason has the whole line and is elided when drawn. The failed flag stays set, so the
        // state left alone is still painted as a failure.
        if (!l.state.isEmpty() && line.width() - stateWidth < fm.horizontalAdvance(QStringLiteral("…"))) {
            l.state = state;
            l.reason.clear();
            stateWidth = std::min(fm.horizontalAdvance(l.state), line.width());
        }
        // With a line of 100, a state of 40 and a reason of 30, the pair is 70 wide and starts at
        // offset 15. With a reason of 90 the width is capped at 100, the pair starts at the left
        // edge and the reason gets the remaining 60.
        const int width = std::min(stateWidth + fm.horizontalAdvance(l.reason), line.width());
        l.stateText = QRect(line.left() + (line.width() - width) / 2, top, stateWidth, fm.height());
        l.reasonText = QRect(l.stateText.left() + stateWidth, top, width - stateWidth, fm.height());
    }
    if (bar)
        l.bar = QRect(left.left(), line.bottom() + 1 + kGap, left.width(), kBarHeight);
    // Without buttons the progress text goes under the bar, or straight under the state line when
    // there is no bar.
    if (primary.isEmpty()) {
        const int y = (bar ? l.bar.bottom() : line.bottom()) + 1 + kGap;
        l.progressText = QRect(left.left(), y, left.width(), fm.height());
    }
    return l;
}

// A null rectangle contains no point, so editorEvent() and helpEvent() can test the result without
// asking first whether the row is hidden or has the button.
QRect TransferProgressDelegate::buttonRect(Action action, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    if (index.data(TransferRoles::HiddenRole).toBool())
        return {};
    const Layout l = layout(option, index);
    return action == Action::Primary ? l.primary : l.cancel;
}

// Null when ProgressBarShownRole turns the bar off.
QRect TransferProgressDelegate::barRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return layout(option, index).bar;
}

// The state, reason and progress entries are listed even when their text is empty, so a caller has
// to expect blank ones; a button is listed only when the row has it. The texts are the full ones
// before eliding, with the elide mode telling how paint() shortens them.
QList<PaintedText> TransferProgressDelegate::paintedTexts(const QStyleOptionViewItem &option,
                                                          const QModelIndex &index) const
{
    if (index.data(TransferRoles::HiddenRole).toBool())
        return {};
    const Layout l = layout(option, index);
    const QString tip = index.data(Qt::ToolTipRole).toString();
    QList<PaintedText> out;
    out.append({PaintedText::Kind::Text, l.stateText, l.state, option.font, Qt::ElideRight, tip});
    out.append({PaintedText::Kind::Text, l.reasonText, l.reason, option.font, Qt::ElideRight, tip});
    out.append({PaintedText::Kind::Text, l.progressText, l.progress, option.font, Qt::ElideRight, tip});
    if (!l.primary.isNull())
        out.append({PaintedText::Kind::Button, l.primary, l.primaryText, option.font, Qt::ElideNone, {}});
    if (!l.cancel.isNull())
        out.append({PaintedText::Kind::Button, l.cancel, l.cancelText, option.font, Qt::ElideNone, {}});
    return out;
}

// Reserves room for Cancel even if the row does not offer it now, so the width does not depend on
// that role. With buttons of 70 and 62 the pair needs 136 and the hint is 2 * 136 + 16 = 288. Less
// the margins that leaves 280, of which layout() gives the button side 280 - 140 - 4 = 136, an
// exact fit.
QSize TransferProgressDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics &fm = option.fontMetrics;
    const QString primary = index.data(TransferRoles::PrimaryActionRole).toString();
    const int buttons = primary.isEmpty()
        ? 0
        : buttonWidth(fm, primary) + kPad + buttonWidth(fm, QCoreApplication::translate("Nuvexa", "Cancel"));
    return {std::max(160, 2 * buttons + 4 * kPad), blockHeight(fm)};
}

std::optional<TransferProgressDelegate::Action>
TransferProgressDelegate::markedAction(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The current row of a view with the focus (a list showing its focus for the whole row
    // leaves it out of the cell's own state).
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    if (!view || !view->hasFocus() || index.data(TransferRoles::HiddenRole).toBool())
        return std::nullopt;
    // Row and parent are compared but not the column, because the current cell may be another one
    // in the same row.
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || current.row() != index.row() || current.parent() != index.parent())
        return std::nullopt;
    const Layout l = layout(option, index);
    if (l.primary.isNull())
        return std::nullopt;
    // A stored Cancel falls back to the primary button where the row has no Cancel, so the stored
    // choice can stay as it is while the current row changes.
    return m_focusedAction == Action::Cancel && !l.cancel.isNull() ? Action::Cancel : Action::Primary;
}

// Builds the style option from scratch: the button is marked enabled and either raised or sunken,
// and takes nothing from the cell's own state, such as selection.
void TransferProgressDelegate::drawButton(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                                          const QString &text, bool sunken, bool focused) const
{
    QStyleOptionButton b;
    b.rect = rect;
    b.text = text;
    b.fontMetrics = option.fontMetrics;
    b.palette = option.palette;
    b.state = QStyle::State_Enabled | (sunken ? QStyle::State_Sunken : QStyle::State_Raised);
    drawRowButton(painter, b, focused, option.widget);
}

void TransferProgressDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    // Work on a copy, as initStyleOption() fills in the model's data. The copy serves for the
    // background panel only; everything after it uses the option passed in.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget *w = option.widget;
    QStyle *style = w ? w->style() : QApplication::style();
    // Background and selection as any cell of the row.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, w);
    if (index.data(TransferRoles::HiddenRole).toBool())
        return;

    const Layout l = layout(option, index);
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
    // Font, pen, brush and render hints change below, and the view uses the same painter for other
    // cells, so each path from here must reach restore().
    painter->save();
    // layout() measured with option.fontMetrics, so the painter needs the matching font or texts
    // would not fit their rectangles.
    painter->setFont(option.font);

    // The state in words; a failure in a warning colour.
    const QFontMetrics &fm = option.fontMetrics;
    if (!l.failed) {
        painter->setPen(option.palette.color(QPalette::Active, textRole));
        painter->drawText(l.stateText, Qt::AlignCenter | Qt::TextSingleLine,
                          fm.elidedText(l.state, Qt::ElideRight, l.stateText.width()));
    } else {
        // The warning colour gives way to the highlighted text colour on a selected row, where it
        // would sit on the selection background.
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : QColor(0xc0, 0x1c, 0x28));
        // Each part is as wide as its text where it fits: shortened only where it does not
        // (eliding at the exact width can drop the last character).
        for (const auto &[rect, text] : {std::pair{l.stateText, l.state}, std::pair{l.reasonText, l.reason}})
            painter->drawText(
                rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                fm.horizontalAdvance(text) <= rect.width() ? text : fm.elidedText(text, Qt::ElideRight, rect.width()));
    }

    if (!l.bar.isNull()) {
        // A negative value means the size is unknown. A role without a value converts to 0 and
        // draws an empty bar, not a busy one.
        const double progress = index.data(TransferRoles::ProgressRole).toDouble();
        QStyleOptionProgressBar bar;
        bar.rect = l.bar;
        bar.palette = option.palette;
        bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        bar.minimum = 0;
        bar.maximum = 1000;
        bar.textVisible = false;
        if (progress < 0) {
            // Busy: an empty groove with a chunk moving along it.
            bar.progress = 0;
            style->drawControl(QStyle::CE_ProgressBarGroove, &bar, painter, w);
            // The chunk starts just outside the left end and travels the bar's width plus its own.
            // For a bar of 200 the chunk is 50 and the travel 250: phase 0 puts it at -50, phase
            // 50 at 75 and phase 99 at 197, so it slides in and out instead of jumping.
            const int chunk = std::max(8, l.bar.width() / 4);
            const int travel = l.bar.width() + chunk;
            const int x = l.bar.left() - chunk + travel * m_busyPhase / 100;
            QRect piece(x, l.bar.top() + 1, chunk, l.bar.height() - 2);
            // Cuts off what lies outside the bar, keeping one pixel clear for the groove's edge.
            piece = piece.intersected(l.bar.adjusted(1, 1, -1, -1));
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(option.palette.color(QPalette::Active, QPalette::Highlight));
            painter->drawRoundedRect(piece, 2, 2);
        } else {
            // Scales to the integer range 0 to 1000 with rounding: 0.4567 becomes 457, and
            // anything above 1 is held at 1000.
            bar.progress = int(std::clamp(progress, 0.0, 1.0) * 1000.0 + 0.5);
            style->drawControl(QStyle::CE_ProgressBar, &bar, painter, w);
        }
    }

    if (!l.primary.isNull()) {
        const bool pressed = m_pressedIndex.isValid() && m_pressedIndex.row() == index.row();
        const std::optional<Action> marked = markedAction(option, index);
        drawButton(painter, option, l.primary, l.primaryText, pressed && m_pressedAction == Action::Primary,
                   marked == Action::Primary);
        if (!l.cancel.isNull())
            drawButton(painter, option, l.cancel, l.cancelText, pressed && m_pressedAction == Action::Cancel,
                       marked == Action::Cancel);
    }
    // Set the pen again, since a failure or a busy bar has changed it; the progress text keeps the
    // normal colour even on a failed row.
    painter->setPen(option.palette.color(QPalette::Active, textRole));
    painter->drawText(l.progressText, Qt::AlignCenter | Qt::TextSingleLine,
                      fm.elidedText(l.progress, Qt::ElideRight, l.progressText.width()));
    painter->restore();
}

// Press and release arrive as separate calls, with the button remembered in between. Returning
// true tells the view the event has been used; false leaves it to the view's normal handling.
bool TransferProgressDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                           const QModelIndex &index)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *me = static_cast<QMouseEvent *>(event);
    if (me->button() != Qt::LeftButton)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const QPoint pos = me->position().toPoint();
    const QRect primary = buttonRect(Action::Primary, option, index);
    const QRect cancel = buttonRect(Action::Cancel, option, index);
    std::optional<Action> hit;
    if (primary.contains(pos))
        hit = Action::Primary;
    else if (cancel.contains(pos))
        hit = Action::Cancel;

    // Qt sends the second press of two quick clicks as a double click, so it has to count as a
    // press or that click would be lost.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        if (!hit)
            return false;
        m_pressedIndex = index;
        m_pressedAction = *hit;
        return true;  // a press on a button does not change the selection
    }
    // Release: a click when it ends on the button it started on.
    const bool click = hit && m_pressedIndex.isValid() && m_pressedIndex == index && m_pressedAction == *hit;
    // Read the old state before clearing it, and clear it before the signal goes out, so that a
    // slot causing a repaint no longer finds the button pressed. A press on Cancel in one row
    // released over another row emits nothing, yet the release is still consumed because its press
    // was.
    const bool wasPressed = m_pressedIndex.isValid();
    m_pressedIndex = QPersistentModelIndex();
    if (click)
        emit actionClicked(index, *hit);
    return click || wasPressed;
}

// Outside the Cancel button the base class shows the cell's own tooltip.
bool TransferProgressDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    if (event && view && event->type() == QEvent::ToolTip) {
        const QRect cancel = buttonRect(Action::Cancel, option, index);
        if (cancel.contains(event->pos())) {
            // Passing the button's rectangle makes Qt hide the tip once the mouse leaves the
            // button, though it is still inside the cell.
            QToolTip::showText(event->globalPos(),
                               QCoreApplication::translate("Nuvexa", "Cancel (Right arrow, then Space)"),
                               view->viewport(), cancel);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace nuvexa::gui
