// Every page inside the main window on a screen of 1,024 x 768, in English and Vietnamese,
// signed in to the emulator's demo account: nothing of any page, its sub-lists and tabs, the
// transfer lists with rows in every state, a followed folder's files, a message box or an
// operation's result box is cut off; then the login screen in the same window. Each state is
// also saved as a screenshot (window_<page>_<language>.png) for people to look at.
#include "emulatorfixture.h"
#include "menugesture.h"
#include "paintedtexts.h"
#include "replywait.h"
#include "screenshots.h"
#include "testenv.h"
#include "tooltiptext.h"

#include "core/account/usermodel.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "core/folders/foldertreemodel.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadmodel.h"
#include "gui/app/application.h"
#include "gui/app/contentview.h"
#include "gui/components/foldertreeview.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/messagealert.h"
#include "gui/components/transferlistview.h"
#include "gui/download/tabdownload.h"
#include "gui/download/tabdownloaded.h"
#include "gui/download/tabdownloading.h"
#include "gui/filetable/filetablesheets.h"
#include "gui/filetable/filetableview.h"
#include "gui/filetable/listfiletable.h"
#include "gui/following/favoritefileview.h"
#include "gui/following/filefolderfollowlist.h"
#include "gui/following/folderlists.h"
#include "gui/following/followingtable.h"
#include "gui/following/tabfollowingfolder.h"
#include "gui/home/home.h"
#include "gui/home/sidemenu.h"
#include "gui/login/login.h"
#include "gui/upload/popupupload.h"
#include "gui/upload/tabupload.h"
#include "gui/upload/tabuploaded.h"
#include "gui/upload/tabuploading.h"
#include "gui/user/tabuserinfo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>

#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using test::EmulatorFixture;

