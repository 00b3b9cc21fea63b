// The login screen against the emulator: the enabling rule, Return (also under the busy
// overlay), the stored choices and the automatic sign-in, the web pages, the refusal alert,
// the note about a run-only session, and a language switch.
#include "emulatorfixture.h"
#include "replywait.h"
#include "testenv.h"

#include "core/account/loginmodel.h"
#include "core/app/localization.h"
#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "core/app/urlopener.h"
#include "gui/app/application.h"
#include "gui/app/contentview.h"
#include "gui/components/loadingscreen.h"
#include "gui/login/login.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using test::EmulatorFixture;

// Drives the real login window against an emulated service and compares what the user sees with
// the requests the emulator recorded. One emulator serves the whole run, while init() resets its
// log, the stored settings and the language before each test row, so request counts start from
// zero. A test usually stores its settings first, then builds and shows a Login, types or clicks,
// and waits in the event loop for the reply. UrlCatcher takes the place of the browser and
// collects the pages that were asked for. Settings, language, secret store and URL opener are
// shared by the whole process.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

class TestLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    // Registered with QDesktopServices by address, so it has to stay alive until cleanupTestCase()
    // unregisters it.
    UrlCatcher m_urls;

    // Counts the sign-in requests recorded since init() cleared the log. The path has to match
    // exactly, so other requests made by the screen do not disturb the count; refused sign-ins are
    // counted too.
    int loginRequests()
    {
        int n = 0;
        for (const auto &r : m_emu->emulator().requests())
            n += r.path == "/api/user/login" ? 1 : 0;
        return n;
    }

    // Searches all descendants of the parent and returns the first box on screen, or null. Hidden
    // boxes are passed over because a closed box can remain a child for a while. Where a test
    // needs to know that there is just one box, it has to count them itself.
    static QMessageBox *visibleAlert(QWidget *parent)
    {
        for (QMessageBox *box : parent->findChildren<QMessageBox *>())
            if (box->isVisible())
                return box;
        return nullptr;
    }

