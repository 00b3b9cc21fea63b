// The settings at a place the client cannot write into, or another user's: each case runs this
// program again (the settings are opened once a process), under a private mount namespace where
// it needs a read-only mount or a small disk, which only root can make. The run sets the
// settings a user sets (e-mail, Remember, Keep Logged In, language, save folder), reads them
// back and saves them as the quit does; the user is told once, the run keeps its settings in
// memory, and what was on disk stays as it was.
#include "ownmounts.h"
#include "tempdir.h"
#include "testenv.h"

#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "core/fs/ownfolder.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>

#include <cstring>
#include <memory>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nuvexa;

namespace {

// Names the case for the run of this program that plays the client.
constexpr char kChildCase[] = "NUVEXA_SETTINGS_PLACE_CASE";

const QByteArray kOldSettings = "[General]\nlog_UserEmail=before@example.test\nlanguage=en\n";
const QByteArray kUsersSettings = "[General]\nlog_UserEmail=owner@example.test\nlanguage=vi\n";

struct Owner {
    uid_t uid = 0;
    mode_t mode = 0;
};

Owner ownerOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {uid_t(-1), mode_t(-1)};
    return {st.st_uid, mode_t(st.st_mode & 07777)};
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// Sets or clears the immutable flag, which stops root too.
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// The run that plays the client: makes its case's place, then uses the settings as a user's run
// does.
class SettingsPlaceChild : public QObject {
    Q_OBJECT
private slots:
    void run()
    {
        const QString place = qEnvironmentVariable(kChildCase);
        const QString configHome = test::tempRoot() + QStringLiteral("/config");
        const QString folder = configHome + QStringLiteral("/Nuvexa");
        const QString conf = folder + QStringLiteral("/nuvexa.conf");
        const QString othersHome = test::tempRoot() + QStringLiteral("/someone");
        const QString rootsFolder = test::tempRoot() + QStringLiteral("/roots");
        Settings::Unopened why = Settings::Unopened::NotAFile;
        QByteArray realProfile;  // a profile of the user's the run must not read
        bool opensAtStart = false;
        bool oldFileStays = true;
        QStringList entriesAfter{QStringLiteral("nuvexa.conf")};
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(conf, kOldSettings));
        QCOMPARE(::chmod(QFile::encodeName(conf).constData(), 0600), 0);
        auto unlock = qScopeGuard([&] {
            if (place == QLatin1String("immutable"))
                setImmutable(conf, false);
        });
        if (place == QLatin1String("writable")) {
            opensAtStart = true;
            oldFileStays = false;
        } else if (place == QLatin1String("config home a plain file")) {
            // Its folder cannot be made under a file.
            const QString plain = test::tempRoot() + QStringLiteral("/config-file");
            QVERIFY(writeFile(plain, "not a folder\n"));
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(plain));
            why = Settings::Unopened::NoPlace;
            oldFileStays = false;
        } else if (place == QLatin1String("read-only config home")) {
            QVERIFY(QDir(folder).removeRecursively());
            QVERIFY2(test::bindReadOnly(configHome), strerror(errno));
            why = Settings::Unopened::NoPlace;
            oldFileStays = false;
            entriesAfter.clear();
        } else if (place == QLatin1String("file on a read-only mount")) {
            // Its mode says it can be written: only the mount refuses.
            QVERIFY2(test::bindReadOnly(folder), strerror(errno));
            why = Settings::Unopened::NoPlace;
        } else if (place == QLatin1String("immutable")) {
            if (!setImmutable(conf, true))
                QSKIP("this file system keeps no immutable flag");
            why = Settings::Unopened::NoAccess;
        } else if (place == QLatin1String("another user's")) {
            QCOMPARE(::chmod(QFile::encodeName(conf).constData(), 0644), 0);
            QCOMPARE(::chown(QFile::encodeName(conf).constData(), 65534, 65534), 0);
            why = Settings::Unopened::OtherOwner;
        } else if (place.startsWith(QLatin1String("another user's home"))) {
            // Their home holds nothing of the client's yet: the run would make every folder.
            QVERIFY(QDir().mkpath(othersHome));
            QCOMPARE(::chmod(QFile::encodeName(othersHome).constData(), 0755), 0);
            QCOMPARE(::chown(QFile::encodeName(othersHome).constData(), 65534, 65534), 0);
            qputenv("HOME", QFile::encodeName(othersHome));
            if (place.endsWith(QLatin1String("a root-owned .config in it"))) {
                // What a run of a program under sudo leaves in the home: root's folder, but in
                // a home its user may change at any time.
                QVERIFY(QDir().mkpath(othersHome + QStringLiteral("/.config")));
                QCOMPARE(::chmod(QFile::encodeName(othersHome + QStringLiteral("/.config")).constData(), 0755), 0);
                qunsetenv("XDG_CONFIG_HOME");
            } else if (place.endsWith(QLatin1String(".config a link to a root-owned folder"))) {
                QVERIFY(QDir().mkpath(rootsFolder));
                QCOMPARE(::chmod(QFile::encodeName(rootsFolder).constData(), 0755), 0);
                QVERIFY(QFile::link(rootsFolder, othersHome + QStringLiteral("/.config")));
                qunsetenv("XDG_CONFIG_HOME");
            } else if (place.endsWith(QLatin1String("XDG folders in it"))) {
                qputenv("XDG_CONFIG_HOME", QFile::encodeName(othersHome + QStringLiteral("/config")));
                qputenv("XDG_DATA_HOME", QFile::encodeName(othersHome + QStringLiteral("/data")));
            } else {
                qunsetenv("XDG_CONFIG_HOME");
                qunsetenv("XDG_DATA_HOME");
            }
            why = Settings::Unopened::OtherOwnersFolder;
        } else if (place.endsWith(QLatin1String("of other bytes"))) {
            // The folder the environment names holds the user's profile; Qt reads the name with
            // U+FFFD for the byte it cannot read, and so names a folder beside it.
            const bool home = place.startsWith(QLatin1String("HOME"));
            const QByteArray named = QFile::encodeName(test::tempRoot()) + (home ? "/home\xffx" : "/config\xff");
            realProfile = named + (home ? "/.config/Nuvexa/nuvexa.conf" : "/Nuvexa/nuvexa.conf");
            QVERIFY(test::writeByBytes(realProfile, kUsersSettings));
            if (home) {
                qputenv("HOME", named);
                qunsetenv("XDG_CONFIG_HOME");
            } else {
                qputenv("XDG_CONFIG_HOME", named);
            }
            why = Settings::Unopened::Misnamed;
        } else if (place == QLatin1String("full disk")) {
            // A disk of 16 KiB holding the settings, filled after the start.
            QVERIFY2(test::mountSmallDisk(folder), strerror(errno));
            QVERIFY(writeFile(conf, kOldSettings));
            QCOMPARE(::chmod(QFile::encodeName(conf).constData(), 0600), 0);
            opensAtStart = true;
            why = Settings::Unopened::SaveFailed;
            entriesAfter.prepend(QStringLiteral("filler"));
        } else {
            QFAIL(qPrintable(QStringLiteral("no such case: ") + place));
        }
        const Owner before = ownerOf(conf);
        const QStringList treeBefore = test::treeOf(test::tempRoot());

