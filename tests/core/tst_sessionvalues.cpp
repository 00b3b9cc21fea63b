// The session id and token: one rule (cookie octets only) for a sign-in or refresh reply and for
// the values read back from the secret store. A stored value that fails it signs the user out
// and never reaches a request.
#include "emulatorfixture.h"
#include "testenv.h"

#include "core/account/loginmodel.h"
#include "core/app/secretstore.h"
#include "core/app/sessionvalues.h"
#include "core/app/settings.h"
#include "core/following/followingfoldermodel.h"

#include <QSignalSpy>

#include <memory>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;

namespace {
// The settings are one object for the whole process, so whatever a test sets there is still set
// when the next test or data row starts.
Settings &S() { return Settings::instance(); }
}  // namespace

// Checks the rule at two levels: predicate() tries isSessionValue() on single strings, and the two
// stored-value tests plant a pair in a memory store, load it through Settings and look at what is
// left. The bad-value test goes on to real requests, which the emulator records. The emulator is
// shared by all tests, so its recorded requests are cleared before they are counted.
class TestSessionValues : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_fx;

private slots:
    void initTestCase()
    {
        // Made once, before the first test. A failed check here stops the run before any test
        // starts.
        m_fx = std::make_unique<EmulatorFixture>();
        QVERIFY(m_fx->ok());
    }

    // Qt runs this after each data row as well as each test, so a pair planted by one row is not
    // there for the next to load. The e-mail and the sign-in flag are left as they are.
    void cleanup() { S().setSecretStore(std::make_shared<MemorySecretStore>()); }

    void predicate_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("letters, digits, marks") << QStringLiteral("abc-DEF_123.=") << true;
        // Holds every ASCII mark except the double quote, comma, semicolon and backslash, which
        // have refusing rows of their own below.
        QTest::newRow("every other printable mark") << QStringLiteral("!#$%&'()*+-./:<=>?@[]^_`{|}~") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("space") << QStringLiteral("a b") << false;
        QTest::newRow("double quote") << QStringLiteral("a\"b") << false;
        QTest::newRow("comma") << QStringLiteral("a,b") << false;
        QTest::newRow("semicolon") << QStringLiteral("a;b") << false;
        QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
        QTest::newRow("carriage return") << QStringLiteral("a\rb") << false;
        QTest::newRow("line feed") << QStringLiteral("a\nb") << false;
        QTest::newRow("tab") << QStringLiteral("a\tb") << false;
        // The length is given because a string measured up to its NUL would be just "a", which is
        // a good value.
        QTest::newRow("NUL") << QString(QLatin1String("a\0b", 3)) << false;
        // 0x7F is one above '~' (0x7E), the last character accepted above, so this row pins the
        // upper edge of the range.
        QTest::newRow("DEL") << QStringLiteral("a\x7f") << false;
        QTest::newRow("Latin-1 letter") << QStringLiteral("caf\u00e9") << false;
        QTest::newRow("CJK") << QStringLiteral("\u4f1a\u8bdd") << false;
    }
    void predicate()
    {
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        QCOMPARE(isSessionValue(value), accepted);
    }

    // Values read back from the secret store: a bad id or token ends the session (both are
    // forgotten, here and in the store), and requests carry nothing of either.
    void aStoredBadValueSignsOut_data()
    {
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<QString>("token");
        // Put into a header as it is, this id would end the Cookie line and start a header named
        // X-Evil, which the test looks for by name. In each row only one of the two values is bad,
        // so the other shows that a good half is dropped too.
        QTest::newRow("id with CR LF") << QStringLiteral("sidX\r\nX-Evil: 1") << QStringLiteral("tokX1");
        QTest::newRow("id with line feed") << QStringLiteral("sidX\nX-Evil: 1") << QStringLiteral("tokX1");
        QTest::newRow("id with ;") << QStringLiteral("sidX; admin=1") << QStringLiteral("tokX1");
        QTest::newRow("token with space") << QStringLiteral("sidX") << QStringLiteral("tokX 1");
        QTest::newRow("token with quote") << QStringLiteral("sidX") << QStringLiteral("tokX\"1");
    }
    void aStoredBadValueSignsOut()
    {
        QFETCH(QString, sessionId);
        QFETCH(QString, token);
        const QString address = EmulatorFixture::demoEmail();
        // The test keeps its own pointer to the store, to look into it after Settings has loaded
        // from it.
        auto store = std::make_shared<MemorySecretStore>();
        store->write(secretEntryName(address, QString::fromLatin1(keys::SessionId)), sessionId);
        store->write(secretEntryName(address, QString::fromLatin1(keys::Token)), token);
        // Entries are named by e-mail address, so this must be the address used for the two writes
        // above, and set before the load.
        S().setText(keys::UserEmail, address);
        S().setFlag(keys::IsLogin, true);  // as a run that ended without signing out leaves it
        S().setSecretStore(store);
        // A refused value is not a failed load: this is true here just as it is for a good pair.
        QVERIFY(S().loadSecrets());

        QVERIFY(!S().logIsLogin());
        QVERIFY(S().logSessionId().isEmpty());
        QVERIFY(S().logToken().isEmpty());
        // value() gives an empty result for a missing key, so a removed entry and an emptied one
        // both pass.
        QVERIFY(store->values().value(secretEntryName(address, QString::fromLatin1(keys::SessionId))).isEmpty());
        QVERIFY(store->values().value(secretEntryName(address, QString::fromLatin1(keys::Token))).isEmpty());

        // A request with the session cookie and one with the token in its body.
        m_fx->emulator().clearRequests();
        LoginModel login;
        login.logoutUser();
        QTRY_VERIFY_WITH_TIMEOUT(!login.isLoading(), 30000);
        FollowingFolderModel following;
        following.followFolder(QStringLiteral("abc"));
        // Waits for both the logout and the follow request; otherwise the loop below could pass
        // having seen only the first.
        QTRY_VERIFY_WITH_TIMEOUT(m_fx->emulator().requests().size() >= 2, 30000);
        for (const emu::RecordedRequest &r : m_fx->emulator().requests()) {
            QVERIFY2(r.headers.count("X-Evil") == 0, r.path.c_str());
            for (const auto &[name, value] : r.headers) {
                const QString v = QString::fromStdString(value);
                // Every planted id starts with sidX and every token with tokX, so a value cut
                // short at its bad character is found as well.
                QVERIFY2(!v.contains(QStringLiteral("sidX")) && !v.contains(QStringLiteral("tokX")), name.c_str());
            }
            const QString body = QString::fromStdString(r.body);
            QVERIFY2(!body.contains(QStringLiteral("sidX")) && !body.contains(QStringLiteral("tokX")), r.body.c_str());
        }
        const auto logout = test::requestsTo(m_fx->emulator(), "/api/user/logout");
        // Checked before front(), which needs a non-empty list; a failed comparison leaves the
        // test here.
        QCOMPARE(logout.size(), size_t(1));
        // The cookie's name is still sent, with nothing after the equals sign.
        QCOMPARE(logout.front().headers.find("Cookie")->second, std::string("session_id="));
    }

    // The counterpart of the test above, which a loader that dropped every pair would also pass.
    void aStoredGoodPairIsKept()
    {
        const QString address = EmulatorFixture::demoEmail();
        auto store = std::make_shared<MemorySecretStore>();
        store->write(secretEntryName(address, QString::fromLatin1(keys::SessionId)), QStringLiteral("s-1.A=b"));
        store->write(secretEntryName(address, QString::fromLatin1(keys::Token)), QStringLiteral("t_2~x"));
        S().setText(keys::UserEmail, address);
        S().setFlag(keys::IsLogin, true);
        S().setSecretStore(store);
        QVERIFY(S().loadSecrets());
        QVERIFY(S().logIsLogin());
        QCOMPARE(S().logSessionId(), QStringLiteral("s-1.A=b"));
        QCOMPARE(S().logToken(), QStringLiteral("t_2~x"));
        // cleanup() replaces only the store, so the flag has to be put back here.
        S().setFlag(keys::IsLogin, false);
    }
};

NUVEXA_TEST_MAIN(TestSessionValues)
#include "tst_sessionvalues.moc"
