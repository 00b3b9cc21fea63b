// The nuvexa executable started on a real X display with a window manager (Xvfb and openbox):
// with no session bus to reach it shows the login screen and keeps the secrets for the run; many
// starts in a row on one display, each right after the one before ended (killed, or closed by
// the window manager), each reach the login screen and run on until they are ended; closing the
// main window, or another program destroying it, ends the run with success. Without the tools
// the program is skipped, saying so.
#include "emulatorfixture.h"
#include "privatedisplay.h"
#include "processend.h"
#include "testenv.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using nuvexa::test::EmulatorFixture;
using nuvexa::test::mappedWindows;
using nuvexa::test::waitForEnd;
using nuvexa::test::xdotoolLines;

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
            (void)waitForEnd(m_process, kLongWait);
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

// The client's main window ("Nuvexa"), once mapped; empty when none is.
QString mainWindow(RunningClient &client)
{
    return xdotoolLines({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                         QString::number(client.pid()), QStringLiteral("--name"), QStringLiteral("^Nuvexa$")})
        .value(0);
}

// Signs the demo account in as a user does: its address and password typed into the login form
// (typing starts in the address field) and Return. True once the main window has asked for the
// account's files, which a start on the login screen does only once signed in.
bool signInByTheForm(RunningClient &client, EmulatorFixture &fx)
{
    const QString window = mainWindow(client);
    if (window.isEmpty())
        return false;
    // xdotool's type takes every word after it: each its own run.
    const QStringList steps{
        QStringLiteral("windowactivate --sync %1 type %2").arg(window, EmulatorFixture::demoEmail()),
        QStringLiteral("key Tab"), QStringLiteral("type ") + EmulatorFixture::demoPassword(),
        QStringLiteral("key Return")};
    for (const QString &step : steps)
        if (!nuvexa::test::xdotool(step, kLongWait))
            return false;
    const auto listed = [&] { return !nuvexa::test::requestsTo(fx.emulator(), "/api/fileops/list").empty(); };
    return QTest::qWaitFor([&] { return !client.running() || listed(); }, kLongWait) && client.running()
        && !nuvexa::test::requestsTo(fx.emulator(), "/api/user/login").empty();
}

// Alt+F4 on the client's window, through the window manager, as a user closes it.
bool closeByTheWindowManager(RunningClient &client)
{
    const QStringList shown = mappedWindows(client.pid());
    if (shown.isEmpty())
        return false;
    return nuvexa::test::xdotool(
        QStringLiteral("windowactivate --sync %1 key --clearmodifiers alt+F4").arg(shown.first()), kLongWait);
}

// The client has ended, or ends, by itself with success; an end seen while the test served events
// counts.
bool endedWell(RunningClient &client)
{
    return waitForEnd(client.process(), kLongWait) && client.process().exitStatus() == QProcess::NormalExit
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
                QVERIFY(waitForEnd(client.process(), kLongWait));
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

    // The main window destroyed outright by another program (xdotool windowclose), on the login
    // screen or signed in: the run ends as at the window's close, with success, its quit steps
    // taken.
    void destroyingTheMainWindowEndsTheRun_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("login screen") << false;
        QTest::newRow("signed in") << true;
    }
    void destroyingTheMainWindowEndsTheRun()
    {
        QFETCH(bool, signedIn);
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        QTemporaryDir home;
        // As a run that quit leaves it: the start shows the login screen and sends nothing.
        QSettings(home.filePath(QStringLiteral("config/Nuvexa/nuvexa.conf")), QSettings::IniFormat)
            .setValue(QStringLiteral("log_IsLogin"), false);
        RunningClient client(fx, home.path());
        QVERIFY2(client.reachesTheLoginScreen(), qPrintable(client.said()));
        if (signedIn)
            QVERIFY2(signInByTheForm(client, fx), qPrintable(client.said()));
        const QString window = mainWindow(client);
        QVERIFY2(!window.isEmpty(), qPrintable(client.said()));
        QVERIFY(nuvexa::test::xdotool(QStringLiteral("windowclose ") + window, kLongWait));
        QVERIFY2(endedWell(client), qPrintable(client.said()));
        QSettings conf(home.filePath(QStringLiteral("config/Nuvexa/nuvexa.conf")), QSettings::IniFormat);
        QVERIFY(conf.contains(QStringLiteral("log_IsAppTerminate")));
        QCOMPARE(conf.value(QStringLiteral("log_IsLogin")).toString(), QStringLiteral("false"));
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
