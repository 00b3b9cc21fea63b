// The nuvexa executable started on a real X display with a window manager (Xvfb and openbox):
// with no session bus to reach it shows the login screen and keeps the secrets for the run; many
// starts in a row on one display, each right after the one before ended (killed, or closed by
// the window manager), each reach the login screen and run on until they are ended; closing the
// main window, or another program destroying it, ends the run with success. Without the tools
// the program is skipped, saying so. The clients see no bus helper whatever the machine has
// installed: each runs in a mount namespace of its own where the helper's place is empty.
#include "emulatorfixture.h"
#include "privatedisplay.h"
#include "processend.h"
#include "runningclient.h"
#include "testenv.h"

#include "gui/app/startupwork.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using nuvexa::test::EmulatorFixture;
using nuvexa::test::kClientWait;
using nuvexa::test::RunningClient;
using nuvexa::test::waitForEnd;

namespace {

nuvexa::test::DisplayOutcome g_display;
// Whether this program can give a client a mount namespace of its own (unshare needs root).
bool g_ownMounts = false;

// What a client finds at the bus library's helper's place, with which the library starts a
// session bus where it finds none: nothing (whatever the machine has there), or a stand-in of
// the test's own put there as on a machine with the helper installed, hidden from the client or
// left for it to run.
enum class Helper { None, StandInHidden, StandIn };

// The arguments of unshare for a client in a mount namespace of its own, where what stands at
// the helper's place is as `helper` says; $0 is a folder of the test's own, $1 the client, $2 the
// helper's place. The stand-in goes in by an overlay on the helper's folder; the helper is hidden
// by a second one whose upper layer (a small disk of the namespace's own) holds a whiteout of its
// name. A step that fails ends the start with its reason.
QStringList inOwnMounts(Helper helper, const QString &dir, const QString &client)
{
    QString script = QStringLiteral("set -e\nfolder=${2%/*}\nname=${2##*/}\n");
    if (helper != Helper::None)
        script += QStringLiteral("mount -t overlay overlay -o \"lowerdir=$0/stand-in:$folder\" \"$folder\"\n"
                                 "cmp -s \"$0/stand-in/$name\" \"$2\" || { echo \"the stand-in is not at the helper's "
                                 "place\" >&2; exit 96; }\n");
    if (helper != Helper::StandIn)
        script += QStringLiteral(
            "mkdir \"$0/none\"\nmount -t tmpfs -o mode=0700 tmpfs \"$0/none\"\nmknod \"$0/none/$name\" c 0 0\n"
            "mount -t overlay overlay -o \"lowerdir=$0/none:$folder\" \"$folder\"\n"
            "if [ -e \"$2\" ] || [ -L \"$2\" ]; then echo \"the bus helper is still at its place\" >&2; exit 97; fi\n");
    script += QStringLiteral("exec \"$1\"\n");
    return {QStringLiteral("--mount"),
            QStringLiteral("--propagation"),
            QStringLiteral("private"),
            QStringLiteral("sh"),
            QStringLiteral("-c"),
            script,
            dir,
            client,
            QString::fromLatin1(nuvexa::gui::startup::kSessionBusHelper)};
}

// What a client finds at the bus library's helper's place, and how it is started to find it
// there: in a mount namespace of its own where the helper's place holds what `helper` says
// (where the test cannot make one, the client is started as it is and sees the machine's own
// place, which then holds none).
class HelperPlace {
public:
    explicit HelperPlace(Helper helper = Helper::None) : m_helper(helper)
    {
        if (!g_ownMounts || helper == Helper::None)
            return;
        // Run, it leaves a trace and fails, as a helper that starts no bus.
        const QString standIn = m_tools.filePath(QStringLiteral("stand-in/"))
            + QFileInfo(QString::fromLatin1(nuvexa::gui::startup::kSessionBusHelper)).fileName();
        QDir().mkpath(QFileInfo(standIn).path());
        QFile script(standIn);
        if (script.open(QIODevice::WriteOnly))
            script.write("#!/bin/sh\necho \"$*\" >> '" + QFile::encodeName(traceFile()) + "'\nexit 1\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                              | QFile::ExeOther);
    }
    // How the client is started: in the mount namespace, or as it is.
    RunningClient::Launch launch() const
    {
        if (!g_ownMounts)
            return {};
        return {
            QStringLiteral("unshare"), inOwnMounts(m_helper, m_tools.path(), EmulatorFixture::clientExecutable()), {}};
    }
    // What the stand-in at the helper's place recorded: a line for each run, with its arguments.
    QByteArray standInRuns() const
    {
        QFile trace(traceFile());
        return trace.open(QIODevice::ReadOnly) ? trace.readAll() : QByteArray();
    }

private:
    QString traceFile() const { return m_tools.filePath(QStringLiteral("ran")); }

    Helper m_helper;
    QTemporaryDir m_tools;  // the stand-in's folder, its trace, the empty helper's place
};

// One client on the test's display, started to find at the helper's place what `helper` says.
class StartedClient : public HelperPlace, public RunningClient {
public:
    StartedClient(const EmulatorFixture &fx, const QString &home, Helper helper = Helper::None)
        : HelperPlace(helper),
          RunningClient(fx, home, launch())
    {}
    // Whether the client, while running, finds anything at the helper's place.
    bool seesAHelper() const
    {
        return QFileInfo::exists(QStringLiteral("/proc/%1/root").arg(pid())
                                 + QString::fromLatin1(nuvexa::gui::startup::kSessionBusHelper));
    }
};

// Alt+F4 on the client's main window, through the window manager, as a user closes it.
bool closeByTheWindowManager(RunningClient &client)
{
    const QString window = client.window(QStringLiteral("Nuvexa"));
    if (window.isEmpty())
        return false;
    return nuvexa::test::xdotool(QStringLiteral("windowactivate --sync %1 key --clearmodifiers alt+F4").arg(window),
                                 kClientWait);
}

}  // namespace

Q_DECLARE_METATYPE(Helper)

class TestClientStarts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        NUVEXA_REQUIRE_DISPLAY(g_display);
        QVERIFY2(QFile::exists(EmulatorFixture::clientExecutable()), qPrintable(EmulatorFixture::clientExecutable()));
        QProcess probe;
        probe.start(QStringLiteral("unshare"),
                    {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                     QStringLiteral("true")});
        g_ownMounts =
            waitForEnd(probe, kClientWait) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
        if (!g_ownMounts)
            qInfo("No mount namespace of the test's own (unshare needs root): the clients see the machine's own "
                  "place of the bus helper.");
    }

    // A client that could start a session bus with the machine's helper tests nothing here.
    void init()
    {
        if (!g_ownMounts && QFileInfo::exists(QString::fromLatin1(nuvexa::gui::startup::kSessionBusHelper)))
            QSKIP("the machine has the bus helper, and hiding it from the clients needs a mount namespace of the "
                  "test's own (unshare needs root)");
    }

    // No session bus anywhere, and no helper at its place to start one, whatever the machine has
    // installed there (a stand-in of the test's own, as on a machine with the helper): the client
    // neither starts a bus nor waits on one, runs no helper, and shows the login screen. The
    // stand-in left for the client to see is run, as the bus library starts a bus with it, and
    // the login screen still shows.
    void aStartWithNoSessionBusReachesTheLoginScreen_data()
    {
        QTest::addColumn<Helper>("helper");
        QTest::newRow("no helper") << Helper::None;
        QTest::newRow("a stand-in at the helper's place, hidden") << Helper::StandInHidden;
        QTest::newRow("a stand-in at the helper's place, seen") << Helper::StandIn;
    }
    void aStartWithNoSessionBusReachesTheLoginScreen()
    {
        QFETCH(Helper, helper);
        if (!g_ownMounts && helper != Helper::None)
            QSKIP("a stand-in at the bus helper's place needs a mount namespace of the test's own (unshare needs "
                  "root)");
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        QTemporaryDir home;
        StartedClient client(fx, home.path(), helper);
        QVERIFY2(client.reachesTheLoginScreen(), qPrintable(client.said()));
        const bool seen = client.seesAHelper();
        QVERIFY2(client.running(), qPrintable(client.said()));
        QCOMPARE(seen, helper == Helper::StandIn);
        client.process().terminate();
        QVERIFY2(client.endedWell(), qPrintable(client.said()));
        if (helper == Helper::StandIn)
            QVERIFY2(client.standInRuns().contains("--autolaunch"), client.standInRuns().constData());
        else
            QVERIFY2(client.standInRuns().isEmpty(), client.standInRuns().constData());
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
            StartedClient client(fx, home.path());
            QVERIFY2(client.reachesTheLoginScreen(),
                     qPrintable(QStringLiteral("start %1: %2").arg(start + 1).arg(client.said())));
            if (start % 2 == 0) {
                client.process().kill();
                QVERIFY(waitForEnd(client.process(), kClientWait));
            } else {
                QVERIFY2(closeByTheWindowManager(client), qPrintable(client.said()));
                QVERIFY2(client.endedWell(), qPrintable(client.said()));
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
        StartedClient client(fx, home.path());
        QVERIFY2(client.reachesTheLoginScreen(), qPrintable(client.said()));
        QVERIFY2(closeByTheWindowManager(client), qPrintable(client.said()));
        QVERIFY2(client.endedWell(), qPrintable(client.said()));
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
        StartedClient client(fx, home.path());
        QVERIFY2(client.reachesTheLoginScreen(), qPrintable(client.said()));
        if (signedIn)
            QVERIFY2(nuvexa::test::signInByTheForm(client, fx), qPrintable(client.said()));
        const QString window = client.window(QStringLiteral("Nuvexa"));
        QVERIFY2(!window.isEmpty(), qPrintable(client.said()));
        QVERIFY(nuvexa::test::xdotool(QStringLiteral("windowclose ") + window, kClientWait));
        QVERIFY2(client.endedWell(), qPrintable(client.said()));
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
