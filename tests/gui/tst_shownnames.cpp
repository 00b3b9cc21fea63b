// Names from the service that hold bidirectional controls (an override makes "plain<RLO>txt.exe"
// read "plainexe.txt") show without them in every text of the file table and of each dialog and
// box its row menu opens, in the lists of the following page, and in the main window's running
// and finished download and upload lists and their row menus, against the service emulator and
// through the user's gestures. Fields where a name is edited keep it as it is and are not
// looked at.
#include "emulatorfixture.h"
#include "followingpage.h"
#include "menugesture.h"
#include "paintedtexts.h"
#include "replywait.h"
#include "testenv.h"
#include "tooltiptext.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadmodel.h"
#include "gui/app/application.h"
#include "gui/app/contentview.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/transferlistview.h"
#include "gui/download/tabdownload.h"
#include "gui/download/tabdownloaded.h"
#include "gui/download/tabdownloading.h"
#include "gui/filetable/filetableview.h"
#include "gui/filetable/foldertargetsheets.h"
#include "gui/filetable/listfiletable.h"
#include "gui/home/home.h"
#include "gui/home/sidemenu.h"
#include "gui/login/login.h"
#include "gui/sheets/foldertargettree.h"
#include "gui/sheets/operationsheet.h"
#include "gui/upload/tabupload.h"
#include "gui/upload/tabuploaded.h"
#include "gui/upload/tabuploading.h"
#include "state.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::test::EmulatorFixture;

namespace {
const char *const kAccount = "browser@nuvexa.test";
const QString kSeed = QStringLiteral("../../emulator/seed/browser.json");
// An override, a mark and an Arabic letter mark in a file's name; isolates and an embedding in a
// folder's.
// Long enough to be cut in its column.
const QString kFile = QStringLiteral(u"plain\u202Etxt.exe\u200F\u061C ") + QString(200, QLatin1Char('x'));
const QString kFileShown = QStringLiteral("plaintxt.exe ") + QString(200, QLatin1Char('x'));
const QString kFolder = QStringLiteral(u"Sub \u2067x\u2069\u202A");
const QString kFolderShown = QStringLiteral("Sub x");
// A top-level folder, listed where a Move or a Copy is sent.
const QString kTarget = QStringLiteral(u"Empty\u202E kcab\u202C");
const QString kTargetShown = QStringLiteral("Empty kcab");

bool hasBidiControl(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0x200e || u == 0x200f
            || u == 0x061c;
    });
}
}  // namespace

