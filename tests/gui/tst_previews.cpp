// Every developer preview builds on fresh models and shows, in both languages, on a screen of
// 1,024 x 768 without cutting any of its texts.
#include "emulatorfixture.h"
#include "screenshots.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/folders/foldertreemodel.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadmodel.h"
#include "gui/app/contentview.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/transferlistview.h"
#include "gui/following/filefolderfollowlist.h"
#include "gui/home/home.h"
#include "gui/login/login.h"
#include "gui/previews/previews.h"
#include "gui/upload/uploadlocationtree.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QToolButton>

using namespace nuvexa;
using namespace nuvexa::gui;

// The emulator is shared by all the cases, while each case that shows a preview builds its own
// PreviewEnv and host widget, so what one preview does to its models does not reach the next.
// Settings and the language are shared by the whole program, so the cases that change them put
// them back.
class TestPreviews : public QObject {
    Q_OBJECT
    std::unique_ptr<test::EmulatorFixture> m_emu;

    // Looks for the exact name and gives the first match, or null when there is none. The pointer
    // leads into the list that allPreviews() gives out, so it is good only as long as that list
    // stands.
    static const Preview *find(const QString &name)
    {
        for (const Preview &p : allPreviews())
            if (p.name == name)
                return &p;
        return nullptr;
    }

    // The texts a widget shows: its labels', and the placeholders of its empty fields.
    static QStringList shownTexts(QWidget *w)
    {
        QStringList texts;
        // findChildren leaves out the widget it is called on, so a preview that is itself a label
        // is added by hand below.
        QList<QLabel *> labels = w->findChildren<QLabel *>();
        if (auto *label = qobject_cast<QLabel *>(w))
            labels.prepend(label);
        for (const QLabel *label : std::as_const(labels))
            if (label->isVisible() && !label->text().isEmpty())
                texts << label->text();
        // Qt draws a placeholder only while the field is empty, so a filled field adds nothing.
        // Hidden widgets are skipped here as among the labels, so the preview has to be on screen
        // before its texts are collected.
        for (const QLineEdit *edit : w->findChildren<QLineEdit *>())
            if (edit->isVisible() && edit->text().isEmpty())
                texts << edit->placeholderText();
        return texts;
    }

private slots:
    void initTestCase()
    {
        // Made before the first case and checked at once: if the emulator does not come up, the
        // run stops here instead of failing in each preview.
        m_emu = std::make_unique<test::EmulatorFixture>();
        QVERIFY(m_emu->ok());
        // Signed in as the previews program signs in: the finished lists show this user's records.
        Settings::instance().setLogUserEmail(QStringLiteral("demo@nuvexa.test"));
    }
    void cleanupTestCase() { m_emu.reset(); }