        Settings &s = Settings::instance();
        QSignalSpy leftUnopened(&s, &Settings::leftUnopened);
        QCOMPARE(s.isOpened(), opensAtStart);
        // A file left unopened is not read either.
        QCOMPARE(s.logUserEmail(), opensAtStart ? QStringLiteral("before@example.test") : QString());
        if (place == QLatin1String("full disk"))
            test::fillDisk(folder);
        s.setLogUserEmail(QStringLiteral("user@example.test"));
        s.setLogIsRemember(true);
        s.setLogIsKeepLogin(true);
        s.setLanguage(QStringLiteral("vi"));
        s.setLogDefaultSaveLocation(QStringLiteral("/home/user/Downloads"));
        // The save made once the event loop runs again.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        const int told = int(s.takeNotOpened()) + int(s.takeNotOpened());
        QCOMPARE(told, opensAtStart && why != Settings::Unopened::SaveFailed ? 0 : 1);
        QCOMPARE(leftUnopened.size(), why == Settings::Unopened::SaveFailed ? 1 : 0);
        if (!opensAtStart || why == Settings::Unopened::SaveFailed) {
            QVERIFY(!s.isOpened());
            QCOMPARE(s.whyNotOpened(), why);
        }
        // A later change and the quit's save neither write nor tell again.
        s.setLogIsKeepLogin(false);
        s.sync();
        QCoreApplication::processEvents();
        QVERIFY(!s.takeNotOpened());
        QCOMPARE(leftUnopened.size(), why == Settings::Unopened::SaveFailed ? 1 : 0);

