/*
 * Lays out the download page and switches between its running and finished lists. setCurrentTab()
 * is the single place where the shown list changes: it updates the buttons and the search field,
 * retires the old list and shows the new one, with m_list naming the one on screen. Search text
 * and selection queries go through m_list, so they have an effect only while the finished list is
 * shown. The add button pops up a menu whose signals open the file or folder dialog, one of each
 * at a time.
 */
#include "gui/download/tabdownload.h"

#include "core/app/diagnostics.h"
#include "core/app/localization.h"
#include "core/downloads/downloadmodel.h"
#include "gui/components/keyboardmenu.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/segmentbutton.h"
#include "gui/download/tabdownloaded.h"
#include "gui/download/tabdownloading.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {
const QString kDownloading = QStringLiteral("downloading");
const QString kDownloaded = QStringLiteral("downloaded");
}  // namespace

// The actions are created without text and retranslate() fills them in, so start-up and a language
// change share one path. The menu opens no dialog itself: each action is forwarded as a signal
// that the page handles.
AddView::AddView(QWidget *parent) : QMenu(parent)
{
    setObjectName(QStringLiteral("AddView"));
    setMinimumWidth(150);
    m_file = addAction(style()->standardIcon(QStyle::SP_FileIcon), QString());
    m_file->setObjectName(QStringLiteral("downloadFileAction"));
    m_folder = addAction(style()->standardIcon(QStyle::SP_DirIcon), QString());
    m_folder->setObjectName(QStringLiteral("downloadFolderAction"));
    connect(m_file, &QAction::triggered, this, &AddView::openPopupDownloadFile);
    connect(m_folder, &QAction::triggered, this, &AddView::openPopupDownloadFolder);
    retranslate();
}

void AddView::retranslate()
{
    m_file->setText(NTR("Download file"));
    m_folder->setText(NTR("Download folder"));
}

void AddView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QMenu::changeEvent(event);
}

