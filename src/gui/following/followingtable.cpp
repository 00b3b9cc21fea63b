#include "gui/following/followingtable.h"

#include "gui/components/rowbuttonkey.h"
#include "gui/components/servicename.h"
#include "gui/following/rowbuttondelegate.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace nuvexa::gui {

namespace {

const FollowTableView *followTableOf(const QWidget *widget) { return qobject_cast<const FollowTableView *>(widget); }

// A cell whose content sits in its column's frame: the row's look (background, selection,
// focus) over the whole cell, the text in the frame.
class FramedCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const FollowTableView *view = followTableOf(option.widget);
        const QRect frame = view ? view->cellFrame(index.column(), option.rect) : option.rect;
        if (frame == option.rect) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        QStyleOptionViewItem whole = option;
        initStyleOption(&whole, index);
        whole.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &whole, painter, option.widget);
        QStyleOptionViewItem content = option;
        initStyleOption(&content, index);
        content.rect = frame;
        content.state &= ~QStyle::State_HasFocus;
        content.backgroundBrush = Qt::NoBrush;
        style->drawControl(QStyle::CE_ItemViewItem, &content, painter, option.widget);
    }
};

// The titles in their columns' frames, as the cells' contents are.
class FramedHeader : public QHeaderView {
public:
    explicit FramedHeader(FollowTableView *view) : QHeaderView(Qt::Horizontal, view), m_view(view) {}

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        const QRect frame = m_view->cellFrame(logicalIndex, rect);
        if (frame == rect) {
            QHeaderView::paintSection(painter, rect, logicalIndex);
            return;
        }
        QStyleOptionHeaderV2 section;
        initStyleOption(&section);
        initStyleOptionForIndex(&section, logicalIndex);
        section.rect = rect;
        QStyleOptionHeaderV2 title = section;
        section.text.clear();
        section.icon = QIcon();
        style()->drawControl(QStyle::CE_HeaderSection, &section, painter, this);
        // A title wider than its column's frame stays centred on it as far as the section
        // allows, taking room from the spacer rather than being cut.
        const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &title, this);
        title.rect = label.intersected(frame);
        const int needed = title.fontMetrics.horizontalAdvance(title.text) + 4;
        if (needed > title.rect.width()) {
            const int width = std::min(needed, label.width());
            const int left =
                std::clamp(frame.left() + (frame.width() - width) / 2, label.left(), label.right() + 1 - width);
            title.rect = QRect(left, label.top(), width, label.height());
        }
        if (title.textElideMode != Qt::ElideNone)
            title.text = title.fontMetrics.elidedText(title.text, title.textElideMode, title.rect.width());
        style()->drawControl(QStyle::CE_HeaderLabel, &title, painter, this);
    }

private:
    FollowTableView *m_view;
};

}  // namespace

FollowTableModel::FollowTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void FollowTableModel::setHeaders(const QStringList &headers)
{
    // The headers give the column count: a view already attached is told of columns that come
    // or go, then of the new titles.
    const int old = int(m_headers.size());
    const int now = int(headers.size());
    if (now > old) {
        beginInsertColumns({}, old, now - 1);
        m_headers = headers;
        endInsertColumns();
    } else if (now < old) {
        beginRemoveColumns({}, now, old - 1);
        m_headers = headers;
        endRemoveColumns();
    } else {
        m_headers = headers;
    }
    if (now > 0)
        emit headerDataChanged(Qt::Horizontal, 0, now - 1);
}

void FollowTableModel::setRows(const QList<Row> &rows)
{
    const int old = int(m_rows.size());
    bool extends = rows.size() >= old;
    for (int i = 0; extends && i < old; ++i)
        extends = rows[i].key == m_rows[i].key;
    if (!extends) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    for (int i = 0; i < old; ++i) {
        if (rows[i].cells != m_rows[i].cells) {
            m_rows[i] = rows[i];
            emit dataChanged(index(i, 0), index(i, columnCount() - 1));
        }
    }
    if (rows.size() > old) {
        beginInsertRows({}, old, int(rows.size()) - 1);
        m_rows.append(rows.mid(old));
        endInsertRows();
    }
}

int FollowTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int FollowTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant FollowTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    // Names come from the service: shown without bidi controls, whole in the tooltip, which is
    // never read as markup.
    case Qt::DisplayRole: return index.column() < row.cells.size() ? shownName(row.cells[index.column()]) : QString();
    case Qt::ToolTipRole:
        if (index.column() >= row.cells.size() || row.cells[index.column()].isEmpty())
            return {};
        return nameToolTip(row.cells[index.column()]);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(index.column() < m_alignments.size() ? m_alignments[index.column()]
                                                                        : Qt::Alignment(Qt::AlignCenter));
    case Qt::ForegroundRole:
        if (index.column() == m_colorColumn)
            return m_color;
        return {};
    default: return {};
    }
}

QVariant FollowTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headers.size())
        return {};
    // A title cut to its column's share of the width shows whole in its tooltip.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_headers[section];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

FollowTableView::FollowTableView(QWidget *parent) : ListViewBase(parent), m_announce(new QTimer(this))
{
    m_announce->setSingleShot(true);
    m_announce->setInterval(0);
    connect(m_announce, &QTimer::timeout, this, &FollowTableView::rowsMayHaveAppeared);
    setHorizontalHeader(new FramedHeader(this));
    setItemDelegate(new FramedCellDelegate(this));
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setTextElideMode(Qt::ElideRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 12);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &FollowTableView::announce);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (!m_releaseOnButton)
            emit rowClicked(index);
    });
    // Space presses the current row's button, as a click on it does, when the keyboard is on
    // it; otherwise it does nothing there (the user moves the keyboard onto the row first).
    RowButtonKey::install(this, [this](const QModelIndex &current) {
        if (m_buttonColumn < 0 || rowButtonText(current.row()).isEmpty())
            return false;
        if (keyboardOnButton(current.row()))
            emit rowButtonClicked(current.row());
        return true;
    });
}

void FollowTableView::setButtonColumn(int column)
{
    if (!m_buttons) {
        m_buttons = new RowButtonDelegate(this);
        connect(m_buttons, &RowButtonDelegate::buttonClicked, this,
                [this](const QModelIndex &index) { emit rowButtonClicked(index.row()); });
        connect(m_buttons, &RowButtonDelegate::buttonChanged, this,
                [this](const QModelIndex &index) { update(index); });
        // The pointer over a button lights it.
        viewport()->setAttribute(Qt::WA_Hover);
        viewport()->setMouseTracking(true);
    }
    if (m_buttonColumn >= 0 && m_buttonColumn != column)
        setItemDelegateForColumn(m_buttonColumn, nullptr);
    m_buttonColumn = column;
    if (column >= 0)
        setItemDelegateForColumn(column, m_buttons);
}

QRect FollowTableView::rowButtonRect(int row) const
{
    if (!m_buttons || !model() || m_buttonColumn < 0)
        return {};
    const QModelIndex index = model()->index(row, m_buttonColumn);
    const QRect cell = visualRect(index);
    if (!index.isValid() || cell.isEmpty())
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = cell;
    return m_buttons->buttonRect(option, index);
}

QString FollowTableView::rowButtonText(int row) const
{
    if (!model() || m_buttonColumn < 0)
        return {};
    return model()->index(row, m_buttonColumn).data(Qt::DisplayRole).toString();
}

bool FollowTableView::keyboardOnButton(int row) const
{
    const QModelIndex current = currentIndex();
    return m_keyboardButton.isValid() && current.isValid() && current.row() == row && m_keyboardButton.row() == row;
}

void FollowTableView::setCurrentRow(int row, bool onButton)
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    selectionModel()->setCurrentIndex(model()->index(row, column), QItemSelectionModel::NoUpdate);
    if (onButton)
        putKeyboardOnButton(currentIndex());
}

void FollowTableView::putKeyboardOnButton(const QModelIndex &index)
{
    const int before = m_keyboardButton.isValid() ? m_keyboardButton.row() : -1;
    m_keyboardButton = index.isValid() ? index.sibling(index.row(), 0) : QModelIndex();
    if (before >= 0)
        updateButton(before);
    if (index.isValid())
        updateButton(index.row());
}

