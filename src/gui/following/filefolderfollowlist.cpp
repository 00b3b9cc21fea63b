/*
 * Shows the files of the model's selected folder and sends follow, favourite, download and copy
 * requests for them. The model owns the listing: refill() copies it through the search filter into
 * m_tempList, whose indexes match the table's rows, and remembers the last loaded file in
 * m_lastItem. When the table reports that rows may have appeared, pageIfLastRowShown() looks for
 * that file among the visible rows and asks for the next page, whose arrival leads back to
 * refill(). Calls started here are tracked in m_calls for the overlay. Hiding or destroying the
 * view resets the model's listing, so a folder has to be listed again afterwards.
 */
#include "gui/following/filefolderfollowlist.h"

#include "core/downloads/downloadmodel.h"

#include "core/app/localization.h"
#include "core/following/followingfoldermodel.h"
#include "gui/components/elidedlabel.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/messagealert.h"
#include "gui/following/filerowselection.h"
#include "gui/following/followdownload.h"
#include "gui/following/followingcommon.h"
#include "gui/following/followingtable.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {

const QString kHeart = QStringLiteral("\u2665");

// The id's text is the key, the same text refill() gives the table's rows. It lets a selected file
// be found again when a further page or a new search moves it to another row.
FileRowSelection::Item itemOf(const FileFollowFolder &f) { return {f.id.toString(), f.code, f.linkcode}; }

}  // namespace

