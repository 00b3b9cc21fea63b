// The file dialogs of a client run as root with another user's home (what a run under sudo that
// keeps the user's HOME does): picking files to upload and choosing a save folder leave nothing in
// that home, not even what Qt's file dialog remembers of itself, so that the user's own next run
// still finds a home it can write into. Each case runs this program again on a home given to
// another user before the application exists, as a start gets it.
#include "emulatorfixture.h"
#include "ownmounts.h"
#include "tempdir.h"
#include "testenv.h"

#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadmodel.h"
#include "gui/download/downloaddialogparts.h"
#include "gui/download/popupdownloadurl.h"
#include "gui/upload/popupupload.h"
#include "gui/upload/uploaditempicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

using namespace nuvexa;

namespace {

// The case the run that plays the client plays, and the home it is given.
constexpr char kChildCase[] = "NUVEXA_OTHERS_HOME_CASE";
constexpr char kHome[] = "NUVEXA_OTHERS_HOME";
constexpr uid_t kOtherUser = 65534;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QFileDialog *shownFileDialog(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(w);
            dialog && dialog->isVisible() && dialog->objectName() == name)
            return dialog;
    return nullptr;
}

}  // namespace

// The run that plays the client: its dialogs opened and closed by the user's gestures.
class OthersHomeChild : public QObject {
    Q_OBJECT
private slots:
    void run()
    {
        const QString place = qEnvironmentVariable(kChildCase);
        // The client has judged the place of its settings another user's, as at a start.
        QVERIFY(!Settings::instance().isOpened());
        QVERIFY(Settings::instance().whyNotOpened() == Settings::Unopened::OtherOwnersFolder
                || Settings::instance().whyNotOpened() == Settings::Unopened::OtherOwner);
        test::EmulatorFixture fx;
        QVERIFY(fx.ok());
        fx.signIn();
        PersistenceController store(true);
        QVERIFY(store.insertUser({0, test::EmulatorFixture::demoEmail(), QString(), QUuid::createUuid()}));
        QWidget host;
        host.resize(1000, 700);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        if (place == QLatin1String("upload")) {
            // "Choose file: " opens the file dialog; Esc closes it with nothing picked.
            UploadModel uploader;
            auto *upload = new gui::PopupUpload(&uploader, {}, &host, &store);
            upload->setAttribute(Qt::WA_DeleteOnClose);
            QPointer<gui::PopupUpload> uploadAlive(upload);
            upload->open();
            QVERIFY(QTest::qWaitForWindowExposed(upload));
            QTest::mouseClick(upload->chooseButton(), Qt::LeftButton);
            QPointer<gui::UploadFileDialog> files = upload->picker()->dialog();
            QVERIFY(files);
            QVERIFY(QTest::qWaitForWindowExposed(files));
            QTest::keyClick(files, Qt::Key_Escape);
            QTRY_VERIFY(!files);  // closed and gone
            QVERIFY(uploader.selectedFileToUpload().isEmpty());
            QTest::keyClick(upload, Qt::Key_Escape);
            QTRY_VERIFY(!uploadAlive);
        } else {
            // The save folder's button opens the folder dialog where the typed folder is; its
            // Choose takes it.
            const QString target = test::tempRoot() + QStringLiteral("/saves");
            QVERIFY(QDir().mkpath(target));
            DownloadModel downloader;
            auto *download = new gui::PopupDownloadUrl(&downloader, QString(), &host, &store);
            download->setAttribute(Qt::WA_DeleteOnClose);
            QPointer<gui::PopupDownloadUrl> downloadAlive(download);
            download->open();
            QVERIFY(QTest::qWaitForWindowExposed(download));
            QLineEdit *path = download->saveFolderRow()->pathField();
            QTest::keyClicks(path, target);
            QTest::mouseClick(download->saveFolderRow()->folderButton(), Qt::LeftButton);
            QPointer<QFileDialog> folders;
            QTRY_VERIFY((folders = shownFileDialog(QStringLiteral("saveFolderDialog"))) != nullptr);
            QVERIFY(QTest::qWaitForWindowExposed(folders));
            auto *buttons = folders->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            QVERIFY(buttons);
            QAbstractButton *choose = buttons->button(QDialogButtonBox::Open);
            QVERIFY(choose);
            QTest::mouseClick(choose, Qt::LeftButton);
            QTRY_VERIFY(!folders);  // closed and gone
            QCOMPARE(path->text(), QDir::cleanPath(target));
            QTest::keyClick(download, Qt::Key_Escape);
            QTRY_VERIFY(!downloadAlive);
        }
    }
};

class TestOthersHome : public QObject {
    Q_OBJECT
private slots:
    void dialogsMakeNothingInTheHome_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("usersConfig");  // the home holds the user's own settings already
        QTest::newRow("upload's file dialog, empty home") << QStringLiteral("upload") << false;
        QTest::newRow("save folder chosen, empty home") << QStringLiteral("save folder") << false;
        QTest::newRow("upload's file dialog, the user's settings in the home") << QStringLiteral("upload") << true;
        QTest::newRow("save folder chosen, the user's settings in the home") << QStringLiteral("save folder") << true;
    }
    void dialogsMakeNothingInTheHome()
    {
        QFETCH(QString, dialog);
        QFETCH(bool, usersConfig);
        if (::geteuid() != 0)
            QSKIP("needs root to run in a home given to another user");
        QTemporaryDir made(test::tempRoot() + QStringLiteral("/someone-XXXXXX"));
        QVERIFY(made.isValid());
        const QString home = made.path();
        if (usersConfig) {
            QVERIFY(QDir(home).mkpath(QStringLiteral(".config/Nuvexa")));
            QVERIFY(writeFile(home + QStringLiteral("/.config/Nuvexa/nuvexa.conf"), "[General]\nlanguage=en\n"));
            for (const char *entry : {".config", ".config/Nuvexa", ".config/Nuvexa/nuvexa.conf"})
                QCOMPARE(::chown(QFile::encodeName(home + QLatin1Char('/') + QLatin1String(entry)).constData(),
                                 kOtherUser, kOtherUser),
                         0);
        }
        QCOMPARE(::chmod(QFile::encodeName(home).constData(), 0755), 0);
        QCOMPARE(::chown(QFile::encodeName(home).constData(), kOtherUser, kOtherUser), 0);
        const QStringList before = test::treeOf(home);
        qputenv(kHome, QFile::encodeName(home));
        const test::SelfRun run = test::runSelf(kChildCase, dialog, false);
        QVERIFY2(run.passed, run.said.constData());
        QCOMPARE(test::treeOf(home), before);
    }
};

int main(int argc, char *argv[])
{
    nuvexa::test::prepareEnvironment();
    const bool child = qEnvironmentVariableIsSet(kChildCase);
    if (child) {
        // The home and the standard folders under it, as a start under sudo gets them, before
        // anything of Qt's reads where they are.
        qputenv("HOME", qgetenv(kHome));
        for (const char *standard : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qunsetenv(standard);
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    nuvexa::test::prepareApplication();
    if (child) {
        OthersHomeChild tc;
        return QTest::qExec(&tc, QStringList{QCoreApplication::applicationFilePath()});
    }
    TestOthersHome tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_othershome.moc"
