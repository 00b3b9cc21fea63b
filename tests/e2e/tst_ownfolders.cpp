// The nuvexa executable's start with files planted where it keeps its own: the folders it
// makes are owner-only under any umask, one of its folders found open to others is made
// owner-only, records it did not write never take a user's file, and it makes nothing in
// another user's home.
#include "emulatorfixture.h"
#include "processend.h"
#include "tempdir.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using nuvexa::test::EmulatorFixture;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// A record line naming `path` with its real device, inode and birth time, after one of the
// shape without a birth time that earlier runs wrote; empty when the file system keeps no
// birth time.
QByteArray recordLine(const QString &path)
{
    struct statx stx {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &stx) != 0
        || !(stx.stx_mask & STATX_BTIME))
        return {};
    const QByteArray ids = QByteArray::number(quint64(::makedev(stx.stx_dev_major, stx.stx_dev_minor))) + ' '
        + QByteArray::number(quint64(stx.stx_ino)) + ' ';
    const QByteArray name = QUrl::toPercentEncoding(path);
    return ids + name + '\n' + ids + QByteArray::number(qint64(stx.stx_btime.tv_sec)) + '.'
        + QByteArray::number(stx.stx_btime.tv_nsec) + ' ' + name + '\n';
}

bool write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Where the bus library looks for its helper.
constexpr char kBusHelper[] = "/usr/bin/dbus-launch";

// The start time of process `pid` (in clock ticks since the machine's start), which tells it from
// a later process given the same id; empty when there is none.
QByteArray startTimeOf(pid_t pid)
{
    const QByteArray stat = read(QStringLiteral("/proc/%1/stat").arg(pid));
    // The fields after the name, which may hold spaces, from the state on.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return pid > 0 && fields.size() > 19 && fields.at(0) != "Z" ? fields.at(19) : QByteArray();
}

// A stand-in for the bus library's helper, which starts a session bus where the library finds
// none (the machine may lack the real one, and the test decides what the client finds). Run, it
// makes in the home what the real one makes there, leaves a process running as the bus it starts
// would, records both (the process with its start time, taken while it cannot have ended), and
// fails, so that the library starts nothing more. It is put at the helper's place by an overlay
// seen only in the client's own mount namespace; what it left running goes with it, if it is
// still that process.
class BusHelperStandIn {
public:
    // A process the stand-in left: its id and its start time.
    struct Left {
        pid_t pid = 0;
        QByteArray startTime;
    };

    explicit BusHelperStandIn(const QString &dir)
        : m_dir(dir + QStringLiteral("/bin")),
          m_record(dir + QStringLiteral("/started"))
    {}
    ~BusHelperStandIn()
    {
        for (const Left &left : stillRunning()) {
            // Held by a descriptor of its own, the id is looked at once more: what the
            // descriptor holds is the process the stand-in left only while its start time is
            // the one recorded.
            const int pidfd = int(::syscall(SYS_pidfd_open, left.pid, 0));
            if (pidfd < 0)
                continue;
            if (startTimeOf(left.pid) == left.startTime)
                ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
            ::close(pidfd);
        }
    }

    bool make() const
    {
        const QByteArray record = QFile::encodeName(m_record);
        // The process left is the stand-in's child, unreaped, while its start time is read.
        const QByteArray script = "#!/bin/sh\necho \"helper $$\" >> '" + record
            + "'\nmkdir -p \"$HOME/.dbus/session-bus\" && : > \"$HOME/.dbus/session-bus/stand-in\"\n"
              "sleep 600 < /dev/null > /dev/null 2>&1 &\nleft=$!\nstat=$(cat /proc/$left/stat)\n"
              "set -- ${stat##*') '}\necho \"left $left ${20}\" >> '"
            + record + "'\nexit 1\n";
        const QString path = m_dir + QStringLiteral("/dbus-launch");
        return QDir().mkpath(m_dir) && write(path, script) && ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
    }
    // Whether the overlay puts the stand-in at the helper's place.
    bool overlaidAtItsPlace() const
    {
        QProcess probe;
        probe.start(QStringLiteral("unshare"),
                    inOwnMounts(QStringLiteral(" && cmp -s \"$0\"/dbus-launch ") + QLatin1String(kBusHelper)));
        return probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }
    // Starts `exe` where the stand-in is at the helper's place.
    void start(QProcess &app, const QString &exe) const
    {
        app.start(QStringLiteral("unshare"), inOwnMounts(QStringLiteral(" && exec \"$1\""), exe));
    }
    // What it recorded: a line for each run and for each process it left.
    QByteArray started() const { return QFile::exists(m_record) ? read(m_record) : QByteArray(); }
    // The processes it left that still run: those whose id shows the start time recorded.
    QList<Left> stillRunning() const
    {
        QList<Left> running;
        for (const QByteArray &line : started().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() != 3 || fields.at(0) != "left")
                continue;
            const Left left{fields.at(1).toInt(), fields.at(2)};
            // One gone, or ended and not yet reaped, runs no more; another process may have its id.
            if (!left.startTime.isEmpty() && startTimeOf(left.pid) == left.startTime)
                running.append(left);
        }
        return running;
    }