FileFolderFollowList::FileFolderFollowList(FollowingFolderModel *model, DownloadModel *downloader, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_downloader(downloader),
      m_back(new QToolButton(this)),
      m_title(new ElidedLabel(this)),
      m_reload(new QToolButton(this)),
      m_search(new ListSearchBar(this)),
      m_follow(new QPushButton(this)),
      m_total(new QLabel(this)),
      m_select(new QLabel(this)),
      m_rows(new FollowTableModel(this)),
      m_table(new FollowTableView(this))
{
    setObjectName(QStringLiteral("FileFolderFollowList"));
    m_back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    m_back->setAutoRaise(true);
    m_reload->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_reload->setAutoRaise(true);
    m_follow->setAutoDefault(false);

    m_table->setModel(m_rows);
    // Name, favourite mark, size and date in their frames of the width; the spacers between
    // them take the rest.
    m_table->setColumnFrames({0.6, 0.03, 0.1, 0.1});
    m_rows->setAlignments({Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter, Qt::AlignCenter, Qt::AlignCenter});
    m_rows->setColumnColor(1, QColor(Qt::red));
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Has to follow setModel(), since the selection connects to the table's current selection
    // model. The callback indexes m_tempList, so it may only be asked for rows that refill() has
    // put there.
    m_selection = new FileRowSelection(
        m_table, [this](int row) { return itemOf(m_tempList.at(row)); }, this);

    auto *header = new QHBoxLayout;
    header->addWidget(m_back);
    header->addWidget(m_title);
    header->addWidget(m_reload);
    header->addStretch(1);
    header->addWidget(m_search, 1);
    header->addWidget(m_follow);
    auto *counts = new QHBoxLayout;
    counts->addWidget(m_total);
    m_select->setAlignment(Qt::AlignCenter);
    // Its frame of the width (resizeEvent): a count wider than that wraps in it.
    m_select->setWordWrap(true);
    counts->addWidget(m_select);
    counts->addStretch(1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->addLayout(header);
    column->addLayout(counts);
    column->addWidget(m_table, 1);
    m_loading = new LoadingScreen(this);

    connect(m_back, &QToolButton::clicked, this, &FileFolderFollowList::backRequested);
    connect(m_reload, &QToolButton::clicked, this, [this] {
        if (!m_model || !m_model->selectedFolder())
            return;
        // The listing is emptied before the folder is requested again, so the files start over
        // from the first page and do not follow those already loaded.
        resetList();
        m_model->getListFileFromFolderLinkCode(m_model->selectedFolder()->linkcode);
    });
    connect(m_follow, &QPushButton::clicked, this, [this] {
        if (!m_model || !m_model->selectedFolder())
            return;
        // The label changes when the service has accepted (the model updates the folder).
        const SelectedFolder folder = *m_model->selectedFolder();
        // The choice between the two calls and the link code come from the one copy taken above,
        // so they belong to the same folder even if the model's selected folder changes during the
        // call.
        m_calls.followBusy(folder.isFollowing ? m_model->unfollowFolder(folder.linkcode)
                                              : m_model->followFolder(folder.linkcode));
    });
    // Clearing comes first, because refill() reapplies whatever is still selected to the rows that
    // match the new text.
    connect(m_search, &ListSearchBar::searchChanged, this, [this] {
        m_selection->reset();
        refill();
    });
    connect(m_selection, &FileRowSelection::changed, this, &FileFolderFollowList::updateCounts);
    connect(m_table, &QWidget::customContextMenuRequested, this, &FileFolderFollowList::openMenu);
    // Paging is driven by what the table shows, not by a button: a report from the table leads to
    // a check of its visible rows.
    connect(m_table, &FollowTableView::rowsMayHaveAppeared, this, &FileFolderFollowList::pageIfLastRowShown);
    connect(&m_calls, &FollowedCalls::changed, this, &FileFolderFollowList::updateBusy);
    if (m_model) {
        connect(m_model, &FollowingFolderModel::listFileFromFolderChanged, this, &FileFolderFollowList::refill);
        connect(m_model, &FollowingFolderModel::selectedFolderChanged, this, &FileFolderFollowList::updateFolder);
        connect(m_model, &FollowingFolderModel::isActionFollowFolderAlertChanged, this,
                &FileFolderFollowList::syncAlert);
        connect(m_model, &FollowingFolderModel::isActionFavoriteAlertChanged, this, &FileFolderFollowList::syncAlert);
    }
    retranslate();
    refill();
}

FileFolderFollowList::~FileFolderFollowList()
{
    // Leaving the page removes the list without hiding it first.
    resetList();
}

void FileFolderFollowList::refill()
{
    const FileFollowFolderList all = m_model ? m_model->listFileFromFolder() : FileFollowFolderList{};
    // Taken from the whole listing, before the search filter. While the search hides this file,
    // pageIfLastRowShown() finds no match and asks for no further page. An empty listing leaves it
    // unset, which stops paging as well.
    m_lastItem = all.isEmpty() ? std::nullopt : std::optional<FileFollowFolder>(all.last());
    // A new page shows through the search text still in the field.
    m_tempList = following::filtered(all, m_search->search());
    QList<FollowTableModel::Row> rows;
    rows.reserve(m_tempList.size());
    for (const FileFollowFolder &f : m_tempList)
        rows.append({f.id.toString(), {f.name, f.isFavorite ? kHeart : QString(), f.size, f.modified}});
    m_rows->setRows(rows);
    // Runs once m_tempList and the table agree, since it reads both. Its changed() signal comes
    // only when a selected file is gone, hence the explicit updateCounts() after it.
    m_selection->reapply();
    updateCounts();
}

// Compares the visible rows with the last loaded file by code. With 50 files loaded and rows 40 to
// 49 in view, the match comes at row 49 and the next page is requested; with rows 10 to 19 in view
// nothing happens.
void FileFolderFollowList::pageIfLastRowShown()
{
    if (!m_model || !m_lastItem || !m_model->selectedFolder() || !isVisible())
        return;
    const auto [first, last] = m_table->visibleRows();
    // A negative first row is raised to 0, and a negative last row then ends the loop before its
    // first turn. The bound on m_tempList guards the index if the table reports more rows than the
    // list has.
    for (int r = std::max(first, 0); r >= 0 && r <= last && r < m_tempList.size(); ++r) {
        if (m_tempList[r].code == m_lastItem->code) {
            m_model->loadMoreContentIfNeeded(m_model->selectedFolder()->linkcode);
            return;
        }
    }
}

void FileFolderFollowList::updateCounts()
{
    // Counts the files that pass the search, not all that are loaded: 50 loaded files of which 3
    // match give a total of 3.
    m_total->setText(following::totalText(int(m_tempList.size())));
    m_select->setText(following::selectText(m_selection->count()));
}

void FileFolderFollowList::updateFolder()
{
    // The conditional yields a temporary optional, which the const reference keeps alive to the
    // end of the method. It is a copy of the model's folder, and empty without a model or an open
    // folder.
    const auto &folder = m_model ? m_model->selectedFolder() : std::nullopt;
    // No folder opened (a preview's fresh model): no title at all, rather than a bare " / ".
    m_title->setWholeText(folder ? QStringLiteral(" / ") + folder->name : QString());
    m_follow->setText(folder && folder->isFollowing ? NTR("Unfollow") : NTR("Follow"));
    // Without a folder both buttons are off, matching the early returns in their click handlers.
    m_follow->setEnabled(folder.has_value());
    m_reload->setEnabled(folder.has_value());
}

void FileFolderFollowList::updateBusy() { m_loading->setActive(m_calls.busy()); }

void FileFolderFollowList::syncAlert()
{
    // The alert mirrors the model's follow and favourite alert flags, whichever view's call
    // raised them; the favourite text wins while its flag is up. One still up when the list
    // comes on screen shows at once; a box still open takes the newer outcome.
    const bool favourite = m_model && m_model->isActionFavoriteAlert();
    // The box is closed only when both flags are down; a missing model counts as both down. Past
    // this point m_model is therefore set, which the lines below rely on.
    if (!favourite && !(m_model && m_model->isActionFollowFolderAlert())) {
        following::closeQuietly(m_alert);
        return;
    }
    if (!isVisible())
        return;
    // Report and text are picked by the same condition, so the box cannot pair a favourite message
    // with the outcome of a follow.
    const OperationReport *report = favourite ? m_model->favouriteReport() : m_model->followReport();
    m_alert = MessageAlert::openShown(
        this, favourite ? m_model->alertActionFavoriteMsg() : m_model->alertActionFollowFolderMsg(),
        [this] {
            if (m_model) {
                // Both flags are lowered whichever text was shown. If one stayed up, syncAlert()
                // would still find a reason to show the alert.
                m_model->setIsActionFollowFolderAlert(false);
                m_model->setIsActionFavoriteAlert(false);
            }
            m_selection->reset();
        },
        m_alert, report->error() ? MessageAlert::Outcome::Error : MessageAlert::Outcome::NotError);
}

void FileFolderFollowList::openMenu(const QPoint &pos)
{
    const QModelIndex index = m_table->indexAt(pos);
    if (!index.isValid() || index.row() >= m_tempList.size())
        return;
    // Copied because the list can be refilled while the menu is open, for instance by an arriving
    // page, which would leave a reference into m_tempList dangling.
    const FileFollowFolder file = m_tempList.at(index.row());
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(NTR("Download"), this, [this, file] { download(file); });
    menu->addAction(NTR("Copy link code"), this, [this, file] { copyLinkcode(file); });
    menu->addAction(file.isFavorite ? NTR("Remove from favorite") : NTR("Add to favorite"), this,
                    [this, file] { addRemoveFavorite(file); });
    closeMenuOnSelectionChange(menu, m_table);
    menu->popup(m_table->viewport()->mapToGlobal(pos));
}

void FileFolderFollowList::download(const FileFollowFolder &file)
{
    // One of several selected files stands for the whole selection; a file outside it is
    // downloaded alone.
    startFollowDownload(this, m_downloader, m_selection->linksFor(itemOf(file)));
}

void FileFolderFollowList::copyLinkcode(const FileFollowFolder &file)
{
    following::copyLinks(m_selection->linksFor(itemOf(file)));
}

// Uses the favourite state recorded when the menu opened, the same one its label was chosen by, so
// the action does what the label says even if the mark changed meanwhile. Only the clicked file is
// sent.
void FileFolderFollowList::addRemoveFavorite(const FileFollowFolder &file)
{
    if (m_model)
        m_calls.followBusy(m_model->addRemoveToFavorite({file.code},
                                                        file.isFavorite ? FollowingFolderModel::REMOVE_FROM_FAVORITE
                                                                        : FollowingFolderModel::ADD_TO_FAVORITE));
}

void FileFolderFollowList::resetList()
{
    if (m_model)
        m_model->resetList();
}

void FileFolderFollowList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restoring the window is a spontaneous show and needs no catching up, as the matching
    // spontaneous hide reset nothing.
    if (event->spontaneous())
        return;
    updateBusy();
    syncAlert();
    // Reports from the table are ignored while the view is hidden, so a last row that is already
    // in view is checked for here.
    pageIfLastRowShown();
}

void FileFolderFollowList::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // Cleared before the listing, so that the refill that an emptied listing triggers has no
    // selected files left to look for.
    m_selection->reset();
    resetList();
}

void FileFolderFollowList::retranslate()
{
    m_back->setToolTip(NTR("Back"));
    m_reload->setToolTip(NTR("Reload"));
    m_rows->setHeaders({NTR("Name"), QString(), NTR("Size"), NTR("Update")});
    // The follow button's text depends on the folder's state as well as on the language, so it is
    // rebuilt there and not set here.
    updateFolder();
    updateCounts();
}

// A view 800 pixels wide gives the label 80, whatever number it shows, so the layout stays still
// as the selection grows.
void FileFolderFollowList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The selected count is 0.1 of the view's width, not the width its text needs.
    m_select->setFixedWidth(qRound(event->size().width() * 0.1));
}

void FileFolderFollowList::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace nuvexa::gui
