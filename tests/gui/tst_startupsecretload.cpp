// Account A's session answers that come late, once another account is signed in. A keyring that
// answers late at start while another account signs in at the login screen: account A signed in
// and quit normally, its password and session are in the keyring; B types its address and
// password while the start-up load still runs. B's window goes with B's session whether the load
// answers later or misses its time limit, B stays signed in, and nothing of A's credentials is
// sent for B. And A's session refresh (at launch after a killed run, or on the timer) answered
// after Logout and B's sign-in changes nothing of B's session.
#include "emulatorfixture.h"
#include "heldsecretstore.h"
#include "replywait.h"
#include "stdoutcapture.h"
#include "testenv.h"

#include "core/account/appdelegate.h"
#include "core/account/loginmodel.h"
#include "core/app/localization.h"
#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "gui/app/application.h"
#include "gui/app/contentview.h"
#include "gui/home/home.h"
#include "gui/home/sidemenu.h"
#include "gui/login/login.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using test::EmulatorFixture;

namespace {
const QString kEmailB = QStringLiteral("second@nuvexa.test");
const QString kPasswordB = QStringLiteral("second-pass-2026");

// The session a recorded request carries: its "session_id" cookie and the "token" of its body
// (empty when it carries none).
struct Carried {
    std::string sessionId;
    QString token;
};
Carried carried(const emu::RecordedRequest &r)
{
    Carried c;
    const auto cookie = r.headers.find("Cookie");
    if (cookie != r.headers.end()) {
        const QString value = QString::fromStdString(cookie->second);
        for (const QString &part : value.split(QLatin1Char(';')))
            if (part.trimmed().startsWith(QLatin1String("session_id=")))
                c.sessionId = part.trimmed().mid(11).toStdString();
    }
    c.token = test::bodyOf(r).value(QStringLiteral("token")).toString();
    return c;
}
}  // namespace

