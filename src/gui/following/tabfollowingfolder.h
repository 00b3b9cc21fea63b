#pragma once
// The page "follow": three tabs (favourite files, followed folders, top folders) or, while a
// folder is open, that folder's files in their place; dimmed while a page of the folder's
// files is loading. Back returns to the tab the folder was opened from; when the keyboard was in
// the folder's files, it goes back to that tab's list, on the folder's row.
#include <QPointer>
#include <QString>
#include <QWidget>

class QTabWidget;
class QVBoxLayout;

namespace nuvexa {
class DownloadModel;
class FollowingFolderModel;
}  // namespace nuvexa

namespace nuvexa::gui {

class FavoriteFileView;
class FileFolderFollowList;
class FolderFollowList;
class LoadingScreen;
class TopFolderFollowList;

class TabFollowingFolder : public QWidget {
    Q_OBJECT
public:
    TabFollowingFolder(FollowingFolderModel *model, DownloadModel *downloader, QWidget *parent = nullptr);
    ~TabFollowingFolder() override;

    bool isShowListFile() const;
    QString activeTab() const { return m_activeTab; }
    QTabWidget *tabs() const;
    FavoriteFileView *favoriteFiles() const;
    FolderFollowList *followedFolders() const;
    TopFolderFollowList *topFolders() const;
    FileFolderFollowList *fileList() const;
    LoadingScreen *loadingScreen() const { return m_loading; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void showTabs();
    void showListFile(int fromTab, const QString &linkcode);
    void retranslate();

    QPointer<FollowingFolderModel> m_model;
    QPointer<DownloadModel> m_downloader;
    QVBoxLayout *m_column;
    QString m_activeTab = QStringLiteral("favorite-file");
    // The folder shown and the tab it was opened from.
    int m_openedFromTab = -1;
    QString m_openedLinkcode;
    QPointer<QTabWidget> m_tabs;
    QPointer<FavoriteFileView> m_favorites;
    QPointer<FolderFollowList> m_followed;
    QPointer<TopFolderFollowList> m_top;
    QPointer<FileFolderFollowList> m_fileList;
    LoadingScreen *m_loading;
};

}  // namespace nuvexa::gui
