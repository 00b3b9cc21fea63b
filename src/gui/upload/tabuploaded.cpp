#include "gui/upload/tabuploaded.h"

#include "core/app/diagnostics.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/store/persistencecontroller.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/messagealert.h"
#include "gui/components/transferlistview.h"
#include "gui/download/downloadopener.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QShowEvent>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {
void openDownloadDialogs(QWidget *parent, DownloadModel *downloader, const QStringList &links,
                         PersistenceController *store)
{
    if (!downloader || links.isEmpty())
        return;
    QDialog *dlg = makeDownloadDialog(downloader, links.size() == 1 ? DownloadPick::File : DownloadPick::Files, links,
                                      parent, store);
    dlg->open();
}
}  // namespace

TabUploaded::TabUploaded(DownloadModel *downloader, PersistenceController *store, QWidget *parent)
    : QWidget(parent),
      m_downloader(downloader),
      m_store(store ? store : &PersistenceController::shared()),
      m_model(new FinishedTableModel(FinishedTableModel::uploadTitles(), this)),
      m_view(new TransferListView(this))
{
    setObjectName(QStringLiteral("TabUploaded"));
    PersistenceController *recordStore = store;
    m_handOff = [recordStore](QWidget *p, DownloadModel *d, const QStringList &links) {
        openDownloadDialogs(p, d, links, recordStore);
    };
    m_view->setObjectName(QStringLiteral("uploadedList"));
    m_model->setHidesNameless(true);  // a record without a name shows no content
    m_view->setModel(m_model);
    m_view->setUniformRowHeights(false);  // a long name wraps and its row grows
    // An upload is named by the local path it came from: its file name stays whole.
    m_view->setPathColumn(FinishedTableModel::NameColumn);
    m_view->setColumnFractions({0.4, 0.1, 0.2, 0.2});
    // The hint follows what the user has, not what the search shows, nor a history still being
    // read.
    m_view->setEmptyHint(N_NOOP("Please click the upload button in the right corner"),
                         [this] { return m_model->records().isEmpty() && !m_model->loading(); });
    m_view->setRowActions({
        {QStringLiteral("downloadAction"),
         N_NOOP("Download"),
         {},
         [this](const QModelIndexList &rows, const QModelIndex &) { downloadRows(rows); }},
        {QStringLiteral("copyLinkAction"),
         N_NOOP("Copy link code"),
         {},
         [this](const QModelIndexList &rows, const QModelIndex &) { copyRows(rows); }},
        {QStringLiteral("divider"), nullptr, {}, {}},
        {QStringLiteral("deleteAction"),
         N_NOOP("Delete"),
         {},
         [this](const QModelIndexList &rows, const QModelIndex &) { deleteRows(rows); }},
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TabUploaded::selectionChanged);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // A large history is read off the window's thread: the list is covered while it comes.
    m_loading = new LoadingScreen(this);
    connect(m_model, &FinishedTableModel::loadingChanged, this, [this](bool loading) {
        m_loading->setActive(loading);
        m_view->viewport()->update();
    });
    // A read that failed leaves the list as it was, which may pass for an empty history: the
    // user is told, in words of the client's own (the store's go to the log), once for each read.
    // The next showing reads again.
    connect(m_model, &FinishedTableModel::readFailed, this, [this](const QString &error) {
        diag(QStringLiteral("get uploaded file error : ") + error);
        m_alert = MessageAlert::open(this, NTR(FinishedTableModel::kReadFailed), {}, m_alert);
    });
    // A deletion that failed on the store's thread: nothing was deleted, the rows come back and
    // the user is told in words of the client's own (the store's go to the log).
    connect(m_store, &PersistenceController::historyDeleteFailed, this,
            [this](PersistenceController::History table, const QString &error) {
                if (table != PersistenceController::History::Uploaded)
                    return;
                diag(error);
                if (isVisible())
                    fetchUploadedFile();
                m_alert = MessageAlert::open(this, NTR(FinishedTableModel::kDeletionFailed), {}, m_alert);
            });
    m_model->follow(m_store, PersistenceController::History::Uploaded, Settings::instance().sessionUserEmail());
    fetchUploadedFile();
}

void TabUploaded::fetchUploadedFile()
{
    const QString email = Settings::instance().sessionUserEmail();
    if (email != m_model->followedEmail())
        m_model->follow(m_store, PersistenceController::History::Uploaded, email);
    // Reads only when the rows are not in step; they follow the store's writes between showings.
    if (!m_model->refresh())
        diag(QStringLiteral("get uploaded file error : ") + m_store->lastError());
}

void TabUploaded::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        fetchUploadedFile();
}

