#pragma once
// The tab "Favorite File": the user's favourite files, searchable by name, up to ten selected;
// each row's menu downloads, copies web links or removes the file from the favourites. It
// loads the list each time it comes on screen. Its alert mirrors the model's favourite alert
// flag, which every favourite change raises wherever it was started: it shows while the flag is
// up and the tab is on screen (also at once when the tab comes back), and its OK lowers it. Its
// overlay covers the loading of the list and the removals it started itself.
#include "core/following/followingrecords.h"
#include "core/operations/followedcalls.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;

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

class FavoriteFileView : public QWidget {
    Q_OBJECT
public:
    FavoriteFileView(FollowingFolderModel *model, DownloadModel *downloader, QWidget *parent = nullptr);

    FollowTableView *table() const { return m_table; }
    ListSearchBar *searchBar() const { return m_search; }
    QLabel *totalLabel() const { return m_total; }
    QLabel *selectLabel() const { return m_select; }
    LoadingScreen *loadingScreen() const { return m_loading; }
    FileRowSelection *selection() const { return m_selection; }
    const FavoriteFileList &tempList() const { return m_tempList; }
    QMessageBox *alert() const { return m_alert; }

    // The row menu's three actions, on the record of the row the menu was opened on.
    void download(const FavoriteFile &file);
    void copyLinkcode(const FavoriteFile &file);
    void removeFromFavorite(const FavoriteFile &file);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refill();
    void updateCounts();
    void updateBusy();
    void syncAlert();
    void clearSelectionIfRemoved();
    void openMenu(const QPoint &pos);
    void retranslate();

    QPointer<FollowingFolderModel> m_model;
    QPointer<DownloadModel> m_downloader;
    QLabel *m_total;
    QLabel *m_select;
    ListSearchBar *m_search;
    FollowTableModel *m_rows;
    FollowTableView *m_table;
    FileRowSelection *m_selection;
    LoadingScreen *m_loading;
    QPointer<QMessageBox> m_alert;
    FavoriteFileList m_tempList;
    FollowedCalls m_calls;  // removals started here, for the overlay
};

}  // namespace nuvexa::gui
