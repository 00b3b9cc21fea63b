#pragma once
// The files of the folder opened from a folder tab, shown in place of the tabs: Back, the
// folder's name, Reload, a search field and the follow button above a table of its files with
// favourite marks. The next page is asked for when the last loaded row comes into view. Each
// row's menu downloads, copies web links, or adds or removes the file from the favourites.
// Leaving it clears the selection and the model's listing.
//
// Its alert mirrors the model's two shared alert flags, follow and favourite: an outcome shows
// here whichever view started the change, also at once when the list comes on screen with a flag
// still up, and its OK lowers both flags. Its overlay covers the follow, unfollow and favourite
// calls it started itself (a page being listed is the page's overlay).
#include "core/following/followingrecords.h"
#include "core/operations/followedcalls.h"
#include "gui/components/elidedlabel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace nuvexa {
class DownloadModel;
class FollowingFolderModel;
}  // namespace nuvexa

namespace nuvexa::gui {

class FileRowSelection;
class FollowTableModel;
class FollowTableView;
class ListSearchBar;
class LoadingScreen;

class FileFolderFollowList : public QWidget {
    Q_OBJECT
public:
    FileFolderFollowList(FollowingFolderModel *model, DownloadModel *downloader, QWidget *parent = nullptr);
    ~FileFolderFollowList() override;

    QToolButton *backButton() const { return m_back; }
    QToolButton *reloadButton() const { return m_reload; }
    QLabel *title() const { return m_title; }
    QPushButton *followButton() const { return m_follow; }
    ListSearchBar *searchBar() const { return m_search; }
    QLabel *totalLabel() const { return m_total; }
    QLabel *selectLabel() const { return m_select; }
    FollowTableView *table() const { return m_table; }
    LoadingScreen *loadingScreen() const { return m_loading; }
    FileRowSelection *selection() const { return m_selection; }
    const FileFollowFolderList &tempList() const { return m_tempList; }
    const std::optional<FileFollowFolder> &lastItem() const { return m_lastItem; }
    QMessageBox *alert() const { return m_alert; }

    void download(const FileFollowFolder &file);
    void copyLinkcode(const FileFollowFolder &file);
    void addRemoveFavorite(const FileFollowFolder &file);
    // The model's listing back to an empty first page.
    void resetList();

signals:
    // Back: the page shows its tabs again.
    void backRequested();

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refill();
    void updateCounts();
    void updateFolder();
    void updateBusy();
    void syncAlert();
    void pageIfLastRowShown();
    void openMenu(const QPoint &pos);
    void retranslate();

    QPointer<FollowingFolderModel> m_model;
    QPointer<DownloadModel> m_downloader;
    QToolButton *m_back;
    ElidedLabel *m_title;
    QToolButton *m_reload;
    ListSearchBar *m_search;
    QPushButton *m_follow;
    QLabel *m_total;
    QLabel *m_select;
    FollowTableModel *m_rows;
    FollowTableView *m_table;
    FileRowSelection *m_selection;
    LoadingScreen *m_loading;
    QPointer<QMessageBox> m_alert;
    FileFollowFolderList m_tempList;
    std::optional<FileFollowFolder> m_lastItem;
    FollowedCalls m_calls;  // follows and favourite changes started here, for the overlay
};

}  // namespace nuvexa::gui
