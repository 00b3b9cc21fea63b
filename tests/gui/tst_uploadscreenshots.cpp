// A new user's upload, as a person sees it, in English and Vietnamese on a 1280 x 800 screen:
// sign in, open the upload page, pick a file and a folder tree, choose a remote folder, start,
// watch and pause the running uploads, then find them in the finished list. Screenshots go to
// $NUVEXA_SCREENSHOT_DIR, else <build>/screenshots; the test checks that every shot was taken
// and that nothing of the page or the dialogs is cut off.
#include "emulatorfixture.h"
#include "screenshots.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadingtablemodel.h"
#include "core/uploads/uploadmodel.h"
#include "gui/app/application.h"
#include "gui/app/contentview.h"
#include "gui/components/screenframe.h"
#include "gui/components/transferlistview.h"
#include "gui/home/home.h"
#include "gui/login/login.h"
#include "gui/upload/popupupload.h"
#include "gui/upload/tabupload.h"
#include "gui/upload/tabuploaded.h"
#include "gui/upload/tabuploading.h"
#include "gui/upload/uploadfilepopup.h"
#include "gui/upload/uploaditempicker.h"
#include "gui/upload/uploadlocationtree.h"
#include "gui/upload/uploadmessagesheet.h"
#include "state.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using test::EmulatorFixture;

namespace {
// Stands in for the file chooser so no native dialog opens. The callback runs inside pick()
// itself, so whoever calls it has the chosen paths before pick() returns, and paths must be filled
// beforehand.
class FakePicker : public UploadItemPicker {
public:
    QStringList paths;
    void pick(QWidget *, std::function<void(const QStringList &)> chosen) override { chosen(paths); }
};
}  // namespace

class TestUploadScreenshots : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    QString m_dir;
    // Holds the files to upload, built once in initTestCase() and used by both language runs. The
    // directory is removed along with the test object.
    QTemporaryDir m_files;

    void shoot(QWidget *w, const QString &name) { test::saveScreenshot(w, m_dir, name); }

    // Writes a file of exactly size bytes, all the letter p, creating the folders in rel first. A
    // failed QVERIFY here leaves only this helper, not its caller, but it still marks
    // initTestCase() as failed, so Qt Test skips the upload runs.
    void makeFile(const QString &rel, qint64 size)
    {
        const QString path = m_files.path() + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'p'));
    }
    QString local(const QString &rel) const { return m_files.path() + QLatin1Char('/') + rel; }