class TestStartupSecretLoad : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    emu::Session m_sessionA;
    std::shared_ptr<test::HeldSecretStore> m_store;

    // B signs in by hand on the login screen of a starting application whose secret load is
    // still out; returns with B's main window shown.
    void signInB(ContentView *view)
    {
        QTRY_VERIFY(m_store->loadAsked());
        QPointer<Login> login = view->loginPage();
        QVERIFY(login);
        QTRY_VERIFY(login->isVisible());
        QTest::keyClicks(login->emailField(), kEmailB);
        QTest::keyClicks(login->passwordField(), kPasswordB);
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        QTRY_VERIFY(view->mainPage() && view->mainPage()->isVisible());
        QVERIFY2(Settings::instance().secretsLoading(), "B's sign-in came after the load had ended");
    }

    // Every request since B's sign-in that carries a session carries B's; the listing and the
    // account request of B's window are among them.
    void checkRequestsGoWithB()
    {
        auto &s = Settings::instance();
        const auto session = m_emu->state().sessionById(s.logSessionId().toStdString());
        QVERIFY(session);
        QCOMPARE(session->userId, m_emu->userId(kEmailB));
        QCOMPARE(s.logToken(), QString::fromStdString(session->token));
        int withSession = 0;
        bool listing = false;
        bool account = false;
        for (const auto &r : m_emu->emulator().requests()) {
            const Carried c = carried(r);
            if (c.sessionId.empty() && c.token.isEmpty())
                continue;
            ++withSession;
            listing = listing || r.path == "/api/fileops/list";
            account = account || r.path == "/api/user/get";
            QVERIFY2(c.sessionId.empty() || c.sessionId == session->id, r.path.c_str());
            QVERIFY2(c.token.isEmpty() || c.token == QString::fromStdString(session->token), r.path.c_str());
        }
        QVERIFY(withSession > 0);
        QVERIFY(listing);
        QVERIFY(account);
    }

    // B stays signed in, with its own credentials; no sign-in names B with another password,
    // and none but B's own went (A had quit normally: no launch refresh).
    void checkBStaysSignedIn(ContentView *view)
    {
        auto &s = Settings::instance();
        QVERIFY(s.logIsLogin());
        QVERIFY(view->mainPage());
        QVERIFY(!view->loginPage() || !view->loginPage()->isVisible());
        QCOMPARE(s.logUserEmail(), kEmailB);
        QCOMPARE(s.logUserPass(), kPasswordB);
        const auto logins = test::requestsTo(m_emu->emulator(), "/api/user/login");
        QCOMPARE(logins.size(), size_t(1));
        for (const auto &r : logins) {
            const QJsonObject body = test::bodyOf(r);
            QCOMPARE(body.value(QStringLiteral("user_email")).toString(), kEmailB);
            QCOMPARE(body.value(QStringLiteral("password")).toString(), kPasswordB);
        }
    }

    // Types into the login screen's form and presses Login; returns once the main window shows.
    static void signInByTheForm(ContentView *view, const QString &email, const QString &password)
    {
        QTRY_VERIFY(view->loginPage() && view->loginPage()->isVisible());
        Login *login = view->loginPage();
        for (const auto &[field, text] :
             {std::pair{login->emailField(), email}, std::pair{login->passwordField(), password}}) {
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(field, Qt::Key_Delete);
            QTest::keyClicks(field, text);
        }
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view->mainPage() && view->mainPage()->isVisible(), 30000);
    }

    int loginRequests() const { return int(test::requestsTo(m_emu->emulator(), "/api/user/login").size()); }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        // The application writes the base addresses of its environment at every start.
        qputenv("NUVEXA_API_URL", m_emu->baseUrl().toUtf8());
        qputenv("NUVEXA_WEB_URL", m_emu->baseUrl().toUtf8());
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    void cleanupTestCase() { m_emu.reset(); }

    void init()
    {
        // A signed in, then quit normally: signed out, its address kept, its password and a
        // live session in the keyring.
        m_emu->reseed();
        m_sessionA = m_emu->state().createSession(m_emu->userId(EmulatorFixture::demoEmail()));
        m_store = std::make_shared<test::HeldSecretStore>();
        m_store->write(secretEntryName(EmulatorFixture::demoEmail(), QStringLiteral("log_UserPass")),
                       EmulatorFixture::demoPassword());
        m_store->write(secretEntryName(EmulatorFixture::demoEmail(), QStringLiteral("log_SessionId")),
                       QString::fromStdString(m_sessionA.id));
        m_store->write(secretEntryName(EmulatorFixture::demoEmail(), QStringLiteral("log_Token")),
                       QString::fromStdString(m_sessionA.token));
        auto &s = Settings::instance();
        s.setSecretStore(m_store);
        s.setText(keys::UserEmail, EmulatorFixture::demoEmail());
        s.setFlag(keys::IsLogin, false);
        s.setFlag(keys::KeepLogin, false);
        s.setFlag(keys::IsRemember, false);
    }

    void cleanup()
    {
        m_store->release();
        Settings::instance().setSecretStore(std::make_shared<MemorySecretStore>());
    }

    void aSignInDuringALateLoadKeepsItsSession()
    {
        auto &s = Settings::instance();
        test::StdoutCapture output;
        gui::Application app(true);
        app.setSecretLoadLimit(std::chrono::minutes(5));
        ContentView *view = app.window()->contentView();
        signInB(view);
        // B's window waits for the load: nothing that carries a session has gone yet.
        QVERIFY(test::waitRepliesHandled());
        for (const auto &r : m_emu->emulator().requests())
            QVERIFY2(carried(r).sessionId.empty() && carried(r).token.isEmpty(), r.path.c_str());

        m_store->release();
        QVERIFY(!s.secretsLoading());
        // What it read was A's: dropped, and told once.
        QCOMPARE(output.lines().count(QStringLiteral("secret load dropped: signed in again since it began")), 1);
        QTRY_VERIFY(!test::requestsTo(m_emu->emulator(), "/api/fileops/list").empty()
                    && !test::requestsTo(m_emu->emulator(), "/api/user/get").empty());
        QVERIFY(test::waitRepliesHandled());
        checkRequestsGoWithB();
        checkBStaysSignedIn(view);
        // What B wrote went through to the keyring.
        QCOMPARE(m_store->values().value(secretEntryName(kEmailB, QStringLiteral("log_UserPass"))), kPasswordB);
        QCOMPARE(m_store->values().value(secretEntryName(kEmailB, QStringLiteral("log_SessionId"))), s.logSessionId());
    }

    void aSignInDuringALoadPastItsLimitKeepsItsSession()
    {
        auto &s = Settings::instance();
        gui::Application app(true);
        app.setSecretLoadLimit(std::chrono::seconds(5));
        ContentView *view = app.window()->contentView();
        signInB(view);
        // The keyring never answers in time: the run goes on with secrets kept for it alone.
        QTRY_VERIFY(!s.secretsLoading());
        QVERIFY(s.secretStore() != m_store.get());
        QTRY_VERIFY(!test::requestsTo(m_emu->emulator(), "/api/fileops/list").empty()
                    && !test::requestsTo(m_emu->emulator(), "/api/user/get").empty());
        // Its late answer changes nothing.
        m_store->release();
        QVERIFY(test::waitRepliesHandled());
        checkRequestsGoWithB();
        checkBStaysSignedIn(view);
    }

    // A's refresh is held at the service while the user presses Logout and B signs in by the
    // form; then it is answered. At launch: A's run was killed (no Keep Logged In), so the start
    // refreshes with A's stored password. On the timer: A signed in on this run and the
    // five-hourly tick came.
    void aLateRefreshOfTheAccountBeforeChangesNothingOfTheNext_data()
    {
        QTest::addColumn<bool>("atLaunch");
        QTest::addColumn<bool>("refused");
        QTest::newRow("launch refresh, accepted") << true << false;
        QTest::newRow("launch refresh, refused") << true << true;
        QTest::newRow("timed refresh, accepted") << false << false;
        QTest::newRow("timed refresh, refused") << false << true;
    }
    void aLateRefreshOfTheAccountBeforeChangesNothingOfTheNext()
    {
        QFETCH(bool, atLaunch);
        QFETCH(bool, refused);
        auto &s = Settings::instance();
        emu::Fault held;
        held.stall = true;
        if (refused) {
            held.status = 200;
            held.body = R"({"code":400,"msg":"Wrong e-mail or password"})";
        }
        if (atLaunch) {
            s.setFlag(keys::IsLogin, true);  // the run was killed: its quit step never ran
            m_emu->addFault("/api/user/login", held);
        }
        test::StdoutCapture output;
        gui::Application app(true);
        app.setSecretLoadLimit(std::chrono::minutes(5));
        ContentView *view = app.window()->contentView();
        QTRY_VERIFY(m_store->loadAsked());
        m_store->release();
        QTRY_VERIFY(app.delegate()->refreshSessionTimer());
        if (atLaunch) {
            QTRY_VERIFY(view->mainPage() && view->mainPage()->isVisible());
        } else {
            signInByTheForm(view, EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword());
            QCOMPARE(loginRequests(), 1);
            // The five-hourly tick, once: the timer is put back to its interval as it fires.
            m_emu->addFault("/api/user/login", held);
            QTimer *timer = app.delegate()->refreshSessionTimer();
            connect(timer, &QTimer::timeout, timer, [timer] { timer->setInterval(AppDelegate::defaultInterval); });
            timer->setInterval(1);
        }
        // A's refresh is out.
        QTRY_COMPARE(loginRequests(), atLaunch ? 1 : 2);
        QVERIFY(app.delegate()->loginModel()->isRefreshTokenLoading());

        QTest::mouseClick(view->mainPage()->sideMenu()->logoutEntry(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view->loginPage() && view->loginPage()->isVisible(), 30000);
        signInByTheForm(view, kEmailB, kPasswordB);
        const QString sessionB = s.logSessionId();
        const QString tokenB = s.logToken();
        const auto b = m_emu->state().sessionById(sessionB.toStdString());
        QVERIFY(b);
        QCOMPARE(b->userId, m_emu->userId(kEmailB));

        // A's answer comes now.
        m_emu->clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(!app.delegate()->loginModel()->isRefreshTokenLoading(), 30000);
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(output.lines().count(QStringLiteral("refreshToken dropped: signed in again since it was sent")), 1);
        if (!refused) {
            // It was A's: the service answered it with a new session of A's.
            const auto logins = test::requestsTo(m_emu->emulator(), "/api/user/login");
            const QJsonObject refresh = test::bodyOf(logins.at(atLaunch ? 0 : 1));
            QCOMPARE(refresh.value(QStringLiteral("user_email")).toString(), EmulatorFixture::demoEmail());
            QCOMPARE(refresh.value(QStringLiteral("password")).toString(), EmulatorFixture::demoPassword());
        }

        // B is still signed in as B, with B's session and credentials, in the settings and the
        // keyring alike.
        QVERIFY(s.logIsLogin());
        QCOMPARE(s.logSessionId(), sessionB);
        QCOMPARE(s.logToken(), tokenB);
        QCOMPARE(s.logUserEmail(), kEmailB);
        QCOMPARE(s.logUserPass(), kPasswordB);
        QCOMPARE(m_store->values().value(secretEntryName(kEmailB, QStringLiteral("log_SessionId"))), sessionB);
        QCOMPARE(m_store->values().value(secretEntryName(kEmailB, QStringLiteral("log_Token"))), tokenB);
        QCOMPARE(m_store->values().value(secretEntryName(kEmailB, QStringLiteral("log_UserPass"))), kPasswordB);
        QVERIFY(view->mainPage());
        QVERIFY(view->mainPage()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(view->mainPage()->sideMenu()->profileRow()->emailLabel()->text(), kEmailB, 30000);

        // The next listing goes with B's session.
        m_emu->emulator().clearRequests();
        QTest::mouseClick(view->mainPage()->sideMenu()->entry(QStringLiteral("download")), Qt::LeftButton);
        QTest::mouseClick(view->mainPage()->sideMenu()->entry(QStringLiteral("file-manager")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!test::requestsTo(m_emu->emulator(), "/api/fileops/list").empty(), 30000);
        for (const auto &r : test::requestsTo(m_emu->emulator(), "/api/fileops/list"))
            QCOMPARE(carried(r).sessionId, sessionB.toStdString());
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(s.logIsLogin());
    }
};

NUVEXA_GUI_TEST_MAIN(TestStartupSecretLoad)
#include "tst_startupsecretload.moc"
