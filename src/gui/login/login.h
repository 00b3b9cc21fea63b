#pragma once
// The sign-in screen: a fixed-size two-column screen with the form on the left (logo,
// greeting, e-mail and password, "Remember" and "Keep Logged In", the password and sign-up
// links, the sign-in button) and a picture on the right. It owns a login model of its own.
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "core/operations/followedcalls.h"
#include "gui/components/blurwindow.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
#include <QMessageBox>
class QPushButton;
class QShortcut;

namespace nuvexa {
class LoginModel;
}

namespace nuvexa::gui {

class LoadingScreen;
class LinkButton;

class Login : public BlurWindow {
    Q_OBJECT
public:
    explicit Login(QWidget *parent = nullptr);

    LoginModel *loginModel() const { return m_model; }
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *passwordField() const { return m_password; }
    QCheckBox *rememberBox() const { return m_remember; }
    QCheckBox *keepLoginBox() const { return m_keepLogin; }
    QPushButton *loginButton() const { return m_loginButton; }
    QAbstractButton *forgotButton() const;
    QAbstractButton *signupButton() const;
    QLabel *keepLoginNote() const { return m_keepNote; }
    QLabel *greeting() const { return m_greeting; }
    LoadingScreen *loadingScreen() const { return m_loading; }
    QMessageBox *alert() const { return m_alert; }
    // Whether the sign-in buttons are enabled: both texts non-empty.
    bool canSignIn() const;

    QSize sizeHint() const override { return size(); }
    QSize minimumSizeHint() const override { return size(); }

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void appear();
    void signIn();
    // Starts a sign-in and follows its call; `automatic` for "Keep Logged In".
    void start(bool automatic);
    bool signingIn() const;
    void updateBusy();
    void syncFromModel();
    void updateEnabled();
    // The note that the session cannot outlive the run: shown once the start-up secret load
    // has found no lasting store.
    void showStoreNote();
    // The "Message" alert with `text` as shown.
    void showOutcome(const QString &text);
    void showPageNotOpened(const QUrl &url);
    void retranslate();
    void placePicture();
    void fitToContents();

    LoginModel *m_model;
    QWidget *m_formHost;
    QWidget *m_pictureColumn;
    QLabel *m_picture;
    QLabel *m_greeting;
    QLineEdit *m_email;
    QLineEdit *m_password;
    QCheckBox *m_remember;
    QCheckBox *m_keepLogin;
    QLabel *m_keepNote;
    LinkButton *m_forgot;
    QPushButton *m_loginButton;
    QLabel *m_loginText;
    QLabel *m_signupQuestion;
    LinkButton *m_signup;
    LoadingScreen *m_loading;
    QPointer<QMessageBox> m_alert;
    FollowedCalls m_calls;  // the sign-in this screen started, while it runs
    bool m_appeared = false;
};

}  // namespace nuvexa::gui