private slots:
    // Runs once before the tests. If the emulator did not start, the failed check ends this
    // function and Qt Test runs none of the test functions.
    void initTestCase()
    {
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        // Pages travel from the opener through QDesktopServices to the slot of m_urls. Both halves
        // are needed: the opener hands the URL to Qt, and the handler below catches it before a
        // real browser starts.
        setUrlOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); });
        // The slot is looked up by its name at run time, so renaming open() or changing its QUrl
        // parameter would break this without a compile error. Just the https scheme is caught.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        m_emu.reset();
    }

    // Qt Test calls this before each row of a data-driven test as well, so the rows of
    // enablingRule() do not add up their requests.
    void init()
    {
        m_emu->emulator().clearFaults();
        m_emu->emulator().clearRequests();
        m_urls.urls.clear();
        auto &s = Settings::instance();
        // A KeepLogin left on by an earlier test would make the next Login sign in by itself, and
        // an IsLogin left on would satisfy the waits for a sign-in at once.
        s.setFlag(keys::IsLogin, false);
        s.setFlag(keys::KeepLogin, false);
        s.setFlag(keys::IsRemember, false);
        s.setText(keys::UserEmail, QString());
        s.setText(keys::UserPass, QString());
        // Tests may leave another language behind, as runOnlySessionIsToldOnce() does; the English
        // texts compared elsewhere rely on this line.
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    void nothingStoredLeavesTheFormEmpty()
    {
        gui::Login login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QVERIFY(login.emailField()->text().isEmpty());
        QVERIFY(login.passwordField()->text().isEmpty());
        QCOMPARE(login.emailField()->placeholderText(), QStringLiteral("Email"));
        QCOMPARE(login.passwordField()->echoMode(), QLineEdit::Password);
        QVERIFY(!login.rememberBox()->isChecked());
        QVERIFY(!login.keepLoginBox()->isChecked());
        QVERIFY(!login.loginButton()->isEnabled());
        // Proving that nothing was sent needs a wait first: a count of zero taken right after
        // show() would also pass with a request still on its way.
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(loginRequests(), 0);
    }

    void enablingRule_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("both empty") << ""
                                    << "" << false;
        QTest::newRow("no password") << "a@b.c"
                                     << "" << false;
        QTest::newRow("no e-mail") << ""
                                   << "secret" << false;
        // The rule looks only at emptiness and does not trim: an e-mail of one space with the
        // password "secret" enables the button.
        QTest::newRow("a blank counts") << " "
                                        << "secret" << true;
        QTest::newRow("both") << "a@b.c"
                              << "secret" << true;
    }
    // Each row checks the button and the Return key against the same expected value. For "no
    // password" the button stays disabled, Return starts no loading and 0 requests arrive; for
    // "both" loading starts and 1 request arrives, whatever the service answers.
    void enablingRule()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        gui::Login login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QTest::keyClicks(login.emailField(), email);
        QTest::keyClicks(login.passwordField(), password);
        QCOMPARE(login.loginModel()->email(), email);
        QCOMPARE(login.loginButton()->isEnabled(), enabled);
        // Return does what the button would.
        login.passwordField()->setFocus();
        QTest::keyClick(login.passwordField(), Qt::Key_Return);
        // Read directly after the key press, with no wait between: the busy state has to be raised
        // while the key is handled, before a reply could end it.
        QCOMPARE(login.loginModel()->isLoading(), enabled);
        // The reply has to be in before the requests are counted and the window is destroyed at
        // the end of the row.
        if (enabled)
            QTRY_VERIFY_WITH_TIMEOUT(!login.loginModel()->isLoading(), 30000);
        QCOMPARE(loginRequests(), enabled ? 1 : 0);
    }

    void returnSignsIn()
    {
        gui::Login login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QTest::keyClicks(login.emailField(), EmulatorFixture::demoEmail());
        QTest::keyClicks(login.passwordField(), EmulatorFixture::demoPassword());
        QTest::keyClick(login.passwordField(), Qt::Key_Return);
        // init() turned this flag off, so seeing it on means that this sign-in was accepted.
        QTRY_VERIFY_WITH_TIMEOUT(Settings::instance().flag(keys::IsLogin), 30000);
        QCOMPARE(loginRequests(), 1);
    }

    void returnUnderTheOverlayIsIgnored()
    {
        // Holds the reply back so that the key presses below arrive while the first sign-in is
        // still running.
        m_emu->delay("/api/user/login", 600);
        gui::Login login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QTest::keyClicks(login.emailField(), EmulatorFixture::demoEmail());
        QTest::keyClicks(login.passwordField(), EmulatorFixture::demoPassword());
        QTest::mouseClick(login.loginButton(), Qt::LeftButton);
        QVERIFY(login.loginModel()->isLoading());
        QVERIFY(login.loadingScreen()->isVisible());
        // Return on whatever has the focus, and a click on the covered button.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &login, Qt::Key_Return);
        // QTest delivers the key to the given widget whether or not it has the focus, so this
        // reaches the field even if the overlay has taken the focus away.
        QTest::keyClick(login.passwordField(), Qt::Key_Return);
        // Key_Enter is the keypad key, a different code from Key_Return, and is sent to the window
        // itself.
        QTest::keyClick(&login, Qt::Key_Enter);
        QTRY_VERIFY_WITH_TIMEOUT(Settings::instance().flag(keys::IsLogin), 30000);
        QVERIFY(!login.loadingScreen()->isVisible());
        // One request from the click and none from the three key presses.
        QCOMPARE(loginRequests(), 1);
    }

    // IsRemember without KeepLogin fills in both fields but sends nothing. The settings are
    // written before the Login is built, so the form finds them when it is created.
    void rememberedChoicesFillTheForm()
    {
        auto &s = Settings::instance();
        s.setFlag(keys::IsRemember, true);
        s.setText(keys::UserEmail, QStringLiteral("kept@nuvexa.test"));
        s.setText(keys::UserPass, QStringLiteral("kept-pass"));
        gui::Login login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QCOMPARE(login.emailField()->text(), QStringLiteral("kept@nuvexa.test"));
        QCOMPARE(login.passwordField()->text(), QStringLiteral("kept-pass"));
        QVERIFY(login.rememberBox()->isChecked());
        QVERIFY(!login.keepLoginBox()->isChecked());
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(loginRequests(), 0);
    }

    // KeepLogin alone is enough to fill the form and sign in, even with IsRemember off. The count
    // at the end makes sure that the automatic sign-in fires once and not again.
    void keepLoggedInSignsInByItself()
    {
        auto &s = Settings::instance();
        s.setFlag(keys::KeepLogin, true);
        s.setText(keys::UserEmail, EmulatorFixture::demoEmail());
        s.setText(keys::UserPass, EmulatorFixture::demoPassword());
        gui::Login login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QVERIFY(login.keepLoginBox()->isChecked());
        QVERIFY(!login.rememberBox()->isChecked());
        QCOMPARE(login.emailField()->text(), EmulatorFixture::demoEmail());
        QTRY_VERIFY_WITH_TIMEOUT(s.flag(keys::IsLogin), 30000);
        QCOMPARE(loginRequests(), 1);
    }

    void keepLoggedInWithoutAStoredPasswordSendsNothing()
    {
        // No secret store gave the password back: a sign-in could only be refused.
        auto &s = Settings::instance();
        s.setFlag(keys::KeepLogin, true);
        s.setText(keys::UserEmail, EmulatorFixture::demoEmail());
        gui::Login login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QVERIFY(login.keepLoginBox()->isChecked());
        QCOMPARE(login.emailField()->text(), EmulatorFixture::demoEmail());
        QVERIFY(login.passwordField()->text().isEmpty());
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(loginRequests(), 0);
        QVERIFY(!login.loginModel()->isLoading());
        QVERIFY(!visibleAlert(&login));
        // With the e-mail already filled in, the cursor waits in the field that is still missing.
        QVERIFY(login.passwordField()->hasFocus());
    }

    // The screen follows the sign-ins it starts: each refusal opens the alert with the service's
    // words, one box at a time, whether the sign-in came from the button or from Return in a
    // field; OK closes it and lowers the model's error. While the alert is up it has the keys.
    void aSecondRefusalShowsTheAlertAgain()
    {
        gui::Login login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QTest::keyClicks(login.emailField(), EmulatorFixture::demoEmail());
        QTest::keyClicks(login.passwordField(), QStringLiteral("wrong"));
        QTest::mouseClick(login.loginButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(visibleAlert(&login) != nullptr, 30000);
        QMessageBox *first = visibleAlert(&login);
        // Kept as a copy, because the first box may be gone by the time the second one is compared
        // with it.
        const QString refusal = first->text();
        QVERIFY(!refusal.isEmpty());
        QVERIFY(login.loginModel()->error());
        // The focus moves into the box only once the window system has made it active, hence the
        // wait. Both conditions are needed, as focusWidget() is null while no window of the
        // application is active.
        QTRY_VERIFY(QApplication::focusWidget() && first->isAncestorOf(QApplication::focusWidget()));
        QTest::mouseClick(first->buttons().first(), Qt::LeftButton);
        QTRY_VERIFY(!visibleAlert(&login));
        QVERIFY(!login.loginModel()->error());
        QCOMPARE(loginRequests(), 1);

        // Again, by Return in the password field (a click into the window makes it active).
        login.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&login));
        QTest::mouseClick(login.passwordField(), Qt::LeftButton);
        QTRY_VERIFY(login.passwordField()->hasFocus());
        // Sent to whatever has the focus, which the line above has just confirmed to be the
        // password field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(visibleAlert(&login) != nullptr, 30000);
        QCOMPARE(loginRequests(), 2);
        QMessageBox *second = visibleAlert(&login);
        QCOMPARE(second->text(), refusal);
        QVERIFY(login.loginModel()->error());
        // visibleAlert() stops at the first match and could not tell one box from two, so all of
        // them are counted here.
        int shown = 0;
        for (QMessageBox *box : login.findChildren<QMessageBox *>())
            shown += box->isVisible() ? 1 : 0;
        QCOMPARE(shown, 1);
        // Return now goes to the box, which closes; no sign-in is sent under it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!visibleAlert(&login));
        QVERIFY(!login.loginModel()->error());
        // Gives a sign-in wrongly started by that Return time to reach the emulator before the
        // count is compared with 2.
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(loginRequests(), 2);
    }

    void pagesWithoutABrowserTellTheAddress()
    {
        // An opener that returns false reports that no browser could be started; the screen then
        // has to show the address instead.
        setUrlOpener([](const QUrl &) { return false; });
        gui::Login login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QTest::mouseClick(login.forgotButton(), Qt::LeftButton);
        // Put back right after the click and before the checks on the alert: a failing check
        // returns from the test and would skip a restore placed at the end.
        setUrlOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); });
        QTRY_VERIFY(visibleAlert(&login));
        QMessageBox *box = visibleAlert(&login);
        // The path is joined without a separator, so baseUrl() has to end with a slash.
        QVERIFY(box->text().contains(m_emu->baseUrl() + QStringLiteral("site/forgot")));
        QVERIFY(box->text().startsWith(QStringLiteral("No web browser could be opened.")));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        QTRY_VERIFY(!visibleAlert(&login));
    }

    void theAppearanceActionWaitsForTheSecretLoad()
    {
        // At start-up the window shows before the secrets are read: "Keep Logged In" signs in
        // only once the stored password has arrived.
        auto &s = Settings::instance();
        s.setFlag(keys::KeepLogin, true);
        s.setText(keys::UserEmail, EmulatorFixture::demoEmail());
        // The entry name is made from the e-mail and the setting's name, so the password is stored
        // under the same e-mail that was put into the settings above.
        auto store = std::make_shared<MemorySecretStore>();
        store->write(secretEntryName(EmulatorFixture::demoEmail(), QStringLiteral("log_UserPass")),
                     EmulatorFixture::demoPassword());
        s.setSecretStore(store);
        // Has to come before the Login is built; otherwise the form would start with the secrets
        // counted as read.
        s.markSecretsPending();
        gui::Login login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        // First half of the test: with the load still pending, the form stays without a password
        // and no request goes out, although KeepLogin is on.
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(loginRequests(), 0);
        QVERIFY(login.passwordField()->text().isEmpty());
        // Second half: the load begins only here, and the sign-in must follow from it without any
        // input from the user.
        s.loadSecretsLater(std::chrono::seconds(4), [](bool) {});
        QTRY_VERIFY_WITH_TIMEOUT(s.flag(keys::IsLogin), 30000);
        QCOMPARE(loginRequests(), 1);
        QCOMPARE(login.passwordField()->text(), EmulatorFixture::demoPassword());
        // init() does not replace the secret store, so a fresh one is set here to keep the demo
        // password out of the following tests.
        s.setSecretStore(std::make_shared<MemorySecretStore>());
    }

    void webPages()
    {
        gui::Login login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QTest::mouseClick(login.forgotButton(), Qt::LeftButton);
        QTest::mouseClick(login.signupButton(), Qt::LeftButton);
        // The slot is called within the click, so no wait is needed. The size is checked first
        // because indexing a shorter list is invalid; the entries stand in the order of the
        // clicks.
        QCOMPARE(m_urls.urls.size(), 2);
        QCOMPARE(m_urls.urls[0], QUrl(m_emu->baseUrl() + QStringLiteral("site/forgot")));
        QCOMPARE(m_urls.urls[1], QUrl(m_emu->baseUrl() + QStringLiteral("site/signup")));
    }

    void refusalShowsTheMessageAsPlainText()
    {
        gui::Login login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QTest::keyClicks(login.emailField(), EmulatorFixture::demoEmail());
        QTest::keyClicks(login.passwordField(), QStringLiteral("wrong"));
        QTest::mouseClick(login.loginButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(visibleAlert(&login) != nullptr, 30000);
        QMessageBox *box = visibleAlert(&login);
        QCOMPARE(box->text(), QStringLiteral("Email or password is incorrect"));
        // The text comes from the service, so the box must not interpret markup in it.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->windowTitle(), QStringLiteral("Message"));
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->buttons().first()->text(), QStringLiteral("OK"));
        QVERIFY(!login.loadingScreen()->isVisible());
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        // The box has to be gone first, or the second wait below would be satisfied by the old
        // one.
        QTRY_VERIFY(visibleAlert(&login) == nullptr);
        QVERIFY(!login.loginModel()->error());
        // The next refusal brings it back.
        QTest::mouseClick(login.loginButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(visibleAlert(&login) != nullptr, 30000);
        QVERIFY(!Settings::instance().flag(keys::IsLogin));
    }

    void runOnlySessionIsToldOnce()
    {
        // The tests keep secrets in memory, as when no Secret Service answers.
        QVERIFY(!Settings::instance().secretsPersistent());
        gui::Login login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QVERIFY(login.keepLoginNote()->isVisible());
        // Searches by object name, to be sure that the note exists only once in the whole window.
        QCOMPARE(login.findChildren<QLabel *>(QStringLiteral("keepLoginNote")).size(), 1);
        // Switched while the window is open, so the note on screen has to change its own text; a
        // part of the Vietnamese wording is enough to tell.
        LocalizationService::shared().setLanguage(Language::vietnamese);
        QTRY_VERIFY(login.keepLoginNote()->text().contains(QStringLiteral("phiên này")));
    }

    void aStartWithoutASecretServiceShowsTheNote()
    {
        // The keychain store counts as lasting until a read fails; the start-up load finds no
        // Secret Service (no session bus answers) and the run-only store takes its place.
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + test::tempRoot() + "/no-such-bus").toUtf8());
        // Both addresses are set before the Application is built, so that its start-up can already
        // find the emulator.
        qputenv("NUVEXA_API_URL", m_emu->baseUrl().toUtf8());
        qputenv("NUVEXA_WEB_URL", m_emu->baseUrl().toUtf8());
        auto &s = Settings::instance();
        s.setSecretStore(std::make_shared<KeychainSecretStore>(QStringLiteral("nuvexa-test")));
        {
            // The inner block destroys the Application, and the login page with it, before the
            // secret store is replaced below. The login pointer is valid only inside this block.
            gui::Application app(true);
            gui::Login *login = app.window()->contentView()->loginPage();
            QVERIFY(login);
            // The store counts as lasting until the load has failed, so the next check has a
            // meaning only after loading has ended.
            QTRY_VERIFY(!s.secretsLoading());
            QVERIFY(!s.secretsPersistent());
            QTRY_VERIFY(login->keepLoginNote()->isVisible());
        }
        s.setSecretStore(std::make_shared<MemorySecretStore>());
    }

    void languageSwitchRetranslatesTheForm()
    {
        gui::Login login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QCOMPARE(login.greeting()->text(), QStringLiteral("Welcome Back"));
        LocalizationService::shared().setLanguage(Language::vietnamese);
        // Only the first text is waited for: once the greeting has changed, the other texts are
        // expected to have changed along with it.
        QTRY_COMPARE(login.greeting()->text(), QStringLiteral("Chào mừng trở lại"));
        QCOMPARE(login.passwordField()->placeholderText(), QStringLiteral("Mật khẩu"));
        QCOMPARE(login.keepLoginBox()->text(), QStringLiteral("Duy trì đăng nhập"));
        QCOMPARE(login.signupButton()->text(), QStringLiteral("Đăng ký"));
        // Switching back shows that the form follows each change and not just the first.
        LocalizationService::shared().setLanguage(Language::english_us);
        QTRY_COMPARE(login.greeting()->text(), QStringLiteral("Welcome Back"));
    }
};

// The classes above use Q_OBJECT inside a .cpp file, so the generated .moc file has to be included
// after them, or the program does not link.
NUVEXA_GUI_TEST_MAIN(TestLogin)
#include "tst_login.moc"
