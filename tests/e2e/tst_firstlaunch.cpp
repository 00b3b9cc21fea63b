// The nuvexa executable, started with an empty settings store against the emulator: it
// refreshes the (empty) session at once, is refused, and lands on the login screen; a normal
// quit (SIGTERM) runs the termination steps once, also when the signal comes twice. And the run
// script that starts it with an emulator, in a terminal: whatever ends the run, nothing it started
// is left.
#include "emulatorfixture.h"
#include "processend.h"
#include "testenv.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using nuvexa::test::EmulatorFixture;

namespace {

struct RunProcess {
    pid_t pid;
    QByteArray name;  // as the system shows it (at most 15 characters)
    QByteArray commandLine;  // its arguments joined by spaces
};

// The processes whose environment holds `entry`: every process a run started, also those that
// left its session (the client's own, the session bus and the keyring daemon).
std::vector<RunProcess> processesWith(const QByteArray &entry)
{
    std::vector<RunProcess> out;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool number = false;
        const pid_t id = pid.toInt(&number);
        if (!number || id == ::getpid())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(entry))
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        (void)comm.open(QIODevice::ReadOnly);
        (void)cmdline.open(QIODevice::ReadOnly);
        out.push_back({id, comm.readAll().trimmed(), cmdline.readAll().replace('\0', ' ').trimmed()});
    }
    return out;
}

QByteArray names(const std::vector<RunProcess> &processes)
{
    QByteArray out;
    for (const RunProcess &p : processes)
        out += QByteArray::number(p.pid) + ' ' + p.commandLine + "; ";
    return out;
}

// An interactive shell on a terminal of its own (a pseudo-terminal), running `command` as its
// foreground job, as a user's terminal window does.
class Terminal {
public:
    ~Terminal()
    {
        hangUp();
        if (m_shell > 0) {
            ::kill(m_shell, SIGKILL);
            ::waitpid(m_shell, nullptr, 0);
        }
    }

    bool start(const QByteArray &command, const QProcessEnvironment &env)
    {
        // Everything the child needs is made before the fork: it only runs the shell.
        const QByteArray shell = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("bash")));
        if (shell.isEmpty())
            return false;
        std::vector<QByteArray> envText;
        for (const QString &entry : env.toStringList())
            envText.push_back(entry.toLocal8Bit());
        std::vector<char *> envp;
        for (QByteArray &e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        QByteArray args[] = {"bash", "--norc", "--noprofile", "-i", "-c", command};
        char *argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                        args[4].data(), args[5].data(), nullptr};
        m_shell = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_shell < 0)
            return false;
        if (m_shell == 0) {
            ::execve(shell.constData(), argv, envp.data());
            ::_exit(127);
        }
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        return true;
    }

    // What the terminal has shown so far (read as it comes, so that no writer blocks on it).
    const QByteArray &shown()
    {
        char buf[4096];
        ssize_t n;
        while (m_master >= 0 && (n = ::read(m_master, buf, sizeof buf)) > 0)
            m_shown.append(buf, n);
        return m_shown;
    }
    void type(const QByteArray &keys) { (void)::write(m_master, keys.constData(), size_t(keys.size())); }
    // The terminal window closed: its shell is hung up.
    void hangUp()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }
    bool shellEnded()
    {
        if (m_shell > 0 && ::waitpid(m_shell, nullptr, WNOHANG) == m_shell)
            m_shell = -1;
        return m_shell < 0;
    }

private:
    pid_t m_shell = -1;
    int m_master = -1;
    QByteArray m_shown;
};

}  // namespace