class TestShownNames : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    std::unique_ptr<DownloadModel> m_downloader;
    std::unique_ptr<UploadModel> m_uploader;
    std::unique_ptr<ListFileTable> m_page;

    emu::State &state() { return m_emu->emulator().state(); }
    ListFileTableModel *model() const { return m_page->listFileTableModel(); }

    QPoint rowCentre(const QString &code) const
    {
        const int row = m_page->viewRowOfCode(code);
        return m_page->view()->visualRect(m_page->proxy()->index(row, 0)).center();
    }

    void waitListed()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!model()->isLoadingGetFile() && !model()->listFileTable().isEmpty(), 30000);
        QTRY_VERIFY(!m_page->loadingScreen()->isActive());
    }

    // Every text painted by a shown window (the page and whatever dialog or box is open over
    // it) and every tooltip and window title set on its widgets, that holds a bidi control.
    // Each widget is painted alone; a field where a name is edited is left out. `painted` gets
    // every text painted.
    static QStringList bidiTexts(QStringList *painted)
    {
        QStringList out;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            QList<QWidget *> widgets{window};
            widgets += window->findChildren<QWidget *>();
            for (QWidget *w : std::as_const(widgets)) {
                if (!w->isVisible() || qobject_cast<QLineEdit *>(w) || qobject_cast<QLineEdit *>(w->parentWidget())
                    || qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
                    continue;
                test::PaintedTexts device;
                w->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
                QStringList texts = device.texts();
                *painted += texts;
                texts << test::toolTipText(w->toolTip()) << w->windowTitle();
                for (const QString &text : std::as_const(texts))
                    if (hasBidiControl(text))
                        out << QStringLiteral("%1 (%2): %3").arg(w->metaObject()->className(), w->objectName(), text);
            }
        }
        return out;
    }

    // Waits until `shows` is painted (none: looks once) and checks that no text shows a bidi
    // control.
    static void verifyShownWithoutBidi(const QString &shows)
    {
        QStringList painted;
        QStringList faults;
        const auto shown = [&] {
            painted.clear();
            faults = bidiTexts(&painted);
            return !faults.isEmpty() || shows.isEmpty()
                || std::any_of(painted.cbegin(), painted.cend(), [&](const QString &t) { return t.contains(shows); });
        };
        QVERIFY2(QTest::qWaitFor(shown, 30000), qPrintable(shows + QLatin1String(" not in ") + painted.join('|')));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A transfer list on the window: its row showing `shows`, then the row's menu opened by a
    // right press on it, are looked at; the menu is left open.
    static QMenu *verifyListAndMenu(TransferListView *list, const QString &shows)
    {
        int row = -1;
        const auto listed = [&] {
            for (int r = 0; r < list->model()->rowCount(); ++r)
                if (list->model()->index(r, 0).data().toString().contains(shows))
                    row = r;
            return row >= 0;
        };
        if (!QTest::qWaitFor(listed, 30000)) {
            QStringList rows;
            for (int r = 0; r < list->model()->rowCount(); ++r)
                rows << list->model()->index(r, 0).data().toString();
            QTest::qFail(qPrintable(shows + QLatin1String(": no row in ") + rows.join(QLatin1Char('|'))), __FILE__,
                         __LINE__);
            return nullptr;
        }
        verifyShownWithoutBidi(shows);
        if (QTest::currentTestFailed())
            return nullptr;
        QMenu *menu = test::rightClickMenu(list, list->visualRect(list->model()->index(row, 0)).center());
        if (!menu) {
            QTest::qFail("no row menu", __FILE__, __LINE__);
            return nullptr;
        }
        verifyShownWithoutBidi(shows);
        return menu;
    }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<EmulatorFixture>(QFINDTESTDATA(kSeed));
        QVERIFY(m_emu->ok());
    }

    void init()
    {
        m_emu->reseed();
        const std::string user = m_emu->userId(QString::fromLatin1(kAccount));
        QVERIFY(state().rename(user, "Plain00001", kFile.toStdString()));
        QVERIFY(state().rename(user, "Sub0000001", kFolder.toStdString()));
        QVERIFY(state().rename(user, "Empty00001", kTarget.toStdString()));
        Settings::instance().setText(keys::WebClientUrl, QStringLiteral("https://web.nuvexa.test/"));
        LocalizationService::shared().setLanguage(Language::english_us);
        m_emu->signIn(QString::fromLatin1(kAccount));
        Settings::instance().setFlag(keys::IsLogin, true);
        m_downloader = std::make_unique<DownloadModel>();
        m_uploader = std::make_unique<UploadModel>();
        m_page = std::make_unique<ListFileTable>(m_downloader.get(), m_uploader.get());
        m_page->resize(1100, 700);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        waitListed();
        const QPoint docs = rowCentre(QStringLiteral("Docs000001"));
        QTest::mouseClick(m_page->view()->viewport(), Qt::LeftButton, {}, docs);
        QTest::mouseDClick(m_page->view()->viewport(), Qt::LeftButton, {}, docs);
        QTRY_VERIFY(model()->currentPathFolder().contains(QStringLiteral("Docs")));
        waitListed();
    }

    void cleanup()
    {
        m_page.reset();
        // A box left open by a row is not looked at with the next one.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
        m_uploader.reset();
        m_downloader.reset();
    }

    void cleanupTestCase() { m_emu.reset(); }

    // Each row: the row whose menu is opened by a right press, the entry chosen (none: the
    // table alone), whether the dialog's OK is pressed to show its outcome
    // box, and a shown name that must be among the painted texts (the check sees the names).
    void noTextShowsABidiControl_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("shows");
        QTest::newRow("table") << QStringLiteral("Plain00001") << QString() << false << kFileShown.left(20);
        QTest::newRow("file: download") << QStringLiteral("Plain00001") << QStringLiteral("Download") << false
                                        << kFileShown.left(20);
        QTest::newRow("file: rename") << QStringLiteral("Plain00001") << QStringLiteral("Rename") << false
                                      << kFileShown.left(20);
        QTest::newRow("file: move") << QStringLiteral("Plain00001") << QStringLiteral("Move") << false << kTargetShown;
        QTest::newRow("file: make a copy")
            << QStringLiteral("Plain00001") << QStringLiteral("Make a Copy") << false << kTargetShown;
        QTest::newRow("file: set password")
            << QStringLiteral("Plain00001") << QStringLiteral("Set Password") << false << kFileShown.left(20);
        QTest::newRow("file: delete") << QStringLiteral("Plain00001") << QStringLiteral("Delete") << false
                                      << kFileShown.left(20);
        QTest::newRow("file: delete, its outcome")
            << QStringLiteral("Plain00001") << QStringLiteral("Delete") << true << kFileShown.left(20);
        QTest::newRow("folder: download")
            << QStringLiteral("Sub0000001") << QStringLiteral("Download") << false << kFolderShown;
        QTest::newRow("folder: rename") << QStringLiteral("Sub0000001") << QStringLiteral("Rename") << false
                                        << kFolderShown;
        QTest::newRow("folder: move") << QStringLiteral("Sub0000001") << QStringLiteral("Move") << false
                                      << kTargetShown;
        QTest::newRow("folder: delete, its outcome")
            << QStringLiteral("Sub0000001") << QStringLiteral("Delete") << true << kFolderShown;
    }
    void noTextShowsABidiControl()
    {
        QFETCH(QString, code);
        QFETCH(QString, entry);
        QFETCH(bool, confirm);
        QFETCH(QString, shows);
        const int row = m_page->viewRowOfCode(code);
        QVERIFY(row >= 0);
        QVERIFY(hasBidiControl(m_page->rowAt(row)->name));  // the row keeps the name as given

        if (!entry.isEmpty()) {
            QMenu *menu = test::rightClickMenu(m_page->view(), rowCentre(code));
            QVERIFY(menu);
            QVERIFY2(test::chooseMenuEntry(menu, entry), qPrintable(entry));
            QDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = m_page->sheet()) != nullptr && dialog->isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QVERIFY(test::waitRepliesHandled(test::kWaitMs));
            // Where a Move or a Copy is sent: Home opened by a click lists the top-level folders.
            if (auto *target = qobject_cast<FolderTargetSheet *>(dialog)) {
                FolderTargetTree *tree = target->tree();
                QTRY_VERIFY_WITH_TIMEOUT(tree->indexOfLinkCode(QStringLiteral("home")).isValid(), 30000);
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                                  tree->visualRect(tree->indexOfLinkCode(QStringLiteral("home"))).center());
            }
        }
        // What a dialog lists may come a moment later: the check waits until the name is painted.
        QStringList painted;
        QStringList faults;
        const auto shown = [&] {
            painted.clear();
            faults = bidiTexts(&painted);
            return !faults.isEmpty()
                || std::any_of(painted.cbegin(), painted.cend(), [&](const QString &t) { return t.contains(shows); });
        };
        QVERIFY2(QTest::qWaitFor(shown, 30000), qPrintable(painted.join(QLatin1Char('|'))));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        if (confirm) {
            auto *sheet = qobject_cast<OperationSheet *>(m_page->sheet());
            QVERIFY(sheet);
            QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(sheet->resultBox() && sheet->resultBox()->isVisible(), 30000);
            QVERIFY(test::waitRepliesHandled(test::kWaitMs));
            faults = bidiTexts(&painted);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        }
    }

    // The following page over the demo account: a folder it follows and a folder among the
    // top ones hold bidi controls in their names; each tab, chosen by a click, and the files of
    // the top folder, opened by a click on its row, show them without.
    void followingListsShowNoBidiControl()
    {
        m_page.reset();
        EmulatorFixture demo;
        QVERIFY(demo.ok());
        emu::State &st = demo.emulator().state();
        const QString followed = QStringLiteral(u"Shared\u202E fdp.exe");
        const QString top = QStringLiteral(u"Phim\u2068 hay\u2069\u200F");
        QVERIFY(st.rename(demo.userId(QStringLiteral("second@nuvexa.test")), "SecondShare1", followed.toStdString()));
        QVERIFY(st.rename(demo.userId(QStringLiteral("third@nuvexa.test")), "ThirdMovie01", top.toStdString()));
        demo.signIn();
        Settings::instance().setFlag(keys::IsLogin, true);
        test::following::Page p;
        QVERIFY(QTest::qWaitForWindowExposed(p.page.get()));
        const QStringList names{QStringLiteral("Shared fdp.exe"), QStringLiteral("Phim hay")};
        QTabBar *bar = p.page->tabs()->tabBar();
        for (int tab = 0; tab < bar->count(); ++tab) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
            QTRY_COMPARE(p.page->tabs()->currentIndex(), tab);
            test::following::settle(p.model);
            QStringList painted;
            QStringList faults;
            const auto shown = [&] {
                painted.clear();
                faults = bidiTexts(&painted);
                return !faults.isEmpty() || std::any_of(painted.cbegin(), painted.cend(), [&](const QString &t) {
                    return std::any_of(names.cbegin(), names.cend(), [&](const QString &n) { return t.contains(n); });
                });
            };
            if (tab > 0)  // the first tab is the favourite files, none here
                QVERIFY2(QTest::qWaitFor(shown, 30000), qPrintable(painted.join(QLatin1Char('|'))));
            else
                shown();
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        }
        gui::TopFolderFollowList *list = p.page->topFolders();
        int row = -1;
        for (int i = 0; i < list->tempList().size(); ++i)
            if (list->tempList()[i].name == top)
                row = i;
        QVERIFY(row >= 0);
        QTest::mouseClick(list->table()->viewport(), Qt::LeftButton, {},
                          list->table()->visualRect(list->table()->model()->index(row, 0)).center());
        QTRY_VERIFY(p.page->fileList() != nullptr);
        test::following::settle(p.model);
        QStringList painted;
        QStringList faults;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         painted.clear();
                         faults = bidiTexts(&painted);
                         return !faults.isEmpty()
                             || std::any_of(painted.cbegin(), painted.cend(),
                                            [](const QString &t) { return t.contains(QStringLiteral("Phim hay")); });
                     },
                     30000),
                 qPrintable(painted.join(QLatin1Char('|'))));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The transfer lists of the main window, each reached as a user does, by the side menu and
    // the page's switch button: a running and a finished download of files whose names hold an
    // override, a running and a finished upload of local files named so; each list and its
    // row's menu, and the download dialog the finished upload's menu opens, show the names
    // without bidi controls.
    void transferListsShowNoBidiControl()
    {
        m_page.reset();
        QTemporaryDir files;
        QVERIFY(files.isValid());
        const QString saved = files.filePath(QStringLiteral("saved"));
        QVERIFY(QDir().mkpath(saved));
        const std::string user = m_emu->userId(QString::fromLatin1(kAccount));
        const auto remote = [&](const QString &name, long long size) {
            const auto node = state().createFile(user, "0", name.toStdString(), {size, ""});
            return node ? m_emu->baseUrl() + QStringLiteral("file/") + QString::fromStdString(node->code) : QString();
        };
        const QString doneDownload = remote(QStringLiteral(u"invoice\u202Etxt.exe"), 1000);
        const QString heldDownload = remote(QStringLiteral(u"movie\u202E4pm.exe"), 4 << 20);
        QVERIFY(!doneDownload.isEmpty() && !heldDownload.isEmpty());
        const auto local = [&](const QString &name, int size) {
            QFile f(files.filePath(name));
            return f.open(QIODevice::WriteOnly) && f.write(QByteArray(size, 'u')) == size ? f.fileName() : QString();
        };
        const QString doneUpload = local(QStringLiteral(u"photo\u202Egpj.exe"), 1000);
        const QString heldUpload = local(QStringLiteral(u"song\u202E3pm.exe"), 4 << 20);
        QVERIFY(!doneUpload.isEmpty() && !heldUpload.isEmpty());

        // Signed in on the window's own login screen: the account is in the history.
        Settings::instance().setFlag(keys::IsLogin, false);
        MainWindow window;
        window.resize(1100, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Login *login = window.contentView()->loginPage();
        QVERIFY(login);
        QTest::keyClicks(login->emailField(), QString::fromLatin1(kAccount));
        QTest::keyClicks(login->passwordField(), QStringLiteral("browser-pass-2026"));
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window.contentView()->mainPage(), 30000);
        Home *home = window.contentView()->mainPage();

        // One download finishes and is recorded, the other is held by the storage host.
        auto &history = PersistenceController::shared();
        const auto recorded = [&](bool downloads) {
            const QString email = QString::fromLatin1(kAccount);
            return downloads ? history.fetchDownloaded(email).value_or(QList<DownloadedFileEntity>()).size()
                             : history.fetchUploaded(email).value_or(QList<UploadedEntity>()).size();
        };
        DownloadModel *downloads = window.contentView()->downloadModel();
        downloads->setCurrentPopupSystemSavingLocation(saved);
        downloads->setContext(&history);  // as the download dialog sets it
        downloads->getStorageDownloadLink(doneDownload, QString());
        QTRY_COMPARE_WITH_TIMEOUT(recorded(true), 1, 30000);
        m_emu->stall("/storage/");
        downloads->getStorageDownloadLink(heldDownload, QString());
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(downloads->listDownloadingFile().cbegin(), downloads->listDownloadingFile().cend(),
                        [](const Downloading &d) { return d.state == DownloadState::downloading; }),
            30000);
        // The same for uploads.
        UploadModel *uploads = window.contentView()->uploadModel();
        const auto upload = [&](const QString &path) {
            uploads->clearSelectedFileToUpload();
            uploads->getDropFile({path});
            uploads->getUploadUrl(&history);
            uploads->acknowledgeAlert();
        };
        upload(doneUpload);
        QTRY_COMPARE_WITH_TIMEOUT(recorded(false), 1, 30000);
        m_emu->stall("/upload/");
        upload(heldUpload);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(uploads->listUploadingFile().cbegin(), uploads->listUploadingFile().cend(),
                                             [](const auto &u) { return u.status == UploadState::uploading; }),
                                 30000);

        const auto open = [&](const char *tag) {
            QTest::mouseClick(home->sideMenu()->entry(QString::fromLatin1(tag)), Qt::LeftButton);
        };
        open(pages::Download);
        TabDownload *downloadPage = nullptr;
        QTRY_VERIFY((downloadPage = qobject_cast<TabDownload *>(home->currentPage())) != nullptr);
        QTRY_VERIFY(downloadPage->downloadingList() && downloadPage->downloadingList()->isVisible());
        QMenu *menu = verifyListAndMenu(downloadPage->downloadingList()->findChild<TransferListView *>(),
                                        QStringLiteral("movie4pm.exe"));
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());

        QTest::mouseClick(downloadPage->downloadedButton(), Qt::LeftButton);
        QTRY_VERIFY(downloadPage->downloadedList() && downloadPage->downloadedList()->isVisible());
        // The history names the file as it was saved, its override made a "_".
        menu = verifyListAndMenu(downloadPage->downloadedList()->findChild<TransferListView *>(),
                                 QStringLiteral("invoice_txt.exe"));
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());

        open(pages::Upload);
        TabUpload *uploadPage = nullptr;
        QTRY_VERIFY((uploadPage = qobject_cast<TabUpload *>(home->currentPage())) != nullptr);
        QTRY_VERIFY(uploadPage->uploadingList() && uploadPage->uploadingList()->isVisible());
        QVERIFY(test::waitRepliesHandled(test::kWaitMs));  // the page lists the upload folders as it shows
        menu = verifyListAndMenu(uploadPage->uploadingList()->findChild<TransferListView *>(),
                                 QStringLiteral("song3pm.exe"));
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());

        QTest::mouseClick(uploadPage->uploadedButton(), Qt::LeftButton);
        QTRY_VERIFY(uploadPage->uploadedList() && uploadPage->uploadedList()->isVisible());
        menu = verifyListAndMenu(uploadPage->uploadedList()->findChild<TransferListView *>(),
                                 QStringLiteral("photogpj.exe"));
        QVERIFY(menu);
        // Its Download opens the download dialog over the window.
        QVERIFY(test::chooseMenuEntry(menu, QStringLiteral("downloadAction")));
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = uploadPage->findChild<QDialog *>()) != nullptr && dialog->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(test::waitRepliesHandled(test::kWaitMs));
        verifyShownWithoutBidi(QString());
        QTest::keyClick(dialog, Qt::Key_Escape);
        m_emu->clearFaults();
    }
};

NUVEXA_GUI_TEST_MAIN(TestShownNames)
#include "tst_shownnames.moc"
