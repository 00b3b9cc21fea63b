#include "upload/tabuploading.h"

#include "app/localization.h"
#include "transfers/uploadingtablemodel.h"
#include "transfers/uploadmodel.h"
#include "upload/popupupload.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace nuvexa::gui {

namespace {
// Name, size, upload location, status; the rest of the width is shared out evenly.
constexpr double kFractions[] = {0.3, 0.1, 0.15, 0.35};
const char *const kTitles[] = {N_NOOP("Name"), N_NOOP("Size"), N_NOOP("Upload location"),
                               N_NOOP("Status")};
const char *const kEmpty[] = {N_NOOP("Please click the upload button in the right corner"),
                              N_NOOP("Or"), N_NOOP("Drop file here")};

QList<QUrl> localUrls(const QMimeData *mime)
{
    QList<QUrl> out;
    if (!mime || !mime->hasUrls())
        return out;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            out << url;
    return out;
}
}  // namespace

QString TabUploading::stateText(int state)
{
    switch (UploadState(state)) {
    case UploadState::waiting: return NTR("Waiting");
    case UploadState::uploading: return NTR("Uploading ...");
    case UploadState::paused: return NTR("Paused");
    case UploadState::finished: return NTR("Upload completed");
    case UploadState::timeout: return NTR("Request timeout");
    case UploadState::paused_network_error: return NTR("Error network");
    case UploadState::server_busy: return NTR("Server busy");
    }
    return QString();
}

QString TabUploading::actionLabel(int state)
{
    switch (UploadState(state)) {
    case UploadState::waiting:
    case UploadState::finished: return NTR("Upload");
    case UploadState::uploading: return NTR("Pause");
    case UploadState::paused:
    case UploadState::paused_network_error: return NTR("Resume");
    case UploadState::timeout:
    case UploadState::server_busy: return NTR("Re-upload");
    }
    return QString();
}

bool TabUploading::showsCancel(int state)
{
    const auto s = UploadState(state);
    return s != UploadState::waiting && s != UploadState::finished;
}

TabUploading::TabUploading(UploadModel *uploader, QWidget *parent, PersistenceController *context)
    : QWidget(parent), m_uploader(uploader), m_context(context),
      m_rows(new UploadingTableModel(uploader, this)), m_header(new QWidget(this)),
      m_stack(new QStackedWidget(this)), m_empty(new QWidget(this)), m_view(new QTreeView(this))
{
    setObjectName(QStringLiteral("TabUploading"));
    setAcceptDrops(true);  // the whole area below the titles, rows or not

    auto *headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(0, 4, 0, 4);
    headerLayout->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        auto *title = new QLabel(m_header);
        title->setAlignment(Qt::AlignCenter);
        m_titles << title;
        headerLayout->addWidget(title);
    }
    headerLayout->addStretch(1);

    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch(1);
    for (int i = 0; i < 3; ++i) {
        auto *text = new QLabel(m_empty);
        text->setAlignment(Qt::AlignCenter);
        m_emptyTexts << text;
        emptyLayout->addWidget(text);
    }
    emptyLayout->addStretch(1);
    m_empty->setObjectName(QStringLiteral("uploadingEmpty"));

    m_view->setObjectName(QStringLiteral("uploadingList"));
    m_view->setModel(m_rows);
    m_view->setHeaderHidden(true);
    m_view->setRootIsDecorated(false);
    m_view->setItemsExpandable(false);
    m_view->setUniformRowHeights(false);
    m_view->setWordWrap(true);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->header()->setStretchLastSection(false);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->viewport()->installEventFilter(this);
    connect(m_view, &QWidget::customContextMenuRequested, this, &TabUploading::showMenu);

    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_view);
    connect(m_rows, &QAbstractItemModel::rowsInserted, this, &TabUploading::updateEmptyState);
    connect(m_rows, &QAbstractItemModel::rowsRemoved, this, &TabUploading::updateEmptyState);
    connect(m_rows, &QAbstractItemModel::modelReset, this, &TabUploading::updateEmptyState);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_header);
    layout->addWidget(m_stack, 1);

    // The titles stand over the columns, inside the view's frame.
    m_header->layout()->setContentsMargins(m_view->frameWidth(), 4, 0, 4);
    retranslate();
    updateEmptyState();
}

bool TabUploading::showsEmptyState() const { return m_stack->currentWidget() == m_empty; }

