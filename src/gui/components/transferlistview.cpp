#include "gui/components/transferlistview.h"

#include "core/transfers/transferroles.h"
#include "gui/components/rowbuttonkey.h"
#include "gui/components/servicename.h"
#include "gui/components/transferprogressdelegate.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>

namespace nuvexa::gui {

namespace {

// Text cells: room for two wrapped lines, so long names and paths show more than one line.
// Names come from the service: shown without bidi controls, whole in a tooltip in lines.
class TwoLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), 2 * option.fontMetrics.lineSpacing() + 12));
        return s;
    }
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (!event || !view || event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        showNameToolTip(index.data(Qt::ToolTipRole).toString(), event->globalPos(), view, option.rect);
        return true;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = shownName(option->text);
    }
};

// How many lines `text` takes, wrapped as an item view wraps its cells' texts, in `width`.
int wrappedLines(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// A local path in a cell of fixed height: a path that does not fit on one line shows its folder
// part on the first lines, shortened in its middle as far as it must be, and the file's name on
// its own line, whole (cut from the end would lose the name, the part that tells the file). The
// whole path is in the tooltip.
class PathDelegate : public TwoLineDelegate {
public:
    using TwoLineDelegate::TwoLineDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        TwoLineDelegate::initStyleOption(option, index);
        if (!option->rect.isEmpty())  // a size asked for: the path as it is
            option->text = fitted(*option);
    }

private:
    static QString fitted(const QStyleOptionViewItem &option)
    {
        const QString &path = option.text;
        const QWidget *widget = option.widget;
        const QStyle *style = widget ? widget->style() : QApplication::style();
        // The room the style draws the text in.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect room =
            style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget).adjusted(margin, 0, -margin, 0);
        const QFontMetrics &fm = option.fontMetrics;
        const int width = room.width();
        if (width <= 0 || fm.horizontalAdvance(path) <= width)
            return path;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || slash == path.size() - 1)
            return path;
        const QString folder = path.left(slash + 1);
        const QString name = path.mid(slash + 1);
        const int lines = std::max(1, room.height() / fm.lineSpacing());
        if (lines == 1)
            return fm.elidedText(folder, Qt::ElideMiddle, std::max(0, width - fm.horizontalAdvance(name))) + name;
        const int nameLines = wrappedLines(name, option.font, width);
        const int folderLines = lines - nameLines;
        if (folderLines < 1)
            return name;  // a name longer than the cell: it alone, cut at its end
        const QString separator(QChar::LineSeparator);
        if (wrappedLines(folder, option.font, width) <= folderLines)
            return folder + separator + name;
        // The widest middle-shortened folder that takes no more lines than it has.
        int low = 0;
        int high = folderLines * width;
        QString best = fm.elidedText(folder, Qt::ElideMiddle, 0);
        while (low <= high) {
            const int mid = (low + high) / 2;
            const QString candidate = fm.elidedText(folder, Qt::ElideMiddle, mid);
            if (wrappedLines(candidate, option.font, width) <= folderLines) {
                best = candidate;
                low = mid + 1;
            } else {
                high = mid - 1;
            }
        }
        return best + separator + name;
    }
};

}  // namespace

