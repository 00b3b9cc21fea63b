#pragma once
// The window's root: the login screen while "log_IsLogin" is false, the main window while it
// is true. Owns the models shared by the pages for the whole run; a screen that is left is
// discarded with its own state, and the next one starts afresh.
#include <QPointer>
#include <QSize>
#include <QStackedWidget>
#include <QString>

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

class Home;
class Login;

class ContentView : public QStackedWidget {
    Q_OBJECT
public:
    explicit ContentView(QWidget *parent = nullptr);

    HomeViewModel *homeViewModel() const { return m_home; }
    UploadModel *uploadModel() const { return m_uploadModel; }
    DownloadModel *downloadModel() const { return m_downloadModel; }
    UserModel *userModel() const { return m_user; }
    FileManagerModel *fileManagerModel() const { return m_fileManager; }
    LoginModel *loginModel() const { return m_login; }
    FollowingFolderModel *followingFolderModel() const { return m_following; }

    Login *loginPage() const;
    Home *mainPage() const;
    bool showsMainPage() const { return m_showsMain && currentWidget() != nullptr; }

public slots:
    void toggleSidebar();

private:
    void follow();
    void feedAutomaticSignIn(Home *home);
    void fitWindow(bool login);
    static void keepOnScreen(QWidget *window);

    HomeViewModel *m_home;
    UploadModel *m_uploadModel;
    DownloadModel *m_downloadModel;
    UserModel *m_user;
    FileManagerModel *m_fileManager;
    LoginModel *m_login;
    FollowingFolderModel *m_following;
    bool m_showsMain = false;
    QSize m_mainSize;
    QString m_transfersAccount;  // the account the running transfers were listed for
};

}  // namespace nuvexa::gui