void TabUploaded::setSearch(const QString &search)
{
    if (search == m_model->search())
        return;
    resetSelection();
    m_model->setSearch(search);
}

QString TabUploaded::search() const { return m_model->search(); }

QList<FinishedRecord> TabUploaded::listUploadedEntity() const { return m_model->records(); }

QList<FinishedRecord> TabUploaded::tempList() const
{
    QList<FinishedRecord> out;
    for (int r = 0; r < m_model->rowCount(); ++r)
        out.append(m_model->recordAt(r));
    return out;
}

QList<FinishedRecord> TabUploaded::selectedUploadedItemList() const
{
    return m_model->recordsAt(m_view->selectedRowsInOrder());
}

void TabUploaded::resetSelection() { m_view->selectionModel()->clearSelection(); }

bool TabUploaded::showsEmptyState() const { return m_view->isEmptyHintShown(); }

QModelIndex TabUploaded::rowIndex(int row) const { return m_model->index(row, 0); }

QStringList TabUploaded::linksOf(const QModelIndexList &rows) const
{
    QStringList links;
    for (const FinishedRecord &r : m_model->recordsAt(rows))
        links << r.linkCode;
    return links;
}

void TabUploaded::copyRows(const QModelIndexList &rows)
{
    const QStringList links = linksOf(rows);
    if (!links.isEmpty())
        QGuiApplication::clipboard()->setText(links.join(QLatin1Char('\n')));
}

void TabUploaded::downloadRows(const QModelIndexList &rows)
{
    const QStringList links = linksOf(rows);
    if (!links.isEmpty() && m_handOff)
        m_handOff(this, m_downloader, links);
}

void TabUploaded::deleteRows(const QModelIndexList &rows)
{
    // A record without an id cannot be named to the store: it stays, in the store and in the
    // list, and the user is told; the others go.
    bool withoutId = false;
    const QList<QUuid> ids = m_model->idsAt(rows, &withoutId);
    if (ids.isEmpty() && !withoutId)
        return;
    resetSelection();
    if (!ids.isEmpty()) {
        // The rows leave with the store's word of the deletion, all at once.
        if (m_store->deleteInBackground(PersistenceController::History::Uploaded, ids,
                                        Settings::instance().sessionUserEmail())) {
        } else {
            // The records stay listed, and the user is told that nothing was deleted.
            diag(m_store->lastError());
            m_alert = MessageAlert::open(this, NTR(FinishedTableModel::kDeletionFailed), {}, m_alert);
            return;
        }
    }
    if (withoutId)
        m_alert = MessageAlert::open(this, NTR("This record has no id and cannot be deleted."), {}, m_alert);
}

void TabUploaded::copyLinkCode(int row) { copyRows(m_view->targetRows(rowIndex(row))); }
void TabUploaded::download(int row) { downloadRows(m_view->targetRows(rowIndex(row))); }
void TabUploaded::deleteFile(int row) { deleteRows(m_view->targetRows(rowIndex(row))); }

QMenu *TabUploaded::buildMenu(int row, QWidget *parent) { return m_view->createRowMenu(rowIndex(row), parent); }

}  // namespace nuvexa::gui
