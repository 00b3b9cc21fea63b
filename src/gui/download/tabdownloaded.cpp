#include "gui/download/tabdownloaded.h"

#include "core/app/diagnostics.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/app/shownname.h"
#include "core/transfers/finishedtablemodel.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/messagealert.h"
#include "gui/components/transferlistview.h"
#include "gui/download/showinfolder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace nuvexa::gui {

TabDownloaded::TabDownloaded(PersistenceController *viewContext, QWidget *parent)
    : QWidget(parent),
      m_viewContext(viewContext ? viewContext : &PersistenceController::shared()),
      m_table(new FinishedTableModel(FinishedTableModel::downloadTitles(), this)),
      m_list(new TransferListView(this))
{
    setObjectName(QStringLiteral("TabDownloaded"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_list);
    m_list->setObjectName(QStringLiteral("downloadedList"));
    m_list->setModel(m_table);
    m_list->setColumnFractions({0.4, 0.1, 0.2, 0.2});
    // The hint stands for an empty history, not for a search that matches nothing, nor for one
    // still being read.
    m_list->setEmptyHint("Please click the download button in the right corner",
                         [this] { return m_table->records().isEmpty() && !m_table->loading(); });
    m_list->setRowActions({
        {QStringLiteral("deleteAction"),
         "Delete",
         {},
         [this](const QModelIndexList &rows, const QModelIndex &) { deleteRecords(rows); }},
        {QStringLiteral("copyLinkAction"),
         "Copy link code",
         {},
         [this](const QModelIndexList &rows, const QModelIndex &) { copyLinkCode(rows); }},
        {QStringLiteral("showInFolderAction"), "Show in folder",
         [](const QModelIndex &, const QModelIndexList &selected) { return selected.size() <= 1; },
         [this](const QModelIndexList &, const QModelIndex &clicked) { goToFinder(clicked); }},
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TabDownloaded::selectedItemListEntityChanged);
    // A large history is read off the window's thread: the list is covered while it comes.
    m_loading = new LoadingScreen(this);
    connect(m_table, &FinishedTableModel::loadingChanged, this, [this](bool loading) {
        m_loading->setActive(loading);
        m_list->viewport()->update();
    });
    // A read that failed leaves the list as it was, which may pass for an empty history: the
    // user is told, in words of the client's own (the store's go to the log), once for each read.
    // The next showing reads again.
    connect(m_table, &FinishedTableModel::readFailed, this, [this](const QString &error) {
        diag(QStringLiteral("get downloaded file error : ") + error);
        m_alert = MessageAlert::open(this, NTR(FinishedTableModel::kReadFailed), {}, m_alert);
    });
    // A deletion that failed on the store's thread: nothing was deleted, the rows come back and
    // the user is told in words of the client's own (the store's go to the log).
    connect(m_viewContext, &PersistenceController::historyDeleteFailed, this,
            [this](PersistenceController::History table, const QString &error) {
                if (table != PersistenceController::History::Downloaded)
                    return;
                diag(error);
                if (isVisible())
                    fetchDownloadedFile();
                m_alert = MessageAlert::open(this, NTR(FinishedTableModel::kDeletionFailed), {}, m_alert);
            });
    m_table->follow(m_viewContext, PersistenceController::History::Downloaded, Settings::instance().sessionUserEmail());
}

void TabDownloaded::fetchDownloadedFile()
{
    const QString email = Settings::instance().sessionUserEmail();
    if (email != m_table->followedEmail())
        m_table->follow(m_viewContext, PersistenceController::History::Downloaded, email);
    // Reads only when the rows are not in step; they follow the store's writes between showings.
    if (!m_table->refresh())
        diag(QStringLiteral("get downloaded file error : ") + m_viewContext->lastError());
    resetSelection();
}

void TabDownloaded::setSearch(const QString &text)
{
    if (text == m_table->search())
        return;
    resetSelection();
    m_table->setSearch(text);
}

QList<DownloadedFileEntity> TabDownloaded::selectedItemListEntity() const
{
    // Made when asked for: a selection of every row changes at each Ctrl+A, and is read far less.
    QList<DownloadedFileEntity> out;
    const QModelIndexList rows = m_list->selectedRowsInOrder();
    out.reserve(rows.size());
    for (const QModelIndex &row : rows) {
        if (!row.isValid() || row.row() >= m_table->rowCount())
            continue;
        // A record without an id is left out: nothing could find it in the store.
        if (const FinishedRecord &r = m_table->recordAt(row.row()); !r.id.isNull())
            out.append(r.toDownloaded());
    }
    return out;
}

void TabDownloaded::resetSelection() { m_list->clearSelection(); }

void TabDownloaded::deleteRecords(const QModelIndexList &rows)
{
    // A record without an id cannot be named to the store: it stays, in the store and in the
    // list, and the user is told; the others go.
    bool withoutId = false;
    const QList<QUuid> ids = m_table->idsAt(rows, &withoutId);
    if (!ids.isEmpty()) {
        // The rows leave with the store's word of the deletion, all at once.
        if (m_viewContext->deleteInBackground(PersistenceController::History::Downloaded, ids,
                                              Settings::instance().sessionUserEmail())) {
            m_list->viewport()->update();
        } else {
            // The records stay listed, and the user is told that nothing was deleted.
            diag(m_viewContext->lastError());
            m_alert = MessageAlert::open(this, NTR(FinishedTableModel::kDeletionFailed), {}, m_alert);
        }
    }
    resetSelection();
    if (withoutId)
        m_alert = MessageAlert::open(this, NTR("This record has no id and cannot be deleted."), {}, m_alert);
}

void TabDownloaded::copyLinkCode(const QModelIndexList &rows)
{
    QStringList codes;
    for (const FinishedRecord &r : m_table->recordsAt(rows))
        codes.append(r.linkCode);
    QGuiApplication::clipboard()->setText(codes.join(QLatin1Char('\n')));
}

void TabDownloaded::goToFinder(const QModelIndex &row)
{
    const QList<FinishedRecord> records = m_table->recordsAt({row});
    if (records.isEmpty())
        return;
    const FinishedRecord &r = records.first();
    // The answer of the desktop comes later; the list may be gone by then. The folder is shown
    // as the rows show names: a bidi control in it would make it read as another folder.
    const auto nothingOpened = [self = QPointer<TabDownloaded>(this)](const QString &folder) {
        if (self)
            self->m_alert = MessageAlert::open(self,
                                               NTR("No file manager could show the file. It is in this folder:")
                                                   + QLatin1Char('\n') + shownName(folder),
                                               {}, self->m_alert);
    };
    if (!ShowInFolder::reveal(r.location + QLatin1Char('/') + r.name, nothingOpened))
        m_alert = MessageAlert::open(this, NTR("File doesn't exist!"), {}, m_alert);
}

void TabDownloaded::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        fetchDownloadedFile();
}

void TabDownloaded::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        resetSelection();
    QWidget::hideEvent(event);
}

}  // namespace nuvexa::gui
