/*
 * Shows the upload engine's entries as rows and turns presses, menu choices and drops into calls
 * on that engine. Rows are addressed by key: a handler takes the key from the row model and asks
 * the engine for the entry as it stands at that moment, since the entry may have changed or gone
 * since the row was drawn. Dropped local files go through localUrls() to dropUrls(), which opens
 * the upload dialog. An overlay on the list's viewport carries the empty-state text and is kept in
 * step by the model's signals and an event filter.
 */
#include "gui/upload/tabuploading.h"

#include "core/app/localization.h"
#include "core/uploads/uploadingtablemodel.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/transferlistview.h"
#include "gui/upload/popupupload.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {
// Top to bottom, one entry for each label. The loops in the constructor and in retranslate() both
// count to 3, so a line added here needs both changed.
const char *const kEmpty[] = {N_NOOP("Please click the upload button in the right corner"), N_NOOP("Or"),
                              N_NOOP("Drop file here")};

// Keeps the local entries of a mixed drag: two files and one web link give two URLs. An empty
// result means there is nothing to take, and the drag handlers refuse on it.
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

// The link of a finished upload still listed (its record is not stored), else nothing.
QString linkOf(const UploadModel *uploader, const QString &key)
{
    // A null uploader or an unknown key ends as an empty optional and so as an empty string, which
    // callers read as "no link".
    const auto entry = uploader ? uploader->uploading(key) : std::nullopt;
    return entry && entry->status == UploadState::finished ? entry->linkCode : QString();
}
}  // namespace

// m_empty is a child of the list's viewport, so m_view must be declared, and thus built, before
// it. The labels must exist before retranslate() fills them.
TabUploading::TabUploading(UploadModel *uploader, QWidget *parent, PersistenceController *context)
    : QWidget(parent),
      m_uploader(uploader),
      m_context(context),
      m_rows(new UploadingTableModel(uploader, this)),
      m_view(new TransferListView(this)),
      m_empty(new QWidget(m_view->viewport()))
{
    setObjectName(QStringLiteral("TabUploading"));
    setAcceptDrops(true);  // the whole area below the titles, rows or not
    // A folder of thousands of small files adds and removes hundreds of rows a second: the
    // list takes them about ten times a second.
    m_rows->setRowPacing(100);

    m_view->setObjectName(QStringLiteral("uploadingList"));
    m_view->setModel(m_rows);
    m_view->setStatusColumn(UploadingTableModel::StatusColumn);
    m_view->setPathColumn(UploadingTableModel::LocalPathColumn);
    m_view->setColumnFractions({0.3, 0.1, 0.15, 0.35});
    m_view->setRowActions({{QStringLiteral("copyLinkAction"), N_NOOP("Copy link code"),
                            // Only a finished row has a link: the history that lists it for
                            // copying did not store it.
                            [this](const QModelIndex &clicked, const QModelIndexList &) {
                                // The clicked row alone decides whether the entry is offered; the
                                // selected rows are not consulted.
                                return !linkOf(m_uploader, m_rows->keyAt(clicked.row())).isEmpty();
                            },
                            [this](const QModelIndexList &rows, const QModelIndex &) {
                                QStringList links;
                                // Rows without a link are skipped: with three rows chosen and one
                                // of them finished, one link is copied. With none, the clipboard
                                // keeps what it had.
                                for (const QModelIndex &r : rows)
                                    if (const QString link = linkOf(m_uploader, m_rows->keyAt(r.row()));
                                        !link.isEmpty())
                                        links << link;
                                if (!links.isEmpty())
                                    QGuiApplication::clipboard()->setText(links.join(QLatin1Char('\n')));
                            }},
                           {QStringLiteral("deleteAction"),
                            N_NOOP("Delete"),
                            {},
                            [this](const QModelIndexList &rows, const QModelIndex &) {
                                // The keys are gathered before anything is deleted, because row
                                // numbers shift as rows go.
                                QStringList keys;
                                for (const QModelIndex &r : rows)
                                    keys << m_rows->keyAt(r.row());
                                deleteKeys(keys);
                            }}});
    connect(m_view, &TransferListView::primaryActionClicked, this, &TabUploading::actionPressed);
    connect(m_view, &TransferListView::cancelClicked, this, &TabUploading::cancelPressed);

    // The three lines of the empty state stand where the rows would, under the titles.
    auto *emptyLayout = new QVBoxLayout(m_empty);
    // Equal stretches above and below keep the three lines in the vertical middle.
    emptyLayout->addStretch(1);
    for (int i = 0; i < 3; ++i) {
        auto *text = new QLabel(m_empty);
        text->setAlignment(Qt::AlignCenter);
        m_emptyTexts << text;
        emptyLayout->addWidget(text);
    }
    emptyLayout->addStretch(1);
    m_empty->setObjectName(QStringLiteral("uploadingEmpty"));
    // Lets mouse events through to the list beneath the overlay.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    // No layout manages the overlay, so the filter has to make it follow the viewport's size.
    m_view->viewport()->installEventFilter(this);
    connect(m_rows, &QAbstractItemModel::rowsInserted, this, &TabUploading::updateEmptyState);
    connect(m_rows, &QAbstractItemModel::rowsRemoved, this, &TabUploading::updateEmptyState);
    connect(m_rows, &QAbstractItemModel::modelReset, this, &TabUploading::updateEmptyState);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    retranslate();
    updateEmptyState();
}