TransferListView::TransferListView(QWidget *parent)
    : ListViewBase(parent),
      m_delegate(new TransferProgressDelegate(this)),
      m_busyTimer(new QTimer(this))
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // One height for every row keeps thousands of rows cheap: long names wrap within it and
    // show whole in their tooltip.
    setUniformRowHeights(true);
    setWordWrap(true);
    setTextElideMode(Qt::ElideRight);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new TwoLineDelegate(this));
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setSectionResizeMode(QHeaderView::Fixed);
    header()->setDefaultAlignment(Qt::AlignCenter);

    connect(m_delegate, &TransferProgressDelegate::actionClicked, this,
            [this](const QModelIndex &index, TransferProgressDelegate::Action action) {
                const QString key = index.data(TransferRoles::KeyRole).toString();
                if (action == TransferProgressDelegate::Action::Primary)
                    emit primaryActionClicked(key);
                else
                    emit cancelClicked(key);
            });
    // Space presses the current row's marked button, as a click on it does (Left and Right move
    // the mark: keyPressEvent).
    RowButtonKey::install(this, [this](const QModelIndex &) {
        const QModelIndex cell = currentStatusCell();
        if (!cell.isValid())
            return false;
        QStyleOptionViewItem option = statusOption(cell);
        const std::optional<TransferProgressDelegate::Action> marked = m_delegate->markedAction(option, cell);
        if (!marked)
            return false;
        const QString key = cell.data(TransferRoles::KeyRole).toString();
        if (*marked == TransferProgressDelegate::Action::Cancel)
            emit cancelClicked(key);
        else
            emit primaryActionClicked(key);
        return true;
    });
    // Busy bars move a step at a time, and only the visible ones are repainted.
    m_busyTimer->setInterval(80);
    connect(m_busyTimer, &QTimer::timeout, this, &TransferListView::tickBusy);
}

void TransferListView::setModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    ListViewBase::setModel(model);
    if (model) {
        for (auto sig : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(model, sig, this, &TransferListView::updateEmptyState);
        connect(model, &QAbstractItemModel::modelReset, this, &TransferListView::updateEmptyState);
    }
    setStatusColumn(m_statusColumn);
    applyFractions();
    updateEmptyState();
    // A row that comes current starts with its main button marked.
    if (selectionModel())
        connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this] { m_delegate->setFocusedAction(TransferProgressDelegate::Action::Primary); });
}

void TransferListView::setStatusColumn(int column)
{
    if (m_statusColumn >= 0 && m_statusColumn != column)
        setItemDelegateForColumn(m_statusColumn, nullptr);
    m_statusColumn = column;
    if (column >= 0)
        setItemDelegateForColumn(column, m_delegate);
    // Rows take the height of the status block.
    if (column >= 0)
        m_busyTimer->start();
}

void TransferListView::setPathColumn(int column)
{
    if (m_pathColumn >= 0 && m_pathColumn != column)
        setItemDelegateForColumn(m_pathColumn, nullptr);
    m_pathColumn = column;
    if (column >= 0) {
        if (!m_pathDelegate)
            m_pathDelegate = new PathDelegate(this);
        setItemDelegateForColumn(column, m_pathDelegate);
    }
}

void TransferListView::setEmptyHint(const char *text, std::function<bool()> emptyTest)
{
    m_emptyHint = text;
    m_emptyTest = std::move(emptyTest);
    updateEmptyState();
}

bool TransferListView::isEmptyHintShown() const
{
    if (!m_emptyHint)
        return false;
    if (m_emptyTest)
        return m_emptyTest();
    return !model() || model()->rowCount() == 0;
}

void TransferListView::updateEmptyState() { viewport()->update(); }

void TransferListView::setRowActions(const QList<RowAction> &actions) { m_actions = actions; }

