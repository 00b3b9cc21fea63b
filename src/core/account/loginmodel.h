#pragma once
// The account session: sign-in, session refresh, sign-out and the account web pages. Several
// instances may exist; they share the session only through the settings store.
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

#include "core/app/localization.h"

namespace nuvexa {

class Operation;
class OperationCall;
class OperationReport;
class PersistenceController;
struct OperationResult;

class LoginModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isKeepLogin READ isKeepLogin WRITE setIsKeepLogin NOTIFY isKeepLoginChanged)
    Q_PROPERTY(QString errorMsg READ errorMsg NOTIFY errorMsgChanged)
    Q_PROPERTY(bool error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(bool isRefreshTokenLoading READ isRefreshTokenLoading NOTIFY isRefreshTokenLoadingChanged)
    Q_PROPERTY(bool isRemember READ isRemember WRITE setIsRemember NOTIFY isRememberChanged)
public:
    static constexpr const char *userAgent = "VereruRazAdar-062021";

    explicit LoginModel(QObject *parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString &v);
    QString password() const { return m_password; }
    void setPassword(const QString &v);
    // Sign-in or sign-out out.
    bool isLoading() const;
    bool isKeepLogin() const { return m_isKeepLogin; }
    void setIsKeepLogin(bool v);
    QString errorMsg() const;
    // The alert trigger. Each failure raises it and announces it, also while it is already up,
    // so that a view shows every failure's text (an open alert takes the newer one); the view
    // lowers it when its alert closes. Lowering announces a change only.
    bool error() const;
    void setError(bool v);
    bool isRefreshTokenLoading() const;
    bool isRemember() const { return m_isRemember; }
    void setIsRemember(bool v);
    void setErrorMsg(const QString &v);

    // The application key sent as "app_key" (the "log_AppKey" setting).
    QString appKey() const;

    // Opens a web page; the default hands it to the desktop. Tests and views may replace it.
    void setOpenUrl(std::function<bool(const QUrl &)> open) { m_openUrl = std::move(open); }
    // The store the sign-in records users in (default: the application's).
    void setStore(PersistenceController *store) { m_store = store; }

public slots:
    // Sign-in and sign-out give back their call for the view that starts them to follow (null
    // when one is already out and nothing was sent). The model's members still describe the
    // operation as a whole.
    OperationCall *loginUser();
    void refreshToken();
    OperationCall *logoutUser();
    void forgotPassword();
    void signupUser();

signals:
    // An account page could not be handed to a web browser; the view tells the address.
    void pageNotOpened(const QUrl &url);

    void emailChanged();
    void passwordChanged();
    void isLoadingChanged();
    void isKeepLoginChanged();
    void errorMsgChanged();
    void errorChanged();
    void isRefreshTokenLoadingChanged();
    void isRememberChanged();

private:
    void raiseError(const OperationResult &result);
    void updateLoading();
    // Looks the user up in the history and adds one when there is none, off the window's
    // thread; `then` runs once that has answered (it fails with a printed line only).
    void recordUser(const QString &email, std::function<void()> then);
    void openPage(const QString &relative);

    QString m_email;
    QString m_password;
    bool m_isKeepLogin = false;
    bool m_isRemember = false;
    bool m_wasLoading = false;
    Operation *m_signIn;  // one at a time: a second press while one is out is ignored
    Operation *m_refresh;
    Operation *m_signOut;  // one at a time
    OperationReport *m_alert;
    std::function<bool(const QUrl &)> m_openUrl;
    PersistenceController *m_store = nullptr;
};

}  // namespace nuvexa
