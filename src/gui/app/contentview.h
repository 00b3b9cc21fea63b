#pragma once
// The window's root: the login screen while "log_IsLogin" is false, the main window while it
// is true. Owns the models shared by the pages for the whole run.
#include <QStackedWidget>

namespace nuvexa {

class HomeViewModel;
class LoginModel;

class ContentView : public QStackedWidget {
    Q_OBJECT
public:
    explicit ContentView(QWidget *parent = nullptr);

    HomeViewModel *homeViewModel() const { return m_home; }
    LoginModel *loginModel() const { return m_login; }
    QWidget *loginPage() const { return m_loginPage; }
    QWidget *mainPage() const { return m_mainPage; }
    bool showsMainPage() const { return currentWidget() == m_mainPage; }

private:
    void follow();

    HomeViewModel *m_home;
    LoginModel *m_login;
    QWidget *m_loginPage;
    QWidget *m_mainPage;
};

}  // namespace nuvexa
