#pragma once
// The tabs "Following Folder" and "Top 15 Hot Folder": one row per folder with a follow
// button, painted by the table (no widget per row); a click elsewhere on a row opens the
// folder's files (`folderOpened`). Space on the current row presses its button. Each loads its
// list when it comes on screen and shows the outcome of a follow or unfollow; dismissing it
// reloads the other tab's list, whose follow marks depend on it.
//
// A tab follows the calls its buttons start and shows their outcomes. Follow and unfollow share
// one alert flag in the model, and every follow view shows it: an outcome that another follow
// view's call raised shows here too, as does one still up when the tab comes on screen.
#include "core/following/followingrecords.h"
#include "core/operations/followedcalls.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace nuvexa {
class FollowingFolderModel;
}

namespace nuvexa::gui {

class FollowTableModel;
class FollowTableView;
class ListSearchBar;
class LoadingScreen;

// What the two folder tabs share: the table with its row buttons (its last column), the result
// alert, the overlay and opening a folder.
class FolderListBase : public QWidget {
    Q_OBJECT
public:
    FollowTableView *table() const { return m_table; }
    LoadingScreen *loadingScreen() const { return m_loading; }
    QMessageBox *alert() const { return m_alert; }
    // Gives the keyboard to the table, on the row of the folder with web link `linkcode` (the
    // first row when it is not listed).
    void focusFolder(const QString &linkcode);

signals:
    // A folder row was opened: its first page is asked for and it is the selected folder.
    void folderOpened(const QString &linkcode);

protected:
    FolderListBase(FollowingFolderModel *model, QWidget *parent);
    void openFolder(const QString &name, const QString &linkcode, bool isFollowing);
    // The rows' texts, the button's label last.
    void setRows(const QList<QStringList> &rows);
    // What a row's button does, with the record the row shows.
    virtual void pressButton(int row) = 0;
    // The row of the folder with that web link (-1: none).
    virtual int rowOf(const QString &linkcode) const = 0;
    virtual void reloadOther() = 0;
    virtual void load() = 0;
    virtual bool busy() const = 0;
    void updateBusy();
    // A follow or unfollow started here (null: nothing was sent): its outcome shows here.
    void follow(OperationCall *call);
    // The model's shared follow alert, raised by a call this tab did not start.
    void showAlertIfRaised();
    void showOutcome(const QString &text, bool error);
    // After an outcome's box: the keyboard back on the list where it was when the call started.
    void returnKeyboard();

    void showEvent(QShowEvent *event) override;

    QPointer<FollowingFolderModel> m_model;
    FollowTableModel *m_rows;
    FollowTableView *m_table;
    LoadingScreen *m_loading = nullptr;
    QPointer<QMessageBox> m_alert;
    FollowedCalls m_calls;  // this tab's follows and unfollows still out
    int m_keyboardRow = -1;  // the table's current row as a row's button was pressed with the keyboard there
};

class FolderFollowList : public FolderListBase {
    Q_OBJECT
public:
    explicit FolderFollowList(FollowingFolderModel *model, QWidget *parent = nullptr);

    ListSearchBar *searchBar() const { return m_search; }
    const FollowFolderList &tempList() const { return m_tempList; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refill();
    void pressButton(int row) override;
    int rowOf(const QString &linkcode) const override;
    void reloadOther() override;
    void load() override;
    bool busy() const override;

    ListSearchBar *m_search;
    FollowFolderList m_tempList;
};

class TopFolderFollowList : public FolderListBase {
    Q_OBJECT
public:
    explicit TopFolderFollowList(FollowingFolderModel *model, QWidget *parent = nullptr);

    const TopFollowFolderList &tempList() const { return m_tempList; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refill();
    void pressButton(int row) override;
    int rowOf(const QString &linkcode) const override;
    void reloadOther() override;
    void load() override;
    bool busy() const override;

    TopFollowFolderList m_tempList;
};

}  // namespace nuvexa::gui
