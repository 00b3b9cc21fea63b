// Every page inside the main window on a screen of 1,024 x 768, in English and Vietnamese,
// signed in to the emulator's demo account: nothing of any page, its sub-lists and tabs, a
// message box or an operation's result box is cut off. Each state is also saved as a
// screenshot (window_<page>_<language>.png) for people to look at.
#include "emulatorfixture.h"
#include "replywait.h"
#include "screenshots.h"
#include "testenv.h"

#include "core/account/usermodel.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "gui/app/application.h"
#include "gui/app/contentview.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/messagealert.h"
#include "gui/download/tabdownload.h"
#include "gui/filetable/filetablesheets.h"
#include "gui/filetable/listfiletable.h"
#include "gui/following/tabfollowingfolder.h"
#include "gui/home/home.h"
#include "gui/home/sidemenu.h"
#include "gui/login/login.h"
#include "gui/upload/tabupload.h"
#include "gui/user/tabuserinfo.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using test::EmulatorFixture;

class TestWindowPages : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    std::unique_ptr<MainWindow> m_window;
    QString m_dir;

    Home *home() const { return m_window->contentView()->mainPage(); }

    // Checks the window as it is now and saves it.
    void checkAndShoot(const QString &name, QWidget *shot = nullptr)
    {
        test::verifyNothingClipped(m_window.get(), true);
        test::saveScreenshot(shot ? shot : m_window.get(), m_dir,
                             QStringLiteral("window_") + name + QLatin1Char('_')
                                 + QString::fromLatin1(QTest::currentDataTag()));
    }

    void clickTab(QTabWidget *tabs, int i)
    {
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        QTRY_COMPARE(tabs->currentIndex(), i);
    }

    template <class Page>
    Page *open(const char *tag)
    {
        SideMenu *side = home()->sideMenu();
        QAbstractButton *entry =
            qstrcmp(tag, pages::UserInfo) == 0 ? side->profileButton() : side->entry(QString::fromLatin1(tag));
        if (!entry)
            return nullptr;
        QTest::mouseClick(entry, Qt::LeftButton);
        (void)QTest::qWaitFor([this] { return qobject_cast<Page *>(home()->currentPage()); }, test::kWaitMs);
        return qobject_cast<Page *>(home()->currentPage());
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1024, 768));
        m_dir = test::screenshotDir();
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        Settings::instance().setFlag(keys::IsLogin, false);
        LocalizationService::shared().setLanguage(Language::english_us);
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        Login *login = m_window->contentView()->loginPage();
        QVERIFY(login);
        QTest::keyClicks(login->emailField(), EmulatorFixture::demoEmail());
        QTest::keyClicks(login->passwordField(), EmulatorFixture::demoPassword());
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        QTRY_VERIFY(m_window->contentView()->mainPage());
        // The whole screen, as a user opens it up on a small one.
        m_window->resize(1024, 768);
        QTRY_COMPARE(m_window->size(), QSize(1024, 768));
        QTRY_VERIFY(!m_window->contentView()->userModel()->trafficData().isEmpty()
                    || !home()->loadingScreen()->isActive());
    }

    void cleanupTestCase()
    {
        m_window.reset();
        LocalizationService::shared().setLanguage(Language::english_us);
        m_emu.reset();
    }

    void everyPage_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("en") << int(Language::english_us);
        QTest::newRow("vi") << int(Language::vietnamese);
    }

    void everyPage()
    {
        QFETCH(int, language);
        LocalizationService::shared().setLanguage(Language(language));
        QCOMPARE(m_window->size(), QSize(1024, 768));

        auto *files = open<ListFileTable>(pages::FileManager);
        QVERIFY(files);
        QTRY_VERIFY(!files->listFileTableModel()->isLoadingGetFile()
                    && !files->listFileTableModel()->listFileTable().isEmpty());
        QTRY_VERIFY(!files->loadingScreen()->isActive());
        checkAndShoot(QStringLiteral("files"));
        // A dialog of the page and its result box over the window.
        QTest::mouseClick(files->newFolderButton(), Qt::LeftButton);
        auto *sheet = qobject_cast<CreateNewFolderTableSheet *>(files->newFolderSheet());
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        checkAndShoot(QStringLiteral("files_newfolder"), sheet);
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Fresh ") + QString::fromLatin1(QTest::currentDataTag()));
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        QTRY_VERIFY(sheet->resultBox() && sheet->resultBox()->isVisible());
        checkAndShoot(QStringLiteral("files_resultbox"), sheet->resultBox());
        QTest::mouseClick(sheet->resultBox()->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!files->newFolderSheet());

        auto *account = open<TabUserInfo>(pages::UserInfo);
        QVERIFY(account);
        QTRY_VERIFY(!m_window->contentView()->userModel()->trafficData().isEmpty());
        for (int i = 0; i < account->tabs()->count(); ++i) {
            clickTab(account->tabs(), i);
            checkAndShoot(QStringLiteral("account_%1").arg(i));
        }

        auto *download = open<TabDownload>(pages::Download);
        QVERIFY(download);
        checkAndShoot(QStringLiteral("download_running"));
        QTest::mouseClick(download->downloadedButton(), Qt::LeftButton);
        QTRY_VERIFY(download->downloadedList());
        checkAndShoot(QStringLiteral("download_finished"));

        auto *upload = open<TabUpload>(pages::Upload);
        QVERIFY(upload);
        checkAndShoot(QStringLiteral("upload_running"));
        QTest::mouseClick(upload->uploadedButton(), Qt::LeftButton);
        QTRY_VERIFY(upload->uploadedList());
        checkAndShoot(QStringLiteral("upload_finished"));

        auto *follow = open<TabFollowingFolder>(pages::Follow);
        QVERIFY(follow);
        for (int i = 0; i < follow->tabs()->count(); ++i) {
            clickTab(follow->tabs(), i);
            QVERIFY(test::waitRepliesHandled(test::kWaitMs));  // the tab's list, filled by its reply
            checkAndShoot(QStringLiteral("follow_%1").arg(i));
        }

        // A message box over the window, with a fixed text in the current language.
        QPointer<QMessageBox> box = MessageAlert::open(home(), QStringLiteral("Connection error"));
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        checkAndShoot(QStringLiteral("messagebox"), box);
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_VERIFY(!box || !box->isVisible());
        open<ListFileTable>(pages::FileManager);
    }
};

NUVEXA_GUI_TEST_MAIN_ON_SCREEN(TestWindowPages, 1024, 768)
#include "tst_windowpages.moc"
