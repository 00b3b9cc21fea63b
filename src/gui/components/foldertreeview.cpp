#include "gui/components/foldertreeview.h"

#include "core/folders/foldertreemodel.h"
#include "gui/components/rowbuttonkey.h"
#include "gui/components/servicename.h"
#include "gui/components/symbols.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QVariantAnimation>

#include <algorithm>

namespace nuvexa::gui {

namespace {

constexpr int kIcon = 15;

// Drawn over the viewport while a node opens or closes: the open picture down to the row's
// bottom plus the part of its children shown so far, then the closed picture's rest below.
class SlideCover : public QWidget {
public:
    SlideCover(QWidget *viewport, QPixmap open, QPixmap closed, int rowBottom, int height, bool opening)
        : QWidget(viewport),
          m_open(std::move(open)),
          m_closed(std::move(closed)),
          m_rowBottom(rowBottom),
          m_height(height),
          m_opening(opening)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(viewport->rect());
        show();
        raise();
    }
    void setProgress(qreal t)
    {
        m_t = t;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int shown = int(m_height * (m_opening ? m_t : 1.0 - m_t));
        const int split = m_rowBottom + shown;
        const qreal dpr = m_open.devicePixelRatio();
        const auto px = [dpr](const QRect &r) {
            return QRect(int(r.x() * dpr), int(r.y() * dpr), int(r.width() * dpr), int(r.height() * dpr));
        };
        const QRect top(0, 0, width(), split);
        p.drawPixmap(top, m_open, px(top));
        const QRect rest(0, m_rowBottom, width(), height() - split);
        p.drawPixmap(QRect(0, split, width(), rest.height()), m_closed, px(rest));
    }

private:
    QPixmap m_open;
    QPixmap m_closed;
    int m_rowBottom;
    int m_height;
    bool m_opening;
    qreal m_t = 0.0;
};

}  // namespace

// ------------------------------------------------------------------ rows

FolderRowDelegate::FolderRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QFont FolderRowDelegate::nameFont(const QFont &base)
{
    QFont f = base;
    const qreal pt = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    f.setPointSizeF(pt * 1.25);
    f.setBold(true);
    return f;
}

QSize FolderRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics fm(nameFont(option.font));
    const QString name = index.data(Qt::DisplayRole).toString();
    return QSize(FolderTreeView::kRowIndent + kIcon + 8 + fm.horizontalAdvance(name) + 8,
                 qMax(kIcon, fm.height()) + 10);
}

void FolderRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QRect r = option.rect;
    // The keyboard's row carries a frame while the tree has the focus, its outline alone: a
    // filled row read as the chosen one (the style's own focus frame may tint its inside too),
    // and the red name is the only mark of the choice.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    if (view && view->hasFocus() && view->currentIndex() == index) {
        painter->setPen(QPen(option.palette.color(QPalette::Active, QPalette::Highlight), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r.adjusted(1, 0, -2, -2));
    }
    const bool target = index.data(FolderTreeModel::IsTargetRole).toBool();
    const int x = r.left() + FolderTreeView::kRowIndent;
    const QRect iconRect(x, r.top() + (r.height() - 1 - kIcon) / 2, kIcon, kIcon);
    const QString iconName = index.data(FolderTreeModel::IconNameRole).toString();
    painter->drawPixmap(iconRect,
                        symbolPixmap(iconName.isEmpty() ? QStringLiteral("folder.fill") : iconName, QColor(Qt::gray),
                                     kIcon, painter->device()->devicePixelRatioF()));

    painter->setFont(nameFont(option.font));
    painter->setPen(target ? QColor(Qt::red) : option.palette.color(QPalette::Text));
    const QRect textRect = nameRect(r);
    // A folder's name as the service gives it, never looked up; cut with "…" when the row is
    // narrower (the tooltip has it whole).
    painter->drawText(
        textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        elidedName(index.data(Qt::DisplayRole).toString(), QFontMetrics(painter->font()), textRect.width()));

    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(x, r.bottom(), r.right(), r.bottom());
    painter->restore();
}

QRect FolderRowDelegate::nameRect(const QRect &r)
{
    const int left = r.left() + FolderTreeView::kRowIndent + kIcon + 8;
    return QRect(left, r.top(), r.right() - left, r.height() - 1);
}

QList<PaintedText> FolderRowDelegate::paintedTexts(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString name = index.data(Qt::DisplayRole).toString();
    return {{PaintedText::Kind::Text, nameRect(option.rect), name, nameFont(option.font), Qt::ElideRight,
             nameToolTip(name, option.widget)}};
}

bool FolderRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    showNameToolTip(index.data(Qt::DisplayRole).toString(), event->globalPos(), view, option.rect);
    return true;
}

// ------------------------------------------------------------------ view

FolderTreeView::FolderTreeView(FolderTreeModel *tree, QWidget *parent) : QTreeView(parent), m_tree(tree)
{
    setModel(m_tree);
    setItemDelegate(new FolderRowDelegate(this));
    setHeaderHidden(true);
    setIndentation(kRowIndent);
    setRootIsDecorated(false);
    setItemsExpandable(false);  // only the tap expands
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    // Space taps the current row, as the mouse's tap does.
    RowButtonKey::install(this, [this](const QModelIndex &current) {
        if (current.model() != m_tree)
            return false;
        m_tree->tap(current);
        return true;
    });
    // A scroll view with its indicators shown; a deep current row may make the column wider
    // than the view (fitColumn), and the horizontal bar shows then.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Fixed);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAnimated(false);  // the slide below is the tree's own
    connect(this, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.model() == m_tree)
            m_tree->tap(index);
    });
    connect(m_tree, &FolderTreeModel::expandedChanged, this, &FolderTreeView::follow);
}

