// Screenshots of the download page (running and finished lists), its menu, the three dialogs
// and a message sheet, in English and Vietnamese, on a 1280 x 800 screen. Written to
// $NUVEXA_SCREENSHOT_DIR, else to <build>/screenshots, for people to look at; the test checks
// that every shot was taken and that nothing of the page, the dialogs or the sheet is cut off.
#include "emulatorfixture.h"
#include "screenshots.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/store/persistencecontroller.h"
#include "gui/components/screenframe.h"
#include "gui/download/downloadmessagesheet.h"
#include "gui/download/popupdownloadfolderurl.h"
#include "gui/download/popupdownloadmultilink.h"
#include "gui/download/popupdownloadurl.h"
#include "gui/download/tabdownload.h"
#include "gui/download/tabdownloaded.h"
#include "state.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::test::EmulatorFixture;

// Builds each view on fixed sample data and saves a picture of it under a name that ends in the
// language tag. The emulator, the store and its finished records are made once and shared by both
// language rows, while each row gets its own model, window and page. Within a row the steps build
// on each other: the running list is shot before the switch to the finished one, and each dialog
// is shot and dismissed before the next one opens. Running rows and folder files are put straight
// into the model, so no transfer or listing has to run first.
class TestDownloadScreenshots : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    // Filled once in initTestCase; the page and the dialogs get it as a raw pointer, so it has to
    // outlive them.
    std::unique_ptr<PersistenceController> m_store;
    QString m_dir;

    void shoot(QWidget *w, const QString &name) { test::saveScreenshot(w, m_dir, name); }

    // One entry per row of the table below, all saved in `folder`; between them they cover a long
    // name, unknown sizes and six different states.
    static DownloadingMap sampleRows(const QString &folder)
    {
        DownloadingMap map;
        const struct {
            const char *name;
            DownloadState state;
            float progress;
            qint64 total;
        } rows[] = {
            {"Holiday video 2026 - the long cut with a very long name.mp4", DownloadState::downloading, 0.457f,
             1200000000},
            {"report.pdf", DownloadState::paused, 0.333f, 2400000},
            {"music.flac", DownloadState::downloading, 0, -1},
            {"archive.zip", DownloadState::waiting, 0, -1},
            {"slides.key", DownloadState::timeout, 0, 5000000},
            {"photos.tar", DownloadState::paused_network_error, 0.8f, 90000000},
            {"notes.txt", DownloadState::finished, 1, 1200},
        };
        for (const auto &r : rows) {
            // The name ends the storage link, and that link is the map key below: two rows with
            // the same name would collapse into one.
            Downloading e(QString::fromUtf8(r.name), QString(), folder,
                          QStringLiteral("https://s/") + QString::fromUtf8(r.name));
            e.state = r.state;
            e.progress = r.progress;
            e.totalBytes = r.total;
            // A total of -1 stands for an unknown size and leaves the size text as constructed.
            // Otherwise the text is in millions of bytes with one decimal: 2400000 gives "2.4 MB",
            // and 1200 gives "0.0 MB".
            if (r.total >= 0)
                e.totalSize = QString::number(double(r.total) / 1e6, 'f', 1) + QStringLiteral(" MB");
            map.insert(e.linkStorageDownload, e);
        }
        return map;
    }

