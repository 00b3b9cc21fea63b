// The root view against the emulator: it follows "log_IsLogin" (sign-in on the login screen,
// a refused session refresh, a listing that finds the session gone), keeps its models for the
// run, clears the account and following models at each change of screen, and a language
// switch retranslates the open window.
#include "emulatorfixture.h"
#include "menugesture.h"
#include "replywait.h"
#include "testenv.h"

#include "core/account/loginmodel.h"
#include "core/account/usermodel.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/following/followingfoldermodel.h"
#include "gui/app/application.h"
#include "gui/app/contentview.h"
#include "gui/components/screenframe.h"
#include "gui/home/home.h"
#include "gui/home/sidemenu.h"
#include "gui/login/login.h"
#include "gui/user/tabuserinfo.h"
#include "gui/user/userinfo.h"
#include "state.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>

#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using test::EmulatorFixture;

class TestContentView : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;

    void signInWithTheForm(ContentView &view)
    {
        QTRY_VERIFY(view.loginPage());
        gui::Login *login = view.loginPage();
        QTest::keyClicks(login->emailField(), EmulatorFixture::demoEmail());
        QTest::keyClicks(login->passwordField(), EmulatorFixture::demoPassword());
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view.mainPage(), 30000);
    }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
    }

    void cleanupTestCase() { m_emu.reset(); }

    void init()
    {
        auto &s = Settings::instance();
        s.setFlag(keys::KeepLogin, false);
        s.setFlag(keys::IsRemember, false);
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    void aFirstLaunchShowsTheMainWindow()
    {
        // Nothing stored under the key: it reads as signed in.
        QVERIFY(!Settings::instance().contains(keys::IsLogin));
        ContentView view;
        QVERIFY(view.mainPage());
        QVERIFY(!view.loginPage());
    }

    void followsTheFlag()
    {
        auto &s = Settings::instance();
        s.setFlag(keys::IsLogin, false);
        ContentView view;
        view.show();
        QVERIFY(view.loginPage());
        QPointer<gui::Login> login = view.loginPage();
        UserModel *user = view.userModel();
        FollowingFolderModel *following = view.followingFolderModel();
        s.setFlag(keys::IsLogin, true);
        QTRY_VERIFY(view.mainPage());
        QTRY_VERIFY(!login);  // the screen that is left goes with its state
        QCOMPARE(view.mainPage()->selectedValue(), QStringLiteral("file-manager"));
        view.mainPage()->setSelectedValue(QStringLiteral("download"));
        s.setFlag(keys::IsLogin, false);
        QTRY_VERIFY(view.loginPage());
        s.setFlag(keys::IsLogin, true);
        QTRY_VERIFY(view.mainPage());
        // A new main window starts on its first page; the models are the same ones.
        QCOMPARE(view.mainPage()->selectedValue(), QStringLiteral("file-manager"));
        QCOMPARE(view.userModel(), user);
        QCOMPARE(view.followingFolderModel(), following);
    }

    void signInOnTheLoginScreen()
    {
        Settings::instance().setFlag(keys::IsLogin, false);
        ContentView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        signInWithTheForm(view);
        // The main window asks for the account when it is shown.
        QTRY_COMPARE_WITH_TIMEOUT(view.userModel()->email(), EmulatorFixture::demoEmail(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(view.mainPage()->sideMenu()->profileRow()->emailLabel()->text(),
                                  EmulatorFixture::demoEmail(), 10000);
    }

    void theMainWindowStaysOnTheScreen()
    {
        // The login window sits near the screen's lower right corner; after sign-in the larger
        // main window must not reach past the edges.
        Settings::instance().setFlag(keys::IsLogin, false);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect avail = window.screen()->availableGeometry();
        window.move(avail.right() - window.width() / 2, avail.bottom() - window.height() / 2);
        QTRY_VERIFY(window.contentView()->loginPage());
        signInWithTheForm(*window.contentView());
        QTRY_VERIFY(avail.contains(window.frameGeometry()));
        QVERIFY(window.width() >= gui::mainWindowMinimumSize().width());
        QVERIFY(window.height() >= gui::mainWindowMinimumSize().height());
    }

    // The main window's minimum (its page's, from the screen it was told of, plus the menu bar)
    // never asks for more than the screen's available area.
    void theMainWindowsMinimumFitsTheScreen()
    {
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        gui::pinMainScreenFrame(QRect(QPoint(0, 0), avail.size() + QSize(40, 40)));
        Settings::instance().setFlag(keys::IsLogin, false);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.contentView()->loginPage());
        signInWithTheForm(*window.contentView());
        const QSize minimum = window.minimumSize().expandedTo(window.minimumSizeHint());
        gui::pinMainScreenFrame({});
        QVERIFY2(minimum.width() <= avail.width() && minimum.height() <= avail.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(minimum.width()).arg(minimum.height())));
        QTRY_VERIFY(avail.contains(window.frameGeometry()));
    }

    void refusedRefreshReturnsToTheLoginScreen()
    {
        auto &s = Settings::instance();
        s.setFlag(keys::IsLogin, true);
        s.setText(keys::UserEmail, EmulatorFixture::demoEmail());
        s.setText(keys::UserPass, QStringLiteral("changed-elsewhere"));
        ContentView view;
        view.show();
        QVERIFY(view.mainPage());
        LoginModel refresher;
        refresher.refreshToken();
        QTRY_VERIFY_WITH_TIMEOUT(view.loginPage(), 30000);
    }

    void listingThatFindsTheSessionGone()
    {
        auto &s = Settings::instance();
        s.setFlag(keys::IsLogin, true);
        s.setText(keys::SessionId, QStringLiteral("long-gone"));
        ContentView view;
        view.show();
        QVERIFY(view.mainPage());
        ListFileTableModel listing;
        listing.getFiles(QString(), true);
        QTRY_VERIFY_WITH_TIMEOUT(view.loginPage(), 30000);
    }

    void signOutOfAnEndedSessionStaysAtTheLoginScreen()
    {
        // "Keep Logged In" chosen, and the session already ended at the service (an earlier
        // sign-out that timed out but was applied): the service answers the sign-out with
        // "code" 201. The user asked to sign out, so the login screen must not sign in again.
        auto &s = Settings::instance();
        s.setFlag(keys::IsLogin, false);
        ContentView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.loginPage());
        QTest::mouseClick(view.loginPage()->keepLoginBox(), Qt::LeftButton);
        QVERIFY(view.loginPage()->keepLoginBox()->isChecked());
        signInWithTheForm(view);
        QVERIFY(s.flag(keys::KeepLogin));
        QVERIFY(test::waitRepliesHandled());
        m_emu->emulator().expireAllSessions();
        const auto signIns = test::requestsTo(m_emu->emulator(), "/api/user/login").size();
        QTest::mouseClick(view.mainPage()->sideMenu()->logoutEntry(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view.loginPage(), 30000);
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(test::requestsTo(m_emu->emulator(), "/api/user/login").size(), signIns);
        QVERIFY(view.loginPage());
        QVERIFY(!view.mainPage());
        QVERIFY(!s.flag(keys::IsLogin));
        QVERIFY(!s.flag(keys::KeepLogin));
        // What the form fills in stays: the address and password of the last sign-in.
        QCOMPARE(s.text(keys::UserEmail), EmulatorFixture::demoEmail());
        QCOMPARE(s.text(keys::UserPass), EmulatorFixture::demoPassword());
        QVERIFY(!view.loginPage()->keepLoginBox()->isChecked());
    }

    void noOtherAccountShowsAfterSignOut()
    {
        Settings::instance().setFlag(keys::IsLogin, false);
        ContentView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        signInWithTheForm(view);
        UserModel *user = view.userModel();
        QTRY_COMPARE_WITH_TIMEOUT(user->accountType(), QStringLiteral("Premium"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!user->trafficData().isEmpty(), 30000);
        QSignalSpy followingCleared(view.followingFolderModel(), &FollowingFolderModel::cleared);
        QTest::mouseClick(view.mainPage()->sideMenu()->logoutEntry(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view.loginPage(), 30000);
        QVERIFY(user->email().isEmpty());
        QVERIFY(user->accountType().isEmpty());
        QVERIFY(user->trafficData().isEmpty());
        QCOMPARE(user->tallo(), QStringLiteral("0"));
        QVERIFY(followingCleared.count() >= 1);

        // Another account signs in: until its reply arrives nothing of the first shows.
        m_emu->delay("/api/user/get", 400);
        gui::Login *login = view.loginPage();
        login->emailField()->clear();
        login->passwordField()->clear();
        QTest::keyClicks(login->emailField(), QStringLiteral("second@nuvexa.test"));
        QTest::keyClicks(login->passwordField(), QStringLiteral("second-pass-2026"));
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view.mainPage(), 30000);
        QVERIFY(view.mainPage()->sideMenu()->profileRow()->emailLabel()->text().isEmpty());
        QVERIFY(view.mainPage()->sideMenu()->accountTypeLabel()->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(user->email(), QStringLiteral("second@nuvexa.test"), 30000);
        m_emu->emulator().clearFaults();
    }

    void sidebarMenuCommand()
    {
        Settings::instance().setFlag(keys::IsLogin, true);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        gui::Home *home = window.contentView()->mainPage();
        QVERIFY(home && home->isSidebarShown());
        // From the "View" menu of the menu bar, by a click and by the keys.
        QVERIFY(test::clickMenuEntry(test::clickMenuBarTitle(window.menuBar(), QStringLiteral("viewMenu")),
                                     QStringLiteral("toggleSidebar")));
        QVERIFY(!home->isSidebarShown());
        QVERIFY(test::chooseMenuEntry(test::clickMenuBarTitle(window.menuBar(), QStringLiteral("viewMenu")),
                                      QStringLiteral("toggleSidebar")));
        QVERIFY(home->isSidebarShown());
        // The menu holds the command with a shortcut that leaves the Super/Meta key to the desktop.
        QAction *action = window.homeCommands()->toggleSidebar();
        QVERIFY(window.homeCommands()->menu()->actions().contains(action));
        QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
        QVERIFY(!(action->shortcut()[0].keyboardModifiers() & Qt::MetaModifier));
        QTest::keySequence(&window, action->shortcut());
        QVERIFY(!home->isSidebarShown());
    }

    void languageSwitchRetranslatesTheOpenWindow()
    {
        Settings::instance().setFlag(keys::IsLogin, true);
        m_emu->signIn();
        ContentView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        gui::Home *home = view.mainPage();
        QTest::mouseClick(home->sideMenu()->profileButton(), Qt::LeftButton);
        auto *page = qobject_cast<gui::TabUserInfo *>(home->currentPage());
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(view.userModel()->accountType(), QStringLiteral("Premium"), 30000);
        QCOMPARE(page->tabs()->tabText(0), QStringLiteral("Account detail"));
        LocalizationService::shared().setLanguage(Language::vietnamese);
        QTRY_COMPARE(page->tabs()->tabText(0), QStringLiteral("Chi tiết tài khoản"));
        QCOMPARE(page->tabs()->tabText(1), QStringLiteral("Tài nguyên tài khoản"));
        QCOMPARE(page->summary()->valueLabel(QStringLiteral("Account type"))->text(), QStringLiteral("Premium"));
        QCOMPARE(home->sideMenu()->entry("download")->text(), QStringLiteral("Tải xuống"));
        LocalizationService::shared().setLanguage(Language::english_us);
        QTRY_COMPARE(page->tabs()->tabText(0), QStringLiteral("Account detail"));
        QCOMPARE(home->sideMenu()->entry("download")->text(), QStringLiteral("Download"));
    }
};

NUVEXA_GUI_TEST_MAIN(TestContentView)
#include "tst_contentview.moc"
