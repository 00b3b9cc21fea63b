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
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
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
    // history, and says once why the settings are not kept.
    void nothingMadeInAnotherUsersHome_data()
    {
        QTest::addColumn<bool>("xdgFolders");  // XDG_CONFIG_HOME and XDG_DATA_HOME in the home
        QTest::addColumn<QString>("planted");  // "folders" or "links" of root's in the home
        QTest::newRow("standard folders") << false << QString();
        QTest::newRow("XDG folders in the home") << true << QString();
        QTest::newRow("root-owned .config and .local/share in the home") << false << QStringLiteral("folders");
        QTest::newRow(".config and .local links to root-owned folders") << false << QStringLiteral("links");
    }
    void nothingMadeInAnotherUsersHome()
    {
        QFETCH(bool, xdgFolders);
        QFETCH(QString, planted);
        if (::geteuid() != 0)
            QSKIP("needs root to run in a home given to another user");
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        QTemporaryDir home;
        QTemporaryDir roots;  // root's own folders outside the home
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
        if (!xdgFolders) {
            env.remove(QStringLiteral("XDG_CONFIG_HOME"));
            env.remove(QStringLiteral("XDG_DATA_HOME"));
        }
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(m_exe, {});
        QVERIFY(app.waitForStarted(10000));
        // The window comes up: the launch refresh goes out after its first frame, and the run's
        // record of partial files would be made with it.
        QTRY_VERIFY_WITH_TIMEOUT(!nuvexa::test::requestsTo(fx.emulator(), "/api/user/login").empty(), 30000);
        quit(app);
        QCOMPARE(app.exitCode(), 0);
        const QByteArray said = app.readAllStandardError();
        QCOMPARE(said.count("the settings file "), 1);
        QVERIFY2(said.contains("would be kept in another user's folder: not opened"), said.constData());
        QCOMPARE(nuvexa::test::treeOf(home.path()), homeBefore);
        QCOMPARE(nuvexa::test::treeOf(roots.path()), rootsBefore);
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