private slots:
    // The order matters: the emulator's address goes into the records' links, and the user has to
    // be stored before its row id can be read back as their owner.
    void initTestCase()
    {
        m_dir = test::screenshotDir();
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        // Stays in force beyond this method; cleanupTestCase lifts it with an empty rectangle.
        gui::pinMainScreenFrame(QRect(0, 0, 1280, 800));
        m_store = std::make_unique<PersistenceController>(true);
        UserEntity user;
        user.email = EmulatorFixture::demoEmail();
        user.userId = QUuid::createUuid();
        QVERIFY(m_store->insertUser(user));
        Settings::instance().setText(keys::UserEmail, EmulatorFixture::demoEmail());
        const auto users = m_store->fetchUsers(EmulatorFixture::demoEmail());
        // The sizes are ready display texts, not computed from a byte count. All three records
        // share one link code, and each has an id of its own.
        for (const auto &[name, size] : {std::pair{"Quarterly report.pdf", "2.4 MB"},
                                         std::pair{"Holiday.mp4", "1.2 GB"}, std::pair{"notes.txt", "999 bytes"}}) {
            DownloadedFileEntity e;
            e.id = QUuid::createUuid();
            e.name = QString::fromUtf8(name);
            e.size = QString::fromUtf8(size);
            e.linkCode = m_emu->baseUrl() + QStringLiteral("file/AbCdEf123456");
            e.location = QDir::homePath() + QStringLiteral("/Downloads");
            e.ofUser = users->first().rowId;
            QVERIFY(m_store->insertDownloaded(e));
        }
    }

    // Undoes the settings that outlive the test object: the pinned screen, and the language, which
    // the last row leaves Vietnamese.
    void cleanupTestCase()
    {
        gui::pinMainScreenFrame({});
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    // The row tags become the file name endings, so "en" yields "download_running_en"; a new
    // language needs a tag of its own or it overwrites another's pictures.
    void pageAndDialogs_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("en") << int(Language::english_us);
        QTest::newRow("vi") << int(Language::vietnamese);
    }
    void pageAndDialogs()
    {
        QFETCH(int, language);
        // Set before any widget is built, so that the texts are in this language from the start.
        LocalizationService::shared().setLanguage(Language(language));
        const QString lang = QString::fromLatin1(QTest::currentDataTag());
        QTest::qWait(20);  // queued layout and paint settle before the shots
        DownloadModel model;
        model.setListDownloadingFile(sampleRows(QDir::homePath() + QStringLiteral("/Downloads")));
        model.setCurrentPopupSystemSavingLocation(QDir::homePath() + QStringLiteral("/Downloads"));

        QWidget window;
        window.resize(1066, 740);
        // Declared after the window and the model, so it is destroyed first: the window must not
        // find this stack object among its children when it goes.
        TabDownload page(&model, &window, m_store.get());
        // The window has no layout, so nothing else would stretch the page to fill it.
        page.resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        test::verifyNothingClipped(&window, true);
        shoot(&window, QStringLiteral("download_running_") + lang);
        QTest::mouseClick(page.downloadedButton(), Qt::LeftButton);
        // The finished list may not exist until its segment is shown, hence the wait for a
        // non-null pointer.
        QTRY_VERIFY(page.downloadedList());
        test::verifyNothingClipped(&window, true);
        shoot(&window, QStringLiteral("download_finished_") + lang);
        // popup() returns at once, where exec() would block here until the menu closed. The menu's
        // corner is put at the button's lower left.
        page.addView()->popup(page.downloadButton()->mapToGlobal(QPoint(0, page.downloadButton()->height())));
        QTRY_VERIFY(page.addView()->isVisible());
        shoot(page.addView(), QStringLiteral("download_addmenu_") + lang);
        // An open popup takes the mouse and keyboard input that the dialogs need next.
        page.addView()->hide();

        // On the heap because the dialog is deleted once it closes; `single` must not be used
        // after reject().
        auto *single = new PopupDownloadUrl(&model, m_emu->baseUrl() + QStringLiteral("file/AbCdEf123456"), &window,
                                            m_store.get());
        single->open();
        QVERIFY(QTest::qWaitForWindowExposed(single));
        // Reveals the password field, so the clipping check covers the dialog with it showing.
        single->passwordSwitch()->setChecked(true);
        QTest::qWait(20);  // queued layout and paint settle before the shot
        test::verifyNothingClipped(single, true);
        shoot(single, QStringLiteral("dialog_single_") + lang);
        // The sheet shows the outcome of the dialog's own Download: a folder link is refused.
        model.setCurrentPopupSystemSavingLocation(QDir::tempPath());
        // Selected so that the typed link replaces the preset one instead of being added to it.
        single->linkField()->selectAll();
        QTest::keyClicks(single->linkField(), QStringLiteral("https://x/folder/abc"));
        QTest::mouseClick(single->downloadButton(), Qt::LeftButton);
        DownloadMessageSheet *sheet = nullptr;
        // The condition is evaluated again on each try, so it fetches the sheet anew, and the null
        // check comes before the visibility call.
        QTRY_VERIFY((sheet = single->messageSheet()) && sheet->isVisible());
        test::verifyNothingClipped(sheet, true);
        shoot(sheet, QStringLiteral("dialog_sheet_") + lang);
        // OK closes only the sheet after a refusal; the dialog stays open and needs its own
        // reject().
        sheet->ok();
        single->reject();

        // The links are placeholders: Download is not pressed here, so they are never requested.
        auto *multi =
            new PopupDownloadMultiLink(&model, {QStringLiteral("a"), QStringLiteral("b")}, &window, m_store.get());
        multi->open();
        QVERIFY(QTest::qWaitForWindowExposed(multi));
        test::verifyNothingClipped(multi, true);
        shoot(multi, QStringLiteral("dialog_multi_") + lang);
        multi->reject();

        // Keyed by web link, the same text that selectFile() takes below.
        FileFromFolderMap files;
        for (const char *n :
             {"IMG_0001.jpg", "IMG_0002.jpg", "Trip notes with a rather long file name.txt", "video.mp4"})
            files.insert(QStringLiteral("https://w/file/") + QString::fromLatin1(n),
                         FileFromFolder(QString::fromLatin1(n), QString::fromLatin1(n),
                                        QStringLiteral("https://w/file/") + QString::fromLatin1(n)));
        auto *folder = new PopupDownloadFolderUrl(&model, m_emu->baseUrl() + QStringLiteral("folder/DemoDocs0001"),
                                                  &window, m_store.get());
        folder->open();
        QVERIFY(QTest::qWaitForWindowExposed(folder));
        // Fills the checklist without pressing Get list; it has to come before the picks, which
        // look files up by key.
        model.setListFileFromFolder(files);
        // selectFile() toggles, so one call each ticks two of the four files; a repeated call
        // would untick its file.
        folder->selectFile(QStringLiteral("https://w/file/IMG_0002.jpg"));
        folder->selectFile(QStringLiteral("https://w/file/video.mp4"));
        test::verifyNothingClipped(folder, true);
        shoot(folder, QStringLiteral("dialog_folder_") + lang);
        folder->reject();
    }
};

NUVEXA_GUI_TEST_MAIN(TestDownloadScreenshots)
#include "tst_downloadscreenshots.moc"