void TransferListView::selectAll()
{
    QAbstractItemModel *m = model();
    QItemSelectionModel *selection = selectionModel();
    if (!m || !selection || (selectionMode() != ExtendedSelection && selectionMode() != MultiSelection))
        return;
    // The list is flat and hides no row: all of it is one range.
    const int rows = m->rowCount(rootIndex());
    const int columns = m->columnCount(rootIndex());
    if (rows <= 0 || columns <= 0)
        return;
    selection->select(QItemSelection(m->index(0, 0, rootIndex()), m->index(rows - 1, columns - 1, rootIndex())),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QRegion TransferListView::visualRegionForSelection(const QItemSelection &selection) const
{
    // Only the rows in view are repainted. The tree view's own region places each range's first
    // and last rows, measuring every row between them and the top of the view: with rows of
    // varying heights, seconds for a range of all the rows of a long list.
    QRegion region;
    const QModelIndex first = indexAt(QPoint(1, 1));
    if (!first.isValid() || selection.isEmpty())
        return region;
    QModelIndex last = indexAt(QPoint(1, viewport()->height() - 1));
    if (!last.isValid())
        last = model()->index(model()->rowCount(rootIndex()) - 1, 0, rootIndex());
    const int top = first.row();
    const int bottom = std::max(top, last.row());
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        const int from = std::max(range.top(), top);
        const int to = std::min(range.bottom(), bottom);
        if (from > to)
            continue;
        const QRect a = visualRect(model()->index(from, 0, rootIndex()));
        const QRect b = visualRect(model()->index(to, 0, rootIndex()));
        region += QRect(0, a.top(), viewport()->width(), b.bottom() - a.top() + 1);
    }
    return region;
}

QModelIndexList TransferListView::selectedRowsInOrder() const
{
    // Read from the selection's ranges: Select all is one range, where the selection model's own
    // list of rows looks each row up in every range and in a set of the rows seen.
    QAbstractItemModel *m = model();
    if (!m || !selectionModel())
        return {};
    const int lastColumn = m->columnCount(rootIndex()) - 1;
    QList<std::pair<int, int>> spans;
    bool partial = false;  // a range of some columns only: its rows are looked at one by one
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        spans.append({range.top(), range.bottom()});
        partial = partial || range.left() > 0 || range.right() < lastColumn;
    }
    std::sort(spans.begin(), spans.end());
    QModelIndexList rows;
    int next = 0;  // ranges may overlap: each row once
    for (const auto &[top, bottom] : std::as_const(spans)) {
        for (int r = std::max(top, next); r <= bottom; ++r)
            if (!partial || selectionModel()->isRowSelected(r, rootIndex()))
                rows.append(m->index(r, 0, rootIndex()));
        next = std::max(next, bottom + 1);
    }
    return rows;
}

QModelIndexList TransferListView::targetRows(const QModelIndex &clicked) const
{
    if (!clicked.isValid())
        return {};
    const QModelIndex row = clicked.siblingAtColumn(0);
    if (selectionModel() && selectionModel()->isRowSelected(row.row(), row.parent()))
        return selectedRowsInOrder();
    return {row};
}

QItemSelection TransferListView::targetRanges(const QModelIndex &clicked) const
{
    if (!clicked.isValid())
        return {};
    const QModelIndex row = clicked.siblingAtColumn(0);
    if (selectionModel() && selectionModel()->isRowSelected(row.row(), row.parent()))
        return selectionModel()->selection();
    return QItemSelection(row, row);
}

QMenu *TransferListView::createRowMenu(const QModelIndex &clicked, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("transferRowMenu"));
    const QPersistentModelIndex row(clicked.siblingAtColumn(0));
    const QModelIndexList selected = selectedRowsInOrder();
    // Whether the entries act on the selection, for when the clicked row has left meanwhile.
    const bool onSelection = selectionModel() && selectionModel()->isRowSelected(row.row(), row.parent());
    for (const RowAction &a : std::as_const(m_actions)) {
        if (a.shown && !a.shown(row, selected))
            continue;
        if (!a.text) {
            menu->addSeparator();
            continue;
        }
        QAction *act = menu->addAction(QCoreApplication::translate("Nuvexa", a.text));
        act->setObjectName(a.objectName);
        const auto run = a.run;
        connect(act, &QAction::triggered, this, [this, row, onSelection, run] {
            if (!run)
                return;
            // The rows as they are now: those that left are skipped.
            if (row.isValid())
                run(targetRows(row), row);
            else if (onSelection && !selectedRowsInOrder().isEmpty())
                run(selectedRowsInOrder(), row);
        });
    }
    return menu;
}

