#include "gui/filetable/filetableview.h"

#include "core/app/localization.h"
#include "core/browser/listfiletableitemmodel.h"
#include "core/browser/listfiletablemodel.h"
#include "core/common/searchkey.h"
#include "gui/components/servicename.h"
#include "gui/components/symbols.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUuid>

#include <memory>

namespace nuvexa::gui {

// ---- FileTableProxy ----------------------------------------------------------------------

FileTableProxy::FileTableProxy(ListFileTableModel *model, ListFileTableItemModel *items, QObject *parent)
    : QSortFilterProxyModel(parent),
      m_model(model),
      m_items(items)
{
    setSourceModel(items);
    setDynamicSortFilter(false);
    const QColor accent(QStringLiteral("#3b82f6"));
    m_folderIcon = symbolIcon(QStringLiteral("folder.fill"), accent, 16);
    m_fileIcon = symbolIcon(QStringLiteral("doc"), QColor(Qt::gray), 16);
    m_backIcon = symbolIcon(QStringLiteral("arrowshape.turn.up.left.fill"), QColor(Qt::gray), 16);
}

void FileTableProxy::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    m_searchKey = searchKey(text);
    invalidateFilter();
}

void FileTableProxy::setShowBackRow(bool show)
{
    if (show == m_showBackRow)
        return;
    m_showBackRow = show;
    invalidateFilter();
}

bool FileTableProxy::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    // Every row of every page passes here: it reads the two texts it needs, not the record.
    const FileTableList *rows = m_items->rows();
    if (!rows || sourceRow < 0 || sourceRow >= rows->size())
        return false;
    if (rows->view(sourceRow, &FileTable::type).isEmpty())
        return m_showBackRow;  // going up stays at hand while searching
    return m_searchKey.isEmpty() || rows->nameKey(sourceRow).contains(m_searchKey);
}

QVariant FileTableProxy::data(const QModelIndex &index, int role) const
{
    if (role == Qt::DecorationRole && index.column() == ListFileTableItemModel::NameColumn) {
        const FileTableList *rows = m_items->rows();
        const int row = mapToSource(index).row();
        if (!rows || row < 0 || row >= rows->size())
            return {};
        if (rows->view(row, &FileTable::type).isEmpty())
            return m_backIcon;
        return rows->isFolder(row) ? m_folderIcon : m_fileIcon;
    }
    // The model shows a name without its bidi controls; the whole of it in the tooltip, in lines.
    if (role == Qt::ToolTipRole && index.column() == ListFileTableItemModel::NameColumn)
        return nameToolTip(QSortFilterProxyModel::data(index, Qt::DisplayRole).toString());
    return QSortFilterProxyModel::data(index, role);
}

bool FileTableProxy::canFetchMore(const QModelIndex &parent) const
{
    // The first page of a folder is asked for by whoever opens it; later pages by scrolling.
    return m_model && !parent.isValid() && m_search.isEmpty() && m_model->canLoadMore() && !m_model->isLoadingGetFile()
        && !m_model->listFileTable().isEmpty();
}

void FileTableProxy::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        m_model->getFiles(m_model->currentPathFolder(), false);
}

// ---- BadgeDelegate -----------------------------------------------------------------------

BadgeDelegate::BadgeDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    m_shield = symbolPixmap(QStringLiteral("shield.fill"), QColor(QStringLiteral("#16a34a")), 14);
    m_bolt = symbolPixmap(QStringLiteral("bolt.fill"), QColor(QStringLiteral("#eab308")), 14);
    m_key = symbolPixmap(QStringLiteral("key.fill"), QColor(QStringLiteral("#f97316")), 14);
    m_lock = symbolPixmap(QStringLiteral("lock.fill"), QColor(QStringLiteral("#9333ea")), 14);
}

void BadgeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QString type = index.data(ListFileTableItemModel::TypeRole).toString();
    if (type.isEmpty() || type == QLatin1String("0"))
        return;  // folders and the back row carry no badges
    QList<const QPixmap *> shown;
    if (index.data(ListFileTableItemModel::IsSecureRole).toBool())
        shown.append(&m_shield);
    if (index.data(ListFileTableItemModel::HasDirectLinkRole).toBool())
        shown.append(&m_bolt);
    if (index.data(ListFileTableItemModel::HasPasswordRole).toBool())
        shown.append(&m_key);
    if (index.data(ListFileTableItemModel::IsPrivateRole).toBool())
        shown.append(&m_lock);
    if (shown.isEmpty())
        return;
    const int side = 14;
    const int total = side * int(shown.size());
    int x = option.rect.center().x() - total / 2;
    const int y = option.rect.center().y() - side / 2;
    for (const QPixmap *pm : shown) {
        painter->drawPixmap(QRect(x, y, side, side), *pm);
        x += side;
    }
}