void FollowTableView::mousePressEvent(QMouseEvent *event)
{
    ListViewBase::mousePressEvent(event);
    // A click that made its row current puts the keyboard there. A press on a row's button is
    // the button's own, and the view leaves the current row where it was: that row is made
    // current too, so that the keyboard is on the row pressed, and its result box gives it back
    // there (not on the first row, where Return would open another folder).
    const QModelIndex at = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !at.isValid())
        return;
    if (m_buttons && m_buttons->isPressed() && currentIndex().row() != at.row())
        setCurrentRow(at.row(), false);
    if (currentIndex().row() == at.row())
        putKeyboardOnButton(currentIndex());
}

void FollowTableView::mouseReleaseEvent(QMouseEvent *event)
{
    m_releaseOnButton = m_buttons && m_buttons->isPressed();
    ListViewBase::mouseReleaseEvent(event);
    m_releaseOnButton = false;
    if (m_buttons)
        m_buttons->cancelPress();  // released away from the button's cell
}

void FollowTableView::keyPressEvent(QKeyEvent *event)
{
    const bool open = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (open && currentIndex().isValid()) {
        event->accept();
        emit rowClicked(currentIndex());
        return;
    }
    ListViewBase::keyPressEvent(event);
    // A key that moves the current row puts the keyboard on it, even at the list's end.
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (currentIndex().isValid())
            putKeyboardOnButton(currentIndex());
        break;
    default: break;
    }
}

void FollowTableView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    ListViewBase::currentChanged(current, previous);
    // The button of the current row shows the keyboard focus.
    if (previous.isValid())
        updateButton(previous.row());
    if (current.isValid())
        updateButton(current.row());
}

void FollowTableView::focusInEvent(QFocusEvent *event)
{
    ListViewBase::focusInEvent(event);
    // Tabbing into the list puts the keyboard on its current row (the first when none was); the
    // focus coming back with the window, or from the busy overlay, leaves it where it was.
    const Qt::FocusReason reason = event->reason();
    const bool byUser =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    if (byUser && currentIndex().isValid())
        putKeyboardOnButton(currentIndex());
    else if (currentIndex().isValid())
        updateButton(currentIndex().row());
}

void FollowTableView::focusOutEvent(QFocusEvent *event)
{
    ListViewBase::focusOutEvent(event);
    if (currentIndex().isValid())
        updateButton(currentIndex().row());
}

void FollowTableView::updateButton(int row)
{
    if (m_buttonColumn >= 0 && model())
        update(model()->index(row, m_buttonColumn));
}

void FollowTableView::setModel(QAbstractItemModel *model)
{
    ListViewBase::setModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::rowsInserted, this, &FollowTableView::announce);
    connect(model, &QAbstractItemModel::modelReset, this, &FollowTableView::announce);
    applyFractions();
}

void FollowTableView::setColumnFrames(const QVector<double> &fractions)
{
    m_frames = fractions;
    // Each column after the first takes the spacer before it: the first column is its frame,
    // and a wide label in a later one can take room on its leading side.
    double used = 0;
    for (double f : fractions)
        used += f;
    const double spacer = fractions.size() > 1 ? std::max(0.0, 1.0 - used) / double(fractions.size() - 1) : 0.0;
    QList<double> cells;
    for (int c = 0; c < fractions.size(); ++c)
        cells.append(c == 0 ? fractions[c] : fractions[c] + spacer);
    setColumnFractions(cells);
}

QRect FollowTableView::cellFrame(int column, const QRect &cell) const
{
    if (column < 0 || column >= m_frames.size() || m_frames[column] <= 0)
        return cell;
    const int width = std::min(cell.width(), int(std::lround(m_frames[column] * viewport()->width())));
    // The spacer comes before the frame in reading order.
    QRect frame = cell;
    frame.setWidth(width);
    if (!isRightToLeft())
        frame.moveRight(cell.right());
    return frame;
}

void FollowTableView::resizeEvent(QResizeEvent *event)
{
    ListViewBase::resizeEvent(event);
    announce();
}

void FollowTableView::announce() { m_announce->start(); }

QPair<int, int> FollowTableView::visibleRows() const
{
    if (!model() || model()->rowCount() == 0)
        return {-1, -1};
    const int first = rowAt(0);
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = model()->rowCount() - 1;  // the rows end above the bottom edge
    return {std::max(first, 0), last};
}

}  // namespace nuvexa::gui