    void everyPreviewShows_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("language");
        // An empty list would add no row below and leave nothing to check, so it is a failure of
        // its own.
        QVERIFY(!allPreviews().isEmpty());
        // Two rows for each preview, one for each language. The row carries the index rather than
        // the preview, as an int needs no registration to pass through the test's data table.
        for (int i = 0; i < allPreviews().size(); ++i)
            for (const char *lang : {"en", "vi"})
                QTest::newRow(qPrintable(allPreviews()[i].name + QLatin1Char(' ') + QLatin1String(lang))) << i << lang;
    }
    void everyPreviewShows()
    {
        QFETCH(int, index);
        QFETCH(QString, language);
        // The language is chosen before the preview is built, so that the texts set during its
        // construction are already in that language.
        LocalizationService::shared().setLanguage(*languageFromRawValue(language));
        LocalizationService::shared().installCurrent();
        const Preview &p = allPreviews()[index];
        // Declared before the host, so it is destroyed after it: the widgets that belong to the
        // host go while the models they show are still there.
        PreviewEnv env;
        QWidget host;
        host.resize(1000, 700);
        host.show();
        QWidget *w = showPreview(p, env, &host);
        QVERIFY(w);
        QTRY_VERIFY(w->isVisible());
        QVERIFY(!w->size().isEmpty());
        QVERIFY(!w->grab().isNull());
        // Within the small screen: a window is no larger than it, and no text is cut.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The limits below mean something only on a screen of exactly this size, so a run on
        // another one fails here first.
        QCOMPARE(screen.size(), QSize(1024, 768));
        // A page placed inside the host has the host as its window, while a sheet or dialog is a
        // window itself. Only the latter has a size of its own to hold against the screen; a menu
        // is left out, as it takes its size from its entries.
        QWidget *window = w->window();
        if (window != &host && !qobject_cast<QMenu *>(window)) {
            QVERIFY2(
                window->minimumSize().width() <= screen.width() && window->minimumSize().height() <= screen.height(),
                qPrintable(QStringLiteral("minimum %1 x %2").arg(window->minimumWidth()).arg(window->minimumHeight())));
            // Each side is cut to the screen's separately: a window of 1,200 x 700 becomes 1,024 x
            // 700. The clipping check that follows then sees the window as it would stand on the
            // small screen.
            window->resize(window->size().boundedTo(screen.size()));
        }
        // For a page inside the host only the page is checked, not the bare host around it; for a
        // separate window, the whole window.
        test::verifyNothingClipped(window == &host ? w : window, true);
        // A child of the host is deleted with the host at the end of the case; a preview with
        // another parent, or none, is deleted here.
        if (w->parent() != &host)
            delete w;
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    // Every preview the design names, and the previews' store.
    void everyNamedPreviewIsListed_data()
    {
        QTest::addColumn<QString>("name");
        // The names are written out rather than taken from allPreviews(), so that a preview
        // dropped or renamed there fails here under its own name. A preview added there and not
        // here passes unnoticed by this case.
        for (const char *name : {"AddView_Previews",
                                 "ContentView_Previews",
                                 "CreateNewFolderSheet_Previews",
                                 "CreateNewFolderTableSheet_Previews",
                                 "DeleteConfirmTableSheet_Previews",
                                 "DeleteConfirm_Previews",
                                 "DuplicateSheet_Previews",
                                 "DuplicateTableSheet_Previews",
                                 "FavoriteFileView_Previews",
                                 "FileDetail_Previews",
                                 "FileDownload_Previews",
                                 "FileDownloading_Previews",
                                 "FileFolderFollowList_Previews",
                                 "FileUploaded_Previews",
                                 "FileUploading_Previews",
                                 "FolderFollowList_Previews",
                                 "Home_Previews",
                                 "ListFileTable_Previews",
                                 "ListSearchBar_Previews",
                                 "LoadingScreen_Previews",
                                 "Login_Previews",
                                 "MoveSheet_Previews",
                                 "MoveTableSheet_Previews",
                                 "OnOffSecureSheet_Previews",
                                 "OnOffSecureTableSheet_Previews",
                                 "PopupDownloadFolderUrl_Previews",
                                 "PopupDownloadMultiLink_Previews",
                                 "PopupDownloadUrl_Previews",
                                 "PopupUpload_Previews",
                                 "RenameSheet_Previews",
                                 "RenameTableSheet_Previews",
                                 "SetDirectlinkSheet_Previews",
                                 "SetDirectlinkTableSheet_Previews",
                                 "SetPasswordSheet_Previews",
                                 "SetPasswordTableSheet_Previews",
                                 "SheetFolderDownloadView_Previews",
                                 "TabDownload_Previews",
                                 "TabDownloaded_Previews",
                                 "TabDownloading_Previews",
                                 "TabFileManager_Previews",
                                 "TabFollowingFolder_Previews",
                                 "TabSearch_Previews",
                                 "TabSetting_Previews",
                                 "TabUpload_Previews",
                                 "TabUploaded_Previews",
                                 "TabUploading_Previews",
                                 "TabUserInfo_Previews",
                                 "TopFolderFollowList_Previews",
                                 "UploadFilePopup_Previews",
                                 "UserDetail_Previews",
                                 "UserInfo_Previews",
                                 "UserResource_Previews",
                                 "folderUploadItem_Previews",
                                 "PersistenceController.preview"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void everyNamedPreviewIsListed()
    {
        QFETCH(QString, name);
        QVERIFY(find(name));
    }

    // The search bar's placeholder speaks the chosen language; the placeholder pages speak the
    // system's, whatever language is chosen (CTest runs this once more on a Vietnamese system).
    void previewsShowTheirTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("systemLanguage");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("vietnamese");
        // One text in both languages; systemLanguage tells which setting picks between them, the
        // system's language when true and the chosen one when false.
        struct Shown {
            const char *name;
            bool systemLanguage;
            const char *english;
            const char *vietnamese;
        };
        static const Shown shown[] = {
            {"ListSearchBar_Previews", false, "Search", "Tìm kiếm"},
            {"TabSearch_Previews", true, "Hello, search here!", "Xin chào, tìm kiếm tại đây!"},
            {"TabSetting_Previews", true, "Hello, setting here!", "Xin chào, cài đặt tại đây!"},
        };
        // Each text is tried with both chosen languages, which makes six rows. The texts are read
        // as UTF-8 because the Vietnamese letters would be garbled by fromLatin1, which is enough
        // for the names and language codes.
        for (const Shown &s : shown)
            for (const char *lang : {"en", "vi"})
                QTest::addRow("%s %s", s.name, lang)
                    << QString::fromLatin1(s.name) << QString::fromLatin1(lang) << s.systemLanguage
                    << QString::fromUtf8(s.english) << QString::fromUtf8(s.vietnamese);
    }
    void previewsShowTheirTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, language);
        QFETCH(bool, systemLanguage);
        QFETCH(QString, english);
        QFETCH(QString, vietnamese);
        LocalizationService::shared().setLanguage(*languageFromRawValue(language));
        LocalizationService::shared().installCurrent();
        // A failed check returns from the case at once, so the guard, not a last line, puts
        // English back for the cases that follow.
        const auto restore = qScopeGuard([] { LocalizationService::shared().setLanguage(Language::english_us); });
        // With "vi" chosen on an English system, the search bar is expected to show "Tìm kiếm" but
        // the search page still "Hello, search here!". On a Vietnamese system the search page is
        // expected in Vietnamese even with "en" chosen.
        const bool inVietnamese =
            systemLanguage ? QLocale::system().language() == QLocale::Vietnamese : language == QLatin1String("vi");
        const Preview *p = find(name);
        QVERIFY(p);
        PreviewEnv env;
        QWidget host;
        // The order of the three matters at the end of the case. The preview is destroyed first
        // and takes itself off the host if it is its child, so it is not deleted twice; then the
        // host goes, and last the models in env. The later cases declare them in the same order.
        std::unique_ptr<QWidget> w(showPreview(*p, env, &host));
        // The texts are collected only from visible widgets, so the window must be up before
        // shownTexts is asked.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QStringList texts = shownTexts(w.get());
        QVERIFY2(texts.contains(inVietnamese ? vietnamese : english), qPrintable(texts.join(QLatin1String(" | "))));
        // The other language's text must be absent too: a page that shows both would pass the
        // check above.
        QVERIFY(!texts.contains(inVietnamese ? english : vietnamese));
    }

    // The search bar's preview starts with its text empty and keeps what is typed into the bar.
    void searchBarPreviewKeepsWhatIsTyped()
    {
        const Preview *p = find(QStringLiteral("ListSearchBar_Previews"));
        QVERIFY(p);
        PreviewEnv env;
        QWidget host;
        std::unique_ptr<QWidget> w(showPreview(*p, env, &host));
        auto *preview = qobject_cast<SearchBarPreview *>(w.get());
        QVERIFY(preview);
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        // The bar's field and the value the preview keeps are both checked to be empty, so that
        // what is compared later can only come from the typing.
        QCOMPARE(preview->search(), QString());
        QLineEdit *field = preview->bar()->lineEdit();
        QCOMPARE(field->text(), QString());
        // The field gets the focus from a click, as a user would give it, and the keys are sent
        // only once the focus has arrived.
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("report"));
        QCOMPARE(preview->search(), QStringLiteral("report"));
        QTest::keyClick(field, Qt::Key_Backspace);
        // The kept value follows a deletion as well as an insertion, so it is the field's present
        // text and not a collection of the keys typed.
        QCOMPARE(preview->search(), QStringLiteral("repor"));
    }

    // The busy overlay's preview: the overlay shown over the whole page, dimming it, with its
    // white box in the middle.
    void loadingPreviewCoversItsPage()
    {
        const Preview *p = find(QStringLiteral("LoadingScreen_Previews"));
        QVERIFY(p);
        PreviewEnv env;
        QWidget host;
        std::unique_ptr<QWidget> w(showPreview(*p, env, &host));
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto *overlay = w->findChild<LoadingScreen *>();
        QVERIFY(overlay);
        QVERIFY(overlay->isActive());
        QVERIFY(overlay->isVisible());
        // geometry() is given in the coordinates of the overlay's parent and rect() in the page's
        // own, which starts at 0,0. They are equal when the overlay starts at the page's corner
        // and has its full size.
        QCOMPARE(overlay->geometry(), w->rect());
        const QImage shot = w->grab().toImage();
        const QColor background = w->palette().color(QPalette::Window);
        // A point next to the corner, far from the white box, shows the page's background through
        // the overlay; it has to be darker than the plain window colour of the palette.
        const QColor corner = shot.pixelColor(2, 2);
        QVERIFY2(corner.lightness() < background.lightness(), qPrintable(corner.name()));
        // Inside the 70 x 70 box, clear of its spinner in the middle.
        const QPoint box = w->rect().center() - QPoint(30, 30);
        QCOMPARE(shot.pixelColor(box), QColor(Qt::white));
    }

    // The root view's preview is the window's root built with its defaults: the main window
    // when signed in, the login screen when not.
    void contentViewPreviewFollowsTheSignInFlag_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }
    void contentViewPreviewFollowsTheSignInFlag()
    {
        QFETCH(bool, signedIn);
        // The flag lives in the shared settings, so its value is read before the change and the
        // guard returns it even when a check fails.
        const bool before = Settings::instance().logIsLogin();
        const auto restore = qScopeGuard([before] { Settings::instance().setLogIsLogin(before); });
        // Set before the preview is built, so that the root view finds the flag already in place
        // when it is made.
        Settings::instance().setLogIsLogin(signedIn);
        const Preview *p = find(QStringLiteral("ContentView_Previews"));
        QVERIFY(p);
        PreviewEnv env;
        QWidget host;
        std::unique_ptr<QWidget> w(showPreview(*p, env, &host));
        auto *root = qobject_cast<ContentView *>(w.get());
        QVERIFY(root);
        QVERIFY(QTest::qWaitForWindowExposed(root));
        // The two checks together mean that exactly one of the pages exists: the main page and no
        // login page, or the reverse.
        QCOMPARE(root->mainPage() != nullptr, signedIn);
        QCOMPARE(root->loginPage() != nullptr, !signedIn);
        // The models have to be there in both states, also when only the login page is shown.
        QVERIFY(root->homeViewModel() && root->uploadModel() && root->downloadModel() && root->userModel()
                && root->fileManagerModel() && root->loginModel() && root->followingFolderModel());
    }

    // The previews' store: ten records of no user, with the sample texts.
    void previewStoreHoldsTenSamples()
    {
        const auto store = PersistenceController::preview();
        QVERIFY(store->isOpen());
        // SQLite's name for a database kept in memory: the samples write no file and are gone when
        // the store is closed.
        QCOMPARE(store->filePath(), QStringLiteral(":memory:"));
        const auto all = store->fetchAllDownloaded();
        QVERIFY(all);
        QCOMPARE(all->size(), 10);
        // A set drops duplicates, so its size of ten at the end proves that the ten ids all
        // differ.
        QSet<QUuid> ids;
        for (const DownloadedFileEntity &e : *all) {
            QCOMPARE(e.name, QStringLiteral("pending"));
            QCOMPARE(e.size, QStringLiteral("12"));
            QCOMPARE(e.location, QStringLiteral("Margherita"));
            QCOMPARE(e.linkCode, QStringLiteral("4"));
            QVERIFY(!e.ofUser);
            QVERIFY(!e.id.isNull());
            ids.insert(e.id);
        }
        QCOMPARE(ids.size(), 10);
        // They belong to no one, so no user's history lists them.
        QCOMPARE(store->fetchDownloaded(QString())->size(), 0);
        // Each preview store is its own: nothing of one reaches another.
        QVERIFY(store->deleteAllDownloaded());
        // The first store is still open and has just been emptied, so ten records here show that
        // the second one was filled by itself and shares nothing with it.
        QCOMPARE(PersistenceController::preview()->fetchAllDownloaded()->size(), 10);
    }

    // Each row preview shows its sample as rows of the real list.
    void rowPreviewsShowTheirSampleRows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("firstText");
        QTest::newRow("running download") << "FileDownloading_Previews" << 1 << QString();
        QTest::newRow("finished download") << "FileDownload_Previews" << 1 << QString();
        // The sample key has no entry in the fresh upload model: no row.
        QTest::newRow("running upload") << "FileUploading_Previews" << 0 << QString();
        QTest::newRow("finished upload") << "FileUploaded_Previews" << 1 << QString();
        QTest::newRow("store") << "PersistenceController.preview" << 10 << "pending";
        QTest::newRow("upload node") << "folderUploadItem_Previews" << 1 << "Folder name";
    }
    void rowPreviewsShowTheirSampleRows()
    {
        QFETCH(QString, name);
        QFETCH(int, rows);
        QFETCH(QString, firstText);
        const Preview *p = find(name);
        QVERIFY(p);
        PreviewEnv env;
        QWidget host;
        std::unique_ptr<QWidget> w(showPreview(*p, env, &host));
        // A preview can be the view itself, as the upload node's tree is, or a page that holds a
        // TransferListView somewhere inside.
        QAbstractItemView *view = qobject_cast<QAbstractItemView *>(w.get());
        if (!view)
            view = w->findChild<TransferListView *>();
        QVERIFY(view);
        // Waits, since a list may fill its rows only after it is shown.
        QTRY_COMPARE(view->model()->rowCount(), rows);
        // An empty list has no first row whose text could be compared.
        if (rows)
            QCOMPARE(view->model()->index(0, 0).data().toString(), firstText);
    }

    // The folder file list with no folder opened: no title, and nothing that needs a folder.
    void folderFileListWithoutFolder()
    {
        PreviewEnv env;
        QWidget host;
        std::unique_ptr<QWidget> w(showPreview(*find(QStringLiteral("FileFolderFollowList_Previews")), env, &host));
        auto *list = qobject_cast<FileFolderFollowList *>(w.get());
        QVERIFY(list);
        QCOMPARE(list->title()->text(), QString());
        QVERIFY(!list->followButton()->isEnabled());
        QVERIFY(!list->reloadButton()->isEnabled());
        // Going back needs no folder, so this button stays usable while the two that act on a
        // folder are off.
        QVERIFY(list->backButton()->isEnabled());
    }

    // The upload-location node: a tap makes its folder the upload model's target (drawn red)
    // and a second tap clears it.
    void uploadNodeTapChoosesTarget()
    {
        PreviewEnv env;
        QWidget host;
        std::unique_ptr<QWidget> w(showPreview(*find(QStringLiteral("folderUploadItem_Previews")), env, &host));
        auto *tree = qobject_cast<UploadLocationTree *>(w.get());
        QVERIFY(tree);
        // The node is found by its link code, the same string the upload model is expected to hold
        // once the node is tapped.
        const QModelIndex node = tree->findRow(QStringLiteral("linkcode"));
        QVERIFY(node.isValid());
        tree->tap(node);
        QCOMPARE(env.uploader()->selectedFileUploadLocationLinkCode(), QStringLiteral("linkcode"));
        QCOMPARE(env.uploader()->selectedFileUploadLocation(), QStringLiteral("Folder name"));
        // The row is looked up again after each tap instead of using the index from before it: a
        // QModelIndex is not meant to be kept over changes of its model.
        QVERIFY(tree->findRow(QStringLiteral("linkcode")).data(FolderTreeModel::IsTargetRole).toBool());
        tree->tap(tree->findRow(QStringLiteral("linkcode")));
        // Tapping the node that is the target already takes the choice back, so both the model's
        // link code and the row's mark have to be cleared.
        QCOMPARE(env.uploader()->selectedFileUploadLocationLinkCode(), QString());
        QVERIFY(!tree->findRow(QStringLiteral("linkcode")).data(FolderTreeModel::IsTargetRole).toBool());
    }

    // The add-download menu pops up with its two entries.
    void addViewPopsUp()
    {
        PreviewEnv env;
        QWidget host;
        host.show();
        QWidget *w = showPreview(*find(QStringLiteral("AddView_Previews")), env, &host);
        auto *menu = qobject_cast<QMenu *>(w);
        QVERIFY(menu);
        // Waits, as the menu need not be up yet when showPreview returns.
        QTRY_VERIFY(menu->isVisible());
        // actions() counts separators too, so adding one to the menu changes this number.
        QCOMPARE(menu->actions().size(), 2);
    }

    // The other cases pick previews by name and find() stops at the first match, so a second
    // preview of the same name would be out of their reach. The rows of everyPreviewShows are
    // named after the previews too, and a repeated name would make a failure there ambiguous.
    void previewNamesAreUnique()
    {
        QSet<QString> seen;
        for (const Preview &p : allPreviews()) {
            QVERIFY2(!seen.contains(p.name), qPrintable(p.name));
            seen.insert(p.name);
        }
    }
};

// everyPreviewShows insists on exactly this screen size, so the numbers here and there have to be
// changed together.
NUVEXA_GUI_TEST_MAIN_ON_SCREEN(TestPreviews, 1024, 768)
#include "tst_previews.moc"