        // The run's settings, read back.
        QCOMPARE(s.logUserEmail(), QStringLiteral("user@example.test"));
        QVERIFY(s.logIsRemember());
        QVERIFY(!s.logIsKeepLogin());
        QCOMPARE(s.language(), QStringLiteral("vi"));
        QVERIFY(s.hasLanguage());
        QCOMPARE(s.logDefaultSaveLocation(), QStringLiteral("/home/user/Downloads"));

        // What is on disk.
        if (oldFileStays) {
            QCOMPARE(contentOf(conf), kOldSettings);
            QCOMPARE(ownerOf(conf).uid, before.uid);
            QCOMPARE(ownerOf(conf).mode, before.mode);
        } else if (opensAtStart) {
            QVERIFY(contentOf(conf).contains("log_UserEmail=user@example.test"));
        }
        // Nothing left beside it: no half-written copy, no lock.
        if (entriesAfter.isEmpty())
            QVERIFY(!QFileInfo::exists(folder));
        else
            QCOMPARE(entriesOf(folder), entriesAfter);
        if (place == QLatin1String("config home a plain file"))
            QCOMPARE(contentOf(test::tempRoot() + QStringLiteral("/config-file")), QByteArray("not a folder\n"));
        if (why == Settings::Unopened::Misnamed) {
            // Neither the client nor Qt's own settings (what its dialogs remember) make anything,
            // beside the named folder or anywhere else, and the user's profile stays as it was.
            QSettings qts(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QtProject"));
            qts.setValue(QStringLiteral("remembered"), 1);
            qts.sync();
            QCOMPARE(test::treeOf(test::tempRoot()), treeBefore);
            QCOMPARE(test::contentByBytes(realProfile), kUsersSettings);
        }
        if (place.startsWith(QLatin1String("another user's home"))) {
            const bool plantedConfig = place.contains(QLatin1String(".config"));
            QCOMPARE(entriesOf(othersHome), plantedConfig ? QStringList{QStringLiteral(".config")} : QStringList());
            if (plantedConfig)
                QCOMPARE(entriesOf(othersHome + QStringLiteral("/.config")), QStringList());
            if (QFileInfo::exists(rootsFolder))
                QCOMPARE(entriesOf(rootsFolder), QStringList());
        }
    }
};