// ---- LineTextDelegate --------------------------------------------------------------------

void LineTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const QString text = opt.text;
    // The style lays out the icon and the text's place as it always does, and draws all but
    // the text.
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (text.isEmpty())
        return;
    // A table's cell gives its text all the room beside the icon, whatever the text (its
    // decoration shows selected): the text's place is then asked for with the text-less option,
    // where the style would otherwise lay the text out only to measure it.
    const bool besideIcon =
        opt.decorationPosition == QStyleOptionViewItem::Left || opt.decorationPosition == QStyleOptionViewItem::Right;
    if (!opt.showDecorationSelected || !besideIcon) {
        opt.text = text;
        opt.features |= QStyleOptionViewItem::HasDisplay;
    }
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(margin, 0, -margin, 0);
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
        : (opt.state & QStyle::State_Active)                                ? QPalette::Normal
                                                                            : QPalette::Inactive;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(
        opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(rect, int(opt.displayAlignment) | Qt::TextSingleLine, elided(opt, text, rect.width()));
    painter->restore();
}

QString LineTextDelegate::elided(const QStyleOptionViewItem &option, const QString &text, int width) const
{
    if (option.font != m_elidedFont) {
        m_elided.clear();
        m_elidedFont = option.font;
    }
    const Elision key{text, width, int(option.textElideMode)};
    if (const QString *shown = m_elided.object(key))
        return *shown;
    const QString shown = option.fontMetrics.elidedText(text, option.textElideMode, width);
    m_elided.insert(key, new QString(shown));
    return shown;
}

// ---- FileTableView -----------------------------------------------------------------------

FileTableView::FileTableView(QWidget *parent)
    : ListViewBase(parent),
      m_token(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("fileTableView"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);  // no row is highlighted while a drag hovers it
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 12);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setTextElideMode(Qt::ElideRight);  // the whole title is in its tooltip
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    setIconSize(QSize(16, 16));
    setItemDelegate(new LineTextDelegate(this));
    // The row count is followed here instead of by the table's own slot (see rowsCounted).
    disconnect(verticalHeader(), &QHeaderView::sectionCountChanged, this, nullptr);
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this, &FileTableView::rowsCounted);
}

void FileTableView::setEmptyText(const QString &text)
{
    if (m_emptyText == text)
        return;
    m_emptyText = text;
    viewport()->update();
}

QString FileTableView::shownEmptyText() const
{
    if (m_emptyText.isEmpty() || !model() || model()->rowCount() > 0)
        return QString();
    return localized(m_emptyText);
}

void FileTableView::paintEvent(QPaintEvent *event)
{
    ListViewBase::paintEvent(event);
    const QString text = shownEmptyText();
    if (text.isEmpty())
        return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(viewport()->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, text);
}

void FileTableView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange && !m_emptyText.isEmpty())
        viewport()->update();
    ListViewBase::changeEvent(event);
}

void FileTableView::setModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &c : std::as_const(m_insertions))
        disconnect(c);
    m_insertions.clear();
    m_appendedAt = -1;
    ListViewBase::setModel(model);
    if (!model)
        return;
    // Connected after the headers: an insertion is known from before the header counts its rows
    // until after.
    m_insertions.append(connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                                [this](const QModelIndex &parent, int first, int) {
                                    m_appendedAt = !parent.isValid() && first == this->model()->rowCount() ? first : -1;
                                }));
    m_insertions.append(connect(model, &QAbstractItemModel::rowsInserted, this, [this] { m_appendedAt = -1; }));
}

void FileTableView::rowsCounted(int oldCount, int newCount)
{
    // Rows appended below the last row in view (the next page of a large folder) change the
    // scroll range and nothing on screen: the rows in view are not laid out and painted again.
    const bool appendedBelow =
        newCount > oldCount && m_appendedAt == oldCount && rowViewportPosition(oldCount) >= viewport()->height();
    m_appendedAt = -1;
    if (appendedBelow)
        updateGeometries();
    else
        rowCountChanged(oldCount, newCount);
}

void FileTableView::updateGeometries()
{
    // Before the base sets the scroll ranges from the columns' widths.
    fitColumns();
    ListViewBase::updateGeometries();
}

