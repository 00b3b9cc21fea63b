#include "core/account/loginmodel.h"

#include "core/account/loginrecords.h"
#include "core/app/diagnostics.h"
#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "core/app/urlopener.h"
#include "core/operations/operation.h"
#include "core/operations/operationreport.h"
#include "core/store/persistencecontroller.h"

#include <QUuid>

#include <algorithm>
#include <initializer_list>

namespace nuvexa {

namespace {
Settings &S() { return Settings::instance(); }

QString codeAndMsg(const ApiOutcome &o)
{
    // The reply carries the session id and token: only its code and message are printed.
    const auto c = o.code();
    return QStringLiteral("code: %1, msg: %2").arg(c ? QString::number(*c) : QStringLiteral("?"), o.msg());
}

void printLoss(const ApiOutcome &o)
{
    if (o.networkLoss)
        diag(QStringLiteral("%1 (%2)").arg(o.errorString, o.failingHost));
}

// The line printed for every sign-in or sign-out outcome.
void printOutcome(const ApiOutcome &o)
{
    if (o.isReply())
        diag(codeAndMsg(o));
    else
        printLoss(o);
}

// The entries earlier versions kept for every profile go at this profile's sign-in or sign-out.
void forgetEarlierSecrets()
{
    if (SecretStore *store = S().secretStore())
        forgetUnaddressedSecrets(*store);
}

QString serverError() { return QString::fromLatin1(outcome::ServerError); }

// A sign-in or sign-out reply: it must fit `Reply` (an integer "code" and a text "msg"); a
// code in `accepted` succeeds, any other fails with the service's message.
template <class Reply>
OperationResult readCodedReply(const ApiOutcome &o, std::initializer_list<qint64> accepted)
{
    if (auto f = outcome::failureOf(o))
        return *f;
    const auto reply = Reply::fromJson(o.object());
    if (!reply)
        return OperationResult::failure(serverError());
    if (std::find(accepted.begin(), accepted.end(), qint64(reply->code)) != accepted.end())
        return OperationResult::service(true, reply->msg);
    return reply->msg.isEmpty() ? OperationResult::failure(serverError()) : OperationResult::service(false, reply->msg);
}

// Sign-in and refresh: the reply must fit `LoginResponseModel`; 200 succeeds.
OperationResult readLogin(const ApiOutcome &o) { return readCodedReply<LoginResponseModel>(o, {200}); }

// Sign-out: 200 and 201 both end the session here (201: it had already ended at the service).
OperationResult readLogout(const ApiOutcome &o) { return readCodedReply<LogoutResponseModel>(o, {200, 201}); }

RequestSpec loginRequest(const LoginInfo &info)
{
    return RequestSpec::post(QStringLiteral("api/user/login"), ApiClient::jsonAndUserAgent(LoginModel::userAgent),
                             info.toJson());
}
}  // namespace

LoginModel::LoginModel(QObject *parent)
    : QObject(parent),
      m_signIn(new Operation(this, Operation::Single, readLogin)),
      m_refresh(new Operation(this, Operation::Concurrent, readLogin)),
      m_signOut(new Operation(this, Operation::Single, readLogout)),
      m_alert(new OperationReport(this))
{
    // Each of them writes the session: a reply that comes after a newer sign-in is dropped.
    m_signIn->bindToSession(QStringLiteral("login"));
    m_refresh->bindToSession(QStringLiteral("refreshToken"));
    m_signOut->bindToSession(QStringLiteral("logout"));
    // The alert of every failure: `error` is its flag, `errorMsg` its text.
    m_alert->forward(this, nullptr, nullptr, &LoginModel::errorChanged, &LoginModel::errorMsgChanged);
    connect(m_signIn, &Operation::busyChanged, this, &LoginModel::updateLoading);
    connect(m_signOut, &Operation::busyChanged, this, &LoginModel::updateLoading);
    connect(m_refresh, &Operation::busyChanged, this, &LoginModel::isRefreshTokenLoadingChanged);
}

bool LoginModel::isLoading() const { return m_signIn->busy() || m_signOut->busy(); }
bool LoginModel::isRefreshTokenLoading() const { return m_refresh->busy(); }

void LoginModel::updateLoading()
{
    if (isLoading() != m_wasLoading) {
        m_wasLoading = isLoading();
        emit isLoadingChanged();
    }
}

void LoginModel::setEmail(const QString &v)
{
    if (v != m_email) {
        m_email = v;
        emit emailChanged();
    }
}
void LoginModel::setPassword(const QString &v)
{
    if (v != m_password) {
        m_password = v;
        emit passwordChanged();
    }
}
void LoginModel::setIsKeepLogin(bool v)
{
    if (v != m_isKeepLogin) {
        m_isKeepLogin = v;
        emit isKeepLoginChanged();
    }
}
void LoginModel::setError(bool v) { m_alert->setAlert(v); }
void LoginModel::setIsRemember(bool v)
{
    if (v != m_isRemember) {
        m_isRemember = v;
        emit isRememberChanged();
    }
}
void LoginModel::setErrorMsg(const QString &v) { m_alert->setMessage(v); }
QString LoginModel::errorMsg() const { return m_alert->message(); }
bool LoginModel::error() const { return m_alert->alert(); }

void LoginModel::raiseError(const OperationResult &result)
{
    // The message is in place before the alert is raised.
    m_alert->raise(result);
}

QString LoginModel::appKey() const { return S().appKey(); }

OperationCall *LoginModel::loginUser()
{
    const LoginInfo info{m_password, m_email, appKey()};
    return m_signIn->run(loginRequest(info), [this, info](const ApiOutcome &o, const OperationResult &r) {
        printOutcome(o);
        if (!r.ok) {
            raiseError(r);
            return;
        }
        const auto reply = LoginResponseModel::fromJson(o.object());
        // A new session: what was sent for an earlier one is answered into nothing from now on.
        S().beginSessionGeneration();
        // The pair that was sent, not what the fields hold by now. The address first: the
        // secrets are kept under it.
        S().setLogUserEmail(info.user_email);
        S().setLogSessionId(reply->session_id);
        S().setLogToken(reply->token);
        S().setLogIsAppTerminate(!S().logIsAppTerminate());
        S().setLogUserPass(info.password);
        forgetEarlierSecrets();
        if (m_isKeepLogin)
            S().setLogIsKeepLogin(true);
        S().setLogIsRemember(m_isRemember);
        // The main window comes once the user is in the history, as its lists are that user's.
        // The history's thread may be busy for a while (a large deletion, another program
        // holding the file): the sign-in stays busy until it answers, the window never waits.
        const quint64 round = m_signIn->begin();
        const quint64 generation = S().sessionGeneration();
        recordUser(info.user_email, [this, round, generation, message = r.message] {
            // A newer sign-in has taken over meanwhile: it brings the window itself.
            if (S().sessionGeneration() == generation)
                S().setLogIsLogin(true);
            setErrorMsg(message);
            m_signIn->end(round);
        });
    });
}

void LoginModel::recordUser(const QString &email, std::function<void()> then)
{
    PersistenceController &store = m_store ? *m_store : PersistenceController::shared();
    // A failure is printed and the sign-in stands.
    store.fetchUsersInBackground(email, this, [this, &store, email, then](const auto &users, const QString &error) {
        if (!users) {
            diag(QStringLiteral("save user error : ") + error);
            then();
            return;
        }
        diag(QStringLiteral("[%1 user record(s)]").arg(users->size()));
        if (!users->isEmpty()) {
            then();
            return;
        }
        UserEntity u;
        u.email = email;
        u.password = QString();  // the password lives in the secret store only
        u.userId = QUuid::createUuid();
        store.insertUserInBackground(u, this, [then](bool ok, const QString &error) {
            diag(ok ? QStringLiteral("user saved.") : QStringLiteral("save user error : ") + error);
            then();
        });
    });
}

void LoginModel::refreshToken()
{
    const LoginInfo info{S().logUserPass(), S().sessionUserEmail(), appKey()};
    m_refresh->run(loginRequest(info), [this](const ApiOutcome &o, const OperationResult &r) {
        if (o.isReply()) {
            diag(codeAndMsg(o));
            if (r.ok) {
                const auto reply = LoginResponseModel::fromJson(o.object());
                S().setLogSessionId(reply->session_id);
                S().setLogToken(reply->token);
            } else {
                // Refused or malformed: signed out here; nothing else changes.
                S().setLogIsLogin(false);
            }
            return;
        }
        diag(QStringLiteral("refresh failed: ") + o.errorString);
        printLoss(o);
        // No view shows this model's alert; the text follows the language all the same.
        raiseError(OperationResult::failure(o.errorString));
        S().setLogIsLogin(false);
    });
}

OperationCall *LoginModel::logoutUser()
{
    return m_signOut->run(RequestSpec::get(QStringLiteral("api/user/logout"), ApiClient::cookieOnly()),
                          [this](const ApiOutcome &o, const OperationResult &r) {
                              printOutcome(o);
                              if (!r.ok) {
                                  // Every failure is told, not only a lost connection: the user is still signed in
                                  // and should know why the sign-out did not happen.
                                  raiseError(r);
                                  return;
                              }
                              if (o.code() == 200) {
                                  S().setLogSessionId(QString());
                                  S().setLogToken(QString());
                                  S().setLogIsKeepLogin(false);
                                  S().setLogIsLogin(false);
                                  if (!S().logIsRemember()) {
                                      // The password first, from the entries of the address.
                                      S().setLogUserPass(QString());
                                      S().setLogUserEmail(QString());
                                  }
                              } else {
                                  // The session had already ended at the service (an earlier
                                  // sign-out that timed out but was applied): the user still
                                  // asked to sign out, so the login screen must not sign in by
                                  // itself. The rest stays for the form to fill in.
                                  S().setLogIsKeepLogin(false);
                                  S().setLogIsLogin(false);
                              }
                              forgetEarlierSecrets();
                              setErrorMsg(r.message);
                          });
}

void LoginModel::openPage(const QString &relative)
{
    const QUrl url(S().logWebClientUrl() + relative, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return;
    const bool opened = m_openUrl ? m_openUrl(url) : openUrl(url);
    if (!opened)
        emit pageNotOpened(url);
}

void LoginModel::forgotPassword() { openPage(QStringLiteral("site/forgot")); }
void LoginModel::signupUser() { openPage(QStringLiteral("site/signup")); }

}  // namespace nuvexa