class TestSettingsPlace : public QObject {
    Q_OBJECT
private slots:
    void placeIsToldOnceAndTheRunKeepsItsSettings_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("asRoot");  // needs root
        QTest::addColumn<bool>("ownMounts");  // needs a private mount namespace
        QTest::newRow("a writable place") << QStringLiteral("writable") << false << false;
        QTest::newRow("XDG_CONFIG_HOME a plain file") << QStringLiteral("config home a plain file") << false << false;
        QTest::newRow("a read-only configuration folder") << QStringLiteral("read-only config home") << true << true;
        QTest::newRow("a file on a read-only mount") << QStringLiteral("file on a read-only mount") << true << true;
        QTest::newRow("an immutable file") << QStringLiteral("immutable") << true << false;
        QTest::newRow("another user's file") << QStringLiteral("another user's") << true << false;
        QTest::newRow("another user's empty home") << QStringLiteral("another user's home") << true << false;
        QTest::newRow("another user's empty home, XDG folders in it")
            << QStringLiteral("another user's home, XDG folders in it") << true << false;
        QTest::newRow("another user's home, a root-owned .config in it")
            << QStringLiteral("another user's home, a root-owned .config in it") << true << false;
        QTest::newRow("another user's home, .config a link to a root-owned folder")
            << QStringLiteral("another user's home, .config a link to a root-owned folder") << true << false;
        QTest::newRow("HOME of other bytes") << QStringLiteral("HOME of other bytes") << false << false;
        QTest::newRow("XDG_CONFIG_HOME of other bytes")
            << QStringLiteral("XDG_CONFIG_HOME of other bytes") << false << false;
        QTest::newRow("a disk that fills up") << QStringLiteral("full disk") << true << true;
    }
    void placeIsToldOnceAndTheRunKeepsItsSettings()
    {
        QFETCH(QString, place);
        QFETCH(bool, asRoot);
        QFETCH(bool, ownMounts);
        if (asRoot && ::geteuid() != 0)
            QSKIP("needs root: read-only mounts, a small disk, the immutable flag, another user's file and home");
        const test::SelfRun run = test::runSelf(kChildCase, place, ownMounts);
        if (run.skipped)
            QSKIP(run.said.constData());
        QVERIFY2(run.passed, run.said.constData());
    }

    // A place is another user's when a folder on the way to it, or above where a link on the
    // way leads, is neither this user's nor the system's; a missing place is judged by the
    // folders found on the way.
    void othersPlaceIsJudgedByEveryFolderAbove_data()
    {
        QTest::addColumn<QString>("path");  // under a temporary folder of root's holding the tree below
        QTest::addColumn<bool>("others");
        QTest::newRow("root's own folder") << QStringLiteral("own") << false;
        QTest::newRow("missing, under root's own") << QStringLiteral("own/missing/deeper") << false;
        QTest::newRow("under a plain file") << QStringLiteral("own/file/below") << false;
        QTest::newRow("another user's folder") << QStringLiteral("someone") << true;
        QTest::newRow("missing, under another user's") << QStringLiteral("someone/.cache") << true;
        QTest::newRow("root's folder in another user's") << QStringLiteral("someone/roots") << true;
        QTest::newRow("a link to root's folder in another user's") << QStringLiteral("own/link/deeper") << true;
        QTest::newRow("back out of another user's by ..") << QStringLiteral("someone/../own") << true;
        QTest::newRow("the root folder") << QStringLiteral("/") << false;
    }
    void othersPlaceIsJudgedByEveryFolderAbove()
    {
        QFETCH(QString, path);
        QFETCH(bool, others);
        if (::geteuid() != 0)
            QSKIP("needs root to give a folder to another user");
        test::TempDir root;
        QVERIFY(root.isValid());
        for (const char *folder : {"own", "someone/roots"})
            QVERIFY(QDir(root.path()).mkpath(QString::fromLatin1(folder)));
        QVERIFY(writeFile(root.path() + QStringLiteral("/own/file"), "x"));
        QCOMPARE(::chown(QFile::encodeName(root.path() + QStringLiteral("/someone")).constData(), 65534, 65534), 0);
        QVERIFY(QFile::link(root.path() + QStringLiteral("/someone/roots"), root.path() + QStringLiteral("/own/link")));
        const QByteArray place = path.startsWith(QLatin1Char('/'))
            ? QFile::encodeName(path)
            : QFile::encodeName(root.path() + QLatin1Char('/') + path);
        QCOMPARE(fs::isOthersPlace(place), others);
    }
};

int main(int argc, char *argv[])
{
    nuvexa::test::prepareEnvironment();
    QCoreApplication app(argc, argv);
    nuvexa::test::prepareApplication();
    if (qEnvironmentVariableIsSet(kChildCase)) {
        SettingsPlaceChild child;
        return QTest::qExec(&child, QStringList{QCoreApplication::applicationFilePath()});
    }
    TestSettingsPlace tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_settingsplace.moc"
