// A start of the application with the session in the real Secret Service (gnome-keyring on a
// private D-Bus session): the window shows before the secrets are read, and nothing that carries
// the session leaves before they are.
#include "emulatorfixture.h"
#include "replywait.h"
#include "testenv.h"

#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "gui/app/application.h"
#include "gui/app/contentview.h"
#include "gui/home/home.h"
#include "gui/login/login.h"

#include <QLabel>

#include <memory>

using namespace nuvexa;
using test::EmulatorFixture;

namespace {
const QString kService = QStringLiteral("nuvexa-test-start");

// What a later run's store reads back of `keys`.
QHash<QString, QString> readBack(const QStringList &keys)
{
    QHash<QString, QString> got;
    bool done = false;
    KeychainSecretStore store(kService);
    store.load(keys, [&](bool, QHash<QString, QString> v) {
        got = v;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 5000);
    return got;
}

std::vector<emu::RecordedRequest> requestsTo(EmulatorFixture &fx, const std::string &path, const std::string &method)
{
    std::vector<emu::RecordedRequest> out;
    for (const auto &r : fx->requests())
        if (r.path == path && r.method == method)
            out.push_back(r);
    return out;
}
}  // namespace

class TestKeychainStart : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;

    // The next run: a store of its own, nothing of the secrets in memory.
    static void startANewRun() { Settings::instance().setSecretStore(std::make_shared<KeychainSecretStore>(kService)); }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a D-Bus session with a Secret Service (run through ctest)");
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
    }

    void cleanupTestCase() { m_emu.reset(); }

    void aStartAfterAKilledRunRefreshesTheStoredSession()
    {
        // A run signed in with the session in the keychain, killed: "log_IsLogin" stays true.
        startANewRun();
        auto &s = Settings::instance();
        QVERIFY(s.loadSecrets(std::chrono::seconds(10)));
        QVERIFY(s.secretsPersistent());
        const emu::Session session = m_emu->signIn();
        s.setText(keys::UserPass, EmulatorFixture::demoPassword());
        s.setFlag(keys::IsLogin, true);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto got = readBack({QStringLiteral("log_SessionId"), QStringLiteral("log_UserPass")});
                return got.value(QStringLiteral("log_SessionId")) == QString::fromStdString(session.id)
                    && got.value(QStringLiteral("log_UserPass")) == EmulatorFixture::demoPassword();
            }(),
            10000);
        s.sync();

        startANewRun();
        QVERIFY(s.logSessionId().isEmpty());
        m_emu->emulator().clearRequests();
        {
            gui::Application app(true);
            gui::ContentView *view = app.window()->contentView();
            QVERIFY(view->mainPage());
            // The launch refreshes the session; the first listing carries the stored one.
            QTRY_VERIFY_WITH_TIMEOUT(!requestsTo(*m_emu, "/api/user/login", "POST").empty(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!requestsTo(*m_emu, "/api/fileops/list", "GET").empty(), 30000);
            const auto listing = requestsTo(*m_emu, "/api/fileops/list", "GET").front();
            const auto cookie = listing.headers.find("Cookie");
            QVERIFY(cookie != listing.headers.end());
            QCOMPARE(QString::fromStdString(cookie->second), QStringLiteral("session_id=") + session.id.c_str());
            QVERIFY(test::waitRepliesHandled());
            QCOMPARE(requestsTo(*m_emu, "/api/user/login", "POST").size(), size_t(1));
            // Still signed in, on the main window, with the refreshed session.
            QVERIFY(s.logIsLogin());
            QVERIFY(view->mainPage());
            QVERIFY(!view->loginPage());
            QVERIFY(!s.logSessionId().isEmpty());
            QVERIFY(s.logSessionId() != QString::fromStdString(session.id));
        }
    }

    void aWorkingStoreShowsNoNote()
    {
        startANewRun();
        auto &s = Settings::instance();
        s.setFlag(keys::IsLogin, false);
        s.setFlag(keys::KeepLogin, false);
        gui::Application app(true);
        gui::ContentView *view = app.window()->contentView();
        QVERIFY(view->loginPage());
        QTRY_VERIFY_WITH_TIMEOUT(!s.secretsLoading() && view->loginPage()->isVisible(), 30000);
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(s.secretsPersistent());
        QVERIFY(!view->loginPage()->keepLoginNote()->isVisible());
    }
};

NUVEXA_GUI_TEST_MAIN(TestKeychainStart)
#include "tst_keychainstart.moc"
