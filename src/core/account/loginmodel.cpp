#include "account/loginmodel.h"

#include "app/diagnostics.h"
#include "app/settings.h"
#include "app/urlopener.h"
#include "net/apiclient.h"
#include "store/persistencecontroller.h"

#include <QJsonObject>
#include <QUuid>

namespace nuvexa {

namespace {
Settings &S() { return Settings::instance(); }

QString codeAndMsg(const ApiOutcome &o)
{
    // The reply carries the session id and token: only its code and message are printed.
    const auto c = o.code();
    return QStringLiteral("code: %1, msg: %2").arg(c ? QString::number(*c) : QStringLiteral("?"), o.msg());
}
}  // namespace

LoginModel::LoginModel(QObject *parent) : QObject(parent) {}

void LoginModel::setEmail(const QString &v) { if (v != m_email) { m_email = v; emit emailChanged(); } }
void LoginModel::setPassword(const QString &v) { if (v != m_password) { m_password = v; emit passwordChanged(); } }
void LoginModel::setIsKeepLogin(bool v) { if (v != m_isKeepLogin) { m_isKeepLogin = v; emit isKeepLoginChanged(); } }
void LoginModel::setError(bool v) { if (v != m_error) { m_error = v; emit errorChanged(); } }
void LoginModel::setIsRemember(bool v) { if (v != m_isRemember) { m_isRemember = v; emit isRememberChanged(); } }
void LoginModel::setErrorMsg(const QString &v) { if (v != m_errorMsg) { m_errorMsg = v; emit errorMsgChanged(); } }
void LoginModel::setIsLoading(bool v) { if (v != m_isLoading) { m_isLoading = v; emit isLoadingChanged(); } }
void LoginModel::setIsRefreshTokenLoading(bool v)
{
    if (v != m_isRefreshTokenLoading) { m_isRefreshTokenLoading = v; emit isRefreshTokenLoadingChanged(); }
}

QString LoginModel::appKey() const { return S().appKey(); }

void LoginModel::loginUser()
{
    // One sign-in at a time: a second press while the first is out is ignored.
    if (m_loginInFlight)
        return;
    m_loginInFlight = true;
    setIsLoading(true);
    const QString email = m_email;
    const QString password = m_password;
    QJsonObject body{{QStringLiteral("password"), password},
                     {QStringLiteral("user_email"), email},
                     {QStringLiteral("app_key"), appKey()}};
    ApiClient::shared().post(
        ApiClient::apiUrl(QStringLiteral("api/user/login")), ApiClient::jsonAndUserAgent(userAgent), body, this,
        [this, email, password](const ApiOutcome &o) {
            if (o.isReply()) {
                diag(codeAndMsg(o));
                const QJsonObject obj = o.object();
                if (o.code() == 200) {
                    S().setLogSessionId(obj.value(QStringLiteral("session_id")).toString());
                    S().setLogToken(obj.value(QStringLiteral("token")).toString());
                    S().setLogIsAppTerminate(!S().logIsAppTerminate());
                    S().setLogIsLogin(true);
                    S().setLogUserEmail(email);
                    S().setLogUserPass(password);
                    if (m_isKeepLogin)
                        S().setLogIsKeepLogin(true);
                    S().setLogIsRemember(m_isRemember);
                    recordUser();
                    setErrorMsg(o.msg());
                } else {
                    // The message is in place before the alert flag moves.
                    setErrorMsg(o.msg());
                    setError(!m_error);
                }
            } else {
                setErrorMsg(QStringLiteral(N_NOOP("Connection error")));
                if (o.networkLoss)
                    diag(QStringLiteral("%1 (%2)").arg(o.errorString, o.failingHost));
                if (o.kind == ApiOutcome::OtherFailure)
                    setErrorMsg(QStringLiteral(N_NOOP("Server error")));
                setError(!m_error);
            }
            m_loginInFlight = false;
            setIsLoading(false);
        });
}

void LoginModel::recordUser()
{
    PersistenceController &store = m_store ? *m_store : PersistenceController::shared();
    const auto users = store.fetchUsers(m_email);
    if (!users) {
        diag(QStringLiteral("save user error : ") + store.lastError());
        return;
    }
    diag(QStringLiteral("[%1 user record(s)]").arg(users->size()));
    if (!users->isEmpty())
        return;
    UserEntity u;
    u.email = m_email;
    u.password = QString();  // the password lives in the secret store only
    u.userId = QUuid::createUuid();
    if (store.insertUser(u))
        diag(QStringLiteral("user saved."));
    else
        diag(QStringLiteral("save user error : ") + store.lastError());
}

void LoginModel::refreshToken()
{
    setIsRefreshTokenLoading(true);
    QJsonObject body{{QStringLiteral("password"), S().logUserPass()},
                     {QStringLiteral("user_email"), S().logUserEmail()},
                     {QStringLiteral("app_key"), appKey()}};
    ApiClient::shared().post(
        ApiClient::apiUrl(QStringLiteral("api/user/login")), ApiClient::jsonAndUserAgent(userAgent), body, this,
        [this](const ApiOutcome &o) {
            if (o.isReply()) {
                diag(codeAndMsg(o));
                const QJsonObject obj = o.object();
                if (o.code() == 200) {
                    S().setLogSessionId(obj.value(QStringLiteral("session_id")).toString());
                    S().setLogToken(obj.value(QStringLiteral("token")).toString());
                } else {
                    S().setLogIsLogin(false);
                }
            } else {
                diag(QStringLiteral("refresh failed: ") + o.errorString);
                if (o.networkLoss)
                    diag(QStringLiteral("%1 (%2)").arg(o.errorString, o.failingHost));
                setErrorMsg(localized(o.errorString, LocalizationService::shared().language()));
                setError(!m_error);
                S().setLogIsLogin(false);
            }
            setIsRefreshTokenLoading(false);
        });
}

void LoginModel::logoutUser()
{
    setIsLoading(true);
    ApiClient::shared().get(
        ApiClient::apiUrl(QStringLiteral("api/user/logout")), ApiClient::cookieOnly(), {}, this,
        [this](const ApiOutcome &o) {
            if (o.isReply()) {
                diag(codeAndMsg(o));
                const auto code = o.code();
                if (code == 200) {
                    S().setLogSessionId(QString());
                    S().setLogToken(QString());
                    S().setLogIsKeepLogin(false);
                    S().setLogIsLogin(false);
                    if (!S().logIsRemember()) {
                        S().setLogUserEmail(QString());
                        S().setLogUserPass(QString());
                    }
                } else if (code == 201) {
                    S().setLogIsLogin(false);
                }
                setErrorMsg(o.msg());
                if (code != 200 && code != 201)
                    setError(!m_error);
            } else if (o.kind == ApiOutcome::OtherFailure) {
                setErrorMsg(QStringLiteral(N_NOOP("Server error")));
                setError(!m_error);
            } else {
                // Every transfer failure is told, not only a lost connection: the user is
                // still signed in and should know why the sign-out did not happen.
                if (o.networkLoss)
                    diag(QStringLiteral("%1 (%2)").arg(o.errorString, o.failingHost));
                setErrorMsg(QStringLiteral(N_NOOP("Connection error")));
                setError(!m_error);
            }
            setIsLoading(false);
        });
}

void LoginModel::openPage(const QString &relative)
{
    const QUrl url(S().logWebClientUrl() + relative, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return;
    if (m_openUrl)
        m_openUrl(url);
    else
        openUrl(url);
}

void LoginModel::forgotPassword() { openPage(QStringLiteral("site/forgot")); }
void LoginModel::signupUser() { openPage(QStringLiteral("site/signup")); }

}  // namespace nuvexa