// Drives one signed-in main window with real clicks and keys and checks each state it reaches. The
// first slot signs in and seeds the transfer lists, and the later slots share that window, its
// language setting and the emulator. Qt Test runs the slots in the order they are declared, and
// the code depends on it: the page checks count the seeded rows, the menu test may then remove
// rows, and the login test signs out last. The helpers wait on conditions with a time limit
// instead of sleeping. A failed check inside a helper or lambda marks the test as failed but
// returns from that helper alone, so callers check the results they need.
class TestWindowPages : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    // Declared after the emulator so that it is destroyed before it. cleanupTestCase resets the
    // two in the same order.
    std::unique_ptr<MainWindow> m_window;
    QString m_dir;
    // Its path goes away with this object, so the files made by upload() stay on disk for as long
    // as the tests run.
    QTemporaryDir m_files;  // the files uploaded

    // A reason long enough to be cut in the status block, as the service may send one.
    static QString longReason()
    {
        // Keep this text free of double quotes and backslashes: fillUploads() puts it into a JSON
        // string without escaping it.
        return QStringLiteral("The storage refused this file because the folder it was sent to already holds "
                              "the largest number of files allowed");
    }

    // Rows of the window's download list in every state, and records of finished downloads.
    void fillDownloads()
    {
        // This is the model the window itself uses, so the rows show up in the download page
        // without a transfer being started. The page has to exist already, which is why sign-in
        // comes first.
        DownloadModel *model = m_window->contentView()->downloadModel();
        const QString folder = QDir::homePath() + QStringLiteral("/Downloads");
        // The rows mix the cases that change what a row displays: a long name beside a short one,
        // a known total beside an unknown one (-1), progress from 0 to 1, and an error reason or
        // none. Adding or removing a row here also means changing the count of 7 in everyPage().
        const struct {
            const char *name;
            DownloadState state;
            float progress;
            qint64 total;
            bool failed;
        } rows[] = {
            {"Holiday video 2026 - the long cut with a very long name.mp4", DownloadState::downloading, 0.457f,
             1200000000, false},
            {"music.flac", DownloadState::downloading, 0, -1, false},
            {"archive.zip", DownloadState::waiting, 0, -1, false},
            {"report.pdf", DownloadState::paused, 0.333f, 2400000, false},
            {"slides.key", DownloadState::timeout, 0, 5000000, true},
            {"photos.tar", DownloadState::paused_network_error, 0.8f, 90000000, true},
            {"notes.txt", DownloadState::finished, 1, 1200, false},
        };
        // Rows are keyed by their storage link, which is built from the file name, so the names
        // must differ for the rows to stay separate.
        DownloadingMap map;
        for (const auto &r : rows) {
            Downloading e(QString::fromUtf8(r.name), QString(), folder,
                          m_emu->baseUrl() + QStringLiteral("storage/") + QString::fromUtf8(r.name));
            e.state = r.state;
            e.progress = r.progress;
            e.totalBytes = r.total;
            // The size text is in millions of bytes with one decimal: 2400000 gives "2.4 MB" and
            // 1200000000 gives "1200.0 MB". With a total of -1 no text is set, so the row is shown
            // as one of unknown size.
            if (r.total >= 0)
                e.totalSize = QString::number(double(r.total) / 1e6, 'f', 1) + QStringLiteral(" MB");
            if (r.failed)
                e.errorMessage = longReason();
            map.insert(e.linkStorageDownload, e);
        }
        model->setListDownloadingFile(map);
        // Finished downloads are stored per user, so the demo user's row must be in the store
        // before this runs. Signing in through the window comes first for that reason.
        const auto users = PersistenceController::shared().fetchUsers(EmulatorFixture::demoEmail());
        QVERIFY(users && !users->isEmpty());
        for (const auto &[name, size] : {std::pair{"Quarterly report with a long name for the year 2026.pdf", "2.4 MB"},
                                         std::pair{"Holiday.mp4", "1.2 GB"}}) {
            DownloadedFileEntity e;
            e.id = QUuid::createUuid();
            e.name = QString::fromUtf8(name);
            e.size = QString::fromUtf8(size);
            e.linkCode = m_emu->baseUrl() + QStringLiteral("file/AbCdEf123456");
            e.location = folder;
            // Ties the record to the signed-in user's row, the same user whose records the window
            // shows.
            e.ofUser = users->first().rowId;
            QVERIFY(PersistenceController::shared().insertDownloaded(e));
        }
    }

    // Sends new files of these names; the keys of their rows (none looked for unless `rows`).
    QStringList upload(const QStringList &names, bool rows = true)
    {
        // Files go through the model's own steps for dropped files, not straight into its list, so
        // the rows get their states from real requests. An empty result means that a file could
        // not be written, that no new row came in time, or that rows were not asked for.
        UploadModel *model = m_window->contentView()->uploadModel();
        QStringList paths;
        for (const QString &name : names) {
            QFile f(m_files.filePath(name));
            if (!f.open(QIODevice::WriteOnly))
                return {};
            // 256 KiB of filler. The file is closed when `f` goes out of scope at the end of each
            // turn, so the content is on disk before the model is handed the paths.
            f.write(QByteArray(256 * 1024, 'u'));
            paths << f.fileName();
        }
        // The keys present beforehand are remembered because the model does not hand back the new
        // ones: new rows are found as the difference between the two lists.
        const QStringList before = model->listUploadingFile().keys();
        // Drops any earlier selection first, so that just the files named in this call are sent.
        model->clearSelectedFileToUpload();
        model->getDropFile(paths);
        model->getUploadUrl(&PersistenceController::shared());
        model->acknowledgeAlert();
        QStringList added;
        // A quick upload can finish and leave the list before it is ever seen there. Waiting for
        // its row could then run into the time limit, so the caller watches for another sign of
        // success.
        if (!rows)
            return added;
        (void)QTest::qWaitFor(
            [&] {
                // The list is rebuilt on each poll, so a row that has gone in the meantime is not
                // counted. The keys come in the model's order, which need not be the order of
                // `names`.
                added.clear();
                for (const QString &key : model->listUploadingFile().keys())
                    if (!before.contains(key))
                        added << key;
                return added.size() == names.size();
            },
            test::kWaitMs);
        // After a timeout this holds fewer keys than names, or none. The wait's own result is
        // dropped, so callers check the number of keys.
        return added;
    }

    // Rows of the window's upload list, each through the service: one refused with a long
    // reason, one finished (it leaves for the finished list), one sent (held by the service),
    // one paused and one waiting for its turn.
    void fillUploads()
    {
        UploadModel *model = m_window->contentView()->uploadModel();
        // With one upload at a time, the three held files further down must split into one that is
        // sent and others that wait. A higher limit would start several at once and leave none
        // waiting.
        model->setMaxConcurrentUploads(1);
        // Set before the upload starts, so the request meets it. The steps below count on the
        // refusal being used up by this one file, since finished.bin goes to the same path and has
        // to succeed.
        m_emu->refuseUpload("/upload/", QStringLiteral("{\"error\":\"%1\"}").arg(longReason()).toStdString());
        // value(0) gives an empty string when no row appeared, and the next check catches that
        // before the key is used for a lookup.
        const QString failed = upload({QStringLiteral("refused.bin")}).value(0);
        QVERIFY(!failed.isEmpty());
        QTRY_COMPARE(model->uploading(failed)->status, UploadState::server_busy);
        // The finished one is recorded and leaves the list.
        const auto records = [] {
            // A failed read counts as zero records, so the wait below goes on polling instead of
            // stopping on an error.
            return PersistenceController::shared()
                .fetchUploaded(EmulatorFixture::demoEmail())
                .value_or(QList<UploadedEntity>())
                .size();
        };
        // Compared as a difference, so records that are already in the store do not matter: with 2
        // before, the wait ends at 3.
        const auto recorded = records();
        const int rows = model->listUploadingFile().size();
        // No keys are asked for, as this row may vanish at any moment. The new record shows that
        // the upload finished, and the unchanged row count shows that its row has left the list.
        upload({QStringLiteral("finished.bin")}, false);
        QTRY_COMPARE_WITH_TIMEOUT(records(), recorded + 1, 30000);
        QTRY_COMPARE(model->listUploadingFile().size(), rows);
        // Must come after finished.bin is through, because from here on uploads to this path get
        // no answer. That keeps the sent row in its state while the pages are looked at in both
        // languages.
        m_emu->stall("/upload/");
        const QStringList held =
            upload({QStringLiteral("first.bin"), QStringLiteral("second.bin"), QStringLiteral("third.bin")});
        QCOMPARE(held.size(), 3);
        // Looks the row up again on each call instead of keeping a pointer into the model's list.
        // The key must still be in the list, which holds here because the stalled uploads cannot
        // finish.
        const auto status = [&](const QString &key) { return model->uploading(key)->status; };
        // Gives the key of the first held row being sent, or an empty string while there is none.
        // With the limit of one upload at a time, no second row competes for the answer.
        const auto sending = [&] {
            for (const QString &key : held)
                if (status(key) == UploadState::uploading)
                    return key;
            return QString();
        };
        QTRY_VERIFY(!sending().isEmpty());
        // The row is found by its state and not by its name, since the three keys may not follow
        // the order in which the files were given.
        const QString paused = sending();
        // The state is compared right after the call without a wait, so pausing has to change it
        // at once.
        model->pauseUpload(paused);
        QCOMPARE(status(paused), UploadState::paused);
        QTRY_VERIFY(!sending().isEmpty());  // the next one takes the freed turn
        const QString running = sending();
        // The one that is left over: if first.bin is paused and second.bin is being sent, this is
        // third.bin. With the refused file the list now has four rows, the number everyPage()
        // expects.
        QString waiting;
        for (const QString &key : held)
            if (key != paused && key != running)
                waiting = key;
        QCOMPARE(status(waiting), UploadState::waiting);
    }

    // Usable only while signed in: before the sign-in the content view has no main page, which is
    // what initTestCase() waits for. It is asked for anew on each call, so no pointer outlives a
    // logout.
    Home *home() const { return m_window->contentView()->mainPage(); }

    // Checks the window as it is now and saves it.
    void checkAndShoot(const QString &name, QWidget *shot = nullptr)
    {
        // The check is run on the main window even when `shot` names a dialog: that argument
        // changes only which widget is saved as the picture.
        test::verifyNothingClipped(m_window.get(), true);
        // The language part comes from the data row of the running test, so "files" in the row
        // "en" is saved under window_files_en. The callers are the tests whose rows are "en" and
        // "vi"; a test with other row names would put those into the file name.
        test::saveScreenshot(shot ? shot : m_window.get(), m_dir,
                             QStringLiteral("window_") + name + QLatin1Char('_')
                                 + QString::fromLatin1(QTest::currentDataTag()));
    }

    // Clicks the middle of the tab as a user would, instead of setting the index, and waits until
    // the tab is current. The index must be within the tab count, or there is no rectangle to
    // click.
    void clickTab(QTabWidget *tabs, int i)
    {
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        QTRY_COMPARE(tabs->currentIndex(), i);
    }

    // Goes to a page through the side menu and returns it as `Page`, or null when the menu has no
    // such entry or the page did not come up in time, so callers test the pointer. Arrival is
    // recognised by the type of the current page alone: `tag` and `Page` have to belong together.
    // If that page is already showing, the wait ends at once.
    template <class Page>
    Page *open(const char *tag)
    {
        SideMenu *side = home()->sideMenu();
        // The account page is reached through the profile button, and the other pages through the
        // entry of their tag.
        QAbstractButton *entry =
            qstrcmp(tag, pages::UserInfo) == 0 ? side->profileButton() : side->entry(QString::fromLatin1(tag));
        if (!entry)
            return nullptr;
        QTest::mouseClick(entry, Qt::LeftButton);
        (void)QTest::qWaitFor([this] { return qobject_cast<Page *>(home()->currentPage()); }, test::kWaitMs);
        return qobject_cast<Page *>(home()->currentPage());
    }

