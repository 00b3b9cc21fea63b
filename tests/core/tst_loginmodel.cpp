// Sign-in, session refresh, sign-out and the account pages against the emulator; the
// application delegate's launch, tick and quit.
#include "emulatorfixture.h"
#include "heldsecretstore.h"
#include "replywait.h"
#include "stdoutcapture.h"
#include "testenv.h"

#include "core/account/appdelegate.h"
#include "core/account/automaticsignin.h"
#include "core/account/loginmodel.h"
#include "core/account/loginrecords.h"
#include "core/app/localization.h"
#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "core/store/persistencecontroller.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;

namespace {
// Shorthand for the settings singleton the whole process shares. What one case writes stays there
// for the next one unless init() puts it back.
Settings &S() { return Settings::instance(); }

// Counts exact path matches among the requests now recorded, and the record starts over whenever
// clearRequests() is called. It takes one look and does not wait, so callers expecting a request
// still on its way wrap it in QTRY_COMPARE.
int countRequests(emu::Emulator &e, const std::string &path)
{
    int n = 0;
    for (const auto &r : e.requests())
        if (r.path == path)
            ++n;
    return n;
}

// Each match overwrites the one before, so the newest request wins. With no match, or a body that
// is not a JSON object, the result is an empty object and lookups in it give their defaults.
QJsonObject lastBody(emu::Emulator &e, const std::string &path)
{
    QJsonObject o;
    for (const auto &r : e.requests())
        if (r.path == path)
            o = QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
    return o;
}

// Runs the event loop until neither a sign-in or sign-out nor a token refresh is pending, for at
// most 30 seconds. A timeout is recorded as a failure but returns from this helper, so the calling
// case goes on to its own checks.
void waitIdle(LoginModel &m) { QTRY_VERIFY_WITH_TIMEOUT(!m.isLoading() && !m.isRefreshTokenLoading(), 30000); }

// Gives an address at which a connection fails. Listening on port 0 makes the system pick a free
// port, and closing the probe leaves nobody listening there. The port is read before close(),
// because a closed server reports 0.
QString closedPortUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("https://127.0.0.1:%1/").arg(port);
}
}  // namespace

// Drives LoginModel, AutomaticSignIn and AppDelegate and judges them by three things: the values
// left in Settings, the requests the emulator recorded and the signals the model emitted. One
// emulator serves the whole run, while init() resets the session values, the faults and the
// request record before each case. Cases therefore count requests from zero, but they may find
// users and emulator sessions that earlier cases left behind.
class TestLoginModel : public QObject {
    Q_OBJECT
    std::unique_ptr<EmulatorFixture> fx;

    // Fills the form, sends it and returns once the answer has been applied, whether accepted or
    // refused; the caller finds the outcome in Settings and in the model's error. Both options
    // default to off, so a case names them just where they matter.
    void signIn(LoginModel &m, const QString &email, const QString &password, bool keep = false, bool remember = false)
    {
        m.setEmail(email);
        m.setPassword(password);
        m.setIsKeepLogin(keep);
        m.setIsRemember(remember);
        m.loginUser();
        waitIdle(m);
    }

private slots:
    // Starts the emulator once for all cases. If this check fails, Qt Test runs none of the test
    // functions, so they can use fx without testing it.
    void initTestCase()
    {
        fx = std::make_unique<EmulatorFixture>();
        QVERIFY(fx->ok());
    }

    // Qt Test calls this before each test function and again before each data row. The
    // IsAppTerminate flag, the language, the web client address and the recorded users are not
    // reset here, so cases compare the flag with a value read beforehand and the one that changes
    // the language puts it back.
    void init()
    {
        // Every case starts signed out with an empty session.
        for (const char *k : {keys::SessionId, keys::Token, keys::UserEmail, keys::UserPass})
            S().setText(k, QString());
        S().setFlag(keys::IsLogin, false);
        S().setFlag(keys::KeepLogin, false);
        S().setFlag(keys::IsRemember, false);
        // Restored for each case because the connection failure rows point it at a closed port.
        S().setText(keys::ApiUrl, fx->baseUrl());
        fx->emulator().clearFaults();
        fx->emulator().clearRequests();
    }

    void signInStoresTheSessionAndRecordsTheUserOnce()
    {
        LoginModel m;
        // A sign-in flips this flag instead of setting it to a fixed value. As init() leaves it
        // alone, the starting value has to be read first.
        const bool terminateBefore = S().flag(keys::IsAppTerminate);
        QSignalSpy errors(&m, &LoginModel::errorChanged);
        signIn(m, EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword(), true, false);
        QCOMPARE(errors.count(), 0);
        QVERIFY(S().flag(keys::IsLogin));
        QVERIFY(!S().text(keys::SessionId).isEmpty());
        QVERIFY(!S().text(keys::Token).isEmpty());
        QCOMPARE(S().flag(keys::IsAppTerminate), !terminateBefore);
        QCOMPARE(S().text(keys::UserEmail), EmulatorFixture::demoEmail());
        QCOMPARE(S().text(keys::UserPass), EmulatorFixture::demoPassword());
        QVERIFY(S().flag(keys::KeepLogin));
        QVERIFY(!S().flag(keys::IsRemember));
        QVERIFY(!m.errorMsg().isEmpty());  // the reply's message is stored, no alert raised

        const QJsonObject body = lastBody(fx->emulator(), "/api/user/login");
        QCOMPARE(body.value("user_email").toString(), EmulatorFixture::demoEmail());
        QCOMPARE(body.value("app_key").toString(), S().appKey());

        // The history's user record and the settings are separate stores: the password was found
        // in Settings above, while the history's record of the same user must hold none.
        auto users = PersistenceController::shared().fetchUsers(EmulatorFixture::demoEmail());
        QVERIFY(users && users->size() == 1);
        QVERIFY(users->first().password.isEmpty());  // never stored in the clear

        // Again, without "Keep Logged In": one record still, and keep-login stays set.
        const QString firstSession = S().text(keys::SessionId);
        // The options are swapped against the first sign-in. IsRemember follows the form and goes
        // from off to on, whereas KeepLogin is set by a sign-in that asks for it and not cleared
        // by one that does not.
        signIn(m, EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword(), false, true);
        QVERIFY(S().flag(keys::KeepLogin));
        QVERIFY(S().flag(keys::IsRemember));
        // The service issues a new session for each accepted sign-in, so an unchanged id would
        // mean the second reply had not been stored.
        QVERIFY(S().text(keys::SessionId) != firstSession);
        QCOMPARE(PersistenceController::shared().fetchUsers(EmulatorFixture::demoEmail())->size(), 1);
    }