void FileTableView::fitColumns()
{
    QHeaderView *h = horizontalHeader();
    const int width = viewport()->width();
    const int total = h->length();
    if (m_fitting || width <= 0 || total <= 0 || total == width)
        return;
    m_fitting = true;
    int last = -1;
    for (int c = 0; c < h->count(); ++c)
        if (!h->isSectionHidden(c))
            last = c;
    int used = 0;
    for (int c = 0; c < last; ++c) {
        if (h->isSectionHidden(c))
            continue;
        const int size = int(qint64(h->sectionSize(c)) * width / total);
        h->resizeSection(c, size);
        used += size;
    }
    if (last >= 0)
        h->resizeSection(last, qMax(0, width - used));
    m_fitting = false;
}

QMimeData *FileTableView::rowMimeData(const QString &code) const
{
    auto *mime = new QMimeData;
    // The table's own token travels with the code: drops from anywhere else are refused.
    mime->setData(QString::fromLatin1(RowMimeType), (m_token + QLatin1Char('\n') + code).toUtf8());
    return mime;
}

QString FileTableView::codeFromMime(const QMimeData *mime) const
{
    if (!mime || !mime->hasFormat(QString::fromLatin1(RowMimeType)))
        return {};
    const QString payload = QString::fromUtf8(mime->data(QString::fromLatin1(RowMimeType)));
    const qsizetype cut = payload.indexOf(QLatin1Char('\n'));
    if (cut <= 0 || payload.left(cut) != m_token)
        return {};
    return payload.mid(cut + 1);
}

bool FileTableView::acceptsRowDrop(int row) const
{
    if (row < 0 || !model())
        return false;
    const QString type = model()->index(row, 0).data(ListFileTableItemModel::TypeRole).toString();
    return type != QLatin1String("1");  // a folder row or the back row; a file row takes no drop
}

void FileTableView::fetchMoreIfNeeded()
{
    QAbstractItemModel *m = model();
    if (!m || !m->canFetchMore({}))
        return;
    const int last = m->rowCount() - 1;
    if (last < 0 || viewport()->rect().intersects(visualRect(m->index(last, 0))))
        m->fetchMore({});
}

void FileTableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::RightButton)
        m_pressed = indexAt(event->position().toPoint());
    ListViewBase::mousePressEvent(event);
}

void FileTableView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier
        && currentIndex().isValid()) {
        emit openRequested(currentIndex());
        event->accept();
        return;
    }
    ListViewBase::keyPressEvent(event);
}

void FileTableView::startDrag(Qt::DropActions)
{
    // The row the press was on is the one dragged; what moves is decided where it is dropped.
    const QModelIndex index = (m_pressed.isValid() ? QModelIndex(m_pressed) : currentIndex()).siblingAtColumn(0);
    if (!index.isValid() || !(model()->flags(index) & Qt::ItemIsDragEnabled))
        return;  // the back row is not dragged
    const std::unique_ptr<QMimeData> source(model()->mimeData({index}));
    if (!source)
        return;
    const QString code = QString::fromUtf8(source->data(QString::fromLatin1(RowMimeType)));
    auto *drag = new QDrag(this);
    drag->setMimeData(rowMimeData(code));
    const QVariant icon = index.data(Qt::DecorationRole);
    if (icon.canConvert<QIcon>())
        drag->setPixmap(icon.value<QIcon>().pixmap(16, 16));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool FileTableView::judgeDrag(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    const QString code = codeFromMime(mime);
    if (!code.isEmpty()) {
        // Accepted as a copy: the source keeps its data whatever happens here.
        const int row = indexAt(event->position().toPoint()).row();
        if (acceptsRowDrop(row) && (!m_rowDropJudge || m_rowDropJudge(code, row))) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return true;
        }
        // A file row, or a drop that would move nothing (every row to move is the target
        // itself): the refusing cursor, as for any place that takes nothing.
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return false;
    }
    if (mime && mime->hasUrls()) {
        for (const QUrl &url : mime->urls())
            if (url.isLocalFile()) {
                event->setDropAction(Qt::CopyAction);
                event->accept();
                return true;
            }
    }
    event->ignore();
    return false;
}

void FileTableView::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!codeFromMime(mime).isEmpty() || (mime && mime->hasUrls())) {
        // Whether the row under the pointer takes it is decided while it moves.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void FileTableView::dragMoveEvent(QDragMoveEvent *event) { judgeDrag(event); }

void FileTableView::dropEvent(QDropEvent *event)
{
    if (!judgeDrag(event))
        return;
    const QMimeData *mime = event->mimeData();
    const QString code = codeFromMime(mime);
    if (!code.isEmpty()) {
        const int row = indexAt(event->position().toPoint()).row();
        emit rowDropped(code, row);
        return;
    }
    QList<QUrl> local;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            local.append(url);
    emit localFilesDropped(local);
}

}  // namespace nuvexa::gui
