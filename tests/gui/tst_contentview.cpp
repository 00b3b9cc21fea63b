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
#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/downloads/downloadingtablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "core/following/followingfoldermodel.h"
#include "core/fs/partrecord.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadingtablemodel.h"
#include "core/uploads/uploadmodel.h"
#include "gui/app/application.h"
#include "gui/app/contentview.h"
#include "gui/app/quitonsignals.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/screenframe.h"
#include "gui/download/tabdownload.h"
#include "gui/download/tabdownloading.h"
#include "gui/filetable/listfiletable.h"
#include "gui/home/home.h"
#include "gui/home/sidemenu.h"
#include "gui/login/login.h"
#include "gui/upload/tabupload.h"
#include "gui/upload/tabuploading.h"
#include "gui/user/tabuserinfo.h"
#include "gui/user/userinfo.h"
#include "state.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <memory>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace nuvexa;
using namespace nuvexa::gui;
using test::EmulatorFixture;

class TestContentView : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;

    void signInWithTheForm(ContentView &view, const QString &email = EmulatorFixture::demoEmail(),
                           const QString &password = EmulatorFixture::demoPassword())
    {
        QTRY_VERIFY(view.loginPage());
        gui::Login *login = view.loginPage();
        login->emailField()->clear();
        login->passwordField()->clear();
        QTest::keyClicks(login->emailField(), email);
        QTest::keyClicks(login->passwordField(), password);
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view.mainPage(), 30000);
    }

    // A remote file of the demo account and its storage path, as a download fetches it.
    std::pair<QString, std::string> remoteFile(const char *name, long long size)
    {
        const auto node = m_emu->state().createFile("1001", "0", name, {size, ""});
        if (!node)
            return {};
        return {m_emu->baseUrl() + QStringLiteral("file/") + QString::fromStdString(node->code),
                "/storage/" + node->code};
    }

    static QStringList filesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The signed-in account's transfers as a session can leave them with nothing running: a
    // download whose connection was cut (its partial file in `folder`) and an upload that the
    // storage host refused.
    void leaveIdleTransfers(ContentView &view, const QString &folder, const QString &localFile)
    {
        const auto [link, storage] = remoteFile("cut-short.bin", 8 << 20);
        m_emu->dropAfter(storage, 2 << 20);
        DownloadModel *downloads = view.downloadModel();
        downloads->setCurrentPopupSystemSavingLocation(folder);
        downloads->getStorageDownloadLink(link, QString());
        QTRY_VERIFY_WITH_TIMEOUT(!downloads->listDownloadingFile().isEmpty()
                                     && downloads->listDownloadingFile().first().state
                                         == DownloadState::paused_network_error,
                                 30000);
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("cut-short.bin.part")});

        m_emu->refuseUpload("/upload/", R"({"error":"Quota exceeded"})");
        UploadModel *uploads = view.uploadModel();
        uploads->getDropFile({localFile});
        uploads->getUploadUrl(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(uploads->listUploadingFile().size() == 1
                                     && uploads->listUploadingFile().cbegin()->status == UploadState::server_busy,
                                 30000);
        m_emu->clearFaults();
    }

    // What the main window shows of the running transfers, on its download and upload pages.
    static int runningRowsShown(gui::Home *home, const char *page)
    {
        QTest::mouseClick(home->sideMenu()->entry(QString::fromLatin1(page)), Qt::LeftButton);
        if (auto *downloads = qobject_cast<gui::TabDownload *>(home->currentPage()))
            return downloads->downloadingList()->table()->rowCount();
        if (auto *uploads = qobject_cast<gui::TabUpload *>(home->currentPage())) {
            uploads->setCurrentTab(QStringLiteral("uploading"));
            return uploads->uploadingList()->rows()->rowCount();
        }
        return -1;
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

    // The login screen takes typed text at once: into the e-mail field at the first start and
    // after sign-out, into the password field when the e-mail is remembered.
    void theLoginScreenTakesTypedTextAtOnce()
    {
        auto &s = Settings::instance();
        s.setFlag(keys::IsLogin, false);
        s.setText(keys::UserEmail, QString());
        s.setText(keys::UserPass, QString());
        ContentView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        const auto typeInto = [&](QLineEdit *expected) {
            QTRY_VERIFY(view.loginPage() && view.loginPage()->isVisible());
            QTRY_VERIFY(QApplication::focusWidget());
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
            QCOMPARE(expected->text().right(5), QStringLiteral("typed"));
        };
        typeInto(view.loginPage()->emailField());
        if (QTest::currentTestFailed())
            return;

        // After sign-out, nothing remembered.
        signInWithTheForm(view);
        QTRY_VERIFY(view.mainPage()->isVisible());
        QTest::mouseClick(view.mainPage()->sideMenu()->logoutEntry(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view.loginPage(), 30000);
        typeInto(view.loginPage()->emailField());
        if (QTest::currentTestFailed())
            return;

        // After sign-out with the e-mail remembered: the password is what is left to type.
        view.loginPage()->emailField()->clear();
        QTest::keyClicks(view.loginPage()->emailField(), EmulatorFixture::demoEmail());
        QTest::keyClicks(view.loginPage()->passwordField(), EmulatorFixture::demoPassword());
        QTest::mouseClick(view.loginPage()->rememberBox(), Qt::LeftButton);
        QVERIFY(view.loginPage()->rememberBox()->isChecked());
        QTest::mouseClick(view.loginPage()->loginButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view.mainPage(), 30000);
        QTRY_VERIFY(view.mainPage()->isVisible());
        s.setText(keys::UserPass, QString());  // no secret to fill the password with
        QTest::mouseClick(view.mainPage()->sideMenu()->logoutEntry(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view.loginPage(), 30000);
        QTRY_COMPARE(view.loginPage()->emailField()->text(), EmulatorFixture::demoEmail());
        view.loginPage()->passwordField()->clear();
        typeInto(view.loginPage()->passwordField());
        s.setFlag(keys::IsRemember, false);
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

    // Two starts on one profile: the other one has left "log_IsLogin" in the shared file as this
    // run is about to write it (signed in while this run shows its login screen, or signed out
    // while this run shows its main window). This run reads the file again, then signs in by its
    // form (or out by its Logout): its window follows.
    void theWindowFollowsThisRunsOwnSignInAndOut_data()
    {
        QTest::addColumn<bool>("signIn");
        QTest::newRow("sign-in, the other start signed in") << true;
        QTest::newRow("sign-out, the other start signed out") << false;
    }
    void theWindowFollowsThisRunsOwnSignInAndOut()
    {
        QFETCH(bool, signIn);
        auto &s = Settings::instance();
        s.setFlag(keys::IsLogin, false);
        ContentView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        if (!signIn)
            signInWithTheForm(view);
        QTRY_VERIFY(signIn ? view.loginPage() != nullptr : view.mainPage() != nullptr);
        QVERIFY(test::waitRepliesHandled());
        {
            QSettings other(s.fileName(), QSettings::IniFormat);
            other.setValue(QLatin1String(keys::IsLogin), signIn);
            other.sync();
            QCOMPARE(other.status(), QSettings::NoError);
        }
        s.sync();  // the file read again, as at this run's next save
        QCOMPARE(s.logIsLogin(), signIn);
        if (signIn) {
            gui::Login *login = view.loginPage();
            QVERIFY(login);
            QTest::keyClicks(login->emailField(), EmulatorFixture::demoEmail());
            QTest::keyClicks(login->passwordField(), EmulatorFixture::demoPassword());
            QTest::keyClick(login->passwordField(), Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(view.mainPage(), 30000);
            QTRY_VERIFY(view.mainPage()->isVisible());
        } else {
            QTest::mouseClick(view.mainPage()->sideMenu()->logoutEntry(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(view.loginPage(), 30000);
            QTRY_VERIFY(view.loginPage()->isVisible());
        }
    }

    // Two starts on one profile, both with "Remember": this run signs in as demo@, the other
    // start then as second@, writing its address to the shared settings file and its password
    // to the secret store. After this run's Logout (then a click on Login), or after its session
    // ends with "Keep Logged In" (which signs in by itself), the form holds one account's address
    // and password, and no sign-in sends one account's address with another's password.
    void theFormFillsInOneAccountWhateverAnotherStartWrote_data()
    {
        QTest::addColumn<bool>("keepLoggedIn");
        QTest::newRow("Logout, then Login") << false;
        QTest::newRow("the session ends, Keep Logged In signs in") << true;
    }
    void theFormFillsInOneAccountWhateverAnotherStartWrote()
    {
        QFETCH(bool, keepLoggedIn);
        const QString demo = EmulatorFixture::demoEmail();
        const QString second = QStringLiteral("second@nuvexa.test");
        const QHash<QString, QString> passwords{{demo, EmulatorFixture::demoPassword()},
                                                {second, QStringLiteral("second-pass-2026")}};
        const auto oneAccounts = [&](const QString &email, const QString &password) {
            return passwords.contains(email) && passwords.value(email) == password;
        };
        auto &s = Settings::instance();
        s.setFlag(keys::IsLogin, false);
        ContentView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.loginPage());
        QTest::mouseClick(view.loginPage()->rememberBox(), Qt::LeftButton);
        if (keepLoggedIn)
            QTest::mouseClick(view.loginPage()->keepLoginBox(), Qt::LeftButton);
        signInWithTheForm(view);
        QVERIFY(test::waitRepliesHandled());

        // The other start signs in as second@ with "Remember" (and "Keep Logged In").
        {
            QSettings other(s.fileName(), QSettings::IniFormat);
            other.setValue(QLatin1String(keys::UserEmail), second);
            other.setValue(QLatin1String(keys::IsRemember), true);
            other.setValue(QLatin1String(keys::KeepLogin), keepLoggedIn);
            other.setValue(QLatin1String(keys::IsLogin), true);
            other.sync();
            QCOMPARE(other.status(), QSettings::NoError);
        }
        s.secretStore()->write(secretEntryName(second, QLatin1String(keys::UserPass)), passwords.value(second));
        // This run reads the file again when it next saves.
        s.sync();
        QCOMPARE(s.logUserEmail(), second);
        const size_t before = test::requestsTo(m_emu->emulator(), "/api/user/login").size();

        ListFileTableModel listing;  // kept until its answer is read
        if (keepLoggedIn) {
            // A listing finds this run's session gone.
            m_emu->expireSession("/api/fileops/list");
            listing.getFiles(QString(), true);
        } else {
            QTest::mouseClick(view.mainPage()->sideMenu()->logoutEntry(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(view.loginPage(), 30000);
            gui::Login *login = view.loginPage();
            QTRY_VERIFY(!login->emailField()->text().isEmpty());
            QVERIFY2(oneAccounts(login->emailField()->text(), login->passwordField()->text()),
                     qPrintable(login->emailField()->text()));
            QVERIFY(login->loginButton()->isEnabled());
            QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        }
        QTRY_COMPARE_WITH_TIMEOUT(test::requestsTo(m_emu->emulator(), "/api/user/login").size(), before + 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(view.mainPage(), 30000);
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(test::requestsTo(m_emu->emulator(), "/api/user/login").size(), before + 1);
        // Read once answered: the emulator records a request before its body has been read.
        const QJsonObject sent = test::bodyOf(test::requestsTo(m_emu->emulator(), "/api/user/login").back());
        const QString email = sent.value(QStringLiteral("user_email")).toString();
        QVERIFY2(oneAccounts(email, sent.value(QStringLiteral("password")).toString()), qPrintable(email));
        m_emu->clearFaults();
        s.setFlag(keys::KeepLogin, false);
        s.setFlag(keys::IsRemember, false);
    }

    // Account A leaves a failed upload and an interrupted download; it signs out by the window's
    // Logout, and B signs in: B's running lists hold nothing of A, and no partial file of A's
    // download is left.
    void signOutTakesEveryTransferRowAlong()
    {
        Settings::instance().setFlag(keys::IsLogin, false);
        QTemporaryDir folder;
        QTemporaryDir local;
        const QString localFile = local.filePath(QStringLiteral("report.pdf"));
        {
            QFile f(localFile);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(300 * 1024, 'r')) == 300 * 1024);
        }
        ContentView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        signInWithTheForm(view);
        leaveIdleTransfers(view, folder.path(), localFile);

        QTest::mouseClick(view.mainPage()->sideMenu()->logoutEntry(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view.loginPage(), 30000);
        QVERIFY(filesIn(folder.path()).isEmpty());

        signInWithTheForm(view, QStringLiteral("second@nuvexa.test"), QStringLiteral("second-pass-2026"));
        QCOMPARE(runningRowsShown(view.mainPage(), "download"), 0);
        QCOMPARE(runningRowsShown(view.mainPage(), "upload"), 0);
        QVERIFY(view.downloadModel()->listDownloadingFile().isEmpty());
        QVERIFY(view.uploadModel()->listUploadingFile().isEmpty());
        QVERIFY(filesIn(folder.path()).isEmpty());
    }

    // Another account signs in while the history's thread deletes a hundred thousand records of
    // the first (the deletion holds the file until the test lets it go): the sign-in's reply is
    // taken on the window's thread meanwhile, under the login screen's overlay, and the main
    // window comes once the user's look-up has answered, behind the deletion.
    void signInDuringALargeDeletionNeverWaitsOnTheHistorysThread()
    {
        auto &s = Settings::instance();
        s.setFlag(keys::IsLogin, false);
        QTemporaryDir dir;
        PersistenceController history(false, dir.filePath(QStringLiteral("history.sqlite")));
        const QString first = EmulatorFixture::demoEmail();
        const QString second = QStringLiteral("second@nuvexa.test");
        QVERIFY(history.insertUser({0, first, QString(), QUuid::createUuid()}));
        const qint64 owner = history.fetchUsers(first).value_or(QList<UserEntity>()).value(0).rowId;
        QVERIFY(owner > 0);
        QList<DownloadedFileEntity> records;
        QList<QUuid> ids;
        for (int i = 0; i < 100000; ++i) {
            records.append({QUuid::createUuid(), QStringLiteral("https://w/file/%1").arg(i), dir.path(),
                            QStringLiteral("file-%1.bin").arg(i), QStringLiteral("1 KB"), owner});
            ids.append(records.last().id);
        }
        QVERIFY(history.insertDownloaded(records));

        QThread *const window = QThread::currentThread();
        std::atomic<QThread *> deletedOn = nullptr;
        std::atomic<bool> deleting = false;
        std::atomic<bool> released = false;
        bool letGoByTheTest = false;
        QSemaphore letGo;
        PersistenceController::setWriteHook([&](PersistenceController::History table,
                                                PersistenceController::Write write) {
            if (table != PersistenceController::History::Downloaded || write != PersistenceController::Write::Delete)
                return;
            deletedOn = QThread::currentThread();
            deleting = true;
            letGoByTheTest = letGo.tryAcquire(1, 30000);  // held until the test lets it go
            released = true;
        });
        const auto noHook = qScopeGuard([&] {
            letGo.release();
            PersistenceController::setWriteHook({});
        });

        // Where and when the sign-in's steps ran.
        QThread *sessionOn = nullptr;
        bool sessionWhileHeld = false;
        QThread *mainWindowOn = nullptr;
        int deletionsOutThen = -1;
        const QMetaObject::Connection steps = connect(&s, &Settings::changed, this, [&](const QString &key) {
            if (key == QLatin1String(keys::SessionId)) {
                sessionOn = QThread::currentThread();
                sessionWhileHeld = deleting && !released;
            } else if (key == QLatin1String(keys::IsLogin) && s.logIsLogin() && !mainWindowOn) {
                mainWindowOn = QThread::currentThread();
                deletionsOutThen = history.deletionsOut();
            }
        });
        const auto noSteps = qScopeGuard([&] { disconnect(steps); });

        ContentView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.loginPage());
        gui::Login *login = view.loginPage();
        login->loginModel()->setStore(&history);
        QVERIFY(history.deleteInBackground(PersistenceController::History::Downloaded, ids, first));
        QTRY_VERIFY(deleting);

        login->emailField()->clear();
        login->passwordField()->clear();
        QTest::keyClicks(login->emailField(), second);
        QTest::keyClicks(login->passwordField(), QStringLiteral("second-pass-2026"));
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        // The reply is taken by the window, which goes on turning while the deletion holds.
        QTRY_VERIFY_WITH_TIMEOUT(sessionOn, 30000);
        QVERIFY(!released);
        QCOMPARE(sessionOn, window);
        QVERIFY(sessionWhileHeld);
        QCOMPARE(s.logUserEmail(), second);
        QVERIFY(view.loginPage());
        QVERIFY(login->loadingScreen()->isActive());
        QVERIFY(!mainWindowOn);
        QCOMPARE(history.deletionsOut(), 1);

        letGo.release();
        QTRY_VERIFY_WITH_TIMEOUT(view.mainPage(), 30000);
        QVERIFY(letGoByTheTest);
        QCOMPARE(mainWindowOn, window);
        QCOMPARE(deletionsOutThen, 0);
        QVERIFY(deletedOn != window);
        QCOMPARE(history.fetchUsers(second).value_or(QList<UserEntity>()).size(), 1);
        QVERIFY(history.fetchDownloaded(first).value_or(QList<DownloadedFileEntity>()).isEmpty());
    }

    // A session that ends without Logout (a listing finds it gone) leaves the transfers listed:
    // the same account signing in again finds them, another account finds none, not even the
    // one still running, and the partial files go with their rows.
    void anotherAccountAfterASessionEndedSeesNoneOfItsRows_data()
    {
        QTest::addColumn<bool>("sameAccount");
        QTest::newRow("the same account again") << true;
        QTest::newRow("another account") << false;
    }
    void anotherAccountAfterASessionEndedSeesNoneOfItsRows()
    {
        QFETCH(bool, sameAccount);
        Settings::instance().setFlag(keys::IsLogin, false);
        QTemporaryDir folder;
        QTemporaryDir local;
        const QString localFile = local.filePath(QStringLiteral("notes.txt"));
        {
            QFile f(localFile);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("notes") == 5);
        }
        ContentView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        signInWithTheForm(view);
        leaveIdleTransfers(view, folder.path(), localFile);
        // And one still running when the session ends.
        const auto [liveLink, liveStorage] = remoteFile("still-running.bin", 8 << 20);
        m_emu->pace(liveStorage, 64 * 1024, -1);
        DownloadModel *downloads = view.downloadModel();
        downloads->getStorageDownloadLink(liveLink, QString());
        QTRY_VERIFY_WITH_TIMEOUT(filesIn(folder.path()).size() == 2, 30000);

        m_emu->expireSession("/api/fileops/list");
        ListFileTableModel listing;
        listing.getFiles(QString(), true);
        QTRY_VERIFY_WITH_TIMEOUT(view.loginPage(), 30000);
        // The session's end was used up by that listing; the running download keeps its pace.

        if (sameAccount)
            signInWithTheForm(view);
        else
            signInWithTheForm(view, QStringLiteral("second@nuvexa.test"), QStringLiteral("second-pass-2026"));
        QCOMPARE(runningRowsShown(view.mainPage(), "download"), sameAccount ? 2 : 0);
        QCOMPARE(runningRowsShown(view.mainPage(), "upload"), sameAccount ? 1 : 0);
        QCOMPARE(filesIn(folder.path()).size(), sameAccount ? 2 : 0);
        m_emu->clearFaults();
    }

    // Closing the window quits: the partial files of the downloads of this run that did not
    // finish, running or interrupted, are gone once the window is.
    void quitLeavesNoPartialFile_data()
    {
        QTest::addColumn<bool>("bySignal");
        QTest::newRow("the window's close") << false;
        QTest::newRow("SIGTERM") << true;
    }
    void quitLeavesNoPartialFile()
    {
        QFETCH(bool, bySignal);
        Settings::instance().setFlag(keys::IsLogin, false);
        QTemporaryDir folder;
        QPointer<MainWindow> window = new MainWindow;
        // Taken down at its close: without the application's quit, the models' own ends leave
        // no partial file either.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        signInWithTheForm(*window->contentView());
        DownloadModel *downloads = window->contentView()->downloadModel();
        downloads->setCurrentPopupSystemSavingLocation(folder.path());
        const auto [cutLink, cutStorage] = remoteFile("cut-at-quit.bin", 8 << 20);
        m_emu->dropAfter(cutStorage, 2 << 20);
        downloads->getStorageDownloadLink(cutLink, QString());
        QTRY_VERIFY_WITH_TIMEOUT(downloads->listDownloadingFile().size() == 1
                                     && downloads->listDownloadingFile().first().state
                                         == DownloadState::paused_network_error,
                                 30000);
        QStringList running;
        for (const char *name : {"slow-1.bin", "slow-2.bin"}) {
            const auto [link, storage] = remoteFile(name, 8 << 20);
            m_emu->pace(storage, 64 * 1024, -1);
            downloads->getStorageDownloadLink(link, QString());
            running << QString::fromLatin1(name);
        }
        // Both running, with data in their partial files.
        QTRY_VERIFY_WITH_TIMEOUT(std::count_if(downloads->listDownloadingFile().cbegin(),
                                               downloads->listDownloadingFile().cend(),
                                               [](const Downloading &d) {
                                                   return d.state == DownloadState::downloading && d.receivedBytes > 0;
                                               })
                                     == 2,
                                 30000);
        QCOMPARE(filesIn(folder.path()).size(), 3);

        if (bySignal) {
            // As the executable ends a run on SIGTERM: its event loop quits, then the
            // application object takes the window down.
            gui::quitOnSignals();
            QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
            QCOMPARE(QCoreApplication::exec(), 0);
            delete window.data();
        } else {
            window->close();  // the title bar's close button
        }
        QTRY_VERIFY(!window);
        QCOMPARE(filesIn(folder.path()), QStringList());
        m_emu->clearFaults();
    }

    // A run killed during a download left its partial file and its record, which nothing holds
    // now: the next start removes the file, and the user's own file of that shape beside it stays.
    void startRemovesWhatAKilledRunLeft()
    {
        Settings::instance().setFlag(keys::IsLogin, false);
        QTemporaryDir folder;
        const QString left = folder.filePath(QStringLiteral("left-by-a-killed-run.bin.part"));
        const QString mine = folder.filePath(QStringLiteral("mine.bin.part"));
        for (const QString &path : {left, mine}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write("partial"), 7);
        }
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(left).constData(), &st), 0);
        QVERIFY(QDir().mkpath(fs::PartRecord::defaultFolder()));
        QFile record(fs::PartRecord::defaultFolder() + QStringLiteral("/1-00000000000000aa"));
        QVERIFY(record.open(QIODevice::WriteOnly));
        struct statx stx {};
        QCOMPARE(::statx(AT_FDCWD, QFile::encodeName(left).constData(), 0, STATX_INO | STATX_BTIME, &stx), 0);
        if (!(stx.stx_mask & STATX_BTIME))
            QSKIP("the file system keeps no birth time");
        record.write(QByteArray::number(quint64(st.st_dev)) + ' ' + QByteArray::number(quint64(st.st_ino)) + ' '
                     + QByteArray::number(qint64(stx.stx_btime.tv_sec)) + '.'
                     + QByteArray::number(stx.stx_btime.tv_nsec) + ' ' + QUrl::toPercentEncoding(left) + '\n');
        record.close();

        gui::Application app;
        QVERIFY(QTest::qWaitForWindowExposed(app.window()));
        QTRY_VERIFY(!QFile::exists(left));
        QVERIFY(!record.exists());
        QCOMPARE(filesIn(folder.path()), QStringList{QStringLiteral("mine.bin.part")});
    }

    // A save folder that does not answer (a hung mount, held here) holds neither the start,
    // whose first listing still arrives, nor the quit: the killed run's file is looked at on a
    // thread of its own, and this run's own check gives up after a bounded wait.
    void heldSaveFolderHoldsNeitherTheStartNorTheQuit()
    {
        Settings::instance().setFlag(keys::IsLogin, false);
        for (const auto &[env, value] :
             {std::pair{"NUVEXA_API_URL", m_emu->baseUrl()}, std::pair{"NUVEXA_WEB_URL", m_emu->baseUrl()},
              std::pair{"NUVEXA_TRAFFIC_URL", Settings::instance().trafficUrl()}})
            qputenv(env, value.toUtf8());
        QTemporaryDir folder;
        const QString left = folder.filePath(QStringLiteral("left-in-a-hung-folder.bin.part"));
        {
            QFile f(left);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        struct statx stx {};
        QCOMPARE(::statx(AT_FDCWD, QFile::encodeName(left).constData(), 0, STATX_INO | STATX_BTIME, &stx), 0);
        QVERIFY(QDir().mkpath(fs::PartRecord::defaultFolder()));
        QFile record(fs::PartRecord::defaultFolder() + QStringLiteral("/2-00000000000000bb"));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write(QByteArray::number(quint64(::makedev(stx.stx_dev_major, stx.stx_dev_minor))) + ' '
                     + QByteArray::number(quint64(stx.stx_ino)) + ' '
                     + ((stx.stx_mask & STATX_BTIME) ? QByteArray::number(qint64(stx.stx_btime.tv_sec)) + '.'
                                + QByteArray::number(stx.stx_btime.tv_nsec)
                                                     : QByteArray("-"))
                     + ' ' + QUrl::toPercentEncoding(left) + '\n');
        record.close();
        if (!(stx.stx_mask & STATX_BTIME))
            QSKIP("the file system keeps no birth time");

        auto released = std::make_shared<std::atomic<bool>>(false);
        struct Held {
            std::atomic<bool> killedRuns = false;
            std::atomic<bool> ownAtQuit = false;
        };
        auto held = std::make_shared<Held>();
        const auto release = qScopeGuard([released] {
            released->store(true);
            fs::PartRecord::setCheckHook({});
        });
        fs::PartRecord::setCheckHook([released, held, left](const QString &path) {
            if (path == left)
                held->killedRuns.store(true);
            else if (path.contains(QLatin1String("running-at-a-held-quit")))
                held->ownAtQuit.store(true);
            else
                return;  // another test's leftovers: not held
            while (!released->load())
                ::usleep(1000);
        });

        gui::Application app;
        QPointer<MainWindow> window = app.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(held->killedRuns.load());  // the start's sweep waits in the hung folder
        signInWithTheForm(*window->contentView());
        auto *files = window->findChild<ListFileTable *>();
        QVERIFY(files);
        QTRY_VERIFY_WITH_TIMEOUT(!files->listFileTableModel()->isLoadingGetFile()
                                     && !files->listFileTableModel()->listFileTable().isEmpty(),
                                 30000);

        // A download of this run, noted; its check at the quit waits in a folder held too.
        DownloadModel *downloads = window->contentView()->downloadModel();
        downloads->setCurrentPopupSystemSavingLocation(folder.path());
        const auto [link, storage] = remoteFile("running-at-a-held-quit.bin", 8 << 20);
        m_emu->pace(storage, 64 * 1024, -1);
        downloads->getStorageDownloadLink(link, QString());
        QTRY_VERIFY_WITH_TIMEOUT(!downloads->listDownloadingFile().isEmpty()
                                     && downloads->listDownloadingFile().first().receivedBytes > 0,
                                 30000);
        const QString own = fs::PartRecord::currentRecord();
        QTimer::singleShot(0, window, &QWidget::close);  // the title bar's close button
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(held->ownAtQuit.load());
        // The quit ended with its own check unanswered: its record stays for a later start,
        // as does the killed run's, still held.
        QVERIFY(QFile::exists(own));
        QVERIFY(record.exists());
        QVERIFY(QFile::exists(left));
        m_emu->clearFaults();
        for (const char *env : {"NUVEXA_API_URL", "NUVEXA_WEB_URL", "NUVEXA_TRAFFIC_URL"})
            qunsetenv(env);
    }

    // The quit is a step of the application: on aboutToQuit, while the window and its models
    // are whole, the row of a download that has just finished is written and the partial file
    // of one still running removed.
    void quitStepsRunWhileTheModelsLive()
    {
        Settings::instance().setFlag(keys::IsLogin, false);
        for (const auto &[env, value] :
             {std::pair{"NUVEXA_API_URL", m_emu->baseUrl()}, std::pair{"NUVEXA_WEB_URL", m_emu->baseUrl()},
              std::pair{"NUVEXA_TRAFFIC_URL", Settings::instance().trafficUrl()}})
            qputenv(env, value.toUtf8());
        QTemporaryDir folder;
        gui::Application app;
        QPointer<MainWindow> window = app.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        signInWithTheForm(*window->contentView());
        DownloadModel *downloads = window->contentView()->downloadModel();
        downloads->setCurrentPopupSystemSavingLocation(folder.path());
        downloads->setContext(&PersistenceController::shared());
        const auto rows = [] {
            const auto rows = PersistenceController::shared().fetchDownloaded(EmulatorFixture::demoEmail());
            return rows ? int(rows->size()) : -1;
        };
        const int rowsBefore = rows();
        QVERIFY(rowsBefore >= 0);

        const auto [slowLink, slowStorage] = remoteFile("running-at-quit.bin", 8 << 20);
        m_emu->pace(slowStorage, 64 * 1024, -1);
        downloads->getStorageDownloadLink(slowLink, QString());
        QTRY_VERIFY_WITH_TIMEOUT(!downloads->listDownloadingFile().isEmpty()
                                     && downloads->listDownloadingFile().first().receivedBytes > 0,
                                 30000);
        QCOMPARE(filesIn(folder.path()), QStringList{QStringLiteral("running-at-quit.bin.part")});
        // This run noted it, for a later start should the run be killed.
        const QString record = fs::PartRecord::currentRecord();
        QFile noted(record);
        QVERIFY(noted.open(QIODevice::ReadOnly));
        QVERIFY(noted.readAll().contains(
            QUrl::toPercentEncoding(folder.filePath(QStringLiteral("running-at-quit.bin.part")))));

        // A small file finishes; the window is closed at once, before its row's batch is due.
        const auto [link, storage] = remoteFile("finished-at-quit.bin", 1000);
        int rowsAtClose = -1;
        connect(downloads, &DownloadModel::listDownloadingFileChanged, window, [&, downloads = downloads] {
            for (const Downloading &d : downloads->listDownloadingFile())
                if (rowsAtClose < 0 && d.state == DownloadState::finished) {
                    rowsAtClose = rows();
                    QTimer::singleShot(0, window, &QWidget::close);  // the title bar's close button
                }
        });
        bool sawQuit = false;
        QStringList filesAtQuit;
        int rowsAtQuit = -1;
        // After the application's own steps, which were connected first.
        connect(qApp, &QCoreApplication::aboutToQuit, window, [&] {
            sawQuit = true;
            filesAtQuit = filesIn(folder.path());
            rowsAtQuit = rows();
        });
        downloads->getStorageDownloadLink(link, QString());
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(sawQuit);
        QVERIFY(window);  // the models were alive for the steps, and still are
        QCOMPARE(rowsAtClose, rowsBefore);
        QCOMPARE(rowsAtQuit, rowsBefore + 1);
        QCOMPARE(filesAtQuit, QStringList{QStringLiteral("finished-at-quit.bin")});
        // Nothing of it is left, so its record went with the quit.
        QVERIFY(!QFile::exists(record));
        m_emu->clearFaults();
        for (const char *env : {"NUVEXA_API_URL", "NUVEXA_WEB_URL", "NUVEXA_TRAFFIC_URL"})
            qunsetenv(env);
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
