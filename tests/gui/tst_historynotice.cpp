// The start-up notices of a history file that could not be read (where it went), of one that
// could not be opened at all, of a settings file left unopened and of a proxy that cannot be
// used, in the user's language, told once. This program's settings file has a FIFO in its place
// from its start. A history whose home is a memory stick's folder is played by a run of this
// program of its own, in a mount namespace of its own.
#include "historyfiles.h"
#include "ownmounts.h"
#include "tempdir.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/net/proxyenvironment.h"
#include "core/store/persistencecontroller.h"
#include "gui/app/historynotice.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

using namespace nuvexa;
using namespace nuvexa::gui;

namespace {

// Set in the run of this program whose home is a memory stick's folder: the mode that folder
// shows and the language, as "0755 vi".
constexpr char kStickHome[] = "NUVEXA_HISTORY_STICK_HOME";

}  // namespace

// The run whose home is on a memory stick's file system, which keeps no permissions: every folder
// shows one mode, and a change of it is refused (EPERM).
class StickHomeChild : public QObject {
    Q_OBJECT
private slots:
    void run()
    {
        const QStringList place = qEnvironmentVariable(kStickHome).split(QLatin1Char(' '));
        QCOMPARE(place.size(), 2);
        const bool shownOpen = place[0] == QLatin1String("0755");
        LocalizationService::shared().setLanguage(place[1] == QLatin1String("vi") ? Language::vietnamese
                                                                                  : Language::english_us);
        const QString home = test::tempRoot() + QStringLiteral("/stick");
        const QString backing = test::tempRoot() + QStringLiteral("/backing");
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(backing));
        test::ForeignFolder stick(backing, home, shownOpen ? 0755 : 0700);
        QVERIFY2(stick.failure().isEmpty(), stick.failure().constData());
        qputenv("HOME", QFile::encodeName(home));
        qunsetenv("XDG_DATA_HOME");
        const QString folder = home + QStringLiteral("/.local/share/Nuvexa/nuvexa");
        QCOMPARE(QFileInfo(PersistenceController::defaultPath()).absolutePath(), folder);

        PersistenceController store(false);
        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (!shownOpen) {
            // Shown owner-only: used as on any disk.
            QVERIFY2(store.isOpen(), qPrintable(store.lastError()));
            QVERIFY(!tellHistoryNotice(&window, store));
            UserEntity user;
            user.email = QStringLiteral("user@example.test");
            user.userId = QUuid::createUuid();
            QVERIFY(store.insertUser(user));
            const auto found = store.fetchUsers(user.email);
            QVERIFY(found && found->size() == 1);
            QVERIFY(QFileInfo::exists(folder + QStringLiteral("/DownloadFile.sqlite")));
            return;
        }
        // Open to others for good: not used, and the user is told why, in their language.
        QVERIFY(!store.isOpen());
        QVERIFY(!QFileInfo::exists(folder));
        QPointer<QMessageBox> box = tellHistoryNotice(&window, store);
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        const QString told = place[1] == QLatin1String("vi")
            ? QStringLiteral("Không mở được lịch sử tải xuống và tải lên: thư mục %1 của lịch sử nằm trên một ổ đĩa "
                             "không lưu quyền truy cập tệp, nên không thể giữ lịch sử chỉ riêng cho bạn. Các tệp tải "
                             "xuống và tải lên hoàn tất trong phiên này sẽ không được lưu vào lịch sử.")
            : QStringLiteral("The download and upload history could not be opened: its folder %1 is on a disk that "
                             "keeps no file permissions, so the history could not be kept private to you. Downloads "
                             "and uploads finished in this session will not be saved to it.");
        QCOMPARE(box->text(), told.arg(QDir::toNativeSeparators(folder)));
        QAbstractButton *ok = box->buttons().first();
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        QTRY_VERIFY(!box);
        QVERIFY(!tellHistoryNotice(&window, store));
    }
};

class TestHistoryNotice : public QObject {
    Q_OBJECT
    QString m_settingsFile;

private slots:
    void initTestCase()
    {
        // Before anything reads a setting.
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Nuvexa");
        QVERIFY(QDir().mkpath(folder));
        m_settingsFile = folder + QStringLiteral("/nuvexa.conf");
        QCOMPARE(::mkfifo(QFile::encodeName(m_settingsFile).constData(), 0600), 0);
    }

    void cleanup() { LocalizationService::shared().setLanguage(Language::english_us); }