void FolderTreeView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Right opens a closed row, Left closes an open one: the open/close step of a tap
        // alone, never its choice (so a move or copy tree keeps its chosen row open).
        event->accept();
        const QModelIndex current = currentIndex();
        if (!current.isValid() || current.model() != m_tree
            || m_tree->isExpanded(current) != (event->key() == Qt::Key_Left))
            return;
        m_tree->selectDeselect(current);
        return;
    }
    case Qt::Key_Plus:
    case Qt::Key_Minus:
    case Qt::Key_Asterisk:
        // Only a tap or the arrows open or close a row.
        event->accept();
        return;
    default: break;
    }
    QTreeView::keyPressEvent(event);
}

void FolderTreeView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QTreeView::rowsInserted(parent, start, end);
    // After the selection model has heard of the change too.
    QMetaObject::invokeMethod(this, &FolderTreeView::takeFirstRowIfFocused, Qt::QueuedConnection);
}

void FolderTreeView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    // A press picks its own row.
    if (event->reason() != Qt::MouseFocusReason)
        takeFirstRowIfFocused();
}

void FolderTreeView::reset()
{
    QTreeView::reset();
    fitColumn();  // the header's sections start again at their default size
    // The selection model forgets its current row at a reset, possibly after this view.
    QMetaObject::invokeMethod(this, &FolderTreeView::takeFirstRowIfFocused, Qt::QueuedConnection);
}

void FolderTreeView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    fitColumn();
}

void FolderTreeView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Wide enough before the base class scrolls to the row.
    fitColumn();
    QTreeView::currentChanged(current, previous);
}

int FolderTreeView::rowExtent(const QModelIndex &index) const
{
    int depth = 0;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        ++depth;
    return depth * indentation() + std::min(sizeHintForIndex(index).width(), viewport()->width());
}

void FolderTreeView::fitColumn()
{
    if (!model() || model()->columnCount() < 1)
        return;
    int width = viewport()->width();
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.model() == m_tree)
        width = std::max(width, rowExtent(current));
    if (columnWidth(0) == width)
        return;
    setColumnWidth(0, width);
    // The scroll bars' ranges now, not at the view's next turn: a scroll to the row follows.
    updateGeometries();
}

void FolderTreeView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const int before = horizontalScrollBar()->value();
    // The base class scrolls vertically, and sideways to the column's start only.
    QTreeView::scrollTo(index, hint);
    if (!index.isValid() || index.model() != m_tree)
        return;
    const QRect row = visualRect(index);
    if (!row.isValid())
        return;
    // The row's drawing, from its indentation's end, in the column's coordinates.
    const int left = row.left() + horizontalScrollBar()->value();
    const int right = left + std::min(sizeHintForIndex(index).width(), viewport()->width());
    int value = before;
    if (right - value > viewport()->width())
        value = right - viewport()->width();
    if (left < value)
        value = left;
    horizontalScrollBar()->setValue(value);
}

void FolderTreeView::takeFirstRowIfFocused()
{
    // A tree that took the keyboard before its folders came has no current row, and Space or
    // the arrows would act on nothing: the first row becomes current, as a focus-in makes it.
    if (hasFocus() && model() && selectionModel() && !currentIndex().isValid() && model()->rowCount() > 0)
        selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
}

void FolderTreeView::mousePressEvent(QMouseEvent *event) { QAbstractItemView::mousePressEvent(event); }
void FolderTreeView::mouseReleaseEvent(QMouseEvent *event) { QAbstractItemView::mouseReleaseEvent(event); }
void FolderTreeView::mouseDoubleClickEvent(QMouseEvent *event) { QAbstractItemView::mouseDoubleClickEvent(event); }

int FolderTreeView::subtreeHeight(const QModelIndex &index) const
{
    const int rowBottom = visualRect(index).bottom() + 1;
    int bottom = rowBottom;
    for (QModelIndex below = indexBelow(index); below.isValid() && bottom < viewport()->height();
         below = indexBelow(below)) {
        QModelIndex up = below.parent();
        while (up.isValid() && up != index)
            up = up.parent();
        if (up != index)
            break;
        bottom = visualRect(below).bottom() + 1;
    }
    return bottom - rowBottom;
}

void FolderTreeView::follow(const QModelIndex &index, bool expanded)
{
    const QRect row = visualRect(index);
    const bool slide = m_slide && isVisible() && row.isValid() && row.bottom() < viewport()->height()
        && row.bottom() >= 0 && isExpanded(index) != expanded;
    if (!slide) {
        setExpanded(index, expanded);
        return;
    }
    if (m_running)
        m_running->setCurrentTime(m_running->duration());  // the last slide ends at once
    const QPixmap before = viewport()->grab();
    const int closedHeight = expanded ? 0 : subtreeHeight(index);
    setExpanded(index, expanded);
    const QPixmap after = viewport()->grab();  // painting lays the rows out anew
    const int height = expanded ? subtreeHeight(index) : closedHeight;
    if (height <= 0)
        return;
    auto *cover = new SlideCover(viewport(), expanded ? after : before, expanded ? before : after, row.bottom() + 1,
                                 height, expanded);
    auto *slideAnimation = new QVariantAnimation(this);
    slideAnimation->setStartValue(0.0);
    slideAnimation->setEndValue(1.0);
    slideAnimation->setDuration(kSlideMs);
    slideAnimation->setEasingCurve(QEasingCurve::Linear);
    connect(slideAnimation, &QVariantAnimation::valueChanged, cover,
            [cover](const QVariant &v) { cover->setProgress(v.toReal()); });
    connect(slideAnimation, &QVariantAnimation::finished, cover, &QObject::deleteLater);
    m_running = slideAnimation;
    slideAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace nuvexa::gui
