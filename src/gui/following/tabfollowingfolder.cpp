/*
 * Swaps the content of one column layout between a tab widget holding three lists and the file
 * list of a single opened folder. `showTabs` and `showListFile` each take the other's widget out,
 * schedule its deletion and build their own from scratch, so widget state is lost at every swap.
 * What outlasts a swap is kept in the page: the tag of the active tab, and the tab index and
 * linkcode of the opened folder. Queued signals from the lists start both swaps.
 */
#include "gui/following/tabfollowingfolder.h"

#include "core/downloads/downloadmodel.h"

#include "core/app/localization.h"
#include "core/following/followingfoldermodel.h"
#include "gui/components/loadingscreen.h"
#include "gui/following/favoritefileview.h"
#include "gui/following/filefolderfollowlist.h"
#include "gui/following/folderlists.h"

#include <QEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {
// Indexed by tab position, so the order must match the `addTab` calls in `showTabs`; `m_activeTab`
// holds one of these tags.
const char *const kTags[] = {"favorite-file", "follow-folder", "top-folder"};
}

TabFollowingFolder::TabFollowingFolder(FollowingFolderModel *model, DownloadModel *downloader, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_downloader(downloader),
      m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("TabFollowingFolder"));
    m_column->setContentsMargins(0, 0, 0, 0);
    // Kept out of the column, so it takes no room from the content.
    m_loading = new LoadingScreen(this);
    if (m_model)
        connect(m_model, &FollowingFolderModel::isLoadingGetFileFromFolderDataChanged, this,
                [this] { m_loading->setActive(m_model->isLoadingGetFileFromFolderData()); });
    showTabs();
}

TabFollowingFolder::~TabFollowingFolder()
{
    // The open folder's list resets the model's listing as it goes; the page hears of it
    // while it is still whole.
    delete m_fileList;
}

bool TabFollowingFolder::isShowListFile() const { return !m_fileList.isNull(); }
QTabWidget *TabFollowingFolder::tabs() const { return m_tabs; }
FavoriteFileView *TabFollowingFolder::favoriteFiles() const { return m_favorites; }
FolderFollowList *TabFollowingFolder::followedFolders() const { return m_followed; }
TopFolderFollowList *TabFollowingFolder::topFolders() const { return m_top; }
FileFolderFollowList *TabFollowingFolder::fileList() const { return m_fileList; }

void TabFollowingFolder::showTabs()
{
    // The tabs are built afresh each time, as when the page first shows.
    bool keysInFiles = false;
    if (m_fileList) {
        // Asked before the list is hidden, because hiding moves the focus away.
        const QWidget *focus = m_fileList->window()->focusWidget();
        keysInFiles = focus && (focus == m_fileList || m_fileList->isAncestorOf(focus));
        m_column->removeWidget(m_fileList);
        m_fileList->hide();
        m_fileList->deleteLater();
        // Nulled at once, since deletion is deferred and `showListFile` refuses to open a folder
        // while this pointer is set.
        m_fileList = nullptr;
    }
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_favorites = new FavoriteFileView(m_model, m_downloader, m_tabs);
    m_followed = new FolderFollowList(m_model, m_tabs);
    m_top = new TopFolderFollowList(m_model, m_tabs);
    m_tabs->addTab(m_favorites, QString());
    m_tabs->addTab(m_followed, QString());
    m_tabs->addTab(m_top, QString());
    // Restored before `currentChanged` is connected: the first `addTab` makes tab 0 current, which
    // would otherwise overwrite a remembered "top-folder" with "favorite-file". With "top-folder"
    // the loop selects index 2.
    for (int i = 0; i < 3; ++i)
        if (m_activeTab == QLatin1String(kTags[i]))
            m_tabs->setCurrentIndex(i);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int i) {
        if (i >= 0 && i < 3)
            m_activeTab = QString::fromLatin1(kTags[i]);
    });
    // Opening a folder replaces the tabs once the click has been handled.
    const auto opens = [this](FolderListBase *list, int tab) {
        connect(
            list, &FolderListBase::folderOpened, this,
            [this, tab](const QString &linkcode) { showListFile(tab, linkcode); }, Qt::QueuedConnection);
    };
    // The numbers are tab positions; `showTabs` compares `m_openedFromTab` with them to find the
    // list to return to.
    opens(m_followed, 1);
    opens(m_top, 2);
    m_column->addWidget(m_tabs);
    retranslate();
    m_tabs->show();
    // Hidden, the folder's files handed the keyboard to whatever came next in the window: it
    // goes back to the list the folder was opened from, on the row just left.
    FolderListBase *from = m_openedFromTab == 1 ? static_cast<FolderListBase *>(m_followed)
        : m_openedFromTab == 2                  ? static_cast<FolderListBase *>(m_top)
                                                : nullptr;
    if (keysInFiles && from && m_tabs->currentWidget() == from)
        from->focusFolder(m_openedLinkcode);
    // Cleared only after `focusFolder` has used the linkcode; -1 matches no list, as on the first
    // build.
    m_openedFromTab = -1;
    m_openedLinkcode.clear();
    // A newly created sibling is stacked on top, so the loading screen is raised again after each
    // swap.
    m_loading->raise();
    if (m_model)
        m_loading->setActive(m_model->isLoadingGetFileFromFolderData());
}

void TabFollowingFolder::showListFile(int fromTab, const QString &linkcode)
{
    // Opening is queued, so a second request can arrive after the first has been served; it is
    // dropped and the remembered origin stays.
    if (m_fileList)
        return;
    m_openedFromTab = fromTab;
    m_openedLinkcode = linkcode;
    if (m_tabs) {
        m_column->removeWidget(m_tabs);
        m_tabs->hide();
        m_tabs->deleteLater();
        m_tabs = nullptr;
    }
    m_fileList = new FileFolderFollowList(m_model, m_downloader, this);
    connect(m_fileList, &FileFolderFollowList::backRequested, this, &TabFollowingFolder::showTabs,
            Qt::QueuedConnection);
    m_column->addWidget(m_fileList);
    m_fileList->show();
    m_loading->raise();
    if (m_model)
        m_loading->setActive(m_model->isLoadingGetFileFromFolderData());
}

void TabFollowingFolder::retranslate()
{
    // A language change while a folder is open needs nothing here, as `showTabs` sets the titles
    // when it rebuilds the tabs.
    if (!m_tabs)
        return;
    m_tabs->setTabText(0, NTR("Favorite File"));
    m_tabs->setTabText(1, NTR("Following Folder"));
    m_tabs->setTabText(2, NTR("Top 15 Hot Folder"));
}

void TabFollowingFolder::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace nuvexa::gui
