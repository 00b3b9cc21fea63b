#pragma once
// The main window's content while a user is signed in: the side column (logo, profile,
// account box, page entries, Logout) beside the selected page. It owns a login model of its
// own for the sign-out, dims itself while that model is busy and reports its failures.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "core/operations/followedcalls.h"
#include "gui/components/blurwindow.h"

#include <QMessageBox>
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace nuvexa {
class DownloadModel;
class FileManagerModel;
class FollowingFolderModel;
class HomeViewModel;
class LoginModel;
class UploadModel;
class UserModel;
}  // namespace nuvexa

namespace nuvexa::gui {

class LoadingScreen;
class SideMenu;

// The long-lived models the root view hands to the main window and its pages.
struct HomeModels {
    HomeViewModel *homeData = nullptr;
    UploadModel *uploadModel = nullptr;
    DownloadModel *downloadModel = nullptr;
    UserModel *userModel = nullptr;
    FileManagerModel *fileManagerModel = nullptr;
    FollowingFolderModel *followingFolderModel = nullptr;
    // How Logout stops the transfers; by default the engines' own cancelAll(). Tests may
    // watch the calls.
    std::function<void()> cancelAllDownloads;
    std::function<void()> cancelAllUploads;
};

namespace pages {
inline constexpr auto UserInfo = "user-info";
inline constexpr auto FileManager = "file-manager";
inline constexpr auto Download = "download";
inline constexpr auto Upload = "upload";
inline constexpr auto Follow = "follow";
}  // namespace pages

class Home : public BlurWindow {
    Q_OBJECT
public:
    explicit Home(const HomeModels &models, QWidget *parent = nullptr);

    QString selectedValue() const { return m_selectedValue; }
    void setSelectedValue(const QString &tag);
    QWidget *currentPage() const { return m_page; }
    SideMenu *sideMenu() const { return m_side; }
    LoginModel *loginModel() const { return m_login; }
    LoadingScreen *loadingScreen() const { return m_loading; }
    QMessageBox *alert() const { return m_alert; }
    QToolButton *sidebarButton() const { return m_sidebarButton; }
    bool isSidebarShown() const;
    const HomeModels &models() const { return m_models; }

public slots:
    // Collapses a shown side column and shows a collapsed one.
    void toggleSidebar();
    // Selects "file-manager", cancels every download and upload, and signs out.
    void logout();
    // The profile button: shows the account page and asks for fresh account information.
    void showProfile();

signals:
    void selectedValueChanged(const QString &tag);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *createPage(const QString &tag);
    // The "Message" alert with `text` as shown.
    void showOutcome(const QString &text);
    void retranslate();

    HomeModels m_models;
    LoginModel *m_login;
    QString m_selectedValue;
    QSplitter *m_splitter;
    SideMenu *m_side;
    QWidget *m_pageColumn;
    QStackedWidget *m_pageStack;
    QToolButton *m_sidebarButton;
    QPointer<QWidget> m_page;
    LoadingScreen *m_loading;
    QPointer<QMessageBox> m_alert;
    FollowedCalls m_calls;  // the sign-out, while it runs
};

}  // namespace nuvexa::gui
