#include "upload/tabuploaded.h"

#include "app/diagnostics.h"
#include "app/localization.h"
#include "app/settings.h"
#include "components/messagealert.h"
#include "transfers/downloadmodel.h"
#include "transfers/uploadedtablemodel.h"

#include <QClipboard>
#include <algorithm>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {
// Name, size, link code, upload location; the rest of the width is shared out evenly.
constexpr double kFractions[] = {0.4, 0.1, 0.2, 0.2};
const char *const kTitles[] = {N_NOOP("Name"), N_NOOP("Size"), N_NOOP("Link Code"),
                               N_NOOP("Upload location")};

void defaultHandOff(QWidget *, DownloadModel *downloader, const QStringList &links)
{
    if (!downloader || links.isEmpty())
        return;
    if (links.size() == 1)
        downloader->setCurrentPopupLinkCodeDownloadUrl(links.first());
    else
        downloader->setListFileSelectedToDownload(links);
}
}  // namespace

TabUploaded::TabUploaded(DownloadModel *downloader, PersistenceController *store, QWidget *parent)
    : QWidget(parent), m_downloader(downloader),
      m_store(store ? store : &PersistenceController::shared()),
      m_model(new UploadedTableModel(this)), m_header(new QWidget(this)),
      m_stack(new QStackedWidget(this)), m_view(new QTreeView(this)), m_empty(new QLabel(this)),
      m_handOff(defaultHandOff)
{
    setObjectName(QStringLiteral("TabUploaded"));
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

    m_view->setObjectName(QStringLiteral("uploadedList"));
    m_view->setModel(m_model);
    m_view->setHeaderHidden(true);
    m_view->setRootIsDecorated(false);
    m_view->setItemsExpandable(false);
    m_view->setUniformRowHeights(false);
    m_view->setWordWrap(true);  // a long name wraps and its row grows
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->header()->setStretchLastSection(false);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->viewport()->installEventFilter(this);
    connect(m_view, &QWidget::customContextMenuRequested, this, &TabUploaded::showMenu);
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TabUploaded::selectionChanged);

    m_empty->setObjectName(QStringLiteral("uploadedEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_view);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_header);
    layout->addWidget(m_stack, 1);

    // The titles stand over the columns, inside the view's frame.
    m_header->layout()->setContentsMargins(m_view->frameWidth(), 4, 0, 4);
    retranslate();
    fetchUploadedFile();
}

void TabUploaded::fetchUploadedFile()
{
    const auto records = m_store->fetchUploaded(Settings::instance().logUserEmail());
    if (!records) {
        diag(QStringLiteral("get uploaded file error : ") + m_store->lastError());
        return;
    }
    m_all = *records;
    applyFilter();
}

void TabUploaded::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    resetSelection();
    applyFilter();
}

void TabUploaded::applyFilter()
{
    m_model->setRecords(UploadedTableModel::filtered(m_all, m_search));
    // The empty state follows what the user has, not what the search shows.
    m_stack->setCurrentWidget(m_all.isEmpty() ? static_cast<QWidget *>(m_empty) : m_view);
    emit selectionChanged();
}

bool TabUploaded::showsEmptyState() const { return m_stack->currentWidget() == m_empty; }

QList<UploadedEntity> TabUploaded::tempList() const { return m_model->records(); }

QList<UploadedEntity> TabUploaded::selectedUploadedItemList() const
{
    QList<UploadedEntity> out;
    QModelIndexList rows = m_view->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &i : rows)
        if (const UploadedEntity *r = m_model->recordAt(i.row()))
            out.append(*r);
    return out;
}

void TabUploaded::resetSelection() { m_view->selectionModel()->clearSelection(); }

QList<int> TabUploaded::actingRows(int row) const
{
    if (!m_model->recordAt(row))
        return {};
    if (!m_view->selectionModel()->isRowSelected(row, QModelIndex()))
        return {row};
    QList<int> rows;
    for (const QModelIndex &i : m_view->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TabUploaded::copyLinkCode(int row)
{
    QStringList links;
    for (int r : actingRows(row))
        links << m_model->recordAt(r)->linkCode;
    if (links.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(links.join(QLatin1Char('\n')));
}

void TabUploaded::download(int row)
{
    QStringList links;
    for (int r : actingRows(row))
        links << m_model->recordAt(r)->linkCode;
    if (links.isEmpty() || !m_handOff)
        return;
    m_handOff(this, m_downloader, links);
}

void TabUploaded::deleteFile(int row)
{
    QList<QUuid> ids;
    for (int r : actingRows(row))
        ids << m_model->recordAt(r)->id;
    if (ids.isEmpty())
        return;
    if (m_store->deleteUploaded(ids)) {
        QList<UploadedEntity> kept;
        for (const UploadedEntity &rec : std::as_const(m_all))
            if (!ids.contains(rec.id))
                kept.append(rec);
        m_all = kept;
        resetSelection();
        applyFilter();
    } else {
        // The records stay listed; the user is told that nothing was deleted.
        diag(m_store->lastError());
        resetSelection();
        MessageAlert::open(this, m_store->lastError().isEmpty() ? NTR("Server error")
                                                               : m_store->lastError());
    }
}

QMenu *TabUploaded::buildMenu(int row, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("uploadedMenu"));
    menu->addAction(NTR("Download"), this, [this, row] { download(row); });
    menu->addAction(NTR("Copy link code"), this, [this, row] { copyLinkCode(row); });
    menu->addSeparator();
    menu->addAction(NTR("Delete"), this, [this, row] { deleteFile(row); });
    return menu;
}

void TabUploaded::showMenu(const QPoint &pos)
{
    const QModelIndex at = m_view->indexAt(pos);
    if (!at.isValid())
        return;
    QMenu *menu = buildMenu(at.row(), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_view->viewport()->mapToGlobal(pos));
}

bool TabUploaded::eventFilter(QObject *watched, QEvent *event)
{
    // A right-press opens the menu and leaves the selection as it is.
    if (watched == m_view->viewport() &&
        (event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonRelease) &&
        static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
        return true;
    return QWidget::eventFilter(watched, event);
}

void TabUploaded::updateColumns()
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

void TabUploaded::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateColumns();
}

void TabUploaded::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void TabUploaded::retranslate()
{
    for (int i = 0; i < 4; ++i)
        m_titles[i]->setText(NTR(kTitles[i]));
    m_empty->setText(NTR("Please click the upload button in the right corner"));
}

}  // namespace nuvexa::gui
