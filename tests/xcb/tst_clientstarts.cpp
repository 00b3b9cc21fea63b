// The nuvexa executable started on a real X display with a window manager (Xvfb and openbox):
// with no session bus to reach it shows the login screen and keeps the secrets for the run; many
// starts in a row on one display, each right after the one before ended (killed, or closed by
// the window manager), each reach the login screen and run on until they are ended; closing the
// main window ends the run with success. Without the tools the program is skipped, saying so.
#include "emulatorfixture.h"
#include "privatedisplay.h"
#include "testenv.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using nuvexa::test::EmulatorFixture;
using nuvexa::test::mappedWindows;

namespace {

constexpr int kLongWait = 120000;

nuvexa::test::DisplayOutcome g_display;

// One client on the test's display, against the test's service, in a home of its own with no
// session bus: no address in the environment and none in its runtime folder.
class RunningClient {
public:
    RunningClient(const EmulatorFixture &fx, const QString &home)
    {
        QProcessEnvironment env = fx.clientEnvironment(home);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("NUVEXA_SECRET_STORE"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const QString runtime = home + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_out += m_process.readAllStandardOutput(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_err += m_process.readAllStandardError(); });
        m_process.start(EmulatorFixture::clientExecutable(), {});
    }
    ~RunningClient()
    {
        if (running()) {
            m_process.kill();
            m_process.waitForFinished(kLongWait);
        }
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }
    QStringList lines() const { return QString::fromUtf8(m_out).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QByteArray errors() const { return m_err; }

    // Waits, serving events, until the client has said it launched on its first frame (its
    // "first" line, which the login screen's first paint brings) with its window mapped, or has
    // ended; true for the first.
    bool reachesTheLoginScreen()
    {
        if (!m_process.waitForStarted(kLongWait))
            return false;
        (void)QTest::qWaitFor([&] { return !running() || lines().contains(QStringLiteral("first")); }, kLongWait);
        if (!running() || !lines().contains(QStringLiteral("first")))
            return false;
        return QTest::qWaitFor([&] { return !running() || !mappedWindows(pid()).isEmpty(); }, kLongWait) && running();
    }
    QString said() const
    {
        return QStringLiteral("exit %1, said: %2 | %3")
            .arg(m_process.exitCode())
            .arg(lines().join(QLatin1Char('|')), QString::fromUtf8(m_err.right(2000)));
    }

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// Alt+F4 on the client's window, through the window manager, as a user closes it.
bool closeByTheWindowManager(RunningClient &client)
{
    const QStringList shown = mappedWindows(client.pid());
    if (shown.isEmpty())
        return false;
    return nuvexa::test::xdotool(
        QStringLiteral("windowactivate --sync %1 key --clearmodifiers alt+F4").arg(shown.first()), kLongWait);
}

bool endedWell(RunningClient &client)
{
    return client.process().waitForFinished(kLongWait) && client.process().exitStatus() == QProcess::NormalExit
        && client.process().exitCode() == 0 && !client.errors().contains("Sanitizer")
        && !client.errors().contains("runtime error");
}

}  // namespace

class TestClientStarts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        NUVEXA_REQUIRE_DISPLAY(g_display);
        QVERIFY2(QFile::exists(EmulatorFixture::clientExecutable()), qPrintable(EmulatorFixture::clientExecutable()));
    }

    // No session bus anywhere: the client neither starts one nor waits on one, and shows the
    // login screen.
    void aStartWithNoSessionBusReachesTheLoginScreen()
    {
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        QTemporaryDir home;
        RunningClient client(fx, home.path());
        QVERIFY2(client.reachesTheLoginScreen(), qPrintable(client.said()));
        client.process().terminate();
        QVERIFY2(endedWell(client), qPrintable(client.said()));
    }

    // Twenty starts one after another on the same display, each right after the one before it
    // ended, killed or closed by the window manager: each reaches the login screen and runs on
    // until it is ended; a closed one ends with success.
    void startsInARowEachReachTheLoginScreen()
    {
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        for (int start = 0; start < 20; ++start) {
            QTemporaryDir home;
            RunningClient client(fx, home.path());
            QVERIFY2(client.reachesTheLoginScreen(),
                     qPrintable(QStringLiteral("start %1: %2").arg(start + 1).arg(client.said())));
            if (start % 2 == 0) {
                ::kill(pid_t(client.pid()), SIGKILL);
                QVERIFY(client.process().waitForFinished(kLongWait));
            } else {
                QVERIFY2(closeByTheWindowManager(client), qPrintable(client.said()));
                QVERIFY2(endedWell(client), qPrintable(client.said()));
            }
        }
    }

    // The main window closed by the window manager ends the run with success, its quit steps
    // taken.
    void closingTheMainWindowEndsTheRun()
    {
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        QTemporaryDir home;
        RunningClient client(fx, home.path());
        QVERIFY2(client.reachesTheLoginScreen(), qPrintable(client.said()));
        QVERIFY2(closeByTheWindowManager(client), qPrintable(client.said()));
        QVERIFY2(endedWell(client), qPrintable(client.said()));
        QSettings conf(home.filePath(QStringLiteral("config/Nuvexa/nuvexa.conf")), QSettings::IniFormat);
        QVERIFY(conf.contains(QStringLiteral("log_IsAppTerminate")));
    }
};

int main(int argc, char *argv[])
{
    const nuvexa::test::DisplayPlan plan{
        QSize(1280, 800),
        "openbox",
        {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xprop"), QStringLiteral("xdotool")},
        QStringLiteral("the client's starts need Xvfb, openbox, xprop and xdotool (installed by scripts/setup)")};
    return nuvexa::test::runOnPrivateDisplay<TestClientStarts>(argc, argv, plan, g_display, __FILE__);
}
#include "tst_clientstarts.moc"
