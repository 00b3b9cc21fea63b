// The nuvexa executable makes itself not dumpable: no core file, and no process of its user
// attaching to it later, gets the password and session it holds in memory. The kernel shows it
// by giving the files under the process's /proc entry to root, which the test reads while the
// client runs as a user other than root (nobody, when the test itself is root).
#include "emulatorfixture.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using nuvexa::test::EmulatorFixture;

namespace {

constexpr uid_t kNobody = 65534;

// The real user id /proc/PID/status gives, or -1.
long realUidOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').value(0).toLong();
    return -1;
}

// `path` and everything under it given to `uid`.
bool giveTree(const QString &path, uid_t uid)
{
    bool ok = ::chown(QFile::encodeName(path).constData(), uid, uid) == 0;
    for (const QFileInfo &entry : QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        ok = (entry.isDir() && !entry.isSymLink()
                  ? giveTree(entry.filePath(), uid)
                  : ::lchown(QFile::encodeName(entry.filePath()).constData(), uid, uid) == 0)
            && ok;
    return ok;
}

}  // namespace

class TestNotDumpable : public QObject {
    Q_OBJECT
private slots:
    void theClientIsNotDumpable()
    {
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        const QString exe = EmulatorFixture::clientExecutable();
        QVERIFY2(QFile::exists(exe), qPrintable(exe));
        const bool root = ::geteuid() == 0;
        const uid_t runAs = root ? kNobody : ::geteuid();

        // A home the client's user owns, with the emulator's authority in it (the emulator's
        // own folder is its owner's only).
        QTemporaryDir home(QStringLiteral("/tmp/nuvexa-home-XXXXXX"));  // not under the test's own folder
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("runtime"))));
        const QString ca = home.filePath(QStringLiteral("ca.pem"));
        QVERIFY(QFile::copy(QString::fromStdString(fx->caFile()), ca));
        if (root) {
            QVERIFY(giveTree(home.path(), runAs));
            QVERIFY(::chmod(QFile::encodeName(home.path()).constData(), 0700) == 0);
        }
        QProcessEnvironment env = fx.clientEnvironment(home.path());
        env.insert(QStringLiteral("NUVEXA_CA_CERTS"), ca);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));

        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (root) {
            app.setChildProcessModifier([runAs] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(runAs) != 0 || ::setuid(runAs) != 0)
                    ::_exit(126);
            });
        }
        app.start(exe, {});
        QVERIFY(app.waitForStarted(10000));
        const qint64 pid = app.processId();
        const auto stop = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished(10000);
            }
        });

        // Well into its run: its first requests have reached the emulator.
        QTRY_VERIFY_WITH_TIMEOUT(!nuvexa::test::requestsTo(fx.emulator(), "/api/user/login").empty(), 20000);
        QCOMPARE(realUidOf(pid), long(runAs));
        QVERIFY(runAs != 0);
        for (const char *entry : {"mem", "environ", "maps"})
            QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry))).ownerId(), uint(0));

        // It runs on as before, and quits as before.
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }
};

NUVEXA_TEST_MAIN(TestNotDumpable)
#include "tst_notdumpable.moc"
