/*
 * Fills the favourites table from FollowingFolderModel and runs the row menu's actions on its
 * records. A changed list goes through refill(), which filters it into m_tempList and hands the
 * same records to the table, so a table row number is also an index into m_tempList.
 * FileRowSelection reads m_tempList through a callback and reports back for the counts. Removals
 * pass through m_calls, so the overlay covers them as well as the loading of the list. A hidden
 * view opens no alert; showEvent() catches up on the model's flags and then asks for the list
 * again.
 */
#include "gui/following/favoritefileview.h"

#include "core/downloads/downloadmodel.h"

#include "core/app/localization.h"
#include "core/following/followingfoldermodel.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/messagealert.h"
#include "gui/following/filerowselection.h"
#include "gui/following/followdownload.h"
#include "gui/following/followingcommon.h"
#include "gui/following/followingtable.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {

// Identifies a favourite across refills, so that a selected file is found again at its new row.
// The newline keeps the fields apart: without it, code "ab" with link code "c" would give the same
// key as "a" with "bc". Records equal in all five fields share one key.
QString keyOf(const FavoriteFile &f)
{
    return f.code + QLatin1Char('\n') + f.linkcode + QLatin1Char('\n') + f.name + QLatin1Char('\n') + f.size
        + QLatin1Char('\n') + f.modified;
}

}  // namespace

