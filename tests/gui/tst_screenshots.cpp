// Screenshots of the login screen and of the main window on the account page, in English and
// Vietnamese, on a 1280 x 800 screen, against the emulator's demo account. They are written
// to $NUVEXA_SCREENSHOT_DIR, else to <build>/screenshots, for people to look at; the test
// checks that every shot was taken and that nothing of the window is cut off.
#include "emulatorfixture.h"
#include "screenshots.h"
#include "testenv.h"

#include "core/account/usermodel.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "gui/app/application.h"
#include "gui/app/contentview.h"
#include "gui/components/screenframe.h"
#include "gui/home/home.h"
#include "gui/home/sidemenu.h"
#include "gui/login/login.h"
#include "gui/user/tabuserinfo.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using test::EmulatorFixture;

// Drives one real main window through login and the account page, switching language in place, so
// each shot also shows how already built widgets take a new translation. The order matters: the
// emulator and the pinned frame are set up before the window exists, and the account shots need
// the sign-in made in the same function. Each state is checked for clipping before it is shot, and
// waits on visible text or loaded data stand between a change and its picture.
class TestScreenshots : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    QString m_dir;

    void shoot(QWidget *w, const QString &name) { test::saveScreenshot(w, m_dir, name); }

private slots:
    void initTestCase()
    {
        m_dir = test::screenshotDir();
        m_emu = std::make_unique<EmulatorFixture>();
        // A failure here makes QtTest skip the test function, so nothing runs without the
        // emulator.
        QVERIFY(m_emu->ok());
        // Pinned before the window is built, so that the sizes compared below do not hang on the
        // machine's own screen.
        gui::pinMainScreenFrame(QRect(0, 0, 1280, 800));
    }

    void cleanupTestCase()
    {
        gui::pinMainScreenFrame({});
        m_emu.reset();
    }

    void loginAndAccountPage()
    {
        auto &s = Settings::instance();
        // Cleared before the window is built: the login page must be what it opens on.
        s.setFlag(keys::IsLogin, false);
        LocalizationService::shared().setLanguage(Language::english_us);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ContentView *view = window.contentView();
        QVERIFY(view->loginPage());
        QCOMPARE(view->loginPage()->size(), QSize(711, 700));
        test::verifyNothingClipped(&window, true);
        shoot(&window, QStringLiteral("login_en"));
        LocalizationService::shared().setLanguage(Language::vietnamese);
        // The greeting's text shows that the new language has reached the page; a shot taken
        // sooner could still be in English.
        QTRY_COMPARE(view->loginPage()->greeting()->text(), QStringLiteral("Chào mừng trở lại"));
        test::verifyNothingClipped(&window, true);
        shoot(&window, QStringLiteral("login_vi"));
        LocalizationService::shared().setLanguage(Language::english_us);
        QTRY_COMPARE(view->loginPage()->greeting()->text(), QStringLiteral("Welcome Back"));

        gui::Login *login = view->loginPage();
        QTest::keyClicks(login->emailField(), EmulatorFixture::demoEmail());
        QTest::keyClicks(login->passwordField(), EmulatorFixture::demoPassword());
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view->mainPage(), 30000);
        // Resized only now, since the login page was measured at its own 711 x 700.
        window.resize(1280, 800);
        gui::Home *home = view->mainPage();
        QTest::mouseClick(home->sideMenu()->profileButton(), Qt::LeftButton);
        // The traffic data arrives by a reply; without this wait the page could be shot before its
        // figures are there.
        QTRY_VERIFY_WITH_TIMEOUT(!view->userModel()->trafficData().isEmpty(), 30000);
        auto *page = qobject_cast<gui::TabUserInfo *>(home->currentPage());
        QVERIFY(page);
        QCOMPARE(window.size(), QSize(1280, 800));
        test::verifyNothingClipped(&window, true);
        shoot(&window, QStringLiteral("account_detail_en"));
        page->tabs()->setCurrentIndex(1);
        test::verifyNothingClipped(&window, true);
        shoot(&window, QStringLiteral("account_resource_en"));

        // Switched with tab 1 still open, so the Vietnamese shots come in the reverse order:
        // resource first, then detail.
        LocalizationService::shared().setLanguage(Language::vietnamese);
        QTRY_COMPARE(page->tabs()->tabText(0), QStringLiteral("Chi tiết tài khoản"));
        test::verifyNothingClipped(&window, true);
        shoot(&window, QStringLiteral("account_resource_vi"));
        page->tabs()->setCurrentIndex(0);
        test::verifyNothingClipped(&window, true);
        shoot(&window, QStringLiteral("account_detail_vi"));
        LocalizationService::shared().setLanguage(Language::english_us);
    }
};

NUVEXA_GUI_TEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