bool TabUploading::showsEmptyState() const { return m_rows->rowCount() == 0; }

// Runs on each insertion, removal and reset of the model, and once from the constructor, since a
// model that starts empty need not send a signal.
void TabUploading::updateEmptyState()
{
    m_empty->setGeometry(m_view->viewport()->rect());
    m_empty->setVisible(m_rows->rowCount() == 0);
}

bool TabUploading::eventFilter(QObject *watched, QEvent *event)
{
    // A size the list area took while hidden can arrive with no resize event of its own: its
    // showing says it too.
    if (watched == m_view->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        m_empty->setGeometry(m_view->viewport()->rect());
    // The event is only watched: the viewport must still receive it.
    return QWidget::eventFilter(watched, event);
}

// The engine's present state picks the action, not the button as drawn. If a row still looks
// paused but its entry is uploading again, the press pauses it. There is no default case, so a
// state added to UploadState does nothing here until it gets its own.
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
        // The engine leaves an entry that is sending or queued alone.
        m_uploader->uploadFileToServer(entry->uploadUrl, m_context);
        break;
    case UploadState::uploading: m_uploader->pauseUpload(entry->uploadUrl, false); break;
    case UploadState::paused:
    case UploadState::paused_network_error: m_uploader->resumeUpload(entry->uploadUrl); break;
    }
}

void TabUploading::cancelPressed(const QString &key)
{
    if (m_uploader)
        m_uploader->cancelUpload(key, false);
}

// Returns keys and not row numbers, so the result still names the same uploads after rows have
// come or gone.
QStringList TabUploading::selectedKeys() const
{
    QStringList keys;
    for (const QModelIndex &i : m_view->selectedRowsInOrder())
        keys << m_rows->keyAt(i.row());
    return keys;
}

// Does what the menu does on that row: targetRows() decides which rows are meant, so more than the
// named key can go. A key that is not listed changes nothing.
void TabUploading::deleteUpload(const QString &key)
{
    const int row = m_rows->rowOf(key);
    if (row < 0)
        return;
    QStringList keys;
    for (const QModelIndex &r : m_view->targetRows(m_rows->index(row, 0)))
        keys << m_rows->keyAt(r.row());
    deleteKeys(keys);
}

void TabUploading::deleteKeys(const QStringList &keys)
{
    // Each upload still sending is aborted before its row goes; a key whose entry is gone
    // already is passed over.
    for (const QString &k : keys)
        if (m_uploader && m_uploader->uploading(k))
            m_uploader->deleteUpload(k);
    // Cleared even when every key was passed over, so no selection outlasts a deletion.
    m_view->selectionModel()->clearSelection();
}

QMenu *TabUploading::buildMenu(const QString &key, QWidget *parent)
{
    return m_view->createRowMenu(m_rows->index(m_rows->rowOf(key), 0), parent);
}

// Does nothing while an earlier dialog from this list still exists. The URLs are passed on as
// given; filtering out those that are not local is left to the caller, as dropEvent() does.
void TabUploading::dropUrls(const QList<QUrl> &urls)
{
    if (urls.isEmpty() || !m_uploader || m_dialog)
        return;
    auto *dlg = new PopupUpload(m_uploader, urls, this, m_context);
    m_dialog = dlg;
    dlg->open();
}

// The position is not tested here: a widget that refuses the enter event gets no move events, so a
// drag coming in across the titles could never reach the rows.
void TabUploading::dragEnterEvent(QDragEnterEvent *event)
{
    if (!localUrls(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::CopyAction);  // never a move: the source keeps its files
        event->accept();
    } else {
        event->ignore();
    }
}

void TabUploading::dragMoveEvent(QDragMoveEvent *event)
{
    // The titles are no drop zone.
    const int top = m_view->viewport()->mapTo(this, QPoint(0, 0)).y();
    // Both heights are in this widget's coordinates. If the viewport begins 30 pixels down, a drag
    // at 29 is refused and one at 30 is taken.
    if (!localUrls(event->mimeData()).isEmpty() && event->position().y() >= top) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Filters the URLs once more, since the event carries the whole drag. The titles are ruled out in
// dragMoveEvent(), not here.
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

// The overlay's labels hold text already translated, so they must be set again when the language
// changes.
void TabUploading::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void TabUploading::retranslate()
{
    for (int i = 0; i < 3; ++i)
        m_emptyTexts[i]->setText(NTR(kEmpty[i]));
}

// Null unless a dialog opened through dropUrls() still exists; the one behind the Upload button is
// held by TabUpload.
PopupUpload *TabUploading::uploadDialog() const { return m_dialog; }

}  // namespace nuvexa::gui
