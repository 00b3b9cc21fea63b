#include "download/tabdownloaded.h"

#include "app/diagnostics.h"
#include "app/localization.h"
#include "app/settings.h"
#include "components/messagealert.h"
#include "components/transferlistview.h"
#include "download/showinfolder.h"
#include "transfers/finishedtablemodel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace nuvexa::gui {

TabDownloaded::TabDownloaded(PersistenceController *viewContext, QWidget *parent)
    : QWidget(parent), m_viewContext(viewContext ? viewContext : &PersistenceController::shared()),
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
    // The hint stands for an empty history, not for a search that matches nothing.
    m_list->setEmptyHint("Please click the download button in the right corner",
                         [this] { return m_table->records().isEmpty(); });
    m_list->setRowActions({
        {QStringLiteral("deleteAction"), "Delete", {},
         [this](const QModelIndexList &rows, const QModelIndex &) { deleteRecords(rows); }},
        {QStringLiteral("copyLinkAction"), "Copy link code", {},
         [this](const QModelIndexList &rows, const QModelIndex &) { copyLinkCode(rows); }},
        {QStringLiteral("showInFolderAction"), "Show in folder",
         [](const QModelIndex &, const QModelIndexList &selected) { return selected.size() <= 1; },
         [this](const QModelIndexList &, const QModelIndex &clicked) { goToFinder(clicked); }},
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TabDownloaded::selectHighlight);
}

void TabDownloaded::fetchDownloadedFile()
{
    const auto records = m_viewContext->fetchDownloaded(Settings::instance().logUserEmail());
    if (!records) {
        diag(QStringLiteral("get downloaded file error : ") + m_viewContext->lastError());
        return;
    }
    m_records = *records;
    QList<FinishedRecord> rows;
    rows.reserve(m_records.size());
    for (const DownloadedFileEntity &e : std::as_const(m_records))
        rows.append(FinishedRecord::fromDownloaded(e));
    m_table->setRecords(rows);
    resetSelection();
}

void TabDownloaded::setSearch(const QString &text)
{
    if (text == m_table->search())
        return;
    resetSelection();
    m_table->setSearch(text);
}

void TabDownloaded::selectHighlight()
{
    m_selected.clear();
    for (const FinishedRecord &r : m_table->recordsAt(m_list->selectedRowsInOrder()))
        for (const DownloadedFileEntity &e : std::as_const(m_records))
            if (e.id == r.id && !r.id.isNull()) {
                m_selected.append(e);
                break;
            }
    emit selectedItemListEntityChanged(m_selected);
}

void TabDownloaded::resetSelection()
{
    m_list->clearSelection();
    if (!m_selected.isEmpty()) {
        m_selected.clear();
        emit selectedItemListEntityChanged(m_selected);
    }
}

void TabDownloaded::deleteRecords(const QModelIndexList &rows)
{
    QList<QUuid> ids;
    for (const FinishedRecord &r : m_table->recordsAt(rows))
        ids.append(r.id);
    if (!ids.isEmpty()) {
        if (m_viewContext->deleteDownloaded(ids)) {
            m_records.removeIf([&](const DownloadedFileEntity &e) { return ids.contains(e.id); });
            m_table->removeIds(ids);
            m_list->viewport()->update();
        } else {
            diag(m_viewContext->lastError());
        }
    }
    resetSelection();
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
    if (!ShowInFolder::reveal(r.location + QLatin1Char('/') + r.name))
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
