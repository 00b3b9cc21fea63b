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
#include "gui/components/transferlistview.h"
#include "gui/following/filefolderfollowlist.h"
#include "gui/previews/previews.h"
#include "gui/upload/uploadlocationtree.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

using namespace nuvexa;
using namespace nuvexa::gui;

class TestPreviews : public QObject {
    Q_OBJECT
    std::unique_ptr<test::EmulatorFixture> m_emu;

    static const Preview *find(const QString &name)
    {
        for (const Preview &p : allPreviews())
            if (p.name == name)
                return &p;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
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
        QVERIFY(!allPreviews().isEmpty());
        for (int i = 0; i < allPreviews().size(); ++i)
            for (const char *lang : {"en", "vi"})
                QTest::newRow(qPrintable(allPreviews()[i].name + QLatin1Char(' ') + QLatin1String(lang))) << i << lang;
    }
    void everyPreviewShows()
    {
        QFETCH(int, index);
        QFETCH(QString, language);
        LocalizationService::shared().setLanguage(*languageFromRawValue(language));
        LocalizationService::shared().installCurrent();
        const Preview &p = allPreviews()[index];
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
        QCOMPARE(screen.size(), QSize(1024, 768));
        QWidget *window = w->window();
        if (window != &host && !qobject_cast<QMenu *>(window)) {
            QVERIFY2(
                window->minimumSize().width() <= screen.width() && window->minimumSize().height() <= screen.height(),
                qPrintable(QStringLiteral("minimum %1 x %2").arg(window->minimumWidth()).arg(window->minimumHeight())));
            window->resize(window->size().boundedTo(screen.size()));
        }
        test::verifyNothingClipped(window == &host ? w : window, true);
        if (w->parent() != &host)
            delete w;
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    // Every preview the design names, and the previews' store.
    void everyNamedPreviewIsListed_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"AddView_Previews",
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

    // The previews' store: ten records of no user, with the sample texts.
    void previewStoreHoldsTenSamples()
    {
        const auto store = PersistenceController::preview();
        QVERIFY(store->isOpen());
        QCOMPARE(store->filePath(), QStringLiteral(":memory:"));
        const auto all = store->fetchAllDownloaded();
        QVERIFY(all);
        QCOMPARE(all->size(), 10);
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
        QAbstractItemView *view = qobject_cast<QAbstractItemView *>(w.get());
        if (!view)
            view = w->findChild<TransferListView *>();
        QVERIFY(view);
        QTRY_COMPARE(view->model()->rowCount(), rows);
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
        const QModelIndex node = tree->findRow(QStringLiteral("linkcode"));
        QVERIFY(node.isValid());
        tree->tap(node);
        QCOMPARE(env.uploader()->selectedFileUploadLocationLinkCode(), QStringLiteral("linkcode"));
        QCOMPARE(env.uploader()->selectedFileUploadLocation(), QStringLiteral("Folder name"));
        QVERIFY(tree->findRow(QStringLiteral("linkcode")).data(FolderTreeModel::IsTargetRole).toBool());
        tree->tap(tree->findRow(QStringLiteral("linkcode")));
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
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->actions().size(), 2);
    }

    void previewNamesAreUnique()
    {
        QSet<QString> seen;
        for (const Preview &p : allPreviews()) {
            QVERIFY2(!seen.contains(p.name), qPrintable(p.name));
            seen.insert(p.name);
        }
    }
};

NUVEXA_GUI_TEST_MAIN_ON_SCREEN(TestPreviews, 1024, 768)
#include "tst_previews.moc"