    // The two fault rows use the right password, so that nothing but the transport can make them
    // fail. An empty message column means that the text comes from the service and just has to be
    // non-empty.
    void failures_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("fault");  // 0 none, 1 non-JSON, 2 closed port
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << "wrong" << 0 << QString();
        QTest::newRow("non-JSON") << EmulatorFixture::demoPassword() << 1 << "Server error";
        QTest::newRow("no connection") << EmulatorFixture::demoPassword() << 2 << "Connection error";
    }
    void failures()
    {
        QFETCH(QString, password);
        QFETCH(int, fault);
        QFETCH(QString, message);
        if (fault == 1) {
            fx->nonJson("/api/user/login", "<html>maintenance</html>");
        } else if (fault == 2) {
            // The address is read from Settings when the request is made, so replacing it before
            // loginUser() is enough.
            S().setText(keys::ApiUrl, closedPortUrl());
        }
        LoginModel m;
        QSignalSpy errors(&m, &LoginModel::errorChanged);
        signIn(m, EmulatorFixture::demoEmail(), password);
        // One failed attempt must raise one alert. The empty address and session checked below
        // show that a failed sign-in stores neither the form's values nor any part of the reply.
        QCOMPARE(errors.count(), 1);
        QVERIFY(m.error());
        if (message.isEmpty())
            QVERIFY(!m.errorMsg().isEmpty());  // the service's own words
        else
            QCOMPARE(m.errorMsg(), message);
        QVERIFY(!S().flag(keys::IsLogin));
        QVERIFY(S().text(keys::SessionId).isEmpty());
        QVERIFY(S().text(keys::UserEmail).isEmpty());
    }

    // The count of errorChanged is traced through: the first refusal makes it 1, the second makes
    // it 2 although error is already true, closing the alert makes it 3, and closing it again
    // changes nothing and leaves it at 3.
    void aSecondRefusalRaisesTheAlertAgain()
    {
        // A flipped flag would go down on the second refusal and close the open alert.
        LoginModel m;
        QSignalSpy errors(&m, &LoginModel::errorChanged);
        signIn(m, EmulatorFixture::demoEmail(), QStringLiteral("wrong"));
        signIn(m, EmulatorFixture::demoEmail(), QStringLiteral("wrong again"));
        QCOMPARE(errors.count(), 2);
        QVERIFY(m.error());
        m.setError(false);  // the view's alert closed
        QCOMPARE(errors.count(), 3);
        // setError(false) on an error that is already false must stay silent. A refusal, by
        // contrast, signals even when the value does not change.
        m.setError(false);
        QCOMPARE(errors.count(), 3);
    }

    // The rows cover three rules for a reply: "code" must be a whole number, a refusal must also
    // carry "msg", and a 200 must carry a session_id and a token that are non-empty strings of
    // acceptable characters. Breaking one of them turns the reply into "Server error", even where
    // its code says 200.
    void malformedSignInRepliesAreServerErrors_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no code") << QByteArray(R"({"msg":"ok","session_id":"s1","token":"t1"})");
        QTest::newRow("code as text") << QByteArray(R"({"code":"200","msg":"ok","session_id":"s1","token":"t1"})");
        QTest::newRow("code with a fraction")
            << QByteArray(R"({"code":200.5,"msg":"ok","session_id":"s1","token":"t1"})");
        QTest::newRow("refusal without code") << QByteArray(R"({"msg":""})");
        QTest::newRow("refusal without msg") << QByteArray(R"({"code":401})");
        QTest::newRow("an array") << QByteArray("[1,2]");
        QTest::newRow("200 without session_id") << QByteArray(R"({"code":200,"msg":"ok","token":"t1"})");
        QTest::newRow("200 without token") << QByteArray(R"({"code":200,"msg":"ok","session_id":"s1"})");
        QTest::newRow("200 empty session_id") << QByteArray(R"({"code":200,"msg":"ok","session_id":"","token":"t1"})");
        QTest::newRow("200 numeric token") << QByteArray(R"({"code":200,"msg":"ok","session_id":"s1","token":7})");
        // Inside the raw string \r\n stays as JSON escapes, so the body is valid JSON and the line
        // break appears once the value has been parsed. The check therefore has to look at the
        // decoded value.
        QTest::newRow("session_id with CR LF")
            << QByteArray(R"({"code":200,"msg":"ok","session_id":"s1\r\nX-Evil: 1","token":"t1"})");
        QTest::newRow("session_id with ;")
            << QByteArray(R"({"code":200,"msg":"ok","session_id":"s1; admin=1","token":"t1"})");
        QTest::newRow("token with LF") << QByteArray(R"({"code":200,"msg":"ok","session_id":"s1","token":"t1\nx"})");
        QTest::newRow("session_id with a space")
            << QByteArray(R"({"code":200,"msg":"ok","session_id":"s 1","token":"t1"})");
        // Two layers of escaping: the C++ literal yields the JSON text t\"1, which decodes to a
        // token with a bare quote in it.
        QTest::newRow("token with a quote")
            << QByteArray("{\"code\":200,\"msg\":\"ok\",\"session_id\":\"s1\",\"token\":\"t\\\"1\"}");
        QTest::newRow("token with a comma") << QByteArray(R"({"code":200,"msg":"ok","session_id":"s1","token":"t,1"})");
        // After the C++ layer the JSON holds s\\1, which decodes to an id with a single backslash.
        QTest::newRow("session_id with a backslash")
            << QByteArray("{\"code\":200,\"msg\":\"ok\",\"session_id\":\"s\\\\1\",\"token\":\"t1\"}");
        QTest::newRow("session_id not ASCII")
            << QByteArray("{\"code\":200,\"msg\":\"ok\",\"session_id\":\"s\\u00e91\",\"token\":\"t1\"}");
    }
    void malformedSignInRepliesAreServerErrors()
    {
        QFETCH(QByteArray, body);
        // Two uses of the fault are needed: the sign-in takes the first and the refresh further
        // down takes the second.
        fx->reply("/api/user/login", 200, body.toStdString(), 2);
        // An older session is planted so that the case can tell "left untouched" from "cleared".
        // With empty starting values both would look the same.
        S().setText(keys::SessionId, QStringLiteral("old-session"));
        S().setText(keys::Token, QStringLiteral("old-token"));
        const bool terminate = S().flag(keys::IsAppTerminate);
        LoginModel m;
        QSignalSpy errors(&m, &LoginModel::errorChanged);
        // Both options are switched on, so that finding the two flags still off proves the reply
        // was rejected before anything of the form was saved.
        signIn(m, EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword(), true, true);
        QCOMPARE(errors.count(), 1);
        QVERIFY(m.error());
        QCOMPARE(m.errorMsg(), QStringLiteral("Server error"));
        // Nothing stored.
        QVERIFY(!S().flag(keys::IsLogin));
        QCOMPARE(S().text(keys::SessionId), QStringLiteral("old-session"));
        QCOMPARE(S().text(keys::Token), QStringLiteral("old-token"));
        QCOMPARE(S().flag(keys::IsAppTerminate), terminate);
        QVERIFY(S().text(keys::UserEmail).isEmpty());
        QVERIFY(S().text(keys::UserPass).isEmpty());
        QVERIFY(!S().flag(keys::KeepLogin));
        QVERIFY(!S().flag(keys::IsRemember));

        // The refresh reads the same reply the same way: signed out here, session kept.
        S().setFlag(keys::IsLogin, true);
        // IsLogin was switched on by hand just before, so its fall to false can come from nothing
        // but this refresh. A malformed reply signs the user out but leaves the stored id and
        // token as they were.
        m.refreshToken();
        waitIdle(m);
        QVERIFY(!S().flag(keys::IsLogin));
        QCOMPARE(S().text(keys::SessionId), QStringLiteral("old-session"));
        QCOMPARE(S().text(keys::Token), QStringLiteral("old-token"));
    }

    // What is stored after a sign-in must be the address and password that were sent, not what the
    // fields hold when the reply arrives. The 300 ms delay keeps the reply out long enough to
    // change both fields in between.
    void theUserRecordNamesTheAddressThatWasSent()
    {
        fx->delay("/api/user/login", 300);
        const QString typedLater = QStringLiteral("someone-else@nuvexa.test");
        LoginModel m;
        m.setEmail(EmulatorFixture::demoEmail());
        m.setPassword(EmulatorFixture::demoPassword());
        m.loginUser();
        // The field changes while the reply is out.
        m.setEmail(typedLater);
        m.setPassword(QStringLiteral("other"));
        waitIdle(m);
        QVERIFY(S().flag(keys::IsLogin));
        QCOMPARE(S().text(keys::UserEmail), EmulatorFixture::demoEmail());
        QCOMPARE(S().text(keys::UserPass), EmulatorFixture::demoPassword());
        QCOMPARE(PersistenceController::shared().fetchUsers(typedLater)->size(), 0);
        // Earlier cases may already have recorded this user, and the count must still be 1,
        // because a repeated sign-in does not add a second record.
        QCOMPARE(PersistenceController::shared().fetchUsers(EmulatorFixture::demoEmail())->size(), 1);
    }

    // A history that cannot be opened (a folder stands at its path) records no user: the line
    // is printed and the sign-in stands, the main window brought and the model idle.
    void aUserTheHistoryCannotRecordLeavesTheSignInStanding()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        // Creates a folder with the database's own file name, so SQLite cannot open a file there
        // and isOpen() is false.
        QVERIFY(QDir().mkpath(path));
        PersistenceController history(false, path);
        QVERIFY(!history.isOpen());
        LoginModel m;
        // The model is handed a plain pointer to a local object. The history is declared before
        // the model and so is destroyed after it, which keeps the pointer valid for the model's
        // whole life.
        m.setStore(&history);
        QSignalSpy errors(&m, &LoginModel::errorChanged);
        test::StdoutCapture output;
        signIn(m, EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword());
        QVERIFY(S().logIsLogin());
        QVERIFY(!S().logSessionId().isEmpty());
        QCOMPARE(S().logUserEmail(), EmulatorFixture::demoEmail());
        QCOMPARE(errors.count(), 0);
        // The message of the accepted reply is still stored, and no errorChanged was emitted:
        // failing to record the user is reported on standard output alone.
        QVERIFY(!m.errorMsg().isEmpty());
        QVERIFY2(output.text().contains(QLatin1String("save user error : ")), qPrintable(output.text()));
        QVERIFY(!output.text().contains(QLatin1String("user saved.")));
    }

    void aSecondSignInWhileOneIsOutIsIgnored()
    {
        fx->delay("/api/user/login", 300);
        LoginModel m;
        m.setEmail(EmulatorFixture::demoEmail());
        m.setPassword(EmulatorFixture::demoPassword());
        // Both calls run before control returns to the event loop, so the first reply cannot have
        // come in yet. The second call finds the model loading and sends nothing, which the
        // request count of 1 confirms.
        m.loginUser();
        m.loginUser();
        QVERIFY(m.isLoading());
        waitIdle(m);
        QCOMPARE(countRequests(fx->emulator(), "/api/user/login"), 1);
        QVERIFY(S().flag(keys::IsLogin));
    }

    void refresh()
    {
        LoginModel m;
        signIn(m, EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword(), true);
        const QString session = S().text(keys::SessionId);

        // A refresh is a new sign-in sent with the stored address and password, so an accepted one
        // replaces the session id. The fields of the model play no part, which is why the next
        // step spoils the password in Settings.
        m.refreshToken();
        waitIdle(m);
        QVERIFY(S().text(keys::SessionId) != session);
        QVERIFY(S().flag(keys::IsLogin));

        // Refused (the password changed elsewhere): signed out here, everything else kept.
        S().setText(keys::UserPass, QStringLiteral("stale"));
        const QString kept = S().text(keys::SessionId);
        m.refreshToken();
        waitIdle(m);
        QVERIFY(!S().flag(keys::IsLogin));
        QCOMPARE(S().text(keys::SessionId), kept);
        QCOMPARE(S().text(keys::UserPass), QStringLiteral("stale"));
        QVERIFY(S().flag(keys::KeepLogin));
        // A refused refresh is silent, unlike a refused sign-in: the user is signed out without an
        // alert.
        QVERIFY(!m.error());

        // Failure: signed out, the alert text is the failure's description in the language.
        S().setFlag(keys::IsLogin, true);
        // The connection failure differs from the refusal above in that it does raise the alert.
        // Its text is the translated description, whereas a sign-in that cannot connect says
        // "Connection error".
        S().setText(keys::ApiUrl, closedPortUrl());
        Settings::instance().setText(keys::Language, QStringLiteral("vi"));
        m.refreshToken();
        waitIdle(m);
        // The language goes back to English before the checks, because a failing check leaves the
        // function at once and later cases would then run in Vietnamese.
        Settings::instance().setText(keys::Language, QStringLiteral("en"));
        QVERIFY(!S().flag(keys::IsLogin));
        QVERIFY(m.error());
        QCOMPARE(m.errorMsg(), localized(QStringLiteral("Could not connect to the server."), Language::vietnamese));
    }

    // With nothing stored, the refresh still goes out and is refused, which clears the flag that
    // had been set.
    void firstLaunchRefreshSendsEmptyCredentials()
    {
        LoginModel m;
        S().setFlag(keys::IsLogin, true);
        m.refreshToken();
        waitIdle(m);
        const QJsonObject body = lastBody(fx->emulator(), "/api/user/login");
        // The default "x" would come back if the member were absent or not a string. Getting an
        // empty string therefore proves that the member was sent and was empty.
        QCOMPARE(body.value("user_email").toString(QStringLiteral("x")), QString());
        QCOMPARE(body.value("password").toString(QStringLiteral("x")), QString());
        QVERIFY(!S().flag(keys::IsLogin));
    }

    void signOut_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("forget credentials") << false;
        QTest::newRow("remember credentials") << true;
    }
    // KeepLogin is switched on at sign-in so that its clearing can be seen. The session and both
    // login flags go in either row, while the address, the password and IsRemember depend on the
    // remember option.
    void signOut()
    {
        QFETCH(bool, remember);
        LoginModel m;
        signIn(m, EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword(), true, remember);
        m.logoutUser();
        waitIdle(m);
        QVERIFY(!m.error());
        QVERIFY(!S().flag(keys::IsLogin));
        QVERIFY(!S().flag(keys::KeepLogin));
        QVERIFY(S().text(keys::SessionId).isEmpty());
        QVERIFY(S().text(keys::Token).isEmpty());
        // Whether the value is empty must be the opposite of remember: with remember true,
        // isEmpty() is false and so is !remember.
        QCOMPARE(S().text(keys::UserEmail).isEmpty(), !remember);
        QCOMPARE(S().text(keys::UserPass).isEmpty(), !remember);
        QCOMPARE(S().flag(keys::IsRemember), remember);
    }

    // When the service says the session has already ended, the user counts as signed out and sees
    // no alert. Less is cleared than after an accepted sign-out: the id, address and password
    // stay, even though remember was off.
    void signOutOfAnExpiredSessionClearsTheFlagAndKeepLogin()
    {
        LoginModel m;
        signIn(m, EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword(), true);
        fx->emulator().expireAllSessions();
        const QString session = S().text(keys::SessionId);
        m.logoutUser();
        waitIdle(m);
        QVERIFY(!m.error());
        QVERIFY(!S().flag(keys::IsLogin));
        QCOMPARE(S().text(keys::SessionId), session);
        QVERIFY(!S().flag(keys::KeepLogin));
        QCOMPARE(S().text(keys::UserEmail), EmulatorFixture::demoEmail());
        QCOMPARE(S().text(keys::UserPass), EmulatorFixture::demoPassword());
    }

    void signOutRefusedOrFailedKeepsTheSession_data()
    {
        QTest::addColumn<int>("fault");  // 0 other code, 1 non-JSON, 2 no connection
        QTest::addColumn<QString>("message");
        QTest::newRow("other code") << 0 << "Try later";
        QTest::newRow("non-JSON") << 1 << "Server error";
        QTest::newRow("no connection") << 2 << "Connection error";
    }
    // A sign-out that the service did not confirm must leave the user signed in with the same
    // session, so that it can be tried again. The fault is set up after signIn(), which needs a
    // working service itself.
    void signOutRefusedOrFailedKeepsTheSession()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        LoginModel m;
        signIn(m, EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword());
        const QString session = S().text(keys::SessionId);
        if (fault == 0) {
            // The HTTP status is 200 and the refusal is in the body, so the outcome has to be
            // taken from "code" and not from the status line.
            fx->reply("/api/user/logout", 200, R"({"code":500,"msg":"Try later"})");
        } else if (fault == 1) {
            fx->replyAs("/api/user/logout", 200, "oops", "text/plain");
        } else {
            S().setText(keys::ApiUrl, closedPortUrl());
        }
        QSignalSpy errors(&m, &LoginModel::errorChanged);
        m.logoutUser();
        waitIdle(m);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(m.errorMsg(), message);
        QVERIFY(S().flag(keys::IsLogin));
        QCOMPARE(S().text(keys::SessionId), session);
    }

    // A sign-out reply needs a numeric "code", and one that refuses needs "msg" as well. KeepLogin
    // is on in these rows to show that a reply which cannot be read does not clear it.
    void malformedSignOutRepliesAreServerErrors_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no code") << QByteArray(R"({"msg":"bye"})");
        QTest::newRow("code as text") << QByteArray(R"({"code":"200","msg":"bye"})");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("refusal without msg") << QByteArray(R"({"code":500})");
    }
    void malformedSignOutRepliesAreServerErrors()
    {
        QFETCH(QByteArray, body);
        LoginModel m;
        signIn(m, EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword(), true);
        const QString session = S().text(keys::SessionId);
        fx->reply("/api/user/logout", 200, body.toStdString());
        QSignalSpy errors(&m, &LoginModel::errorChanged);
        m.logoutUser();
        waitIdle(m);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(m.errorMsg(), QStringLiteral("Server error"));
        QVERIFY(S().flag(keys::IsLogin));
        QVERIFY(S().flag(keys::KeepLogin));
        QCOMPARE(S().text(keys::SessionId), session);
        QCOMPARE(S().text(keys::UserEmail), EmulatorFixture::demoEmail());
    }

    void recordsReadTheirMembersByType()
    {
        const LoginInfo info{QStringLiteral("p"), QStringLiteral("e@x.test"), QStringLiteral("k")};
        const QJsonObject o = info.toJson();
        // QJsonObject gives its keys in sorted order, so the expected list is alphabetical
        // whatever order toJson() inserts them in.
        QCOMPARE(o.keys(), (QStringList{"app_key", "password", "user_email"}));
        QCOMPARE(LoginInfo::fromJson(o)->user_email, QStringLiteral("e@x.test"));
        // One member of the wrong type, here a number for the password, voids the whole record
        // instead of leaving that member empty.
        QVERIFY(!LoginInfo::fromJson(QJsonObject{{"password", 1}, {"user_email", "e"}, {"app_key", "k"}}));
        const auto ok = LoginResponseModel::fromJson(
            QJsonObject{{"code", 200}, {"msg", "hi"}, {"session_id", "s"}, {"token", "t"}});
        QVERIFY(ok && ok->session_id == "s" && ok->token == "t" && ok->msg == "hi");
        QVERIFY(LoginResponseModel::fromJson(LoginResponseModel{*ok}.toJson()).has_value());
        // A refusal needs no session members.
        QCOMPARE(LoginResponseModel::fromJson(QJsonObject{{"code", 401}, {"msg", "no"}})->code, 401);
        const auto fail = LoginResponseFailModel::fromJson(QJsonObject{{"code", 401}, {"msg", "no"}});
        QVERIFY(fail && fail->code == 401 && fail->msg == "no");
        // For a sign-out reply a missing "msg" reads as empty text, while a "code" given as text
        // in the next line voids the record.
        QCOMPARE(LogoutResponseModel::fromJson(QJsonObject{{"code", 201}})->msg, QString());
        QVERIFY(!LogoutResponseModel::fromJson(QJsonObject{{"code", "201"}}));
    }

    // Only the first listing answer after an automatic sign-in decides; only "code" 201 stops.
    void automaticSignInStopsOnlyWhenTheFirstAnswerEndsTheSession_data()
    {
        QTest::addColumn<bool>("signedInByItself");
        QTest::addColumn<QList<bool>>("answers");  // each listing answer: the session gone?
        QTest::addColumn<QString>("msg");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("notice");
        const QString fixed = QString::fromLatin1(AutomaticSignIn::SessionEndedText);
        // Traced for this row: signedIn() makes the next listing answer decisive, that answer says
        // the session is gone, so allowed() turns false and the service's message becomes the
        // notice.
        QTest::newRow("first answer gone")
            << true << QList<bool>{true} << "Session expired" << false << "Session expired";
        QTest::newRow("no message") << true << QList<bool>{true} << "" << false << fixed;
        // The first answer is a page and settles the matter, so the session ending with the second
        // answer stops nothing and leaves no notice.
        QTest::newRow("first answer a page") << true << QList<bool>{false, true} << "x" << true << "";
        // signedIn() is not called in this row, so even two answers saying that the session is
        // gone leave automatic sign-in allowed.
        QTest::newRow("signed in by hand") << false << QList<bool>{true, true} << "x" << true << "";
    }
    void automaticSignInStopsOnlyWhenTheFirstAnswerEndsTheSession()
    {
        QFETCH(bool, signedInByItself);
        QFETCH(QList<bool>, answers);
        QFETCH(QString, msg);
        QFETCH(bool, allowed);
        QFETCH(QString, notice);
        AutomaticSignIn guard;
        QVERIFY(guard.allowed());
        if (signedInByItself)
            guard.signedIn();
        for (bool gone : answers)
            guard.listingAnswered(gone, msg);
        QCOMPARE(guard.allowed(), allowed);
        // Taking the notice also removes it. No notice is compared as empty text, which lets the
        // rows without one share this check.
        const auto told = guard.takeNotice();
        QCOMPARE(told ? told->text : QString(), notice);
        // fromService separates the service's own words from the fixed text used when its message
        // was empty, so the reader of the notice knows which of the two it holds.
        if (told)
            QCOMPARE(told->fromService, !msg.isEmpty());
        QVERIFY(!guard.takeNotice());  // told once
        // The fixed text has its Vietnamese entry.
        QVERIFY(localized(QString::fromLatin1(AutomaticSignIn::SessionEndedText), Language::vietnamese)
                != QString::fromLatin1(AutomaticSignIn::SessionEndedText));
    }

    void accountPages()
    {
        QList<QUrl> opened;
        LoginModel m;
        // Replaces the browser: the address is recorded, and returning true reports that the page
        // was opened. The lambda keeps a reference to opened, which is declared before the model
        // and so outlives it.
        m.setOpenUrl([&](const QUrl &u) {
            opened.append(u);
            return true;
        });
        S().setText(keys::WebClientUrl, QStringLiteral("https://web.example.test/"));
        m.forgotPassword();
        m.signupUser();
        QCOMPARE(
            opened,
            (QList<QUrl>{QUrl("https://web.example.test/site/forgot"), QUrl("https://web.example.test/site/signup")}));
        // An address that does not parse leads to no call of the opener and no signal.
        // pageNotOpened is kept for a usable address that could not be opened, as in the last part
        // of the case.
        S().setText(keys::WebClientUrl, QStringLiteral("not a url ::"));
        QSignalSpy notOpened(&m, &LoginModel::pageNotOpened);
        m.forgotPassword();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(notOpened.count(), 0);

        // No browser: the address is handed back so that the view can tell it.
        S().setText(keys::WebClientUrl, QStringLiteral("https://web.example.test/"));
        m.setOpenUrl([](const QUrl &) { return false; });
        m.signupUser();
        QCOMPARE(notOpened.count(), 1);
        QCOMPARE(notOpened.first().first().toUrl(), QUrl("https://web.example.test/site/signup"));
    }

    void delegateLaunchTickAndQuit()
    {
        // Signed out: no request at launch, the timer still runs, ticks send nothing.
        {
            S().setFlag(keys::IsLogin, false);
            // The inner scope destroys this delegate and its 30 ms timer before anyone signs in.
            // Otherwise its ticks would add refreshes to the counts checked afterwards.
            AppDelegate d;
            d.setRefreshInterval(std::chrono::milliseconds(30));
            d.applicationWillFinishLaunching();
            QVERIFY(d.refreshSessionTimer() && d.refreshSessionTimer()->isActive());
            QSignalSpy ticks(d.refreshSessionTimer(), &QTimer::timeout);
            QTRY_VERIFY(ticks.size() >= 3);
            // A count of zero means little while something may still be on its way, so pending
            // replies are dealt with before it is checked.
            QVERIFY(test::waitRepliesHandled());
            QCOMPARE(countRequests(fx->emulator(), "/api/user/login"), 0);
        }
        // Signed in: one refresh at once, then one per tick.
        LoginModel m;
        signIn(m, EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword());
        fx->emulator().clearRequests();
        AppDelegate d;
        // An hour keeps the timer from firing during the case. The two requests counted are then
        // the one made at launch and the one made by calling refreshToken() directly. The interval
        // is set before launch, which starts the timer.
        d.setRefreshInterval(std::chrono::hours(1));
        d.applicationWillFinishLaunching();
        QTRY_COMPARE(countRequests(fx->emulator(), "/api/user/login"), 1);
        // Lets the launch refresh finish before the second one starts, so that the two do not
        // overlap.
        waitIdle(*d.loginModel());
        d.refreshToken();  // a tick
        QTRY_COMPARE(countRequests(fx->emulator(), "/api/user/login"), 2);
        waitIdle(*d.loginModel());
        QVERIFY(S().flag(keys::IsLogin));

        const bool terminate = S().flag(keys::IsAppTerminate);
        const QString session = S().text(keys::SessionId);
        // Quitting is local: it clears IsLogin, flips IsAppTerminate and stops the timer, but
        // keeps the session id and sends no sign-out to the service.
        d.applicationWillTerminate();
        QVERIFY(!S().flag(keys::IsLogin));
        QCOMPARE(S().flag(keys::IsAppTerminate), !terminate);
        QVERIFY(!d.refreshSessionTimer()->isActive());
        QCOMPARE(S().text(keys::SessionId), session);
        QCOMPARE(countRequests(fx->emulator(), "/api/user/logout"), 0);
        // A second call flips the flag back to its earlier value, which shows that it is toggled
        // and not set: false becomes true, then false again.
        d.applicationWillTerminate();
        QCOMPARE(S().flag(keys::IsAppTerminate), terminate);
    }

    // An answer that writes the session, held at the service while another sign-in (of another
    // account, or of the same one again) is applied, changes nothing of that newer session when
    // it comes, raises no alert, and is told on one line.
    void aLateSessionAnswerAfterANewerSignInIsDropped_data()
    {
        QTest::addColumn<QString>("late");  // "refresh", "sign-in" or "sign-out"
        QTest::addColumn<int>("status");  // the held answer: 0 the service's own, else this status
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("sameAccount");
        const QString refusal = QStringLiteral(R"({"code":400,"msg":"Wrong e-mail or password"})");
        const QString gone = QStringLiteral(R"({"code":201,"msg":"Session expired"})");
        QTest::newRow("refresh accepted") << "refresh" << 0 << QString() << false;
        QTest::newRow("refresh refused") << "refresh" << 200 << refusal << false;
        QTest::newRow("refresh failed") << "refresh" << 200 << QStringLiteral("<html>") << false;
        // With the same account the address in Settings is unchanged, so comparing addresses would
        // not notice the newer sign-in. The late answer has to be recognised by the sign-in that
        // came in between.
        QTest::newRow("refresh, the same account signed in again") << "refresh" << 0 << QString() << true;
        QTest::newRow("older sign-in accepted") << "sign-in" << 0 << QString() << false;
        QTest::newRow("older sign-in, the same account") << "sign-in" << 0 << QString() << true;
        QTest::newRow("older sign-in refused") << "sign-in" << 200 << refusal << false;
        QTest::newRow("sign-out accepted") << "sign-out" << 0 << QString() << false;
        QTest::newRow("sign-out, session gone") << "sign-out" << 200 << gone << false;
    }
    void aLateSessionAnswerAfterANewerSignInIsDropped()
    {
        QFETCH(QString, late);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, sameAccount);
        const QString a = EmulatorFixture::demoEmail();
        const QString aPass = EmulatorFixture::demoPassword();
        const QString b = sameAccount ? a : QStringLiteral("second@nuvexa.test");
        const QString bPass = sameAccount ? aPass : QStringLiteral("second-pass-2026");
        LoginModel first;
        signIn(first, a, aPass, true);
        // A refresh goes to the same path as a sign-in, so two of the three kinds share one fault
        // path.
        const std::string path = late == QLatin1String("sign-out") ? "/api/user/logout" : "/api/user/login";
        emu::Fault held;
        held.stall = true;
        held.status = status;
        held.body = body.toStdString();
        held.contentType = body.startsWith(QLatin1Char('<')) ? "text/html" : "application/json";
        fx->addFault(path, held);
        // The sign-in above already counts on the login path, so there the wait below is for 2
        // requests; on the sign-out path it is for 1.
        const int before = countRequests(fx->emulator(), path);
        // Created in each row but used in the "sign-in" rows alone. In the others it stays idle,
        // so the waits and error checks on it pass at once.
        LoginModel older;
        if (late == QLatin1String("refresh")) {
            first.refreshToken();
        } else if (late == QLatin1String("sign-in")) {
            older.setEmail(a);
            older.setPassword(aPass);
            older.loginUser();
        } else {
            first.logoutUser();
        }
        // The request must have reached the service before the newer sign-in starts, or that one
        // could meet the stall in its place.
        QTRY_COMPARE(countRequests(fx->emulator(), path), before + 1);

        test::StdoutCapture output;
        LoginModel next;
        // The options are the reverse of the first sign-in's, keep off and remember on, so the
        // flags checked at the end show what each of the two sign-ins left.
        signIn(next, b, bPass, false, true);
        QVERIFY(S().logIsLogin());
        const QString session = S().logSessionId();
        const QString token = S().logToken();
        QSignalSpy firstErrors(&first, &LoginModel::errorChanged);
        QSignalSpy olderErrors(&older, &LoginModel::errorChanged);
        // Removing the faults lets the held answer go. The newer session was copied and the spies
        // were attached before this, so whatever the late answer changes or signals would be
        // caught.
        fx->clearFaults();
        waitIdle(first);
        waitIdle(older);
        QVERIFY(test::waitRepliesHandled());

        const QString name = late == QLatin1String("refresh") ? QStringLiteral("refreshToken")
            : late == QLatin1String("sign-in")                ? QStringLiteral("login")
                                                              : QStringLiteral("logout");
        // The whole line is matched and must occur once: zero would mean the answer was applied or
        // dropped in silence, two that it was handled twice.
        QCOMPARE(output.lines().count(name + QStringLiteral(" dropped: signed in again since it was sent")), 1);
        QVERIFY(S().logIsLogin());
        QCOMPARE(S().logSessionId(), session);
        QCOMPARE(S().logToken(), token);
        QCOMPARE(S().logUserEmail(), b);
        QCOMPARE(S().logUserPass(), bPass);
        QVERIFY(S().logIsKeepLogin());  // the first sign-in's, which only a sign-out clears
        QVERIFY(S().logIsRemember());
        QCOMPARE(firstErrors.count(), 0);
        QCOMPARE(olderErrors.count(), 0);
        QVERIFY(!first.error() && !older.error());
    }

    // With nobody signed in since, a late refresh stands as it always did: a 200 after the
    // sign-out stores the new session while the user stays signed out.
    void aLateRefreshAfterSignOutAloneIsStored()
    {
        LoginModel m;
        signIn(m, EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword());
        // Stalls the next login request, which is the refresh. The wait for 2 counts the sign-in
        // above plus that refresh.
        fx->stall("/api/user/login", 1);
        m.refreshToken();
        QTRY_COMPARE(countRequests(fx->emulator(), "/api/user/login"), 2);
        // A second model signs out while the first still waits for its refresh. The two share
        // nothing but Settings, so the late answer must be judged by what is stored there.
        LoginModel window;
        window.logoutUser();
        waitIdle(window);
        QVERIFY(!S().logIsLogin());
        QVERIFY(S().logSessionId().isEmpty());
        fx->clearFaults();
        waitIdle(m);
        QVERIFY(!S().logIsLogin());
        // The sign-out left the id empty, so a value here can come from the late refresh alone.
        // Looking it up in the emulator confirms that it is a live session of the same user.
        const auto session = fx->state().sessionById(S().logSessionId().toStdString());
        QVERIFY(session);
        QCOMPARE(session->userId, fx->userId(EmulatorFixture::demoEmail()));
    }

    void launchRefreshIsDecidedBeforeTheSecretLoad_data()
    {
        QTest::addColumn<bool>("signedInAtLaunch");
        QTest::addColumn<bool>("otherSignsInDuringLoad");
        QTest::addColumn<int>("refreshes");
        // Whether to refresh is settled by IsLogin at launch, but the request waits for the stored
        // password. The second row shows that a sign-in during the wait does not create a refresh,
        // and the third that it cancels a planned one.
        QTest::newRow("signed in at launch") << true << false << 1;
        QTest::newRow("signed out at launch, another signs in meanwhile") << false << true << 0;
        QTest::newRow("signed in at launch, another signs in meanwhile") << true << true << 0;
    }
    void launchRefreshIsDecidedBeforeTheSecretLoad()
    {
        // The last run's account A: its password and session in a keyring that answers late.
        QFETCH(bool, signedInAtLaunch);
        QFETCH(bool, otherSignsInDuringLoad);
        QFETCH(int, refreshes);
        const QString a = EmulatorFixture::demoEmail();
        const QString aPass = EmulatorFixture::demoPassword();
        const QString b = QStringLiteral("second@nuvexa.test");
        const QString bPass = QStringLiteral("second-pass-2026");
        // The session is made directly in the emulator's state, so no login request is recorded
        // and the counts below start from zero.
        const emu::Session aSession = fx->state().createSession(fx->userId(a));
        auto held = std::make_shared<test::HeldSecretStore>();
        // The entry names are built from the account's address as well as the value's name, so
        // these three secrets belong to A and another account signing in meanwhile uses entries of
        // its own.
        held->write(secretEntryName(a, QStringLiteral("log_UserPass")), aPass);
        held->write(secretEntryName(a, QStringLiteral("log_SessionId")), QString::fromStdString(aSession.id));
        held->write(secretEntryName(a, QStringLiteral("log_Token")), QString::fromStdString(aSession.token));
        S().setSecretStore(held);
        S().setText(keys::UserEmail, a);
        S().setFlag(keys::IsLogin, signedInAtLaunch);
        // Marks the stored secrets as not loaded yet before the delegate launches. The launch must
        // find them pending, or it would have no reason to put its refresh off.
        S().markSecretsPending();

        AppDelegate d;
        d.setRefreshInterval(std::chrono::hours(1));
        d.applicationWillFinishLaunching();
        // The load starts after the launch decision and cannot finish until the store is released.
        // The one minute limit is long enough not to end it first.
        S().loadSecretsLater(std::chrono::minutes(1), [](bool) {});
        LoginModel other;
        if (otherSignsInDuringLoad)
            signIn(other, b, bPass);
        QVERIFY(test::waitRepliesHandled());
        // The refresh needs the stored password: nothing of it goes before the load has ended.
        QCOMPARE(countRequests(fx->emulator(), "/api/user/login"), otherSignsInDuringLoad ? 1 : 0);

        // Lets the keyring answer, which ends the load and frees a refresh that was waiting for
        // it.
        held->release();
        QVERIFY(test::waitRepliesHandled());
        waitIdle(*d.loginModel());
        const auto logins = test::requestsTo(fx->emulator(), "/api/user/login");
        // The total is 1 in all three rows: A's refresh alone in the first, B's sign-in alone in
        // the second and third.
        QCOMPARE(int(logins.size()), refreshes + (otherSignsInDuringLoad ? 1 : 0));
        // Pairs each address with its own password. This catches a refresh that reads the address
        // from one account and the password from the other when the load ends in the middle of a
        // change.
        for (const auto &r : logins) {
            const QJsonObject body = test::bodyOf(r);
            const QString email = body.value(QStringLiteral("user_email")).toString();
            QCOMPARE(body.value(QStringLiteral("password")).toString(), email == b ? bPass : aPass);
        }
        if (refreshes)
            QCOMPARE(test::bodyOf(logins.back()).value(QStringLiteral("user_email")).toString(), a);
        // The load that ends late brings A's secrets, and none of them may replace what B's
        // sign-in has stored. The session and token are checked against the emulator's own record
        // for B.
        if (otherSignsInDuringLoad) {
            // B stays signed in with its own session and password.
            QVERIFY(S().logIsLogin());
            QCOMPARE(S().logUserEmail(), b);
            QCOMPARE(S().logUserPass(), bPass);
            const auto session = fx->state().sessionById(S().logSessionId().toStdString());
            QVERIFY(session);
            QCOMPARE(session->userId, fx->userId(b));
            QCOMPARE(S().logToken(), QString::fromStdString(session->token));
        }
        // Settings outlives this case, so the held store is exchanged for a plain one in memory.
        S().setSecretStore(std::make_shared<MemorySecretStore>());
    }
};

NUVEXA_TEST_MAIN(TestLoginModel)
#include "tst_loginmodel.moc"
