// The nuvexa executable makes itself not dumpable: no core file, and no process of its user
// attaching to it later, gets the password and session it holds in memory. The kernel shows it
// by giving the files under the process's /proc entry to root, which the test reads while the
// client runs as a user other than root (nobody, when the test itself is root).
// The client runs from a copy the test makes in a folder anyone can enter, wherever the build
// lies: under a home or a `mktemp -d` folder only its owner enters, nobody could start it.
#include "emulatorfixture.h"
#include "processend.h"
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

// Libraries from the system's own folders, which every user reads, are loaded where they are.
bool systemLibrary(const QString &path)
{
    for (const char *folder : {"/lib/", "/lib64/", "/usr/lib/", "/usr/lib64/"})
        if (path.startsWith(QLatin1String(folder)))
            return true;
    return false;
}

// The libraries `program` loads, as the dynamic loader finds them. Empty, with `error` set, when
// one cannot be found.
QStringList loadedLibraries(const QString &program, QString *error)
{
    QProcess ldd;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD"));
    ldd.setProcessEnvironment(env);
    ldd.start(QStringLiteral("ldd"), {program});
    if (!nuvexa::test::waitForEnd(ldd, 60000) || ldd.exitStatus() != QProcess::NormalExit || ldd.exitCode() != 0) {
        *error = QStringLiteral("ldd %1 failed: %2").arg(program, QString::fromLocal8Bit(ldd.readAllStandardError()));
        return {};
    }
    QStringList found;
    for (const QByteArray &raw : ldd.readAllStandardOutput().split('\n')) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        const QString where =
            line.contains(QLatin1String("=>")) ? line.section(QLatin1String("=>"), 1).trimmed() : line;
        if (where.startsWith(QLatin1String("not found"))) {
            *error = program + QStringLiteral(": ") + line;
            return {};
        }
        const QString path = where.section(QLatin1String(" ("), 0, 0);
        if (path.startsWith(QLatin1Char('/')))
            found << path;
    }
    return found;
}

bool copyForAll(const QString &from, const QString &to, bool program)
{
    using P = QFileDevice;
    P::Permissions permissions = P::ReadOwner | P::WriteOwner | P::ReadGroup | P::ReadOther;
    if (program)
        permissions |= P::ExeOwner | P::ExeGroup | P::ExeOther;
    return QFile::copy(from, to) && QFile::setPermissions(to, permissions);
}

// The client, with every library it loads or has preloaded (the loopback guard) from outside the
// system's folders, copied into `folder`, which anyone may enter and read; `env` then loads them
// from there. The client's path there, or empty with `error` set.
QString copyClient(const QString &client, const QString &folder, QProcessEnvironment *env, QString *error)
{
    const QString libraries = folder + QStringLiteral("/lib");
    if (::chmod(QFile::encodeName(folder).constData(), 0755) != 0 || !QDir().mkpath(libraries)
        || ::chmod(QFile::encodeName(libraries).constData(), 0755) != 0) {
        *error = QStringLiteral("cannot open %1 to all").arg(folder);
        return {};
    }
    const QString copy = folder + QStringLiteral("/nuvexa");
    if (!copyForAll(client, copy, true)) {
        *error = QStringLiteral("cannot copy %1 to %2").arg(client, copy);
        return {};
    }
    const QStringList loaded = loadedLibraries(client, error);
    if (loaded.isEmpty())
        return {};
    // Each library once, under its own name; the system's stay where they are.
    const auto place = [&](const QString &library) -> QString {
        if (systemLibrary(library))
            return library;
        const QString to = libraries + QLatin1Char('/') + QFileInfo(library).fileName();
        if (!QFileInfo::exists(to) && !copyForAll(library, to, false)) {
            *error = QStringLiteral("cannot copy %1 to %2").arg(library, to);
            return {};
        }
        return to;
    };
    for (const QString &library : loaded)
        if (place(library).isEmpty())
            return {};
    QStringList preload = env->value(QStringLiteral("LD_PRELOAD")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (QString &library : preload)
        if ((library = place(library)).isEmpty())
            return {};
    if (!preload.isEmpty())
        env->insert(QStringLiteral("LD_PRELOAD"), preload.join(QLatin1Char(':')));
    const QString path = env->value(QStringLiteral("LD_LIBRARY_PATH"));
    env->insert(QStringLiteral("LD_LIBRARY_PATH"), path.isEmpty() ? libraries : libraries + QLatin1Char(':') + path);
    return copy;
}

// The files mapped into process `pid`, as its /proc entry lists them (root reads it whoever runs it).
QStringList mappedFiles(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList files;
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (const qsizetype at = line.indexOf(" /"); at >= 0)
            files << QString::fromLocal8Bit(line.mid(at + 1));
    return files;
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

        QTemporaryDir place(QStringLiteral("/tmp/nuvexa-client-XXXXXX"));
        QVERIFY(place.isValid());
        QString error;
        const QString client = copyClient(exe, place.path(), &env, &error);
        QVERIFY2(!client.isEmpty(), qPrintable(error));
        const QStringList preloaded = env.value(QStringLiteral("LD_PRELOAD")).split(u':', Qt::SkipEmptyParts);

        QProcess app;
        app.setProcessEnvironment(env);
        app.setWorkingDirectory(home.path());
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (root) {
            app.setChildProcessModifier([runAs] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(runAs) != 0 || ::setuid(runAs) != 0)
                    ::_exit(126);
            });
        }
        app.start(client, {});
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
        // What the test preloads reached the client too: a library its user cannot read would be
        // left out with a line on its error output, and the client run unguarded.
        if (root) {
            const QStringList mapped = mappedFiles(pid);
            for (const QString &library : preloaded)
                QVERIFY2(mapped.contains(QFileInfo(library).canonicalFilePath()),
                         qPrintable(library + QStringLiteral(" is not loaded")));
        }

        // It runs on as before, and quits as before.
        app.terminate();
        QVERIFY(nuvexa::test::waitForEnd(app, 10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }
};

NUVEXA_TEST_MAIN(TestNotDumpable)
#include "tst_notdumpable.moc"
