#pragma once
// The Download page: the "Downloaded" / "Downloading" switch, the search field of the finished
// list, and the "Download" button whose menu (AddView) opens the single-link or folder-link
// dialog. The lists are built afresh at each switch.
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "core/store/persistencecontroller.h"
#include "gui/download/popupdownloadfolderurl.h"
#include "gui/download/popupdownloadurl.h"

class QPushButton;

namespace nuvexa {
class DownloadModel;
}

namespace nuvexa::gui {

class ListSearchBar;
class TabDownloaded;
class TabDownloading;

// The add-download menu: "Download file" and "Download folder".
class AddView : public QMenu {
    Q_OBJECT
public:
    explicit AddView(QWidget *parent = nullptr);
    QAction *downloadFileAction() const { return m_file; }
    QAction *downloadFolderAction() const { return m_folder; }

signals:
    void openPopupDownloadFile();
    void openPopupDownloadFolder();

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    QAction *m_file;
    QAction *m_folder;
};

class TabDownload : public QWidget {
    Q_OBJECT
public:
    explicit TabDownload(DownloadModel *downloader, QWidget *parent = nullptr,
                         PersistenceController *viewContext = nullptr);

    QString currentTab() const { return m_currentTab; }  // "downloading" or "downloaded"
    void setCurrentTab(const QString &tab);
    QPushButton *downloadedButton() const { return m_downloadedButton; }
    QPushButton *downloadingButton() const { return m_downloadingButton; }
    ListSearchBar *searchBar() const { return m_search; }
    QPushButton *downloadButton() const { return m_downloadButton; }
    AddView *addView() const { return m_addView; }
    TabDownloading *downloadingList() const;
    TabDownloaded *downloadedList() const;
    PopupDownloadUrl *downloadPopup() const { return m_urlPopup; }
    PopupDownloadFolderUrl *folderPopup() const { return m_folderPopup; }
    // The records selected in the finished list while it is shown.
    QList<DownloadedFileEntity> selectedDownloadedItemList() const;

    void openPopupDownloadFile();
    void openPopupDownloadFolder();
    // Deletes every finished-download record of the store (of every user). Nothing calls it.
    void deleteAll();

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void showAddView();

    QPointer<DownloadModel> m_downloader;
    PersistenceController *m_viewContext;
    QString m_currentTab;
    QPushButton *m_downloadedButton;
    QPushButton *m_downloadingButton;
    ListSearchBar *m_search;
    QPushButton *m_downloadButton;
    AddView *m_addView;
    QWidget *m_listArea;
    QPointer<QWidget> m_list;  // the list shown
    // The finished list, kept while the running one is shown: it follows the history between
    // showings, so that coming back to it lays out nothing again.
    QPointer<TabDownloaded> m_finished;
    QPointer<PopupDownloadUrl> m_urlPopup;
    QPointer<PopupDownloadFolderUrl> m_folderPopup;
};

}  // namespace nuvexa::gui