    // A FIFO at the settings file's place: the settings are left unopened, what is set is kept
    // for the run only, and the user is told once, in their language.
    void unopenedSettingsAreToldOnce()
    {
        Settings &settings = Settings::instance();
        QVERIFY(!settings.isOpened());
        settings.setText(keys::UserEmail, QStringLiteral("user@example.test"));
        QCOMPARE(settings.text(keys::UserEmail), QStringLiteral("user@example.test"));
        LocalizationService::shared().setLanguage(Language::vietnamese);

        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<QMessageBox> box = tellSettingsNotice(&window, settings);
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QVERIFY2(box->text().startsWith(QStringLiteral("Không mở được tệp cài đặt ")), qPrintable(box->text()));
        QVERIFY(box->text().contains(QDir::toNativeSeparators(m_settingsFile)));
        QAbstractButton *ok = box->buttons().first();
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        QTRY_VERIFY(!box);
        QVERIFY(!tellSettingsNotice(&window, settings));
        QVERIFY(window.findChildren<QMessageBox *>().isEmpty());
        settings.sync();
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(m_settingsFile).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }

    // A history that is no database, or one whose tables lack what the client reads and writes.
    void damagedHistoryIsToldOnce_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<bool>("otherShape");
        QTest::addColumn<QString>("opening");
        const QString english = QStringLiteral("The download and upload history could not be read. It was moved to ");
        const QString vietnamese =
            QStringLiteral("Không đọc được lịch sử tải xuống và tải lên. Tệp đã được chuyển sang ");
        QTest::newRow("English") << Language::english_us << false << english;
        QTest::newRow("Vietnamese") << Language::vietnamese << false << vietnamese;
        QTest::newRow("another shape, English") << Language::english_us << true << english;
        QTest::newRow("another shape, Vietnamese") << Language::vietnamese << true << vietnamese;
    }
    void damagedHistoryIsToldOnce()
    {
        QFETCH(Language, language);
        QFETCH(bool, otherShape);
        QFETCH(QString, opening);
        LocalizationService::shared().setLanguage(language);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        if (otherShape) {
            QVERIFY(test::writeHistory(path,
                                       test::unstampedSchemaWithout(QStringLiteral("DownloadedFileEntity"))
                                           << QStringLiteral("CREATE TABLE DownloadedFileEntity (id TEXT PRIMARY KEY,"
                                                             " linkCode TEXT, location TEXT, name TEXT)")));
        } else {
            QFile garbage(path);
            QVERIFY(garbage.open(QIODevice::WriteOnly));
            garbage.write("this is no database, only text that a crash or a copy left behind");
        }
        PersistenceController store(false, path);
        QVERIFY(store.isOpen());
        // The file itself; a logged one's side files go with it.
        QStringList aside = QDir(dir.path()).entryList({QStringLiteral("DownloadFile.sqlite.damaged-*")}, QDir::Files);
        aside.removeIf([](const QString &name) {
            return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm"));
        });
        QCOMPARE(aside.size(), 1);

        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<QMessageBox> box = tellHistoryNotice(&window, store);
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QVERIFY2(box->text().startsWith(opening), qPrintable(box->text()));
        QVERIFY(box->text().contains(QDir::toNativeSeparators(dir.filePath(aside.first()))));
        QAbstractButton *ok = box->buttons().first();
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        QTRY_VERIFY(!box);

        // Told once: the next look finds nothing to tell.
        QVERIFY(!tellHistoryNotice(&window, store));
        QVERIFY(window.findChildren<QMessageBox *>().isEmpty());
    }

    // A history that cannot be opened (a folder in its place, a data folder that cannot be made,
    // a file a later version stamped) is told once, in the user's language.
    void unopenableHistoryIsToldOnce_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("opening");
        const QString english = QStringLiteral("The download and upload history could not be opened.");
        QTest::newRow("a folder in its place, English") << Language::english_us << "folder" << english;
        QTest::newRow("a data folder that cannot be made, English") << Language::english_us << "blocked" << english;
        QTest::newRow("a folder in its place, Vietnamese")
            << Language::vietnamese << "folder" << QStringLiteral("Không mở được lịch sử tải xuống và tải lên.");
        QTest::newRow("a history of a later version, English") << Language::english_us << "newer" << english;
        QTest::newRow("a history of a later version, Vietnamese")
            << Language::vietnamese << "newer" << QStringLiteral("Không mở được lịch sử tải xuống và tải lên.");
    }
    void unopenableHistoryIsToldOnce()
    {
        QFETCH(Language, language);
        QFETCH(QString, place);
        QFETCH(QString, opening);
        LocalizationService::shared().setLanguage(language);
        QTemporaryDir dir;
        const QString path = test::unopenableHistoryPath(dir, place);
        QVERIFY(!path.isEmpty());
        PersistenceController store(false, path);
        QVERIFY(!store.isOpen());

        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<QMessageBox> box = tellHistoryNotice(&window, store);
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QVERIFY2(box->text().startsWith(opening), qPrintable(box->text()));
        QAbstractButton *ok = box->buttons().first();
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        QTRY_VERIFY(!box);
        QVERIFY(!tellHistoryNotice(&window, store));
        QVERIFY(window.findChildren<QMessageBox *>().isEmpty());
        if (place == QLatin1String("folder"))
            QVERIFY(QFileInfo(path).isDir());
    }

    // A proxy value the client cannot use is told once, in the user's language, by its variable
    // and host only; a usable one tells nothing.
    void unusableProxyIsToldOnce_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("told");  // empty: nothing
        QTest::newRow("socks4a, English")
            << Language::english_us << QByteArray("all_proxy") << QByteArray("socks4a://me:s3cret@proxy.test:1080")
            << QStringLiteral("The proxy proxy.test set in all_proxy cannot be used: only HTTP and SOCKS5 proxies are "
                              "supported. Connections that would go through it are not made in this session.");
        QTest::newRow("socks4a, Vietnamese")
            << Language::vietnamese << QByteArray("all_proxy") << QByteArray("socks4a://me:s3cret@proxy.test:1080")
            << QStringLiteral("Không dùng được proxy proxy.test đặt trong all_proxy: chỉ hỗ trợ proxy HTTP và SOCKS5. "
                              "Các kết nối lẽ ra đi qua proxy đó sẽ không được thực hiện trong phiên này.");
        QTest::newRow("a space, English")
            << Language::english_us << QByteArray("https_proxy") << QByteArray("http://me:s3cret@proxy .test:3128")
            << QStringLiteral("The proxy set in https_proxy cannot be used: its value is not a proxy address. "
                              "Connections that would go through it are not made in this session.");
        QTest::newRow("a space, Vietnamese")
            << Language::vietnamese << QByteArray("https_proxy") << QByteArray("http://me:s3cret@proxy .test:3128")
            << QStringLiteral("Không dùng được proxy đặt trong https_proxy: giá trị này không phải là địa chỉ proxy. "
                              "Các kết nối lẽ ra đi qua proxy đó sẽ không được thực hiện trong phiên này.");
        QTest::newRow("usable") << Language::english_us << QByteArray("https_proxy")
                                << QByteArray("http://proxy.test:3128") << QString();
    }
    void unusableProxyIsToldOnce()
    {
        QFETCH(Language, language);
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QString, told);
        LocalizationService::shared().setLanguage(language);
        qputenv(variable.constData(), value);
        ProxyEnvironment::readProcessAgain();
        const auto unset = qScopeGuard([&] {
            qunsetenv(variable.constData());
            ProxyEnvironment::readProcessAgain();
        });

        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<QMessageBox> box = tellProxyNotice(&window);
        if (told.isEmpty()) {
            QVERIFY(!box);
            return;
        }
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->text(), told);
        QAbstractButton *ok = box->buttons().first();
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        QTRY_VERIFY(!box);
        QVERIFY(!tellProxyNotice(&window));
        QVERIFY(window.findChildren<QMessageBox *>().isEmpty());
    }

    // A home on a memory stick (vfat, exFAT): a file system that keeps no permissions, whose
    // folders all show the mode it was mounted with. Shown open to others, the history cannot be
    // kept to its user and is not used, and the box says why; shown owner-only, it is used.
    void historyOnAMemoryStick_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("shown 0755, English") << QStringLiteral("0755 en");
        QTest::newRow("shown 0755, Vietnamese") << QStringLiteral("0755 vi");
        QTest::newRow("shown 0700") << QStringLiteral("0700 en");
    }
    void historyOnAMemoryStick()
    {
        QFETCH(QString, place);
        if (::geteuid() != 0)
            QSKIP("needs root: a memory stick's folder of its own");
        if (const QByteArray why = test::ForeignFolder::unavailable(); !why.isEmpty())
            QSKIP(why.constData());
        const test::SelfRun run = test::runSelf(kStickHome, place, true);
        if (run.skipped)
            QSKIP(run.said.constData());
        QVERIFY2(run.passed, run.said.constData());
    }

    void soundHistoryTellsNothing()
    {
        QTemporaryDir dir;
        PersistenceController store(false, dir.filePath(QStringLiteral("DownloadFile.sqlite")));
        QVERIFY(store.isOpen());
        QWidget window;
        window.show();
        QVERIFY(!tellHistoryNotice(&window, store));
        QVERIFY(window.findChildren<QMessageBox *>().isEmpty());
    }
};

int main(int argc, char *argv[])
{
    nuvexa::test::prepareEnvironment();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    nuvexa::test::prepareApplication();
    if (qEnvironmentVariableIsSet(kStickHome)) {
        StickHomeChild child;
        return QTest::qExec(&child, QStringList{QCoreApplication::applicationFilePath()});
    }
    TestHistoryNotice tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_historynotice.moc"