private slots:
    void initTestCase()
    {
        m_dir = test::screenshotDir();
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        // The frame is pinned before any window exists, so the layout doesn't depend on the screen
        // of the machine running the test.
        pinMainScreenFrame(QRect(0, 0, 1280, 800));
        // Two nested folders with three files, plus one loose file: 4 files and 2 folders. The
        // counts 6 and 4 checked in uploadFlow() come from this set, so change them together.
        makeFile("holiday photos/beach.jpg", 3 * 1024 * 1024);
        makeFile("holiday photos/day 2/boat.jpg", 2 * 1024 * 1024);
        // The long name puts text wider than its neighbours into the lists for the clipping
        // checks.
        makeFile("holiday photos/day 2/harbour at night with a very long file name.jpg", 1024 * 1024);
        makeFile("contract.pdf", 5 * 1024 * 1024);
    }

    void cleanupTestCase()
    {
        // The pinned frame is global state, so it is undone with an empty rectangle.
        pinMainScreenFrame({});
        m_emu.reset();
    }

    // Each row runs the whole flow against the same emulator, files and local store, so whatever
    // one run leaves behind is there for the next.
    void uploadFlow_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("vi") << QStringLiteral("vi");
    }
    void uploadFlow()
    {
        QFETCH(QString, lang);
        const bool vi = lang == QLatin1String("vi");
        // Language and signed-out flag are set before the window is built, because the steps below
        // expect it to come up on the login page in that language.
        LocalizationService::shared().setLanguage(vi ? Language::vietnamese : Language::english_us);
        Settings::instance().setFlag(keys::IsLogin, false);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ContentView *view = window.contentView();
        QVERIFY(view->loginPage());
        QTest::keyClicks(view->loginPage()->emailField(), EmulatorFixture::demoEmail());
        QTest::keyClicks(view->loginPage()->passwordField(), EmulatorFixture::demoPassword());
        QTest::mouseClick(view->loginPage()->loginButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view->mainPage(), 30000);
        window.resize(1280, 800);
        Home *home = view->mainPage();
        home->setSelectedValue(QStringLiteral("upload"));
        auto *page = qobject_cast<TabUpload *>(home->currentPage());
        QVERIFY(page);
        UploadModel *uploads = view->uploadModel();
        QTRY_COMPARE(uploads->listFolder().size(), 1);
        test::verifyNothingClipped(&window, true);
        shoot(&window, QStringLiteral("upload_page_empty_") + lang);

        // The dialog: a folder tree and a file picked, "Documents" chosen.
        page->uploadButton()->click();
        // The dialog is fetched right after the click, which works only while opening it doesn't
        // block in a nested event loop.
        PopupUpload *dlg = page->uploadDialog();
        QVERIFY(dlg);
        // Parented to the dialog, so it is freed when the dialog is.
        auto *picker = new FakePicker;
        picker->setParent(dlg);
        picker->paths = {local("holiday photos"), local("contract.pdf")};
        dlg->setPicker(picker);
        dlg->chooseButton()->click();
        // 6 entries: "holiday photos", "day 2", their three files and contract.pdf. Folders count
        // here. There is no wait because the fake picker answers within the click, so the folder
        // walk has to be finished by then too.
        QCOMPARE(uploads->selectedFileToUpload().size(), 6);
        UploadLocationTree *tree = dlg->tree();
        const QModelIndex homeRow = tree->findRow(QStringLiteral("home"));
        // Tapping the home row comes first, since the loop below reads its children at once to
        // find "Documents".
        tree->tap(homeRow);
        QModelIndex documents;
        for (int r = 0; r < tree->model()->rowCount(homeRow); ++r)
            if (tree->model()->index(r, 0, homeRow).data().toString() == QLatin1String("Documents"))
                documents = tree->model()->index(r, 0, homeRow);
        tree->tap(documents);
        // Waits until the subfolders of "Documents" have been filled in, so the shot shows the
        // opened branch.
        QTRY_VERIFY(tree->model()->rowCount(documents) >= 1);
        QVERIFY(dlg->uploadButton()->isEnabled());
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        test::verifyNothingClipped(dlg, true);
        shoot(dlg, QStringLiteral("upload_dialog_") + lang);

        // Start with the storage host holding the bodies, so the running list can be seen.
        m_emu->stall("/upload/");
        dlg->uploadButton()->click();
        QTRY_VERIFY(dlg->messageSheet());
        SheetAlertPopupUploadView *sheet = dlg->messageSheet();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        test::verifyNothingClipped(sheet, true);
        shoot(sheet, QStringLiteral("upload_sheet_") + lang);
        // Accepting the sheet destroys the dialog, and the guard turns null when that happens.
        // From here on dlg, and the picker and tree that belong to it, must not be used.
        QPointer<PopupUpload> guard(dlg);
        sheet->okButton()->click();
        QTRY_VERIFY(!guard);

        TabUploading *running = page->uploadingList();
        QVERIFY(running);
        // Only files get a row: the 6 selected entries less the 2 folders leave 4.
        QTRY_COMPARE_WITH_TIMEOUT(running->rows()->rowCount(), 4, 30000);
        QTRY_VERIFY(uploads->liveUploadCount() == 4);
        const QString first = running->rows()->keyAt(0);
        // The same actionPressed() call pauses or resumes depending on the upload's state, so the
        // first upload must really be running before it is pressed.
        QTRY_COMPARE(uploads->uploading(first)->status, UploadState::uploading);
        running->actionPressed(first);  // pause one
        // Selects the second row, so one shot shows a paused row and a selected one side by side.
        running->view()->selectionModel()->select(running->rows()->index(1, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
        test::verifyNothingClipped(&window, true);
        shoot(&window, QStringLiteral("upload_running_") + lang);

        // Finish them: every file is recorded and listed under "Uploaded".
        (*m_emu)->clearFaults();
        // Resumed only after the stall is lifted. The other three were never paused and go on by
        // themselves.
        running->actionPressed(first);  // resume
        QTRY_COMPARE_WITH_TIMEOUT(uploads->listUploadingFile().size(), 0, 30000);
        page->uploadedButton()->click();
        TabUploaded *finished = page->uploadedList();
        QVERIFY(finished);
        QTRY_VERIFY(finished->listUploadedEntity().size() >= 4);
        finished->view()->selectionModel()->select(finished->view()->model()->index(0, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
        test::verifyNothingClipped(&window, true);
        shoot(&window, QStringLiteral("upload_finished_") + lang);
        // The menu is shown with popup(), which returns at once; exec() would block the test
        // before the screenshot. It is deleted here rather than left to its parent window.
        QMenu *menu = finished->buildMenu(0, &window);
        menu->popup(QPoint(300, 300));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        shoot(menu, QStringLiteral("upload_finished_menu_") + lang);
        menu->close();
        delete menu;
        // Of the four uploaded names only boat.jpg contains "boat", so exactly one entry must
        // remain. The search box is found as the first QLineEdit under the page, so adding another
        // one there could change which field gets the text.
        QTest::keyClicks(page->findChild<QLineEdit *>(), QStringLiteral("boat"));
        QTRY_COMPARE(finished->tempList().size(), 1);
        shoot(&window, QStringLiteral("upload_finished_search_") + lang);
        // The remote folder holds them too.
        auto &state = (*m_emu)->state();
        // Looks in the emulator's own state instead of the client's lists, so it checks what the
        // server side holds, down to the nested "day 2" folder.
        const auto account = state.accountByEmail(EmulatorFixture::demoEmail().toStdString());
        QVERIFY(state.folderByPath(account->userId, emu::kRootCode, "Documents/holiday photos/day 2", false));

        // The file table's dialog, opened by a drop.
        auto filePopup = UploadFilePopup::present(
            &window, uploads, nullptr, QStringLiteral("Documents/Projects"),
            {QUrl::fromLocalFile(local("holiday photos")), QUrl::fromLocalFile(local("contract.pdf"))});
        // The same two local paths expand to the same 6 entries as through the picker, this time
        // from URLs as a drop delivers them.
        QTRY_COMPARE(uploads->selectedFileToUpload().size(), 6);
        QVERIFY(QTest::qWaitForWindowExposed(filePopup));
        test::verifyNothingClipped(filePopup, true);
        shoot(filePopup, QStringLiteral("upload_file_table_dialog_") + lang);
        // Rejected, so this second selection is never started and adds nothing to the finished
        // list.
        filePopup->reject();

        // Leave nothing recorded for the next language's run.
        PersistenceController &store = PersistenceController::shared();
        QList<QUuid> ids;
        // A failed fetch counts as an empty list, so nothing is deleted in that case.
        const QList<UploadedEntity> recorded =
            store.fetchUploaded(EmulatorFixture::demoEmail()).value_or(QList<UploadedEntity>());
        for (const UploadedEntity &e : recorded)
            ids << e.id;
        // Without this, the Vietnamese run would start with the English run's records: searching
        // "boat" would then find two entries, and the check for exactly one would fail.
        store.deleteUploaded(ids);
        // The localization service is shared by the whole process, so the language is put back to
        // English.
        LocalizationService::shared().setLanguage(Language::english_us);
    }
};

NUVEXA_GUI_TEST_MAIN(TestUploadScreenshots)
#include "tst_uploadscreenshots.moc"
