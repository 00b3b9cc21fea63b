// The main window against the emulator: the side menu's selection and colours, the profile
// button's fetch, the account box, Logout with every kind of outcome (and the transfers
// cancelled whatever it is), the alert, the sidebar toggle, and a finished list whose history
// cannot be read when its page is opened.
#include "emulatorfixture.h"
#include "menugesture.h"
#include "replywait.h"
#include "testenv.h"

#include "core/account/homeviewmodel.h"
#include "core/account/loginmodel.h"
#include "core/account/usermodel.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/folders/foldertreemodel.h"
#include "core/net/apiclient.h"
#include "core/store/persistencecontroller.h"
#include "core/transfers/finishedtablemodel.h"
#include "gui/components/avatar.h"
#include "gui/components/foldertreeview.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/transferlistview.h"
#include "gui/download/tabdownload.h"
#include "gui/download/tabdownloaded.h"
#include "gui/filetable/filetableview.h"
#include "gui/filetable/listfiletable.h"
#include "gui/home/home.h"
#include "gui/home/sidemenu.h"
#include "gui/sheets/operationsheet.h"
#include "gui/upload/tabupload.h"
#include "gui/upload/tabuploaded.h"
#include "gui/user/tabuserinfo.h"
#include "state.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QToolButton>

#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using test::EmulatorFixture;

namespace {
const QColor kRed(255, 59, 48);
const QColor kGray(142, 142, 147);
}  // namespace