class TestFirstLaunch : public QObject {
    Q_OBJECT
private slots:
    void firstLaunchFallsBackToTheLoginScreen()
    {
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        const QString exe = EmulatorFixture::clientExecutable();
        QVERIFY2(QFile::exists(exe), qPrintable(exe));

        QTemporaryDir home;
        const QProcessEnvironment env = fx.clientEnvironment(home.path());

        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(exe, {});
        QVERIFY(app.waitForStarted(10000));

        const QString conf = home.filePath(QStringLiteral("config/Nuvexa/nuvexa.conf"));
        auto isLogin = [&] {
            QSettings s(conf, QSettings::IniFormat);
            return s.value(QStringLiteral("log_IsLogin"));
        };
        // At first launch the pages' own requests (listing, account) go out beside the refresh
        // and are refused too, so log_IsLogin=false alone does not say the refresh was made:
        // wait for both.
        auto seen = [&] {
            QStringList paths;
            for (const auto &r : fx->requests())
                paths << QString::fromStdString(r.method + ' ' + r.path);
            return paths;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(isLogin().toString() == QLatin1String("false")
                                      && seen().contains(QStringLiteral("POST /api/user/login")),
                                  qPrintable(seen().join(QStringLiteral(", "))), 20000);

        int logins = 0;
        QJsonObject body;
        for (const auto &r : fx->requests())
            if (r.path == "/api/user/login") {
                ++logins;
                body = QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
            }
        QCOMPARE(logins, 1);
        QCOMPARE(body.value(QStringLiteral("user_email")).toString(QStringLiteral("x")), QString());
        QCOMPARE(body.value(QStringLiteral("password")).toString(QStringLiteral("x")), QString());

        {
            QSettings s(conf, QSettings::IniFormat);
            QCOMPARE(s.value(QStringLiteral("log_ApiUrl")).toString(), fx.baseUrl());
            QCOMPARE(s.value(QStringLiteral("log_WebClientUrl")).toString(), fx.baseUrl());
            QVERIFY(!s.contains(QStringLiteral("log_IsAppTerminate")));
        }

        // SIGTERM: a normal quit. A second one that comes while it runs starts no second quit,
        // which would flip "log_IsAppTerminate" back.
        app.terminate();
        app.terminate();
        QVERIFY(nuvexa::test::waitForEnd(app, 10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(app.readAllStandardOutput()).split(QLatin1Char('\n'));
        const qsizetype first = lines.indexOf(QStringLiteral("first"));
        const qsizetype refresh = lines.indexOf(QStringLiteral("refreshToken"));
        QVERIFY2(first >= 0 && refresh > first, qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY(lines.indexOf(QStringLiteral("Perform any task here in init")) < first);

        QSettings s(conf, QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("log_IsLogin")).toString(), QStringLiteral("false"));
        QCOMPARE(s.value(QStringLiteral("log_IsAppTerminate")).toString(), QStringLiteral("false"));
        // Nothing secret in the settings file.
        QFile f(conf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        QVERIFY(!content.contains("log_SessionId"));
        QVERIFY(!content.contains("log_Token"));
        QVERIFY(!content.contains("log_UserPass"));
    }

    // scripts/run in a terminal, on the client and emulator already built: however the run
    // ends, every process it started is gone, the emulator has saved its state and the client
    // ran its quit steps.
    void theRunScriptLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("terminal closed") << "hang up";
        QTest::newRow("Ctrl-C") << "interrupt";
        QTest::newRow("SIGTERM to the script") << "terminate";
        QTest::newRow("the client quits") << "client";
    }
    void theRunScriptLeavesNothingBehind()
    {
        QFETCH(QString, ending);
        const QString script = QDir::cleanPath(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../scripts/run"));
        QVERIFY2(QFile::exists(script), qPrintable(script));
        const QString built = qEnvironmentVariable("NUVEXA_BIN_DIR");
        QVERIFY(QFile::exists(EmulatorFixture::clientExecutable()));
        QVERIFY(QFile::exists(built + QStringLiteral("/emulator/nuvexa-emulator")));

        QTemporaryDir home;
        const QString data = home.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("runtime"))));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No desktop: the run makes its own session bus and keyring, which it must stop too.
        for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("NUVEXA_RUN_BUILT"), built);
        env.insert(QStringLiteral("NUVEXA_RUN_DATA"), data);
        const QByteArray mark = "NUVEXA_RUN_DATA=" + QFile::encodeName(data);

        Terminal terminal;
        // Whatever happens below, nothing of this run outlives the test.
        const auto sweep = qScopeGuard([&] {
            terminal.hangUp();
            for (const RunProcess &p : processesWith(mark))
                ::kill(p.pid, SIGKILL);
        });
        QVERIFY(terminal.start("bash '" + QFile::encodeName(script) + "'; echo \"run ended $?\"", env));

        // Up: the client has started (its first line) beside the emulator, and the private bus
        // and keyring when this machine has them.
        const bool keyring = !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty();
        const auto has = [](const std::vector<RunProcess> &ps, const QByteArray &name) {
            return std::any_of(ps.begin(), ps.end(), [&](const RunProcess &p) { return p.name == name; });
        };
        const auto up = [&] {
            const auto ps = processesWith(mark);
            return terminal.shown().contains("\nfirst") && has(ps, "nuvexa") && has(ps, "nuvexa-emulator")
                && (!keyring || (has(ps, "dbus-daemon") && has(ps, "gnome-keyring-d")));
        };
        QVERIFY2(QTest::qWaitFor(up, 60000),
                 terminal.shown().right(2000).constData() + QByteArray("\n") + names(processesWith(mark)));

        const auto started = processesWith(mark);
        if (ending == QLatin1String("hang up")) {
            terminal.hangUp();
        } else if (ending == QLatin1String("interrupt")) {
            terminal.type("\x03");
        } else {
            const QByteArray wanted = ending == QLatin1String("client") ? "nuvexa" : "bash";
            for (const RunProcess &p : started)
                if (p.name == wanted && (wanted != "bash" || p.commandLine.endsWith("scripts/run")))
                    ::kill(p.pid, SIGTERM);
        }
        const auto gone = [&] {
            (void)terminal.shown();
            return processesWith(mark).empty() && terminal.shellEnded();
        };
        QVERIFY2(QTest::qWaitFor(gone, 90000), "left: " + names(processesWith(mark)) + "\nstarted: " + names(started));

        QVERIFY2(QFile::exists(data + QStringLiteral("/emulator/state.json")), "the emulator's state was not saved");
        QSettings conf(home.filePath(QStringLiteral("config/Nuvexa/nuvexa.conf")), QSettings::IniFormat);
        QVERIFY2(conf.contains(QStringLiteral("log_IsAppTerminate")), "the client's quit steps did not run");
    }
};

NUVEXA_TEST_MAIN(TestFirstLaunch)
#include "tst_firstlaunch.moc"
