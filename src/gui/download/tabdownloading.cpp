/*
 * Shows a download model's entries in a list and turns the list's signals into calls on that
 * model. A button press arrives as a key, is looked up again in the model and becomes a start,
 * pause or resume according to the entry's state at that moment. The model is held through a
 * guarded pointer, so the handlers check it before use.
 */
#include "gui/download/tabdownloading.h"

#include "core/downloads/downloadingtablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "gui/components/transferlistview.h"

#include <QHideEvent>
#include <QVBoxLayout>

namespace nuvexa::gui {

TabDownloading::TabDownloading(DownloadModel *downloader, QWidget *parent)
    : QWidget(parent),
      m_downloader(downloader),
      m_table(new DownloadingTableModel(downloader, this)),
      m_list(new TransferListView(this))
{
    setObjectName(QStringLiteral("TabDownloading"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_list);
    // A folder link adds thousands of rows and a Delete of a selection removes as many: the
    // list takes them about ten times a second, as ranges.
    m_table->setRowPacing(100);
    m_list->setObjectName(QStringLiteral("downloadingList"));
    m_list->setModel(m_table);
    m_list->setStatusColumn(DownloadingTableModel::StateColumn);
    m_list->setColumnFractions({0.2, 0.2, 0.4, 0, 0});
    m_list->setEmptyHint("Please click the download button in the right corner");
    m_list->setRowActions(
        {{QStringLiteral("deleteAction"), "Delete", {}, [this](const QModelIndexList &rows, const QModelIndex &) {
              // Keys are collected before anything is removed: row numbers shift as rows go, keys
              // do not.
              QStringList keys;
              for (const QModelIndex &i : rows)
                  keys << m_table->keyAt(i.row());
              deleteItems(keys);
          }}});
    connect(m_list, &TransferListView::primaryActionClicked, this, &TabDownloading::downloadButtonClicked);
    connect(m_list, &TransferListView::cancelClicked, this, [this](const QString &key) {
        if (m_downloader)
            m_downloader->cancel(key);
    });
}

void TabDownloading::downloadButtonClicked(const QString &key)
{
    if (!m_downloader)
        return;
    const auto it = m_downloader->listDownloadingFile().constFind(key);
    if (it == m_downloader->listDownloadingFile().cend())
        return;
    switch (it->state) {
    // A finished or timed-out entry takes the same call as a waiting one, so a press on it asks
    // for the download again.
    case DownloadState::waiting:
    case DownloadState::finished:
    case DownloadState::timeout: m_downloader->downloadFileAtUrl(key); break;
    case DownloadState::downloading: m_downloader->pause(key, false); break;
    case DownloadState::paused:
    case DownloadState::paused_network_error: m_downloader->resume(key); break;
    }
}

void TabDownloading::deleteItems(const QStringList &keys)
{
    if (m_downloader) {
        QStringList listed = keys;
        // An empty key names no entry: {"a", "", "b"} is passed on as {"a", "b"}, in one call for
        // the whole selection.
        listed.removeAll(QString());
        m_downloader->removeEntries(listed);
    }
    m_list->clearSelection();
}

void TabDownloading::hideEvent(QHideEvent *event)
{
    // A spontaneous hide comes from the window system, such as minimizing the window, and keeps
    // the selection; a hide from within the application clears it.
    if (!event->spontaneous())
        m_list->clearSelection();
    QWidget::hideEvent(event);
}

}  // namespace nuvexa::gui