class TestHome : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    QString m_apiUrl;
    HomeViewModel m_homeData;
    int m_downloadCancels = 0;
    int m_uploadCancels = 0;

    int requestsTo(const std::string &path) { return int(test::requestsTo(m_emu->emulator(), path).size()); }

    std::unique_ptr<gui::Home> makeHome(UserModel &user)
    {
        gui::HomeModels models;
        models.homeData = &m_homeData;
        models.userModel = &user;
        models.cancelAllDownloads = [this] { ++m_downloadCancels; };
        models.cancelAllUploads = [this] { ++m_uploadCancels; };
        auto home = std::make_unique<gui::Home>(models);
        home->resize(1280, 800);
        home->show();
        if (!QTest::qWaitForWindowExposed(home.get()))
            return nullptr;
        return home;
    }

    static QMessageBox *visibleAlert(QWidget *parent)
    {
        for (QMessageBox *box : parent->findChildren<QMessageBox *>())
            if (box->isVisible())
                return box;
        return nullptr;
    }
    static int visibleAlerts(QWidget *parent)
    {
        int n = 0;
        for (QMessageBox *box : parent->findChildren<QMessageBox *>())
            n += box->isVisible() ? 1 : 0;
        return n;
    }

    // Runs `sql` on the application's history through a connection of another program's.
    static bool runOnHistory(const QString &sql)
    {
        const QString name = QStringLiteral("another program");
        bool ok = false;
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(PersistenceController::shared().filePath());
            QSqlQuery query(other);
            ok = other.open() && query.exec(sql);
            if (!ok)
                qWarning() << sql << query.lastError().text();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

    // Opens the finished list of `which` ("download" or "upload") as the user does: its entry in
    // the side menu, then the list's button on the page. The list's model, or null.
    static FinishedTableModel *openFinishedList(gui::Home *home, const QString &which)
    {
        QTest::mouseClick(home->sideMenu()->entry(which), Qt::LeftButton);
        if (which == QLatin1String("download")) {
            auto *page = qobject_cast<gui::TabDownload *>(home->currentPage());
            if (!page)
                return nullptr;
            QTest::mouseClick(page->downloadedButton(), Qt::LeftButton);
            return page->downloadedList() ? page->downloadedList()->table() : nullptr;
        }
        auto *page = qobject_cast<gui::TabUpload *>(home->currentPage());
        if (!page)
            return nullptr;
        QTest::mouseClick(page->uploadedButton(), Qt::LeftButton);
        return page->uploadedList() ? qobject_cast<FinishedTableModel *>(page->uploadedList()->view()->model())
                                    : nullptr;
    }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        m_apiUrl = Settings::instance().text(keys::ApiUrl);
    }

    void cleanupTestCase() { m_emu.reset(); }

    void init()
    {
        m_emu->emulator().clearFaults();
        m_emu->emulator().clearRequests();
        m_downloadCancels = m_uploadCancels = 0;
        auto &s = Settings::instance();
        s.setText(keys::ApiUrl, m_apiUrl);
        s.setFlag(keys::IsLogin, true);
        s.setFlag(keys::Status, true);
        m_emu->signIn();
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    void firstShownOnTheFileManager()
    {
        UserModel user;
        auto home = makeHome(user);
        QVERIFY(home);
        QCOMPARE(home->selectedValue(), QStringLiteral("file-manager"));
        QCOMPARE(home->currentPage()->property("pageTag").toString(), QStringLiteral("file-manager"));
        gui::SideMenu *side = home->sideMenu();
        QCOMPARE(side->entry("file-manager")->iconColor(), kRed);
        for (const char *tag : {"download", "upload", "follow"})
            QCOMPARE(side->entry(tag)->iconColor(), kGray);
        QCOMPARE(side->logoutEntry()->iconColor(), kGray);
        // Shown once: one account request, followed by its traffic request.
        QTRY_COMPARE_WITH_TIMEOUT(user.email(), EmulatorFixture::demoEmail(), 30000);
        QCOMPARE(requestsTo("/api/user/get"), 1);
        QCOMPARE(side->profileRow()->emailLabel()->text(), EmulatorFixture::demoEmail());
        QCOMPARE(side->accountTypeLabel()->text(), QStringLiteral("Premium"));
        QVERIFY(!side->expireLabel()->text().isEmpty());
        QCOMPARE(side->accountCaption()->text(), QStringLiteral("Account"));
    }

    void pageEntries_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::newRow("download") << "download";
        QTest::newRow("upload") << "upload";
        QTest::newRow("follow") << "follow";
        QTest::newRow("file-manager") << "file-manager";
    }
    void pageEntries()
    {
        QFETCH(QString, tag);
        UserModel user;
        auto home = makeHome(user);
        QVERIFY(home);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/api/user/get"), 1, 30000);
        gui::SideMenu *side = home->sideMenu();
        QTest::mouseClick(side->entry(tag), Qt::LeftButton);
        QCOMPARE(home->selectedValue(), tag);
        QCOMPARE(home->currentPage()->property("pageTag").toString(), tag);
        for (gui::SideEntry *e : side->entries())
            QCOMPARE(e->iconColor(), e->tag() == tag ? kRed : kGray);
        QCOMPARE(side->logoutEntry()->iconColor(), kGray);
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(requestsTo("/api/user/get"), 1);  // page entries send nothing
    }

    void profileButtonFetchesEachClick()
    {
        UserModel user;
        auto home = makeHome(user);
        QVERIFY(home);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/api/user/get"), 1, 30000);
        gui::SideMenu *side = home->sideMenu();
        QTest::mouseClick(side->profileButton(), Qt::LeftButton);
        QCOMPARE(home->selectedValue(), QStringLiteral("user-info"));
        QVERIFY(qobject_cast<gui::TabUserInfo *>(home->currentPage()));
        for (gui::SideEntry *e : side->entries())
            QCOMPARE(e->iconColor(), kGray);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/api/user/get"), 2, 30000);
        QTest::mouseClick(side->profileButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/api/user/get"), 3, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/api/v3/tools/get-download-traffic-info"), 3, 30000);
    }

    void rowAndAccountBoxSendNothing()
    {
        UserModel user;
        auto home = makeHome(user);
        QVERIFY(home);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/api/user/get"), 1, 30000);
        gui::SideMenu *side = home->sideMenu();
        // The profile row outside its button: the account page, no request.
        QTest::mouseClick(side->profileRow(), Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(home->selectedValue(), QStringLiteral("user-info"));
        // The account box: nothing at all.
        QTest::mouseClick(side->entry("download"), Qt::LeftButton);
        QTest::mouseClick(side->accountBox(), Qt::LeftButton);
        QCOMPARE(home->selectedValue(), QStringLiteral("download"));
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(requestsTo("/api/user/get"), 1);
    }

    void logout_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("signedOut");
        QTest::addColumn<QString>("message");  // the alert's text; empty: no alert
        QTest::newRow("200") << "200" << true << "";
        QTest::newRow("201 session gone") << "201" << true << "";
        QTest::newRow("another code") << "other" << false << "Please try again later";
        QTest::newRow("lost connection") << "lost" << false << "Connection error";
        QTest::newRow("not JSON") << "html" << false << "Server error";
        // A reply that trickles a byte every 200 ms ends at the client's total limit.
        QTest::newRow("trickling") << "trickle" << false << "Connection error";
    }
    void logout()
    {
        QFETCH(QString, outcome);
        QFETCH(bool, signedOut);
        QFETCH(QString, message);
        UserModel user;
        auto home = makeHome(user);
        QVERIFY(home);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/api/v3/tools/get-download-traffic-info"), 1, 30000);
        QTest::mouseClick(home->sideMenu()->entry("download"), Qt::LeftButton);
        auto &s = Settings::instance();
        if (outcome == "201") {
            s.setText(keys::SessionId, QStringLiteral("no-such-session"));
        } else if (outcome == "other") {
            m_emu->reply("/api/user/logout", 200, R"({"code":500,"msg":"Please try again later"})");
        } else if (outcome == "html") {
            m_emu->replyAs("/api/user/logout", 502, "<html>bad gateway</html>", "text/html");
        } else if (outcome == "lost") {
            s.setText(keys::ApiUrl, QStringLiteral("https://127.0.0.1:1/"));
        } else if (outcome == "trickle") {
            m_emu->trickle("/api/user/logout");
        }
        ApiClient &client = ApiClient::shared();
        const int totalLimit = client.totalTimeout();
        if (outcome == "trickle")
            client.setTotalTimeout(1500);
        const auto restore = qScopeGuard([&client, totalLimit] { client.setTotalTimeout(totalLimit); });
        QSignalSpy loading(home->loginModel(), &LoginModel::isLoadingChanged);
        QTest::mouseClick(home->sideMenu()->logoutEntry(), Qt::LeftButton);
        // At once: the file manager, both engines told, the overlay up.
        QCOMPARE(home->selectedValue(), QStringLiteral("file-manager"));
        QCOMPARE(m_downloadCancels, 1);
        QCOMPARE(m_uploadCancels, 1);
        QVERIFY(home->loadingScreen()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!home->loginModel()->isLoading(), 30000);
        QVERIFY(!home->loadingScreen()->isVisible());
        QTRY_COMPARE(s.flag(keys::IsLogin), !signedOut);
        QCOMPARE(home->selectedValue(), QStringLiteral("file-manager"));
        QCOMPARE(m_downloadCancels, 1);
        QCOMPARE(m_uploadCancels, 1);
        if (message.isEmpty()) {
            QVERIFY(test::waitRepliesHandled());
            QVERIFY(!visibleAlert(home.get()));
            return;
        }
        QTRY_VERIFY(visibleAlert(home.get()));
        QMessageBox *box = visibleAlert(home.get());
        QCOMPARE(box->text(), message);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->windowTitle(), QStringLiteral("Message"));
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        QTRY_VERIFY(!visibleAlert(home.get()));
        QVERIFY(!s.flag(keys::Status));
        QVERIFY(!home->loginModel()->error());
    }

    void alertFollowsTheInterfaceLanguage()
    {
        UserModel user;
        auto home = makeHome(user);
        QVERIFY(home);
        LocalizationService::shared().setLanguage(Language::vietnamese);
        m_emu->reply("/api/user/logout", 200, R"({"code":500,"msg":"Thử lại sau"})");
        QTest::mouseClick(home->sideMenu()->logoutEntry(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(visibleAlert(home.get()), 30000);
        QMessageBox *box = visibleAlert(home.get());
        QCOMPARE(box->windowTitle(), QStringLiteral("Thông báo"));
        QCOMPARE(box->text(), QStringLiteral("Thử lại sau"));
        box->buttons().first()->click();
    }

    void keyboardWalksTheEntries()
    {
        UserModel user;
        auto home = makeHome(user);
        QVERIFY(home);
        gui::SideMenu *side = home->sideMenu();
        side->entry("file-manager")->setFocus();
        QTest::keyClick(side->entry("file-manager"), Qt::Key_Down);
        QVERIFY(side->entry("download")->hasFocus());
        QTest::keyClick(side->entry("download"), Qt::Key_Return);
        QCOMPARE(home->selectedValue(), QStringLiteral("download"));
        QTest::keyClick(side->entry("download"), Qt::Key_Up);
        QVERIFY(side->entry("file-manager")->hasFocus());
    }

    // After a dialog and its result box close, the keyboard is where it was before the dialog
    // opened, not on the avatar: New folder from its button, Move and Delete from the row's
    // menu by the Menu key, all by keys.
    void focusComesBackAfterADialog_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("new folder") << QStringLiteral("new folder");
        QTest::newRow("move") << QStringLiteral("Move");
        QTest::newRow("delete") << QStringLiteral("Delete");
    }
    void focusComesBackAfterADialog()
    {
        QFETCH(QString, action);
        m_emu->reseed();
        m_emu->signIn();
        UserModel user;
        auto home = makeHome(user);
        QVERIFY(home);
        home->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(home.get()));
        auto *files = qobject_cast<ListFileTable *>(home->currentPage());
        QVERIFY(files);
        QTRY_VERIFY(!files->listFileTableModel()->isLoadingGetFile() && files->proxy()->rowCount() > 0);
        int row = -1;
        for (int r = 0; r < files->proxy()->rowCount() && row < 0; ++r)
            if (files->rowAt(r) && files->rowAt(r)->type == QLatin1String("1"))
                row = r;
        QVERIFY(row >= 0);
        FileTableView *view = files->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(files->proxy()->index(row, 0)).center());
        QTRY_COMPARE(QApplication::focusWidget(), view);
        const auto keyOnFocused = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };

        QWidget *before = view;
        if (action == QLatin1String("new folder")) {
            for (int i = 0; i < 20 && QApplication::focusWidget() != files->newFolderButton(); ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), files->newFolderButton());
            before = files->newFolderButton();
            keyOnFocused(Qt::Key_Space);
            QTRY_VERIFY(files->newFolderSheet() && files->newFolderSheet()->isVisible());
            QTRY_VERIFY(QApplication::focusWidget()
                        && files->newFolderSheet()->isAncestorOf(QApplication::focusWidget()));
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("From the keyboard"));
        } else {
            // The row's menu (a right press leaves the focus where it is), its entry by keys.
            QMenu *menu = test::rightClickMenu(view, view->visualRect(files->proxy()->index(row, 0)).center());
            QVERIFY(menu);
            QVERIFY(test::chooseMenuEntry(menu, action));
            QTRY_VERIFY(files->sheet() && files->sheet()->isVisible());
            QVERIFY(QTest::qWaitForWindowActive(files->sheet()));
            if (action == QLatin1String("Move")) {
                FolderTreeView *tree = files->sheet()->findChild<FolderTreeView *>();
                QVERIFY(tree);
                QTRY_VERIFY(tree->model()->rowCount() > 0);
                for (int i = 0; i < 10 && QApplication::focusWidget() != tree; ++i)
                    keyOnFocused(Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), tree);
                // A tree that had the keyboard before its folders came shows a current row.
                QTRY_VERIFY(tree->currentIndex().isValid());
                if (!tree->folderTree()->targetLinkCode().isEmpty())
                    keyOnFocused(Qt::Key_Down);  // not the folder chosen already
                keyOnFocused(Qt::Key_Space);
            }
        }
        QPointer<QDialog> sheet = files->newFolderSheet() ? files->newFolderSheet() : files->sheet();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        keyOnFocused(Qt::Key_Return);
        // The result box: OK by Return.
        const auto box = [&] { return sheet ? static_cast<OperationSheet *>(sheet.data())->resultBox() : nullptr; };
        QTRY_VERIFY_WITH_TIMEOUT(box() && box()->isVisible(), 30000);
        QTRY_VERIFY(QApplication::focusWidget() && box()->isAncestorOf(QApplication::focusWidget()));
        keyOnFocused(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet || !sheet->isVisible(), 30000);
        QTRY_VERIFY(!files->listFileTableModel()->isLoadingGetFile());
        QTRY_COMPARE(QApplication::focusWidget(), before);
    }

    void sidebarToggle()
    {
        UserModel user;
        auto home = makeHome(user);
        QVERIFY(home);
        QVERIFY(home->isSidebarShown());
        QTest::mouseClick(home->sidebarButton(), Qt::LeftButton);
        QVERIFY(!home->isSidebarShown());
        home->toggleSidebar();
        QVERIFY(home->isSidebarShown());
    }

    void failedReadOfAFinishedListIsTold_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("table");
        QTest::addColumn<Language>("language");
        for (const Language language : {Language::english_us, Language::vietnamese}) {
            const char *tag = language == Language::vietnamese ? "Vietnamese" : "English";
            QTest::addRow("downloaded, %s", tag) << "download"
                                                 << "DownloadedFileEntity" << language;
            QTest::addRow("uploaded, %s", tag) << "upload"
                                               << "UploadedEntity" << language;
        }
    }
    // Another program renames a finished list's table after the history was opened: opening the
    // list from the side menu tells once, in the client's own words and in the interface
    // language, that the history could not be read (SQLite's words go to the log). With the
    // table back, the page opened again reads it and lists the records.
    void failedReadOfAFinishedListIsTold()
    {
        QFETCH(QString, which);
        QFETCH(QString, table);
        QFETCH(Language, language);
        PersistenceController &store = PersistenceController::shared();
        QVERIFY(store.isOpen());
        const QString email = Settings::instance().sessionUserEmail();
        QVERIFY(!email.isEmpty());
        if (store.fetchUsers(email).value_or(QList<UserEntity>()).isEmpty())
            QVERIFY(store.insertUser({0, email, QString(), QUuid::createUuid()}));
        const qint64 owner = store.fetchUsers(email).value_or(QList<UserEntity>()).value(0).rowId;
        QVERIFY(owner > 0);
        const QString name = QStringLiteral("%1.bin").arg(QString::fromLatin1(QTest::currentDataTag()));
        const QUuid id = QUuid::createUuid();
        const QString link = QStringLiteral("https://w/file/") + name;
        const QString size = QStringLiteral("1 KB");
        QVERIFY(which == QLatin1String("download")
                    ? store.insertDownloaded({id, link, QStringLiteral("/tmp"), name, size, owner})
                    : store.insertUploaded({id, link, QStringLiteral("/Photos"), name, size, owner}));

        UserModel user;
        auto home = makeHome(user);
        QVERIFY(home);
        LocalizationService::shared().setLanguage(language);
        const QString aside = table + QStringLiteral("Aside");
        QVERIFY(runOnHistory(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(table, aside)));
        auto putBack =
            qScopeGuard([&] { runOnHistory(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(aside, table)); });

        FinishedTableModel *list = openFinishedList(home.get(), which);
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(visibleAlert(home.get()), 30000);
        QVERIFY(!list->loading());
        QCOMPARE(list->rowCount(), 0);
        QMessageBox *box = visibleAlert(home.get());
        QCOMPARE(visibleAlerts(home.get()), 1);
        const QString told = box->text();
        QCOMPARE(told, localized(FinishedTableModel::kReadFailed, language));
        if (language == Language::vietnamese)
            QVERIFY(told != QLatin1String(FinishedTableModel::kReadFailed));
        for (const QString &sqlite : {QStringLiteral("no such table"), QStringLiteral("Unable to"), table})
            QVERIFY2(!told.contains(sqlite), qPrintable(told));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!visibleAlert(home.get()));

        // Put back, the list reads again at its next showing: another page, then this one.
        putBack.dismiss();
        QVERIFY(runOnHistory(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(aside, table)));
        QTest::mouseClick(home->sideMenu()->entry("file-manager"), Qt::LeftButton);
        list = openFinishedList(home.get(), which);
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(!list->loading() && list->rowCount() > 0, 30000);
        QList<QUuid> shown;
        for (int row = 0; row < list->rowCount(); ++row)
            shown.append(list->recordAt(row).id);
        QVERIFY(shown.contains(id));
        QCOMPARE(visibleAlerts(home.get()), 0);
    }

    void sideMenuFollowsTheLanguage()
    {
        UserModel user;
        auto home = makeHome(user);
        QVERIFY(home);
        QTRY_COMPARE_WITH_TIMEOUT(user.accountType(), QStringLiteral("Premium"), 30000);
        LocalizationService::shared().setLanguage(Language::vietnamese);
        gui::SideMenu *side = home->sideMenu();
        QTRY_COMPARE(side->entry("file-manager")->text(), QStringLiteral("Quản lý tệp"));
        QCOMPARE(side->logoutEntry()->text(), QStringLiteral("Đăng xuất"));
        QCOMPARE(side->accountCaption()->text(), QStringLiteral("Tài khoản"));
        QCOMPARE(side->expireCaption()->text(), QStringLiteral("Ngày hết hạn"));
        // Values from the service stay as they are; the selection is kept.
        QCOMPARE(side->accountTypeLabel()->text(), QStringLiteral("Premium"));
        QCOMPARE(home->selectedValue(), QStringLiteral("file-manager"));
        LocalizationService::shared().setLanguage(Language::english_us);
    }
};

NUVEXA_GUI_TEST_MAIN(TestHome)
#include "tst_home.moc"