private:
    // The arguments of unshare for a shell in a mount namespace of its own where the overlay is
    // made and `then` runs; $0 names the stand-in's folder, $1 `exe`.
    QStringList inOwnMounts(const QString &then, const QString &exe = QString()) const
    {
        const QString overlay = QStringLiteral("mount -t overlay overlay -o \"lowerdir=$0:/usr/bin\" /usr/bin");
        QStringList args{QStringLiteral("--mount"),
                         QStringLiteral("--propagation"),
                         QStringLiteral("private"),
                         QStringLiteral("sh"),
                         QStringLiteral("-c"),
                         overlay + then,
                         m_dir};
        if (!exe.isEmpty())
            args.append(exe);
        return args;
    }

    QString m_dir;
    QString m_record;
};

}  // namespace

class TestOwnFolders : public QObject {
    Q_OBJECT

    QString m_exe;

    // The executable on `home` under umask 000, signed out, against the emulator.
    void startUnderOpenUmask(QProcess &app, const QTemporaryDir &home, EmulatorFixture &fx)
    {
        const QProcessEnvironment env = fx.clientEnvironment(home.path());
        app.setProcessEnvironment(env);
        app.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("umask 000 && exec \"$0\""), m_exe});
        QVERIFY(app.waitForStarted(10000));
    }

    static void quit(QProcess &app)
    {
        app.terminate();  // SIGTERM: a normal quit
        QVERIFY(nuvexa::test::waitForEnd(app, 20000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    }

private slots:
    void initTestCase()
    {
        m_exe = EmulatorFixture::clientExecutable();
        QVERIFY2(QFile::exists(m_exe), qPrintable(m_exe));
    }

    // Nothing there yet: every folder the start makes, its parents included, is owner-only.
    void foldersMadeAreOwnerOnly()
    {
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        QTemporaryDir home;
        QProcess app;
        startUnderOpenUmask(app, home, fx);
        const QString parts = home.filePath(QStringLiteral("data/Nuvexa/nuvexa/parts"));
        // The run's record is made after its first frame, its folders with it.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(parts).entryList(QDir::Files).isEmpty(), 20000);
        quit(app);
        for (const char *folder :
             {"config", "config/Nuvexa", "data", "data/Nuvexa", "data/Nuvexa/nuvexa", "data/Nuvexa/nuvexa/parts"})
            QVERIFY2(modeOf(home.filePath(QString::fromLatin1(folder))) == 0700, folder);
    }

    // Run as root with another user's home that holds nothing of the client's yet (their own
    // folders, or the standard ones under their home), or only root's folders left by a run under
    // sudo, or links to root's folders elsewhere: nothing is made there, nor where the links lead,
    // so that the user's own next run still finds a home it can write into, and root never
    // writes where that user may point it. The run goes on with its settings in memory and no
    // history, and says once why the settings are not kept. Where the bus library could start a
    // session bus (its helper installed, a display set) or the environment names one, none is
    // started or joined, since a bus and what it starts (a keyring, its prompt, the accessibility
    // bus) would write into that home and outlive the run: the helper, a stand-in of the test's
    // own put at its place, is never run, and the bus named gets no connection. So too where the
    // settings are root's own but the home is the other user's, or where only the data, cache or
    // runtime folder named is: nothing is made in that folder.
    void nothingMadeInAnotherUsersHome_data()
    {
        // The variable that names the other user's folder, the others root's own; "all": the home
        // and every standard folder the case does not name is the other user's.
        QTest::addColumn<QString>("others");
        QTest::addColumn<bool>("xdgFolders");  // XDG_CONFIG_HOME and XDG_DATA_HOME in the home
        QTest::addColumn<QString>("planted");  // "folders" or "links" of root's in the home
        QTest::addColumn<QString>("bus");  // "helper" (the bus library's, present) or "named"
        const QString home = QStringLiteral("all");
        const QString helper = QStringLiteral("helper");
        QTest::newRow("standard folders") << home << false << QString() << QString();
        QTest::newRow("XDG folders in the home") << home << true << QString() << QString();
        QTest::newRow("root-owned .config and .local/share in the home")
            << home << false << QStringLiteral("folders") << QString();
        QTest::newRow(".config and .local links to root-owned folders")
            << home << false << QStringLiteral("links") << QString();
        QTest::newRow("standard folders, the bus helper present") << home << false << QString() << helper;
        QTest::newRow("XDG folders in the home, the bus helper present") << home << true << QString() << helper;
        QTest::newRow("standard folders, a session bus named") << home << false << QString() << QStringLiteral("named");
        QTest::newRow("the home only, the bus helper present")
            << QStringLiteral("HOME") << false << QString() << helper;
        QTest::newRow("the home only, a session bus named")
            << QStringLiteral("HOME") << false << QString() << QStringLiteral("named");
        for (const char *variable : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            QTest::newRow(qPrintable(QStringLiteral("%1 only, the bus helper present").arg(QLatin1String(variable))))
                << QString::fromLatin1(variable) << false << QString() << helper;
    }
    void nothingMadeInAnotherUsersHome()
    {
        QFETCH(QString, others);
        QFETCH(bool, xdgFolders);
        QFETCH(QString, planted);
        QFETCH(QString, bus);
        if (::geteuid() != 0)
            QSKIP("needs root to run in a home given to another user");
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        QTemporaryDir home;
        QTemporaryDir roots;  // root's own folders outside the home
        QTemporaryDir own;  // root's own standard folders, where the case has them
        QCOMPARE(::chmod(QFile::encodeName(roots.path()).constData(), 0755), 0);
        if (planted == QLatin1String("folders")) {
            for (const char *folder : {".config", ".local", ".local/share"}) {
                QVERIFY(QDir(home.path()).mkpath(QString::fromLatin1(folder)));
                QCOMPARE(::chmod(QFile::encodeName(home.filePath(QString::fromLatin1(folder))).constData(), 0755), 0);
            }
        } else if (planted == QLatin1String("links")) {
            QVERIFY(QDir(roots.path()).mkpath(QStringLiteral("config")));
            QVERIFY(QDir(roots.path()).mkpath(QStringLiteral("local/share")));
            QVERIFY(QFile::link(roots.filePath(QStringLiteral("config")), home.filePath(QStringLiteral(".config"))));
            QVERIFY(QFile::link(roots.filePath(QStringLiteral("local")), home.filePath(QStringLiteral(".local"))));
        }
        QCOMPARE(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
        QCOMPARE(::chown(QFile::encodeName(home.path()).constData(), 65534, 65534), 0);
        const QStringList homeBefore = nuvexa::test::treeOf(home.path());
        const QStringList rootsBefore = nuvexa::test::treeOf(roots.path());
        QProcessEnvironment env = fx.clientEnvironment(home.path());
        // The standard folders under the home, or where the case names them.
        for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.remove(QString::fromLatin1(variable));
        if (xdgFolders) {
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
            env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        }
        // The settings are where the other user's may not be (a folder of root's, owner-only);
        // so is all else the case does not name.
        const bool settingsOwn = others != QLatin1String("all");
        if (settingsOwn)
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), own.filePath(QStringLiteral("config")));
        if (settingsOwn && others != QLatin1String("HOME")) {
            env.insert(QStringLiteral("HOME"), own.path());
            env.insert(QStringLiteral("XDG_DATA_HOME"), own.filePath(QStringLiteral("data")));
            env.insert(QStringLiteral("XDG_CACHE_HOME"), own.filePath(QStringLiteral("cache")));
            env.insert(others, home.path());
        }
        // What the desktop offers is the case's alone: a display, no bus but the one named, and
        // the desktop's keychain wherever a bus would let the client use it.
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (others != QLatin1String("XDG_RUNTIME_DIR"))
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("NUVEXA_SECRET_STORE"));
        QTemporaryDir tools;
        BusHelperStandIn helper(tools.path());
        QLocalServer namedBus;
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        if (bus == QLatin1String("helper")) {
            QVERIFY(helper.make());
            QVERIFY2(helper.overlaidAtItsPlace(), "the stand-in could not be put at the helper's place");
            helper.start(app, m_exe);
        } else {
            if (bus == QLatin1String("named")) {
                QVERIFY(namedBus.listen(tools.filePath(QStringLiteral("bus"))));
                env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + namedBus.fullServerName());
                app.setProcessEnvironment(env);
            }
            app.start(m_exe, {});
        }
        QVERIFY(app.waitForStarted(10000));
        // The window comes up: the launch refresh goes out after its first frame, and the run's
        // record of partial files would be made with it.
        QTRY_VERIFY_WITH_TIMEOUT(!nuvexa::test::requestsTo(fx.emulator(), "/api/user/login").empty(), 30000);
        quit(app);
        QCOMPARE(app.exitCode(), 0);
        const QByteArray said = app.readAllStandardError();
        if (settingsOwn) {
            QVERIFY2(!said.contains("the settings file "), said.constData());
            QVERIFY(QFile::exists(own.filePath(QStringLiteral("config/Nuvexa/nuvexa.conf"))));
        } else {
            QCOMPARE(said.count("the settings file "), 1);
            QVERIFY2(said.contains("would be kept in another user's folder: not opened"), said.constData());
        }
        // Nothing was started, so nothing runs on after the quit.
        QVERIFY2(helper.stillRunning().isEmpty(), "left running: " + helper.started().replace('\n', "; "));
        QVERIFY2(helper.started().isEmpty(), helper.started().constData());
        QVERIFY(!namedBus.hasPendingConnections());
        QVERIFY(!namedBus.waitForNewConnection(0));
        QCOMPARE(nuvexa::test::treeOf(home.path()), homeBefore);
        QCOMPARE(nuvexa::test::treeOf(roots.path()), rootsBefore);
    }

    // Run as root with a home of root's own whose folders lead, through links, into another
    // user's: the defaults of the variables left unset count as much as the variables (a bus
    // and a keyring write under `$HOME/.cache` and `$HOME/.local/share` then), and a folder of
    // root's inside another user's folder is that user's, whoever owns it, since they may put
    // anything in its place. Nothing of the client's is written there, and the bus helper (the
    // stand-in at its place) never runs. Where only the data folder is such a place, the
    // settings are kept in root's own; where the configuration folder is, they are not opened,
    // said once.
    void nothingWrittenWhereLinksLeadIntoAnotherUsersFolders_data()
    {
        QTest::addColumn<QString>("link");  // what in root's home leads into the other user's folder
        QTest::addColumn<bool>("settingsKept");
        QTest::newRow("HOME root's own, .cache and .local links into another user's folders, the variables unset")
            << QStringLiteral("home") << true;
        QTest::newRow("XDG_DATA_HOME a link to root's folder inside another user's folder")
            << QStringLiteral("XDG_DATA_HOME") << true;
        QTest::newRow("XDG_CONFIG_HOME a link to root's folder inside another user's folder")
            << QStringLiteral("XDG_CONFIG_HOME") << false;
    }
    void nothingWrittenWhereLinksLeadIntoAnotherUsersFolders()
    {
        QFETCH(QString, link);
        QFETCH(bool, settingsKept);
        if (::geteuid() != 0)
            QSKIP("needs root to give a folder to another user");
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        QTemporaryDir others;  // the other user's folder
        QTemporaryDir home;  // root's own home
        // Their folders, and one of root's among them (left by a run under sudo, or moved there).
        for (const char *folder : {".cache", ".local", ".local/share", "roots"}) {
            QVERIFY(QDir(others.path()).mkpath(QString::fromLatin1(folder)));
            QCOMPARE(::chmod(QFile::encodeName(others.filePath(QString::fromLatin1(folder))).constData(), 0755), 0);
        }
        for (const char *folder : {"", ".cache", ".local", ".local/share"})
            QCOMPARE(::chown(QFile::encodeName(others.filePath(QString::fromLatin1(folder))).constData(), 65534, 65534),
                     0);
        QCOMPARE(::chmod(QFile::encodeName(others.path()).constData(), 0755), 0);
        QProcessEnvironment env = fx.clientEnvironment(home.path());
        for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.remove(QString::fromLatin1(variable));
        QString settings = home.filePath(QStringLiteral(".config/Nuvexa/nuvexa.conf"));
        if (link == QLatin1String("home")) {
            for (const char *folder : {".cache", ".local"})
                QVERIFY(QFile::link(others.filePath(QString::fromLatin1(folder)),
                                    home.filePath(QString::fromLatin1(folder))));
        } else {
            for (const char *folder : {"config", "data", "cache"})
                env.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(folder).toUpper()),
                           home.filePath(QString::fromLatin1(folder)));
            const QString linked = home.filePath(link == QLatin1String("XDG_DATA_HOME") ? QStringLiteral("data")
                                                                                        : QStringLiteral("config"));
            QVERIFY(QFile::link(others.filePath(QStringLiteral("roots")), linked));
            settings = home.filePath(QStringLiteral("config/Nuvexa/nuvexa.conf"));
        }
        const QStringList othersBefore = nuvexa::test::treeOf(others.path());
        // A display, so that the bus library would start a bus with its helper; no bus named.
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("NUVEXA_SECRET_STORE"));
        QTemporaryDir tools;
        BusHelperStandIn helper(tools.path());
        QVERIFY(helper.make());
        QVERIFY2(helper.overlaidAtItsPlace(), "the stand-in could not be put at the helper's place");
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        helper.start(app, m_exe);
        QVERIFY(app.waitForStarted(10000));
        // The window comes up: the launch refresh goes out after its first frame, and the run's
        // record of partial files would be made with it.
        QTRY_VERIFY_WITH_TIMEOUT(!nuvexa::test::requestsTo(fx.emulator(), "/api/user/login").empty(), 30000);
        quit(app);
        QCOMPARE(app.exitCode(), 0);
        const QByteArray said = app.readAllStandardError();
        if (settingsKept) {
            QVERIFY2(!said.contains("the settings file "), said.constData());
            QVERIFY(QFile::exists(settings));
        } else {
            QCOMPARE(said.count("the settings file "), 1);
            QVERIFY2(said.contains("would be kept in another user's folder: not opened"), said.constData());
        }
        QVERIFY2(helper.stillRunning().isEmpty(), "left running: " + helper.started().replace('\n', "; "));
        QVERIFY2(helper.started().isEmpty(), helper.started().constData());
        QCOMPARE(nuvexa::test::treeOf(others.path()), othersBefore);
    }

    // Folders the environment names in bytes that are not valid UTF-8 (a home made on another
    // system, in another encoding): Qt reads such a name with U+FFFD for each byte it cannot read,
    // naming a folder beside the real one. The client makes nothing there, reads nothing of the
    // profile in the real one, and runs with its settings in memory and no history, saying so
    // once. Where the standard folders are named in UTF-8, the home's bytes do not matter.
    void nothingMadeBesideFoldersOfOtherBytes_data()
    {
        QTest::addColumn<QStringList>("variables");  // set as the folder plus these bytes
        // The variables the settings' and the history's folders are named by; empty: both used.
        QTest::addColumn<QString>("settingsBy");
        QTest::addColumn<QString>("historyBy");
        QTest::newRow("HOME") << QStringList{QStringLiteral("HOME=/home\\377x")} << QStringLiteral("HOME")
                              << QStringLiteral("HOME");
        QTest::newRow("XDG_CONFIG_HOME and XDG_DATA_HOME")
            << QStringList{QStringLiteral("HOME=/home"), QStringLiteral("XDG_CONFIG_HOME=/config\\377"),
                           QStringLiteral("XDG_DATA_HOME=/data\\377")}
            << QStringLiteral("XDG_CONFIG_HOME") << QStringLiteral("XDG_DATA_HOME");
        QTest::newRow("HOME, the standard folders in UTF-8")
            << QStringList{QStringLiteral("HOME=/home\\377x"), QStringLiteral("XDG_CONFIG_HOME=/config"),
                           QStringLiteral("XDG_DATA_HOME=/data")}
            << QString() << QString();
    }
    void nothingMadeBesideFoldersOfOtherBytes()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, settingsBy);
        QFETCH(QString, historyBy);
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        nuvexa::test::TempDir parent;
        // The real home, with a profile of the user's in it.
        const QByteArray home = QFile::encodeName(parent.path()) + "/home\xffx";
        const QByteArray usersSettings = "[General]\nlog_UserEmail=owner@example.test\n";
        QVERIFY(nuvexa::test::writeByBytes(home + "/.config/Nuvexa/nuvexa.conf", usersSettings));
        const QStringList before = nuvexa::test::treeOf(parent.path());

        // QProcess hands the environment over as text: the shell sets the bytes.
        QProcessEnvironment env = fx.clientEnvironment(parent.path());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        QString script;
        for (const QString &variable : variables) {
            const QString name = variable.section(QLatin1Char('='), 0, 0);
            script += QStringLiteral("%1=\"$(printf '%s%2' \"$1\")\" && export %1 && ")
                          .arg(name, variable.section(QLatin1Char('='), 1));
        }
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), script + QStringLiteral("exec \"$0\""), m_exe, parent.path()});
        QVERIFY(app.waitForStarted(10000));
        const QString parts = parent.filePath(QStringLiteral("data/Nuvexa/nuvexa/parts"));
        // The window comes up: the launch refresh goes out after its first frame, and the run's
        // record of partial files would be made with it.
        if (settingsBy.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(!QDir(parts).entryList(QDir::Files).isEmpty(), 30000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!nuvexa::test::requestsTo(fx.emulator(), "/api/user/login").empty(), 30000);
        quit(app);
        QCOMPARE(app.exitCode(), 0);
        const QByteArray said = app.readAllStandardError() + app.readAllStandardOutput();
        if (settingsBy.isEmpty()) {
            // Used as ever: the settings saved where XDG_CONFIG_HOME names, the history opened
            // where XDG_DATA_HOME names, and nothing made elsewhere.
            QVERIFY2(!said.contains("the settings file "), said.constData());
            QVERIFY(QFile::exists(parent.filePath(QStringLiteral("config/Nuvexa/nuvexa.conf"))));
            QVERIFY(QFile::exists(parent.filePath(QStringLiteral("data/Nuvexa/nuvexa/DownloadFile.sqlite"))));
            for (const QString &entry : nuvexa::test::treeOf(parent.path()))
                QVERIFY2(before.contains(entry) || entry.startsWith(QLatin1String("config/"))
                             || entry.startsWith(QLatin1String("data/")) || entry.startsWith(QLatin1String("config "))
                             || entry.startsWith(QLatin1String("data ")),
                         qPrintable(entry));
        } else {
            QCOMPARE(said.count("the settings file "), 1);
            QVERIFY2(said.contains("whose name is not valid UTF-8: not opened"), said.constData());
            QVERIFY2(said.contains("the history's folder is named by " + historyBy.toUtf8()), said.constData());
            QCOMPARE(nuvexa::test::treeOf(parent.path()), before);
        }
        // The user's profile is neither read nor written.
        QCOMPARE(nuvexa::test::treeOf(parent.path()).filter(QStringLiteral("home\\xffx")),
                 before.filter(QStringLiteral("home\\xffx")));
        QCOMPARE(nuvexa::test::contentByBytes(home + "/.config/Nuvexa/nuvexa.conf"), usersSettings);
    }

    // A records' folder left open to others, holding a record in the client's own name form
    // that names the user's thesis and a junk-named one that names another of the user's files,
    // each with its real device, inode and birth time: the start makes the folder owner-only,
    // removes the partial file a killed run really left, and both documents stay whole.
    void plantedRecordsTakeNothing()
    {
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        QTemporaryDir home;
        QTemporaryDir documents;
        const QString parts = home.filePath(QStringLiteral("data/Nuvexa/nuvexa/parts"));
        QVERIFY(QDir().mkpath(parts));
        for (const char *folder : {"data/Nuvexa", "data/Nuvexa/nuvexa", "data/Nuvexa/nuvexa/parts"})
            QCOMPARE(::chmod(QFile::encodeName(home.filePath(QString::fromLatin1(folder))).constData(), 0777), 0);
        const QString thesis = documents.filePath(QStringLiteral("thesis.docx"));
        const QString notes = documents.filePath(QStringLiteral("notes.odt.part"));
        const QString left = documents.filePath(QStringLiteral("left-by-a-killed-run.bin.part"));
        QVERIFY(write(thesis, "chapter one"));
        QVERIFY(write(notes, "the user's notes"));
        QVERIFY(write(left, "partial"));
        if (recordLine(left).isEmpty())
            QSKIP("the file system keeps no birth time");
        const QString planted = parts + QStringLiteral("/31337-00000000deadbeef");
        const QString killed = parts + QStringLiteral("/4242-0000000000c0ffee");
        QVERIFY(write(planted, recordLine(thesis)));
        QVERIFY(write(parts + QStringLiteral("/junk"), recordLine(notes)));
        QVERIFY(write(killed, recordLine(left)));

        QProcess app;
        startUnderOpenUmask(app, home, fx);
        // Once both records in the client's form have been dealt with, the start's sweep is done
        // with them; the junk one is never read.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(killed) && !QFile::exists(planted), 20000);
        quit(app);
        QVERIFY(!QFile::exists(left));
        QCOMPARE(read(thesis), QByteArray("chapter one"));
        QCOMPARE(read(notes), QByteArray("the user's notes"));
        QVERIFY(QFile::exists(parts + QStringLiteral("/junk")));
        for (const char *folder : {"data/Nuvexa", "data/Nuvexa/nuvexa", "data/Nuvexa/nuvexa/parts"})
            QVERIFY2(modeOf(home.filePath(QString::fromLatin1(folder))) == 0700, folder);
    }

    // A quit while the start's sweep goes over thousands of records: the sweep is held at its
    // first record until the process is ending, and the end waits for it, so that all it does
    // after the first record it does after main has returned. The run still ends cleanly, and
    // the sweep has done its whole work.
    void quitDuringTheStartSweep()
    {
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        QTemporaryDir home;
        QTemporaryDir documents;
        const QString parts = home.filePath(QStringLiteral("data/Nuvexa/nuvexa/parts"));
        QVERIFY(QDir().mkpath(parts));
        constexpr int kRecords = 3000;
        for (int i = 0; i < kRecords; ++i) {
            // Records of killed runs, each noting a partial file that is gone by now.
            const QString noted = documents.filePath(QStringLiteral("gone-%1.bin.part").arg(i));
            const QByteArray line =
                "2049 " + QByteArray::number(100000 + i) + " 1700000000.5 " + QUrl::toPercentEncoding(noted) + '\n';
            QVERIFY(write(parts + QStringLiteral("/%1-%2").arg(20000 + i).arg(i, 16, 16, QLatin1Char('0')), line));
        }

        QProcessEnvironment env = fx.clientEnvironment(home.path());
        env.insert(QStringLiteral("NUVEXA_TEST_HOLD_SWEEP"), QStringLiteral("1"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(m_exe, {});
        QVERIFY(app.waitForStarted(10000));
        QByteArray said;
        // The sweep starts once the window has shown its first frame.
        QTRY_VERIFY_WITH_TIMEOUT((said += app.readAllStandardError()).contains("part check held"), 30000);
        app.terminate();  // SIGTERM: a normal quit
        QVERIFY(nuvexa::test::waitForEnd(app, 60000));
        said += app.readAllStandardError();
        QVERIFY2(!said.contains("Sanitizer") && !said.contains("runtime error"), said.constData());
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        // Every record of the killed runs was dealt with, and this run's own went with its quit.
        QCOMPARE(QDir(parts).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

NUVEXA_TEST_MAIN(TestOwnFolders)
#include "tst_ownfolders.moc"
