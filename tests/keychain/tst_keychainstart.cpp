// A start of the application with the session in the real Secret Service (gnome-keyring on a
// private D-Bus session): the window shows before the secrets are read, and nothing that carries
// the session leaves before they are.
#include "emulatorfixture.h"
#include "replywait.h"
#include "testenv.h"

#include "core/account/loginmodel.h"
#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "gui/app/application.h"
#include "gui/app/contentview.h"
#include "gui/home/home.h"
#include "gui/login/login.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>

#include <QScopeGuard>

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

// What a later run's settings read of the secrets, the settings holding `address`.
QHash<QString, QString> readAtStart(const QString &address)
{
    auto &s = Settings::instance();
    s.setText(keys::UserEmail, address);
    s.setSecretStore(std::make_shared<KeychainSecretStore>(kService));
    if (!s.loadSecrets(std::chrono::seconds(10)))
        return {{QStringLiteral("load"), QStringLiteral("failed")}};
    QHash<QString, QString> got;
    for (const char *key : {keys::UserPass, keys::SessionId, keys::Token})
        if (const QString v = s.text(key); !v.isEmpty())
            got.insert(QLatin1String(key), v);
    return got;
}

const QStringList kSecretKeys{QStringLiteral("log_UserPass"), QStringLiteral("log_SessionId"),
                              QStringLiteral("log_Token")};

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
                const auto entry = [](const char *key) {
                    return secretEntryName(EmulatorFixture::demoEmail(), QLatin1String(key));
                };
                const auto got = readBack({entry("log_SessionId"), entry("log_UserPass")});
                return got.value(entry("log_SessionId")) == QString::fromStdString(session.id)
                    && got.value(entry("log_UserPass")) == EmulatorFixture::demoPassword();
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

    // Another profile of the desktop user (one keyring) signed in as demo@ last. A profile
    // whose settings hold another address, or none, reads nothing of it: not its password, not
    // its session.
    void aStartReadsOnlyTheSecretsOfItsOwnAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("the settings hold second@") << QStringLiteral("second@nuvexa.test");
        QTest::newRow("the settings hold no address") << QString();
    }
    void aStartReadsOnlyTheSecretsOfItsOwnAddress()
    {
        QFETCH(QString, address);
        auto &s = Settings::instance();
        startANewRun();
        QVERIFY(s.loadSecrets(std::chrono::seconds(10)));
        s.setText(keys::UserEmail, EmulatorFixture::demoEmail());
        const emu::Session session = m_emu->signIn();
        s.setText(keys::UserPass, EmulatorFixture::demoPassword());
        // Kept: a run of demo@'s profile reads them.
        QTRY_COMPARE_WITH_TIMEOUT(readAtStart(EmulatorFixture::demoEmail()).value(QStringLiteral("log_UserPass")),
                                  EmulatorFixture::demoPassword(), 10000);
        QCOMPARE(s.logSessionId(), QString::fromStdString(session.id));

        QCOMPARE(readAtStart(address), (QHash<QString, QString>{}));
    }

    // The same start of the application: "Keep Logged In" and "Remember" with second@ in the
    // settings and demo@'s secrets in the keyring. The form waits for second@'s password, and
    // nothing is sent.
    void keepLoggedInSendsNoOtherAccountsPassword()
    {
        auto &s = Settings::instance();
        startANewRun();
        QVERIFY(s.loadSecrets(std::chrono::seconds(10)));
        s.setText(keys::UserEmail, EmulatorFixture::demoEmail());
        s.setText(keys::UserPass, EmulatorFixture::demoPassword());
        QTRY_COMPARE_WITH_TIMEOUT(readAtStart(EmulatorFixture::demoEmail()).value(QStringLiteral("log_UserPass")),
                                  EmulatorFixture::demoPassword(), 10000);
        const QString second = QStringLiteral("second@nuvexa.test");
        s.setText(keys::UserEmail, second);
        s.setFlag(keys::IsLogin, false);
        s.setFlag(keys::KeepLogin, true);
        s.setFlag(keys::IsRemember, true);
        const auto restore = qScopeGuard([&s] {
            s.setFlag(keys::KeepLogin, false);
            s.setFlag(keys::IsRemember, false);
        });
        startANewRun();
        m_emu->emulator().clearRequests();
        gui::Application app(true);
        gui::ContentView *view = app.window()->contentView();
        QVERIFY(view->loginPage());
        QTRY_VERIFY_WITH_TIMEOUT(!s.secretsLoading() && view->loginPage()->isVisible(), 30000);
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(requestsTo(*m_emu, "/api/user/login", "POST").empty());
        QVERIFY(view->loginPage());
        QCOMPARE(view->loginPage()->emailField()->text(), second);
        QVERIFY(view->loginPage()->passwordField()->text().isEmpty());
    }

    // A sign-in whose password is the one the run holds already (the account signed out before
    // with "Remember" has the same one, or it is the same account typed in other letters, whose
    // entries are its own) still keeps it under its own address: with "Keep Logged In" the next
    // start signs that address in by itself, with that password.
    void aSignInKeepsItsPasswordUnderItsOwnAddress_data()
    {
        // Signed in in turn with "Remember", each but the last signed out again; the password
        // typed is the account's at the service by then.
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("passwords");
        const QString demo = EmulatorFixture::demoEmail();
        const QString pass = EmulatorFixture::demoPassword();
        const QString changed = QStringLiteral("changed-pass-2026");
        QTest::newRow("two accounts with one password")
            << QStringList{demo, QStringLiteral("second@nuvexa.test")} << QStringList{pass, pass};
        QTest::newRow("the same account in other letters, its password changed at the service")
            << QStringList{demo, demo.toUpper(), demo} << QStringList{pass, changed, changed};
    }
    void aSignInKeepsItsPasswordUnderItsOwnAddress()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, passwords);
        m_emu->reseed();
        auto &s = Settings::instance();
        // The passwords changed at the service are put back for the tests that follow.
        const auto restore = qScopeGuard([this, &s] {
            s.setFlag(keys::KeepLogin, false);
            s.setFlag(keys::IsRemember, false);
            m_emu->reseed();
        });
        startANewRun();
        QVERIFY(s.loadSecrets(std::chrono::seconds(10)));
        for (qsizetype i = 0; i < addresses.size(); ++i) {
            const bool last = i == addresses.size() - 1;
            auto account = m_emu->state().accountByEmail(addresses[i].toStdString());
            QVERIFY(account);
            account->password = passwords[i].toStdString();
            QVERIFY(m_emu->state().updateAccount(*account));
            LoginModel login;
            login.setEmail(addresses[i]);
            login.setPassword(passwords[i]);
            login.setIsRemember(true);
            login.setIsKeepLogin(last);
            login.loginUser();
            QTRY_VERIFY_WITH_TIMEOUT(!login.isLoading(), 30000);
            QVERIFY2(s.logIsLogin(), qPrintable(addresses[i]));
            QCOMPARE(s.sessionUserEmail(), addresses[i]);
            if (!last) {
                login.logoutUser();
                QTRY_VERIFY_WITH_TIMEOUT(!login.isLoading(), 30000);
                QVERIFY(!s.logIsLogin());
            }
        }
        const QString address = addresses.last();
        const QString password = passwords.last();
        const QString entry = secretEntryName(address, QStringLiteral("log_UserPass"));
        QTRY_COMPARE_WITH_TIMEOUT(readBack({entry}).value(entry), password, 10000);
        QVERIFY(test::waitRepliesHandled());

        // The run quits; the next start fills in the form and signs in by itself.
        s.setFlag(keys::IsLogin, false);
        s.sync();
        startANewRun();
        m_emu->emulator().clearRequests();
        gui::Application app(true);
        gui::ContentView *view = app.window()->contentView();
        QTRY_VERIFY_WITH_TIMEOUT(!requestsTo(*m_emu, "/api/user/login", "POST").empty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(view->mainPage() && s.logIsLogin(), 30000);
        QVERIFY(test::waitRepliesHandled());
        const auto signIns = requestsTo(*m_emu, "/api/user/login", "POST");
        QCOMPARE(signIns.size(), size_t(1));
        const QJsonObject sent = test::bodyOf(signIns.front());
        QCOMPARE(sent.value(QStringLiteral("user_email")).toString(), address);
        QCOMPARE(sent.value(QStringLiteral("password")).toString(), password);
        QCOMPARE(s.sessionUserEmail(), address);
    }

    // Earlier versions kept the secrets under one name for every profile of the desktop user:
    // they are never read, even where the settings hold the address they were written for, and
    // the profile's next sign-in or sign-out removes them.
    void earlierEntriesAreNeverReadAndGoAtTheNextSignInOrOut_data()
    {
        QTest::addColumn<bool>("signIn");
        QTest::newRow("sign-in") << true;
        QTest::newRow("sign-out") << false;
    }
    void earlierEntriesAreNeverReadAndGoAtTheNextSignInOrOut()
    {
        QFETCH(bool, signIn);
        auto &s = Settings::instance();
        const QString demo = EmulatorFixture::demoEmail();
        startANewRun();
        QVERIFY(s.loadSecrets(std::chrono::seconds(10)));
        s.setText(keys::UserEmail, demo);
        if (signIn) {
            // This profile has nothing of its own kept.
            s.setText(keys::UserPass, QString());
            s.setText(keys::SessionId, QString());
            s.setText(keys::Token, QString());
            QTRY_COMPARE_WITH_TIMEOUT(readAtStart(demo), (QHash<QString, QString>{}), 10000);
        } else {
            // This profile's own session, as a run killed while signed in leaves it.
            m_emu->signIn();
            s.setText(keys::UserPass, EmulatorFixture::demoPassword());
            QTRY_COMPARE_WITH_TIMEOUT(readAtStart(demo).value(QStringLiteral("log_UserPass")),
                                      EmulatorFixture::demoPassword(), 10000);
        }
        const QString ownSession = s.logSessionId();
        // What an earlier version left: a live session of demo@ and a password.
        const emu::Session earlier = m_emu->state().createSession(m_emu->userId(demo));
        const QHash<QString, QString> earlierEntries{
            {QStringLiteral("log_UserPass"), QStringLiteral("earlier-pass")},
            {QStringLiteral("log_SessionId"), QString::fromStdString(earlier.id)},
            {QStringLiteral("log_Token"), QString::fromStdString(earlier.token)}};
        {
            KeychainSecretStore old(kService);
            for (auto it = earlierEntries.cbegin(); it != earlierEntries.cend(); ++it)
                old.write(it.key(), it.value());
            QTRY_COMPARE_WITH_TIMEOUT(readBack(kSecretKeys), earlierEntries, 10000);
        }

        const QHash<QString, QString> read = readAtStart(demo);
        QCOMPARE(read.value(QStringLiteral("log_SessionId")), ownSession);
        for (auto it = earlierEntries.cbegin(); it != earlierEntries.cend(); ++it)
            QVERIFY2(!read.values().contains(it.value()), qPrintable(it.key()));
        QVERIFY(readBack(kSecretKeys) == earlierEntries);  // reading removes nothing

        LoginModel login;
        if (signIn) {
            login.setEmail(demo);
            login.setPassword(EmulatorFixture::demoPassword());
            login.loginUser();
        } else {
            login.logoutUser();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!login.isLoading(), 30000);
        QCOMPARE(s.logIsLogin(), signIn);
        QTRY_COMPARE_WITH_TIMEOUT(readBack(kSecretKeys), (QHash<QString, QString>{}), 10000);
        QVERIFY(test::waitRepliesHandled());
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