void TransferListView::openRowMenu(const QModelIndex &row, const QPoint &, const QPoint &globalPos)
{
    if (m_actions.isEmpty())
        return;
    if (m_lastMenu)
        m_lastMenu->deleteLater();
    QMenu *menu = createRowMenu(row, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Its entries may act on the selection; rows leave the running lists as transfers end.
    closeMenuWhenRowsGone(menu, this, targetRanges(row));
    m_lastMenu = menu;
    menu->popup(globalPos);
}

QModelIndex TransferListView::currentStatusCell() const
{
    if (m_statusColumn < 0 || !currentIndex().isValid())
        return {};
    return currentIndex().siblingAtColumn(m_statusColumn);
}

bool TransferListView::markButton(TransferProgressDelegate::Action action)
{
    const QModelIndex cell = currentStatusCell();
    if (!cell.isValid() || m_delegate->buttonRect(action, statusOption(cell), cell).isEmpty())
        return false;
    m_delegate->setFocusedAction(action);
    viewport()->update(visualRect(cell));
    return true;
}

void TransferListView::mousePressEvent(QMouseEvent *event)
{
    ListViewBase::mousePressEvent(event);
    // A press on a row's button is the button's own: the view leaves the current row and the
    // selection where they were. The row pressed is made current all the same, the selection
    // kept, with the mark on that button, so that the keys go on from the button the user
    // pressed (Right then Space: that row's Cancel, never another row's).
    const QPoint at = event->position().toPoint();
    const QModelIndex row = indexAt(at);
    if (event->button() != Qt::LeftButton || !row.isValid() || m_statusColumn < 0 || !selectionModel())
        return;
    const QModelIndex cell = row.siblingAtColumn(m_statusColumn);
    const QStyleOptionViewItem option = statusOption(cell);
    for (const auto action : {TransferProgressDelegate::Action::Primary, TransferProgressDelegate::Action::Cancel}) {
        if (!m_delegate->buttonRect(action, option, cell).contains(at))
            continue;
        if (currentIndex().row() != row.row() || currentIndex().parent() != row.parent()) {
            const int column = currentIndex().isValid() ? currentIndex().column() : 0;
            selectionModel()->setCurrentIndex(row.siblingAtColumn(column), QItemSelectionModel::NoUpdate);
        }
        markButton(action);
        return;
    }
}

void TransferListView::keyPressEvent(QKeyEvent *event)
{
    // Left and Right move the mark between the current row's buttons (the list has no columns
    // to walk); Space presses the marked one. Esc is left alone: it backs out, never cancels.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // ("Cancel" stands right of the main button.)
    if (plain && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)
        && markButton(event->key() == Qt::Key_Right ? TransferProgressDelegate::Action::Cancel
                                                    : TransferProgressDelegate::Action::Primary)) {
        event->accept();
        return;
    }
    ListViewBase::keyPressEvent(event);
}

QStyleOptionViewItem TransferListView::statusOption(const QModelIndex &index) const
{
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.rect = visualRect(index);
    return opt;
}

void TransferListView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    if (!isEmptyHintShown())
        return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(viewport()->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
               QCoreApplication::translate("Nuvexa", m_emptyHint));
}

void TransferListView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange && model()) {
        // Headers, state texts and button labels are read at paint time.
        emit model()->headerDataChanged(Qt::Horizontal, 0, model()->columnCount() - 1);
        viewport()->update();
    }
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        scheduleDelayedItemsLayout();
    QTreeView::changeEvent(event);
}

void TransferListView::showEvent(QShowEvent *event)
{
    QTreeView::showEvent(event);
    if (m_statusColumn >= 0)
        m_busyTimer->start();
}

void TransferListView::hideEvent(QHideEvent *event)
{
    m_busyTimer->stop();
    QTreeView::hideEvent(event);
}

void TransferListView::tickBusy()
{
    if (!model() || m_statusColumn < 0 || !isVisible())
        return;
    const QModelIndex first = indexAt(QPoint(1, 1));
    if (!first.isValid())
        return;
    bool any = false;
    const int height = viewport()->height();
    for (QModelIndex i = first.siblingAtColumn(m_statusColumn); i.isValid(); i = indexBelow(i)) {
        const QRect r = visualRect(i);
        if (r.top() > height)
            break;
        if (i.data(TransferRoles::ProgressRole).toDouble() < 0
            && i.data(TransferRoles::ProgressBarShownRole).toBool()) {
            if (!any)
                m_delegate->setBusyPhase(m_delegate->busyPhase() + 4);
            any = true;
            viewport()->update(r);
        }
    }
}

}  // namespace nuvexa::gui