private slots:
    // If a check in here fails, Qt Test skips the remaining tests, so they may take the signed-in
    // window for granted. The order matters: the emulator comes before the window, and the sign-in
    // before the lists are filled.
    void initTestCase()
    {
        // The results mean something only on a screen of exactly this size, so a larger one, or
        // one with space taken by a panel, fails here and not in some page check later.
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1024, 768));
        m_dir = test::screenshotDir();
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        // Settings outlive a run, so a flag left set could make the window start on the main page,
        // and the login page needed below would not be there. The flag is cleared before the
        // window is built.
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
        // The main page appears once the service has answered the login, so it is waited for and
        // not read straight after the click.
        QTRY_VERIFY(m_window->contentView()->mainPage());
        // The whole screen, as a user opens it up on a small one.
        m_window->resize(1024, 768);
        QTRY_COMPARE(m_window->size(), QSize(1024, 768));
        // Either sign is enough: the account's traffic data has arrived, or the loading screen has
        // gone. everyPage() waits for the traffic data itself before it looks at the account page.
        QTRY_VERIFY(!m_window->contentView()->userModel()->trafficData().isEmpty()
                    || !home()->loadingScreen()->isActive());
        QVERIFY(m_files.isValid());
        fillDownloads();
        fillUploads();
    }

    void cleanupTestCase()
    {
        // The window goes first, because its pages still talk to the emulator while they exist.
        // The language belongs to the whole process, so it is put back as well.
        m_window.reset();
        LocalizationService::shared().setLanguage(Language::english_us);
        m_emu.reset();
    }

    void everyPage_data()
    {
        // The enum is carried as a plain int, and the tests read it back with the same type:
        // QFETCH needs the type to match that of the column.
        QTest::addColumn<int>("language");
        QTest::newRow("en") << int(Language::english_us);
        QTest::newRow("vi") << int(Language::vietnamese);
    }

    // Walks through the pages in one pass, with the language switched while the window is open, so
    // texts already on screen have to follow it. Each page is first waited for until its data is
    // in, because an empty or loading page would pass the check without showing its real content.
    void everyPage()
    {
        QFETCH(int, language);
        LocalizationService::shared().setLanguage(Language(language));
        // Longer texts can raise a layout's minimum size and push the window wider. This catches
        // such growth, which would otherwise hide a cut text by giving it more room.
        QCOMPARE(m_window->size(), QSize(1024, 768));

        auto *files = open<ListFileTable>(pages::FileManager);
        QVERIFY(files);
        // Both conditions are needed: a list that is not loading may just not have started yet,
        // and a filled one may be about to be replaced.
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
        // The row's tag keeps the names apart, "Fresh en" and "Fresh vi", since both passes create
        // a folder in the same account.
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Fresh ") + QString::fromLatin1(QTest::currentDataTag()));
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        QTRY_VERIFY(sheet->resultBox() && sheet->resultBox()->isVisible());
        checkAndShoot(QStringLiteral("files_resultbox"), sheet->resultBox());
        QTest::mouseClick(sheet->resultBox()->okButton(), Qt::LeftButton);
        // The sheet must be gone before the next page is opened, or it would still lie over the
        // window and take the clicks.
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
        QTRY_VERIFY(download->downloadingList());
        // Seven is the number of rows set in fillDownloads(). They include the finished one, which
        // is put in the running list directly.
        QCOMPARE(download->downloadingList()->findChild<TransferListView *>()->model()->rowCount(), 7);
        checkAndShoot(QStringLiteral("download_running"));
        QTest::mouseClick(download->downloadedButton(), Qt::LeftButton);
        QTRY_VERIFY(download->downloadedList());
        checkAndShoot(QStringLiteral("download_finished"));

        // The page lists the tree again as it shows, and that listing replaces the tree: the
        // dialog's tree is looked at once it has been answered.
        QVERIFY(test::waitRepliesHandled(test::kWaitMs));
        // Counted while no reply is outstanding, so that a higher number later can come only from
        // the page opened next. Waiting for replies alone is not enough: that wait could end
        // before the page has sent its request.
        const size_t listedBefore = test::requestsTo(m_emu->emulator(), "/api/fileops/list").size();
        auto *upload = open<TabUpload>(pages::Upload);
        QVERIFY(upload);
        QTRY_VERIFY(test::requestsTo(m_emu->emulator(), "/api/fileops/list").size() > listedBefore);
        QVERIFY(test::waitRepliesHandled(test::kWaitMs));
        QTRY_VERIFY(upload->uploadingList());
        // The four are the refused, the paused, the sent and the waiting upload of fillUploads();
        // the finished one is in the other list. The stalled service keeps the number the same for
        // the second language.
        QCOMPARE(upload->uploadingList()->findChild<TransferListView *>()->model()->rowCount(), 4);
        checkAndShoot(QStringLiteral("upload_running"));
        QTest::mouseClick(upload->uploadedButton(), Qt::LeftButton);
        QTRY_VERIFY(upload->uploadedList());
        checkAndShoot(QStringLiteral("upload_finished"));

        auto *follow = open<TabFollowingFolder>(pages::Follow);
        QVERIFY(follow);
        // The tabs are visited by index and the pictures are numbered the same way, so a new tab
        // is covered without a change here.
        for (int i = 0; i < follow->tabs()->count(); ++i) {
            clickTab(follow->tabs(), i);
            QVERIFY(test::waitRepliesHandled(test::kWaitMs));  // the tab's list, filled by its reply
            checkAndShoot(QStringLiteral("follow_%1").arg(i));
        }
        // A followed folder opened by a click on its row: its files in place of the tabs.
        clickTab(follow->tabs(), 1);
        FollowTableView *followed = follow->followedFolders()->table();
        QTRY_VERIFY(followed->model()->rowCount() > 0);
        // The click goes to the viewport because visualRect() gives its rectangle in viewport
        // coordinates.
        QTest::mouseClick(followed->viewport(), Qt::LeftButton, {},
                          followed->visualRect(followed->model()->index(0, 0)).center());
        QTRY_VERIFY(follow->fileList());
        QVERIFY(test::waitRepliesHandled(test::kWaitMs));
        QTRY_VERIFY(follow->fileList()->table()->model()->rowCount() > 0);
        QTRY_VERIFY(!follow->fileList()->loadingScreen()->isActive());
        checkAndShoot(QStringLiteral("follow_files"));
        // Returning to the tabs matters for the next pass: the page keeps its state, and the tabs
        // have to be on show when the second language clicks them.
        QTest::mouseClick(follow->fileList()->backButton(), Qt::LeftButton);
        QTRY_VERIFY(!follow->isShowListFile());

        // A message box over the window, with a fixed text in the current language.
        QPointer<QMessageBox> box = MessageAlert::open(home(), QStringLiteral("Connection error"));
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        checkAndShoot(QStringLiteral("messagebox"), box);
        QTest::keyClick(box, Qt::Key_Escape);
        // The pointer is a QPointer, so the test ends well whether the box is deleted on closing
        // or merely hidden.
        QTRY_VERIFY(!box || !box->isVisible());
        // Leaves the files page in front, where dialogsWithALongName() starts.
        open<ListFileTable>(pages::FileManager);
    }

    // Each dialog that shows a name, opened on a folder whose name is 250 characters long: it
    // stays inside the screen (its close button in reach) and cuts nothing unawares.
    void dialogsWithALongName_data() { everyPage_data(); }
    void dialogsWithALongName()
    {
        QFETCH(int, language);
        LocalizationService::shared().setLanguage(Language(language));
        // The visible start is 25 characters long and is filled up with 225 times "x" to reach
        // 250. The long run without a space gives a layout no place to wrap the line.
        const QString name = QStringLiteral("A folder named at length ").leftJustified(250, QLatin1Char('x'));
        auto *files = open<ListFileTable>(pages::FileManager);
        QVERIFY(files);
        ListFileTableModel *model = files->listFileTableModel();
        // Gives the row in the sorted and filtered view, or -1 when the folder is not listed. It
        // is worked out afresh each time, because a reload or a new folder can move the rows.
        const auto rowOf = [&] {
            for (int r = 0; r < files->proxy()->rowCount(); ++r)
                if (files->rowAt(r) && files->rowAt(r)->name == name)
                    return r;
            return -1;
        };
        QTRY_VERIFY(!model->isLoadingGetFile() && !model->listFileTable().isEmpty());
        // The folder stays in the account after the first language, so the second pass finds it
        // and does not create it again.
        if (rowOf() < 0) {
            model->createFolder(name, QStringLiteral("0"));
            QTRY_VERIFY_WITH_TIMEOUT(rowOf() >= 0, 30000);
        }
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The common end of each dialog: it must fit on the screen, be free of cut texts and close
        // with Escape. The frame geometry is used so that the title bar and borders count as well,
        // and a failure reports size and position, such as "longname_move: 900x700 at 60,80".
        const auto check = [&](QWidget *dialog, const QString &shot) {
            QVERIFY(dialog);
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QVERIFY2(screen.contains(dialog->frameGeometry()),
                     qPrintable(QStringLiteral("%1: %2x%3 at %4,%5")
                                    .arg(shot)
                                    .arg(dialog->frameGeometry().width())
                                    .arg(dialog->frameGeometry().height())
                                    .arg(dialog->frameGeometry().x())
                                    .arg(dialog->frameGeometry().y())));
            checkAndShoot(shot, dialog);
            // Guards against a dialog that deletes itself on closing: the pointer turns null and
            // the wait ends there, without a call on a dead widget.
            QPointer<QWidget> gone(dialog);
            QTest::keyClick(dialog, Qt::Key_Escape);
            QTRY_VERIFY(!gone || !gone->isVisible());
        };
        // Opens a dialog through the context menu of the long-named folder. On return the dialog
        // should be visible, but a failed check in here ends only this lambda, which is why
        // check() tests the pointer it gets.
        const auto rowMenu = [&](const QString &entry) {
            QTRY_VERIFY(rowOf() >= 0);
            FileTableView *view = files->view();
            const QRect cell = view->visualRect(files->proxy()->index(rowOf(), 0));
            QMenu *menu = test::rightClickMenu(view, cell.center());
            QVERIFY(menu);
            QVERIFY(test::chooseMenuEntry(menu, entry));
            QTRY_VERIFY(files->sheet() && files->sheet()->isVisible());
        };
        // In a folder tree, "Home" opened by a click: the name's row is on screen, cut with "…",
        // and a hover shows it whole in a tooltip inside the screen.
        const auto treeShowsTheName = [&](FolderTreeView *tree) {
            QVERIFY(tree);
            FolderTreeModel *folders = tree->folderTree();
            // A persistent index stays right when rows are added above or around it, as can happen
            // when the folder's children arrive. It is fetched again on each try until the tree
            // has the entry.
            QPersistentModelIndex home;
            QTRY_VERIFY((home = folders->indexOfLinkCode(QStringLiteral("home"))).isValid());
            // The click is meant to open the folder. If it were open already, the same click could
            // close it.
            QVERIFY(!folders->isExpanded(home));
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(home).center());
            QTRY_VERIFY(folders->isExpanded(home));
            QModelIndex row;
            // Polled, because the children may come with a reply after the folder has opened. The
            // index is looked up again on each try, so it fits the rows as they are then.
            QTRY_VERIFY([&] {
                for (int r = 0; r < folders->rowCount(home); ++r)
                    if (folders->index(r, 0, home).data().toString() == name)
                        row = folders->index(r, 0, home);
                return row.isValid();
            }());
            // Comes before visualRect(): the rectangle has to lie within the viewport for the
            // check below, and the hover is sent to its centre.
            tree->scrollTo(row);
            QStyleOptionViewItem option;
            option.initFrom(tree->viewport());
            option.font = tree->font();
            option.widget = tree;
            option.rect = tree->visualRect(row);
            QVERIFY(tree->viewport()->rect().contains(option.rect));
            // The row is painted by the tree's own delegate onto a device that keeps the texts
            // drawn, so the test reads what is displayed and not what the model holds.
            test::PaintedTexts device;
            QPainter painter(&device);
            tree->itemDelegateForIndex(row)->paint(&painter, option, row);
            painter.end();
            const QStringList texts = device.texts();
            // Exactly one text, cut at its end: for "A folder named at…" the last character is
            // taken off and the rest must begin the real name. A name painted whole, cut in the
            // middle or drawn in pieces fails.
            QVERIFY2(texts.size() == 1 && texts.first().endsWith(QStringLiteral("…"))
                         && name.startsWith(texts.first().chopped(1)),
                     qPrintable(texts.join(QLatin1Char('|'))));
            // The hover's tooltip event, at the row (as the platform's hover timer sends it).
            tree->window()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(tree->window()));
            const QPoint at = option.rect.center();
            // The event needs the same point twice, relative to the viewport and on the screen:
            // the first finds the row, the second places the tooltip.
            QHelpEvent hover(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
            QApplication::sendEvent(tree->viewport(), &hover);
            QLabel *tip = nullptr;
            // QToolTip gives no access to its label, so it is found among the top-level widgets by
            // the object name Qt gives it.
            QTRY_VERIFY([&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
                        tip = qobject_cast<QLabel *>(w);
                return tip != nullptr;
            }());
            QCOMPARE(test::toolTipText(tip->text()), name);
            QVERIFY(screen.contains(tip->geometry()));
            // Hidden before the next dialog's tree is checked, so that the search cannot pick up
            // this tooltip, which shows the same name.
            QToolTip::hideText();
        };
        // The name in the rename and move dialogs, from the row's menu.
        rowMenu(NTR("Rename"));
        check(files->sheet(), QStringLiteral("longname_rename"));
        rowMenu(NTR("Move"));
        QVERIFY(test::waitRepliesHandled(test::kWaitMs));  // the target tree's folders
        treeShowsTheName(files->sheet()->findChild<FolderTreeView *>());
        QVERIFY(test::waitRepliesHandled(test::kWaitMs));
        check(files->sheet(), QStringLiteral("longname_move"));
        // The copy dialog of a file beside the folder.
        QTRY_VERIFY(!files->sheet());
        // Takes the first row of type "1"; the extra condition in the loop stops the search there.
        // The long-named folder itself will not do, as this dialog is opened on a file.
        int fileRow = -1;
        for (int r = 0; r < files->proxy()->rowCount() && fileRow < 0; ++r)
            if (files->rowAt(r) && files->rowAt(r)->type == QLatin1String("1"))
                fileRow = r;
        QVERIFY(fileRow >= 0);
        QMenu *fileMenu =
            test::rightClickMenu(files->view(), files->view()->visualRect(files->proxy()->index(fileRow, 0)).center());
        QVERIFY(fileMenu);
        QVERIFY(test::chooseMenuEntry(fileMenu, NTR("Make a Copy")));
        QTRY_VERIFY(files->sheet() && files->sheet()->isVisible());
        QVERIFY(test::waitRepliesHandled(test::kWaitMs));
        treeShowsTheName(files->sheet()->findChild<FolderTreeView *>());
        QVERIFY(test::waitRepliesHandled(test::kWaitMs));
        check(files->sheet(), QStringLiteral("longname_copy"));
        // The upload dialog of the folder, opened in it: its name after "Nuvexa Folder:".
        QTRY_VERIFY(!files->sheet());
        // Measured again here, since the dialogs before may have caused the list to be loaded anew
        // and its rows to move.
        const QRect cell = files->view()->visualRect(files->proxy()->index(rowOf(), 0));
        QTest::mouseClick(files->view()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(files->view()->viewport(), Qt::LeftButton, {}, cell.center());
        // The path shows that the double click went into the right folder. The upload button must
        // wait for this, because the dialog shows the folder that is open at that moment.
        QTRY_COMPARE(model->currentPathFolder(), name);
        QTRY_VERIFY(!model->isLoadingGetFile());
        QTest::mouseClick(files->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY(files->uploadDialog() && files->uploadDialog()->isVisible());
        check(files->uploadDialog(), QStringLiteral("longname_upload"));
        // Back to the top level, where the second language looks for the folder.
        QTest::mouseClick(files->backButton(), Qt::LeftButton);
        QTRY_VERIFY(model->currentPathFolder().isEmpty() && !model->isLoadingGetFile());
        // The upload tab's dialog: the name in its folder tree.
        // The page lists the tree again as it shows, and that listing replaces the tree: the
        // dialog's tree is looked at once it has been answered.
        QVERIFY(test::waitRepliesHandled(test::kWaitMs));
        const size_t listedBefore = test::requestsTo(m_emu->emulator(), "/api/fileops/list").size();
        auto *upload = open<TabUpload>(pages::Upload);
        QVERIFY(upload);
        QTRY_VERIFY(test::requestsTo(m_emu->emulator(), "/api/fileops/list").size() > listedBefore);
        QVERIFY(test::waitRepliesHandled(test::kWaitMs));
        QTest::mouseClick(upload->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY(upload->uploadDialog() && upload->uploadDialog()->isVisible());
        QVERIFY(test::waitRepliesHandled(test::kWaitMs));
        treeShowsTheName(upload->uploadDialog()->findChild<FolderTreeView *>());
        QVERIFY(test::waitRepliesHandled(test::kWaitMs));
        check(upload->uploadDialog(), QStringLiteral("longname_uploadtab"));
        open<ListFileTable>(pages::FileManager);
    }

    // Every list of the window: the menu Shift+F10 opens on the current row has its first entry
    // current, so one Return chooses it. The list is reached by clicks as a user does; a click
    // on the row makes it current, then only keys. (The chosen entry acts as a row's would: a
    // row may go, a dialog opens and is closed here; this runs after the pages were looked at.)
    void rowMenuByKeys_data()
    {
        // Each row's name is also its value, and the test picks its branch by the words in it:
        // "finished uploads" is matched by its ending for the page and by its beginning for the
        // list. Renaming an entry can therefore send it down another branch.
        QTest::addColumn<QString>("list");
        for (const char *list : {"files", "running downloads", "finished downloads", "running uploads",
                                 "finished uploads", "favourite files", "a followed folder's files"})
            QTest::newRow(list) << QString::fromLatin1(list);
    }
    void rowMenuByKeys()
    {
        QFETCH(QString, list);
        LocalizationService::shared().setLanguage(Language::english_us);
        QAbstractItemView *view = nullptr;
        // Stays 0 for the lists other than "files", which looks up the row of a known file
        // instead.
        int row = 0;
        if (list == QLatin1String("files")) {
            auto *files = open<ListFileTable>(pages::FileManager);
            QVERIFY(files);
            QTRY_VERIFY(!files->listFileTableModel()->isLoadingGetFile()
                        && files->viewRowOfCode(QStringLiteral("DemoPhoto001")) >= 0);
            QTRY_VERIFY(!files->loadingScreen()->isActive());
            view = files->view();
            row = files->viewRowOfCode(QStringLiteral("DemoPhoto001"));
        } else if (list.endsWith(QLatin1String("downloads"))) {
            auto *page = open<TabDownload>(pages::Download);
            QVERIFY(page);
            const bool finished = list.startsWith(QLatin1String("finished"));
            QTest::mouseClick(finished ? page->downloadedButton() : page->downloadingButton(), Qt::LeftButton);
            QWidget *shown = nullptr;
            // The pointer is assigned within the condition, so it is asked for again on each try
            // until the list exists and is the one on show. Its visibility matters because the
            // other list of the page may exist too.
            QTRY_VERIFY((shown = finished ? static_cast<QWidget *>(page->downloadedList())
                                          : static_cast<QWidget *>(page->downloadingList()))
                        && shown->isVisible());
            view = shown->findChild<TransferListView *>();
        } else if (list.endsWith(QLatin1String("uploads"))) {
            QVERIFY(test::waitRepliesHandled(test::kWaitMs));
            auto *page = open<TabUpload>(pages::Upload);
            QVERIFY(page);
            QVERIFY(test::waitRepliesHandled(test::kWaitMs));  // the page lists the upload folders as it shows
            const bool finished = list.startsWith(QLatin1String("finished"));
            QTest::mouseClick(finished ? page->uploadedButton() : page->uploadingButton(), Qt::LeftButton);
            QWidget *shown = nullptr;
            QTRY_VERIFY((shown = finished ? static_cast<QWidget *>(page->uploadedList())
                                          : static_cast<QWidget *>(page->uploadingList()))
                        && shown->isVisible());
            view = shown->findChild<TransferListView *>();
        } else {
            auto *follow = open<TabFollowingFolder>(pages::Follow);
            QVERIFY(follow);
            // An earlier test or row may have left a followed folder open, and its file list takes
            // the place of the tabs that are clicked next.
            if (follow->isShowListFile()) {
                QTest::mouseClick(follow->fileList()->backButton(), Qt::LeftButton);
                QTRY_VERIFY(!follow->isShowListFile());
            }
            if (list == QLatin1String("favourite files")) {
                clickTab(follow->tabs(), 0);
                QVERIFY(test::waitRepliesHandled(test::kWaitMs));
                view = follow->favoriteFiles()->table();
            } else {
                clickTab(follow->tabs(), 1);
                QVERIFY(test::waitRepliesHandled(test::kWaitMs));
                FollowTableView *followed = follow->followedFolders()->table();
                QTRY_VERIFY(followed->model()->rowCount() > 0);
                QTest::mouseClick(followed->viewport(), Qt::LeftButton, {},
                                  followed->visualRect(followed->model()->index(0, 0)).center());
                QTRY_VERIFY(follow->fileList());
                QVERIFY(test::waitRepliesHandled(test::kWaitMs));
                QTRY_VERIFY(!follow->fileList()->loadingScreen()->isActive());
                view = follow->fileList()->table();
            }
        }
        QVERIFY(view);
        QTRY_VERIFY(view->isVisible() && view->model()->rowCount() > row);
        // Keyboard focus belongs to the active window, so without this the focus check below could
        // fail although the click was right.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 0)).center());
        // Makes sure that the keys go where a user's would. The current row is checked too,
        // because the menu opened by keys belongs to it and not to a mouse position.
        QTRY_COMPARE(QApplication::focusWidget(), view);
        QCOMPARE(view->currentIndex().row(), row);

        QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) && menu->isVisible());
        QAction *first = nullptr;
        // The first entry that can be chosen: separators and hidden or disabled entries are passed
        // over, as the Return key could not trigger those.
        for (QAction *action : menu->actions())
            if (!first && !action->isSeparator() && action->isVisible() && action->isEnabled())
                first = action;
        QVERIFY(first);
        // Watches that one entry, and is set up before the key is pressed. If no entry, or another
        // one, were current in the menu, Return would leave the count at 0.
        QSignalSpy chosen(first, &QAction::triggered);
        QTest::keyClick(menu, Qt::Key_Return);
        QCOMPARE(chosen.count(), 1);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // Whatever the entry opened is closed again.
        QVERIFY(test::waitRepliesHandled(test::kWaitMs));
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
                dialog->reject();
        // A dialog left open would block the window for the next list, so the test ends only when
        // none is modal any more.
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // The login screen inside the window, after Logout: the first language signs out.
    void loginScreen_data() { everyPage_data(); }
    void loginScreen()
    {
        QFETCH(int, language);
        // The second language finds the window already signed out and goes straight to the check.
        // Nothing after this test may need the main page.
        if (m_window->contentView()->showsMainPage()) {
            QTest::mouseClick(home()->sideMenu()->logoutEntry(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!m_window->contentView()->showsMainPage(), 30000);
        }
        LocalizationService::shared().setLanguage(Language(language));
        // Fetched after the logout and not kept from initTestCase(), so it is the login page that
        // the window has now.
        Login *login = m_window->contentView()->loginPage();
        QVERIFY(login);
        QTRY_VERIFY(login->isVisible());
        checkAndShoot(QStringLiteral("login"));
    }
};

// The size given here is the one initTestCase() insists on and resizes the window to, so the three
// have to be changed together.
NUVEXA_GUI_TEST_MAIN_ON_SCREEN(TestWindowPages, 1024, 768)
#include "tst_windowpages.moc"
