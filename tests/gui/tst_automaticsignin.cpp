// "Keep Logged In" against a service whose folder listing keeps answering that the session is
// gone: one automatic sign-in, then the login screen with the service's message and no more
// sign-ins by itself in this run; a sign-in by hand works once the service recovers. A session
// that ends once, later, still brings one automatic sign-in. The stop lasts for the run, so the
// cases run in this order in one program.
#include "emulatorfixture.h"
#include "replywait.h"
#include "testenv.h"

#include "core/account/automaticsignin.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "gui/app/contentview.h"
#include "gui/filetable/listfiletable.h"
#include "gui/home/home.h"
#include "gui/login/login.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using test::EmulatorFixture;

class TestAutomaticSignIn : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;

    int requestsTo(const char *path) { return int(test::requestsTo(m_emu->emulator(), path).size()); }
    int signIns() { return requestsTo("/api/user/login"); }

    static QMessageBox *shownAlert(ContentView &view)
    {
        gui::Login *login = view.loginPage();
        return login && login->alert() && login->alert()->isVisible() ? login->alert() : nullptr;
    }

    // The main window's file table has its first page.
    static bool listed(ContentView &view)
    {
        gui::Home *home = view.mainPage();
        auto *table = home ? home->findChild<ListFileTable *>() : nullptr;
        return table && !table->listFileTableModel()->listFileTable().isEmpty();
    }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    void cleanupTestCase() { m_emu.reset(); }

    void init()
    {
        m_emu->clearFaults();
        m_emu->emulator().clearRequests();
        auto &s = Settings::instance();
        s.setFlag(keys::KeepLogin, true);
        s.setFlag(keys::IsRemember, false);
        s.setText(keys::UserEmail, EmulatorFixture::demoEmail());
        s.setText(keys::UserPass, EmulatorFixture::demoPassword());
    }

    void aSingleExpiryStillSignsInByItself()
    {
        // Signed in from an earlier run; the first listing finds the session gone, the next
        // one (after the automatic sign-in) is answered.
        m_emu->signIn();
        Settings::instance().setFlag(keys::IsLogin, true);
        m_emu->expireSession("/api/fileops/list", 1);
        ContentView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE_WITH_TIMEOUT(signIns(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(listed(view), 30000);
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(view.mainPage());
        QCOMPARE(signIns(), 1);
        QVERIFY(AutomaticSignIn::shared().allowed());
    }

    void aSessionThatEndsAtOnceStopsTheAutomaticSignIn()
    {
        Settings::instance().setFlag(keys::IsLogin, false);
        m_emu->expireSession("/api/fileops/list", -1);
        ContentView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // One automatic sign-in, one listing, then the login screen tells the service's words.
        QTRY_VERIFY_WITH_TIMEOUT(shownAlert(view), 30000);
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(signIns(), 1);
        QCOMPARE(requestsTo("/api/fileops/list"), 1);
        QMessageBox *alert = shownAlert(view);
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Session expired"));
        QCOMPARE(alert->windowTitle(), QStringLiteral("Message"));
        // The choice is kept for the next launch; the form holds the stored pair.
        QVERIFY(Settings::instance().logIsKeepLogin());
        QVERIFY(!Settings::instance().logIsLogin());
        gui::Login *login = view.loginPage();
        QVERIFY(login->keepLoginBox()->isChecked());
        QCOMPARE(login->emailField()->text(), EmulatorFixture::demoEmail());

        // The service recovers; the user closes the message and signs in by hand.
        m_emu->clearFaults();
        QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        QTRY_VERIFY(!shownAlert(view));
        QVERIFY(login->loginButton()->isEnabled());
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view.mainPage(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(listed(view), 30000);
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(view.mainPage());
        QCOMPARE(signIns(), 2);
    }
};

NUVEXA_GUI_TEST_MAIN(TestAutomaticSignIn)
#include "tst_automaticsignin.moc"
