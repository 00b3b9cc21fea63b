#include "gui/components/transferlistview.h"

#include "core/transfers/transferroles.h"
#include "gui/components/rowbuttonkey.h"
#include "gui/components/servicename.h"
#include "gui/components/transferprogressdelegate.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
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
    // Space presses the current row's main button, as a click on it does (Esc its Cancel:
    // keyPressEvent).
    RowButtonKey::install(this, [this](const QModelIndex &current) {
        if (m_statusColumn < 0)
            return false;
        const QModelIndex cell = current.siblingAtColumn(m_statusColumn);
        if (cell.data(TransferRoles::HiddenRole).toBool()
            || cell.data(TransferRoles::PrimaryActionRole).toString().isEmpty())
            return false;
        emit primaryActionClicked(cell.data(TransferRoles::KeyRole).toString());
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

QModelIndexList TransferListView::selectedRowsInOrder() const
{
    QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows(0) : QModelIndexList();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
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
    closeMenuWhenRowsGone(menu, this, targetRows(row));
    m_lastMenu = menu;
    menu->popup(globalPos);
}

void TransferListView::keyPressEvent(QKeyEvent *event)
{
    // Esc presses the current row's Cancel, where the row offers one; elsewhere it goes on as
    // it would.
    if (event->matches(QKeySequence::Cancel) && m_statusColumn >= 0 && currentIndex().isValid()) {
        const QModelIndex cell = currentIndex().siblingAtColumn(m_statusColumn);
        // The button shows beside a main action only.
        if (!cell.data(TransferRoles::HiddenRole).toBool() && cell.data(TransferRoles::CancelActionRole).toBool()
            && !cell.data(TransferRoles::PrimaryActionRole).toString().isEmpty()) {
            event->accept();
            emit cancelClicked(cell.data(TransferRoles::KeyRole).toString());
            return;
        }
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
