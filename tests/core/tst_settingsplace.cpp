// The settings at a place the client cannot write into, or another user's, and a damaged settings
// file: each case runs this program again (the settings are opened once a process), under a
// private mount namespace where it needs a read-only mount or a small disk, which only root can
// make. The run sets the settings a user sets (e-mail, Remember, Keep Logged In, language, save
// folder), reads them back and saves them as the quit does; the user is told once, the run keeps
// its settings in memory, and what was on disk stays as it was.
#include "ownmounts.h"
#include "tempdir.h"
#include "testenv.h"

#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "core/fs/ownfolder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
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
// Names the case of a damaged settings file for the run that plays the client.
constexpr char kDamagedCase[] = "NUVEXA_SETTINGS_DAMAGED_CASE";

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

// 4 KiB of random bytes, the same at every run.
QByteArray randomBytes()
{
    QRandomGenerator generator(105);
    QByteArray bytes(4096, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// A file of the user's settings; `damage`, when given, among its lines.
QByteArray usersSettings(const QByteArray &damage = {})
{
    return "[General]\nlog_KeepLogin=true\nlog_UserEmail=user@example.test\n" + damage
        + "\nlanguage=vi\nlog_IsRemember=true\nlog_DefaultSaveLocation=\"/home/user/My Files, 2026\"\n";
}

// The keys a settings file holds, or "junk: <line>" for a line that is no section or key of the
// client's own.
QStringList keysIn(const QByteArray &bytes)
{
    static const QStringList own{QStringLiteral("log_ApiUrl"),
                                 QStringLiteral("log_WebClientUrl"),
                                 QStringLiteral("log_IsLogin"),
                                 QStringLiteral("log_KeepLogin"),
                                 QStringLiteral("log_IsRemember"),
                                 QStringLiteral("log_UserEmail"),
                                 QStringLiteral("log_IsAppTerminate"),
                                 QStringLiteral("log_Status"),
                                 QStringLiteral("log_DefaultSaveLocation"),
                                 QStringLiteral("language"),
                                 QStringLiteral("log_AppKey"),
                                 QStringLiteral("log_TrafficUrl"),
                                 QStringLiteral("log_TrafficVerifyCode")};
    QStringList keys;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.isEmpty() || line == "[General]")
            continue;
        const QString key = QString::fromLatin1(line.left(line.indexOf('=')));
        keys << (line.contains('=') && own.contains(key) ? key : QStringLiteral("junk: ") + QString::fromLatin1(line));
    }
    return keys;
}

// The damaged files moved aside beside the settings file.
QStringList movedAsideIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("nuvexa.conf.damaged-*")}, QDir::AllEntries | QDir::System);
}

}  // namespace