void TabUploading::updateEmptyState()
{
    m_stack->setCurrentWidget(m_rows->rowCount() == 0 ? m_empty : static_cast<QWidget *>(m_view));
}

void TabUploading::actionPressed(const QString &key)
{
    if (!m_uploader)
        return;
    const auto entry = m_uploader->uploading(key);
    if (!entry)
        return;  // gone meanwhile: nothing to do
    switch (entry->status) {
    case UploadState::waiting:
    case UploadState::finished:
    case UploadState::timeout:
    case UploadState::server_busy:
        m_uploader->uploadFileToServer(entry->uploadUrl, m_context);
        break;
    case UploadState::uploading:
        m_uploader->pauseUpload(entry->uploadUrl, false);
        break;
    case UploadState::paused:
    case UploadState::paused_network_error:
        m_uploader->resumeUpload(entry->uploadUrl);
        break;
    }
}

void TabUploading::cancelPressed(const QString &key)
{
    if (m_uploader)
        m_uploader->cancelUpload(key, false);
}

QStringList TabUploading::selectedKeys() const
{
    QModelIndexList rows = m_view->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList keys;
    for (const QModelIndex &i : rows)
        keys << m_rows->keyAt(i.row());
    return keys;
}

QStringList TabUploading::actingKeys(const QString &key) const
{
    const QStringList selected = selectedKeys();
    return selected.contains(key) ? selected : QStringList{key};
}

void TabUploading::deleteUpload(const QString &key)
{
    const QStringList keys = actingKeys(key);
    // Each upload still sending is aborted before its row goes; a key whose entry is gone
    // already is passed over.
    for (const QString &k : keys)
        if (m_uploader && m_uploader->uploading(k))
            m_uploader->deleteUpload(k);
    m_view->selectionModel()->clearSelection();
}

QMenu *TabUploading::buildMenu(const QString &key, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("uploadingMenu"));
    menu->addAction(NTR("Delete"), this, [this, key] { deleteUpload(key); });
    return menu;
}

void TabUploading::showMenu(const QPoint &pos)
{
    const QModelIndex at = m_view->indexAt(pos);
    if (!at.isValid())
        return;
    QMenu *menu = buildMenu(m_rows->keyAt(at.row()), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_view->viewport()->mapToGlobal(pos));
}

bool TabUploading::eventFilter(QObject *watched, QEvent *event)
{
    // A right-press opens the menu and leaves the selection as it is.
    if (watched == m_view->viewport() &&
        (event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonRelease) &&
        static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
        return true;
    return QWidget::eventFilter(watched, event);
}

void TabUploading::dropUrls(const QList<QUrl> &urls)
{
    if (urls.isEmpty() || !m_uploader || m_dialog)
        return;
    auto *dlg = new PopupUpload(m_uploader, urls, this, m_context);
    m_dialog = dlg;
    dlg->open();
}

void TabUploading::dragEnterEvent(QDragEnterEvent *event)
{
    if (!localUrls(event->mimeData()).isEmpty() && event->position().y() >= m_stack->y()) {
        event->setDropAction(Qt::CopyAction);  // never a move: the source keeps its files
        event->accept();
    } else {
        event->ignore();
    }
}

void TabUploading::dragMoveEvent(QDragMoveEvent *event)
{
    if (!localUrls(event->mimeData()).isEmpty() && event->position().y() >= m_stack->y()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TabUploading::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = localUrls(event->mimeData());
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    dropUrls(urls);
}

void TabUploading::updateColumns()
{
    // The list's own width (its area), less the view's frame and a shown scroll bar.
    int w = width() - 2 * m_view->frameWidth();
    if (m_view->verticalScrollBar()->isVisible())
        w -= m_view->verticalScrollBar()->width();
    w = qMax(w, 0);
    const double extra = (1.0 - 0.9) / 4.0;
    for (int i = 0; i < 4; ++i) {
        const int cw = int(w * (kFractions[i] + extra));
        m_view->setColumnWidth(i, cw);
        m_titles[i]->setFixedWidth(cw);
    }
}

void TabUploading::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateColumns();
}

void TabUploading::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void TabUploading::retranslate()
{
    for (int i = 0; i < 4; ++i)
        m_titles[i]->setText(NTR(kTitles[i]));
    for (int i = 0; i < 3; ++i)
        m_emptyTexts[i]->setText(NTR(kEmpty[i]));
    m_view->viewport()->update();
}

PopupUpload *TabUploading::uploadDialog() const { return m_dialog; }

}  // namespace nuvexa::gui