FavoriteFileView::FavoriteFileView(FollowingFolderModel *model, DownloadModel *downloader, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_downloader(downloader),
      m_total(new QLabel(this)),
      m_select(new QLabel(this)),
      m_search(new ListSearchBar(this)),
      m_rows(new FollowTableModel(this)),
      m_table(new FollowTableView(this))
{
    setObjectName(QStringLiteral("FavoriteFileView"));
    m_table->setModel(m_rows);
    // Name, size and date in their frames of the width; the spacers between them take the rest.
    m_table->setColumnFrames({0.6, 0.1, 0.1});
    m_rows->setAlignments({Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter, Qt::AlignCenter});
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Built after setModel(), because FileRowSelection connects to the selection model the table
    // has at that moment and setModel() installs a new one. The callback reads m_tempList when it
    // is called, so it follows each refill.
    m_selection = new FileRowSelection(
        m_table,
        [this](int row) {
            const FavoriteFile &f = m_tempList.at(row);
            return FileRowSelection::Item{keyOf(f), f.code, f.linkcode};
        },
        this);

    auto *counts = new QHBoxLayout;
    counts->addWidget(m_total);
    m_select->setAlignment(Qt::AlignCenter);
    // Its frame of the width (resizeEvent): a count wider than that wraps in it.
    m_select->setWordWrap(true);
    counts->addWidget(m_select);
    counts->addStretch(1);
    counts->addWidget(m_search);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->addLayout(counts);
    column->addWidget(m_table, 1);
    m_loading = new LoadingScreen(this);

    // The selection is cleared before the refill; the other way round, refill() would first
    // reapply it to the rows that still match the new text.
    connect(m_search, &ListSearchBar::searchChanged, this, [this] {
        m_selection->reset();
        refill();
    });
    connect(m_selection, &FileRowSelection::changed, this, &FavoriteFileView::updateCounts);
    connect(m_table, &QWidget::customContextMenuRequested, this, &FavoriteFileView::openMenu);
    connect(&m_calls, &FollowedCalls::changed, this, &FavoriteFileView::updateBusy);
    if (m_model) {
        connect(m_model, &FollowingFolderModel::listFavoriteFileChanged, this, &FavoriteFileView::refill);
        connect(m_model, &FollowingFolderModel::isLoadingGetFavoriteListDataChanged, this,
                &FavoriteFileView::updateBusy);
        connect(m_model, &FollowingFolderModel::isActionFavoriteAlertChanged, this, &FavoriteFileView::syncAlert);
        connect(m_model, &FollowingFolderModel::isSuccessRemoveFavoriteDataChanged, this,
                &FavoriteFileView::clearSelectionIfRemoved);
    }
    retranslate();
    // The connections above report later changes only, so a list the model already holds is taken
    // over here.
    refill();
}

void FavoriteFileView::refill()
{
    // A new list shows through the search text still in the field.
    m_tempList = following::filtered(m_model ? m_model->listFavoriteFile() : FavoriteFileList{}, m_search->search());
    QList<FollowTableModel::Row> rows;
    rows.reserve(m_tempList.size());
    for (const FavoriteFile &f : m_tempList)
        rows.append({keyOf(f), {f.name, f.size, f.modified}});
    m_rows->setRows(rows);
    // Comes after both m_tempList and the table have the new rows: reapply() walks the table's
    // rows and looks each one up in m_tempList.
    m_selection->reapply();
    // Needed even though changed() is connected to it: reapply() emits that signal only when a
    // selected file has gone, while the total may differ after any refill.
    updateCounts();
}

void FavoriteFileView::updateCounts()
{
    m_total->setText(following::totalText(int(m_tempList.size())));
    m_select->setText(following::selectText(m_selection->count()));
}

void FavoriteFileView::updateBusy()
{
    // Either source keeps the overlay up, so a removal that ends while the list is still loading
    // does not uncover the table.
    m_loading->setActive((m_model && m_model->isLoadingGetFavoriteListData()) || m_calls.busy());
}

void FavoriteFileView::syncAlert()
{
    // The alert mirrors the model's favourite alert flag, whichever view's change raised it; one
    // still up when the tab comes on screen shows at once.
    if (!m_model || !m_model->isActionFavoriteAlert()) {
        following::closeQuietly(m_alert);
        return;
    }
    // The flag stays up in the model, and showEvent() calls this again once the tab is on screen.
    if (!isVisible())
        return;
    m_alert = MessageAlert::openShown(
        this, m_model->alertActionFavoriteMsg(),
        [this] {
            if (m_model)
                m_model->setIsActionFavoriteAlert(!m_model->isActionFavoriteAlert());
            m_selection->reset();
        },
        m_alert, m_model->favouriteReport()->error() ? MessageAlert::Outcome::Error : MessageAlert::Outcome::NotError);
}

void FavoriteFileView::clearSelectionIfRemoved()
{
    // A removal that succeeded clears the selection at once, before the alert's OK.
    if (m_model && m_model->isSuccessRemoveFavoriteData())
        m_selection->reset();
}

void FavoriteFileView::openMenu(const QPoint &pos)
{
    const QModelIndex index = m_table->indexAt(pos);
    if (!index.isValid() || index.row() >= m_tempList.size())
        return;
    // A copy, not a reference: the menu is open without blocking, and a refill meanwhile replaces
    // m_tempList. The actions keep the record that was clicked.
    const FavoriteFile file = m_tempList.at(index.row());
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(NTR("Download"), this, [this, file] { download(file); });
    menu->addAction(NTR("Copy link code"), this, [this, file] { copyLinkcode(file); });
    menu->addAction(NTR("Remove from favorite"), this, [this, file] { removeFromFavorite(file); });
    closeMenuOnSelectionChange(menu, m_table);
    menu->popup(m_table->viewport()->mapToGlobal(pos));
}

void FavoriteFileView::download(const FavoriteFile &file)
{
    // Takes the whole selection's links if the clicked file is one of several selected, otherwise
    // this file's link alone.
    startFollowDownload(this, m_downloader, m_selection->linksFor({keyOf(file), file.code, file.linkcode}));
}

void FavoriteFileView::copyLinkcode(const FavoriteFile &file)
{
    following::copyLinks(m_selection->linksFor({keyOf(file), file.code, file.linkcode}));
}

// Acts on the clicked file alone, even when it is part of a larger selection, unlike the download
// and copy actions.
void FavoriteFileView::removeFromFavorite(const FavoriteFile &file)
{
    if (!m_model)
        return;
    // Lowered first, so that the model's true after this removal clears the selection at once.
    m_model->setIsSuccessRemoveFavoriteData(false);
    m_calls.followBusy(m_model->addRemoveToFavorite({file.code}, FollowingFolderModel::REMOVE_FROM_FAVORITE));
}

void FavoriteFileView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window.
    // The tab was not switched then, so nothing is reloaded.
    if (event->spontaneous())
        return;
    updateBusy();
    clearSelectionIfRemoved();
    syncAlert();
    if (m_model)
        m_model->getFavoriteList();
}

void FavoriteFileView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Switching away drops the selection, while minimising the window, a spontaneous hide, keeps
    // it.
    if (!event->spontaneous())
        m_selection->reset();
}

// Called by the constructor too, before the first refill(), so m_rows and m_selection must exist
// by then; the total is taken from a still empty m_tempList.
void FavoriteFileView::retranslate()
{
    m_rows->setHeaders({NTR("Name"), NTR("Size"), NTR("Update")});
    updateCounts();
}

void FavoriteFileView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The search field is 0.4 of the view's width, not a share of what the counts leave, and
    // the selected count 0.1 of it.
    m_search->setFixedWidth(qRound(event->size().width() * 0.4));
    // In a view 1000 pixels wide the search field gets 400 and this label 100.
    m_select->setFixedWidth(qRound(event->size().width() * 0.1));
}

void FavoriteFileView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace nuvexa::gui