// The run that plays the client with a damaged settings file: at the start, or damaged while it
// runs. A damaged file is moved aside whole, told once, and the run goes on with what could be
// read from it; nothing of the damage is written back as a key. Each save after it is judged on
// its own.
class DamagedSettingsChild : public QObject {
    Q_OBJECT
private slots:
    void run()
    {
        const QString damage = qEnvironmentVariable(kDamagedCase);
        const QString folder = test::tempRoot() + QStringLiteral("/config/Nuvexa");
        const QString conf = folder + QStringLiteral("/nuvexa.conf");
        QVERIFY(QDir().mkpath(folder));
        QByteArray atStart = usersSettings();
        bool damagedAtStart = true;
        bool readable = true;  // the user's settings can be read from it
        if (damage.startsWith(QLatin1String("random bytes"))) {
            atStart = usersSettings(randomBytes());
        } else if (damage.startsWith(QLatin1String("a line of no setting"))) {
            atStart = usersSettings("this line is no setting");
        } else if (damage == QLatin1String("an unclosed section")) {
            atStart = "[General\n" + usersSettings();
        } else if (damage == QLatin1String("an open quotation mark")) {
            // Qt would read the lines after it as the e-mail's value, with no error.
            atStart = usersSettings("log_Status=\"on");
        } else if (damage == QLatin1String("behind a link")) {
            atStart = usersSettings(randomBytes());
            readable = false;
        } else {
            damagedAtStart = false;
        }
        const QString target = test::tempRoot() + QStringLiteral("/elsewhere.conf");
        if (damage == QLatin1String("behind a link")) {
            QVERIFY(writeFile(target, atStart));
            QVERIFY(QFile::link(target, conf));
        } else {
            QVERIFY(writeFile(conf, atStart));
        }
        QCOMPARE(::chmod(QFile::encodeName(conf).constData(), 0600), 0);
        if (damage.endsWith(QLatin1String("a disk that fills up"))) {
            QVERIFY2(test::mountSmallDisk(folder), strerror(errno));
            QVERIFY(writeFile(conf, atStart));
            QCOMPARE(::chmod(QFile::encodeName(conf).constData(), 0600), 0);
        }

        Settings &s = Settings::instance();
        QSignalSpy leftUnopened(&s, &Settings::leftUnopened);
        QSignalSpy movedAside(&s, &Settings::movedAside);
        QCOMPARE(s.isOpened(), readable);
        // What could be read: every setting of the user's, on its own sound line.
        QCOMPARE(s.logIsKeepLogin(), readable);
        QCOMPARE(s.logUserEmail(), readable ? QStringLiteral("user@example.test") : QString());
        QCOMPARE(s.language(), readable ? QStringLiteral("vi") : QStringLiteral("en"));
        QCOMPARE(s.logIsRemember(), readable);
        QCOMPARE(s.logDefaultSaveLocation(), readable ? QStringLiteral("/home/user/My Files, 2026") : QString());
        QCOMPARE(s.logStatus(), false);
        if (damage == QLatin1String("behind a link")) {
            // Neither the link nor what it leads to is moved or written: told, kept in memory.
            QVERIFY(s.takeNotOpened());
            QCOMPARE(s.whyNotOpened(), Settings::Unopened::Damaged);
            QCOMPARE(s.takeMovedAside(), QString());
            s.setLogIsKeepLogin(true);
            s.sync();
            QVERIFY(s.logIsKeepLogin());
            QCOMPARE(contentOf(target), atStart);
            QVERIFY(QFileInfo(conf).isSymLink());
            QCOMPARE(movedAsideIn(folder), QStringList());
            QCOMPARE(leftUnopened.size(), 0);
            return;
        }
        // Moved aside byte for byte under a dated name beside it, told once.
        QString aside = s.takeMovedAside();
        QCOMPARE(s.takeMovedAside(), QString());
        QVERIFY(!s.takeNotOpened());
        if (damagedAtStart) {
            const QRegularExpression dated(QStringLiteral("^nuvexa\\.conf\\.damaged-\\d{8}-\\d{6}$"));
            QVERIFY2(dated.match(QFileInfo(aside).fileName()).hasMatch(), qPrintable(aside));
            QCOMPARE(QFileInfo(aside).absolutePath(), folder);
            QCOMPARE(contentOf(aside), atStart);
            QCOMPARE(ownerOf(aside).mode, mode_t(0600));
        } else {
            QCOMPARE(aside, QString());
        }
        QCOMPARE(ownerOf(conf).mode, mode_t(0600));
        QVERIFY2(!keysIn(contentOf(conf)).join(QLatin1Char(' ')).contains(QLatin1String("junk")),
                 contentOf(conf).constData());

        QByteArray garbage;
        if (damage.startsWith(QLatin1String("garbage while it runs")) || damage == QLatin1String("grown over 1 MiB")) {
            // Another program writes garbage into the file: the run reads it again only as it
            // saves, the e-mail still its own. A file far larger than the client's settings is
            // none of its own either.
            garbage = damage.startsWith(QLatin1String("garbage"))
                ? usersSettings(randomBytes()).replace("user@example.test", "other@example.test")
                : usersSettings().replace("user@example.test", "other@example.test").repeated(12000);
            QVERIFY(writeFile(conf, garbage));
            if (damage.endsWith(QLatin1String("nothing to save"))) {
                s.sync();  // the quit's save, with nothing set since the last
            } else {
                s.setLogIsLogin(false);  // a Logout
                QTest::qWait(0);
                QCoreApplication::processEvents();
            }
            QCOMPARE(movedAside.size(), 1);
            aside = s.takeMovedAside();
            QCOMPARE(s.takeMovedAside(), QString());
            QVERIFY(!aside.isEmpty());
            QCOMPARE(QFileInfo(aside).absolutePath(), folder);
            QCOMPARE(contentOf(aside), garbage);
            QVERIFY(!s.takeNotOpened());
            QCOMPARE(leftUnopened.size(), 0);
            // What the run holds is saved in its place, nothing of the garbage.
            QCOMPARE(s.logUserEmail(), QStringLiteral("user@example.test"));
            const QStringList saved = keysIn(contentOf(conf));
            QVERIFY2(!saved.join(QLatin1Char(' ')).contains(QLatin1String("junk")), contentOf(conf).constData());
            QVERIFY2(contentOf(conf).contains("log_UserEmail=user@example.test"), contentOf(conf).constData());
            QVERIFY(saved.contains(QStringLiteral("log_KeepLogin")));
            QVERIFY(saved.contains(QStringLiteral("language")));
            QCOMPARE(contentOf(conf).contains("log_IsLogin=false"), !damage.endsWith(QLatin1String("nothing to save")));
            QCOMPARE(ownerOf(conf).mode, mode_t(0600));
        }

        // The next save fails: judged on its own, told as a failed save.
        if (damage.endsWith(QLatin1String("a folder at its place"))) {
            QVERIFY(QFile::remove(conf));
            QVERIFY(QDir().mkdir(conf));
        } else if (damage.endsWith(QLatin1String("a disk that fills up"))) {
            test::fillDisk(folder);
        } else {
            // The next saves are made as any.
            s.setLogStatus(true);
            s.sync();
            QVERIFY(s.isOpened());
            QVERIFY(contentOf(conf).contains("log_Status=true"));
            QVERIFY(!keysIn(contentOf(conf)).join(QLatin1Char(' ')).contains(QLatin1String("junk")));
            QCOMPARE(movedAsideIn(folder).size(), 1);
            QCOMPARE(leftUnopened.size(), 0);
            QVERIFY(!s.takeNotOpened());
            QCOMPARE(s.takeMovedAside(), QString());
            return;
        }
        s.setLogUserEmail(QStringLiteral("second@example.test"));
        s.setLogIsLogin(true);
        s.sync();  // the quit's
        QCOMPARE(leftUnopened.size(), 1);
        QVERIFY(!s.isOpened());
        QVERIFY(s.takeNotOpened());
        QVERIFY(!s.takeNotOpened());
        QCOMPARE(s.whyNotOpened(), Settings::Unopened::SaveFailed);
        QCOMPARE(s.takeMovedAside(), QString());
        // The run keeps its settings; a later change tells nothing more.
        QCOMPARE(s.logUserEmail(), QStringLiteral("second@example.test"));
        QVERIFY(s.logIsLogin());
        QCOMPARE(s.language(), QStringLiteral("vi"));
        s.setLogIsKeepLogin(false);
        s.sync();
        QCoreApplication::processEvents();
        QVERIFY(!s.logIsKeepLogin());
        QCOMPARE(leftUnopened.size(), 1);
        QVERIFY(!s.takeNotOpened());
        if (damage.endsWith(QLatin1String("a folder at its place")))
            QCOMPARE(entriesOf(conf), QStringList());
        if (damage.endsWith(QLatin1String("a disk that fills up")))
            QVERIFY(!contentOf(conf).contains("second@example.test"));
    }
};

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

    // A settings file damaged between two starts (random bytes among its lines, a line Qt reads
    // with a format error, one that would swallow the lines after it) or while the client runs,
    // then saves that work or fail.
    void damagedFileIsMovedAsideAndTold_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("ownMounts");  // needs root and a private mount namespace
        QTest::newRow("random bytes among its lines") << QStringLiteral("random bytes") << false;
        QTest::newRow("a line of no setting (Qt's format error)") << QStringLiteral("a line of no setting") << false;
        QTest::newRow("an unclosed section") << QStringLiteral("an unclosed section") << false;
        QTest::newRow("an open quotation mark") << QStringLiteral("an open quotation mark") << false;
        QTest::newRow("a damaged file behind a link") << QStringLiteral("behind a link") << false;
        QTest::newRow("garbage while it runs, then a save") << QStringLiteral("garbage while it runs") << false;
        QTest::newRow("grown over 1 MiB while it runs, then a save") << QStringLiteral("grown over 1 MiB") << false;
        QTest::newRow("garbage while it runs, then the quit's save with nothing to save")
            << QStringLiteral("garbage while it runs, nothing to save") << false;
        QTest::newRow("a format error at the start, a folder at its place at the next save")
            << QStringLiteral("a line of no setting, then a folder at its place") << false;
        QTest::newRow("garbage while it runs and a save, then a folder at its place")
            << QStringLiteral("garbage while it runs, then a folder at its place") << false;
        QTest::newRow("random bytes at the start, then a disk that fills up")
            << QStringLiteral("random bytes, then a disk that fills up") << true;
    }
    void damagedFileIsMovedAsideAndTold()
    {
        QFETCH(QString, damage);
        QFETCH(bool, ownMounts);
        if (ownMounts && ::geteuid() != 0)
            QSKIP("needs root: a small disk");
        const test::SelfRun run = test::runSelf(kDamagedCase, damage, ownMounts);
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
    if (qEnvironmentVariableIsSet(kDamagedCase)) {
        DamagedSettingsChild child;
        return QTest::qExec(&child, QStringList{QCoreApplication::applicationFilePath()});
    }
    TestSettingsPlace tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_settingsplace.moc"