// Without a store of its own the page uses the shared one, so m_viewContext is never null and is
// used unchecked.
TabDownload::TabDownload(DownloadModel *downloader, QWidget *parent, PersistenceController *viewContext)
    : QWidget(parent),
      m_downloader(downloader),
      m_viewContext(viewContext ? viewContext : &PersistenceController::shared())
{
    setObjectName(QStringLiteral("TabDownload"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    col->addWidget(line);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->setContentsMargins(12, 6, 12, 6);
    auto *switchBox = new QFrame(this);
    switchBox->setObjectName(QStringLiteral("subTabSwitch"));
    switchBox->setStyleSheet(QStringLiteral("#subTabSwitch { border: 1px solid gray; border-radius: 5px; }"));
    auto *switchRow = new QHBoxLayout(switchBox);
    switchRow->setContentsMargins(2, 2, 2, 2);
    m_downloadedButton = new SegmentButton(switchBox);
    m_downloadedButton->setObjectName(QStringLiteral("downloadedButton"));
    m_downloadingButton = new SegmentButton(switchBox);
    m_downloadingButton->setObjectName(QStringLiteral("downloadingButton"));
    for (QPushButton *b : {m_downloadedButton, m_downloadingButton}) {
        QFont f = b->font();
        f.setWeight(QFont::Medium);
        b->setFont(f);
        b->setAutoDefault(false);
        switchRow->addWidget(b);
    }
    connect(m_downloadedButton, &QPushButton::clicked, this, [this] { setCurrentTab(kDownloaded); });
    connect(m_downloadingButton, &QPushButton::clicked, this, [this] { setCurrentTab(kDownloading); });
    header->addWidget(switchBox);
    header->addStretch(1);
    m_search = new ListSearchBar(this);
    m_search->setFixedWidth(300);
    header->addWidget(m_search);
    m_downloadButton = new QPushButton(this);
    m_downloadButton->setObjectName(QStringLiteral("addDownloadButton"));
    m_downloadButton->setAutoDefault(false);
    keyboardmenu::watchButton(m_downloadButton);
    m_downloadButton->setCursor(Qt::PointingHandCursor);
    m_downloadButton->setStyleSheet(
        QStringLiteral("#addDownloadButton { background: black; color: white; border-radius: 10px; padding: 10px; }"
                       "#addDownloadButton:pressed { background: #333; }"));
    header->addWidget(m_downloadButton);
    col->addLayout(header);

    m_listArea = new QWidget(this);
    auto *listLayout = new QVBoxLayout(m_listArea);
    listLayout->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_listArea, 1);

    m_addView = new AddView(this);
    connect(m_downloadButton, &QPushButton::clicked, this, &TabDownload::showAddView);
    connect(m_addView, &AddView::openPopupDownloadFile, this, &TabDownload::openPopupDownloadFile);
    connect(m_addView, &AddView::openPopupDownloadFolder, this, &TabDownload::openPopupDownloadFolder);
    // downloadedList() is null while the running list is shown, and the text then goes nowhere.
    connect(m_search, &ListSearchBar::searchChanged, this, [this](const QString &text) {
        if (TabDownloaded *list = downloadedList())
            list->setSearch(text);
    });
    retranslate();
    // Comes last because it uses the buttons, the search field and the list area. m_currentTab is
    // still empty here, so the call does not return early and the first list is built.
    setCurrentTab(kDownloading);
}

// Null when the other list, or none, is shown; callers have to test it.
TabDownloading *TabDownload::downloadingList() const { return qobject_cast<TabDownloading *>(m_list.data()); }

TabDownloaded *TabDownload::downloadedList() const { return qobject_cast<TabDownloaded *>(m_list.data()); }

QList<DownloadedFileEntity> TabDownload::selectedDownloadedItemList() const
{
    // Read from the finished list's selection when asked: it is emptied whenever that list leaves.
    const TabDownloaded *list = downloadedList();
    return list ? list->selectedItemListEntity() : QList<DownloadedFileEntity>();
}

void TabDownload::setCurrentTab(const QString &tab)
{
    if (tab != kDownloaded && tab != kDownloading)
        return;
    // Choosing the shown tab again changes nothing, so search and selection survive. If the list
    // itself has been destroyed, m_list is null and the tab is built again.
    if (tab == m_currentTab && m_list)
        return;
    m_currentTab = tab;
    const bool finished = tab == kDownloaded;
    // The shown sub-tab is the bordered button; the other is plain text.
    m_downloadedButton->setFlat(!finished);
    m_downloadingButton->setFlat(finished);
    m_search->setVisible(finished);
    // Leaving the finished list empties its search and its selection.
    if (m_list) {
        // Hiding the finished list triggers its hideEvent(), which clears the selection.
        m_list->hide();
        // Only the running list is discarded, and by deleteLater(), so that an event it is still
        // handling can end first.
        if (m_list != m_finished)
            m_list->deleteLater();
    }
    // Must run before m_list is replaced: the searchChanged handler finds its target through
    // m_list. After a search for "abc" and a switch to the running list, the kept finished list
    // can still receive the empty text here; later it would keep filtering by "abc" under an empty
    // field.
    m_search->setSearch(QString());
    QWidget *list = nullptr;
    if (finished) {
        // Built on the first visit only. Later visits reuse the widget, which is already in the
        // layout.
        if (!m_finished) {
            m_finished = new TabDownloaded(m_viewContext, m_listArea);
            m_listArea->layout()->addWidget(m_finished);
        }
        list = m_finished;
    } else {
        list = new TabDownloading(m_downloader, m_listArea);
        m_listArea->layout()->addWidget(list);
    }
    m_list = list;
    // For the finished list, becoming visible runs its showEvent(), which brings the rows up to
    // date with the store and the current user.
    list->show();
}

void TabDownload::showAddView()
{
    // Opened by a key, its first entry is current (keyboardmenu::watchButton).
    m_addView->popup(m_downloadButton->mapToGlobal(QPoint(0, m_downloadButton->height())));
}

void TabDownload::openPopupDownloadFile()
{
    // The dialog deletes itself when closed, which resets this QPointer. Until then a second
    // request is ignored; afterwards a new dialog is made.
    if (m_urlPopup)
        return;
    // The page writes no link: each dialog starts with the one the model holds now.
    const QString link = m_downloader ? m_downloader->currentPopupLinkCodeDownloadUrl() : QString();
    m_urlPopup = new PopupDownloadUrl(m_downloader, link, this, m_viewContext);
    m_urlPopup->open();
}

void TabDownload::openPopupDownloadFolder()
{
    if (m_folderPopup)
        return;
    // The folder dialog has its own pointer but starts from the same model link as the file
    // dialog.
    const QString link = m_downloader ? m_downloader->currentPopupLinkCodeDownloadUrl() : QString();
    m_folderPopup = new PopupDownloadFolderUrl(m_downloader, link, this, m_viewContext);
    m_folderPopup->open();
}

void TabDownload::deleteAll()
{
    // A failure is only logged, with the store's own error text; the page shows no message.
    if (!m_viewContext->deleteAllDownloaded())
        diag(QStringLiteral("file error: ") + m_viewContext->lastError());
}

void TabDownload::retranslate()
{
    m_downloadedButton->setText(NTR("Downloaded"));
    m_downloadingButton->setText(NTR("Downloading"));
    // The plus sign stays outside the translated text, so the lookup key is plain "Download".
    m_downloadButton->setText(QStringLiteral("+  ") + NTR("Download"));
}

void TabDownload::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace nuvexa::gui
