// The nuvexa executable started with standard input, output and error closed (`nuvexa <&- >&-
// 2>&-`, as some launchers start programs), on a real X display with a window manager (Xvfb and
// openbox): while it runs each of the three is /dev/null, never a descriptor it opened for itself
// (the X server's connection, into which a warning would be written); a step that warns (a
// certificate file named by NUVEXA_CA_CERTS that is missing, then a sign-in) leaves the window
// answering: its alert shows and Return closes it; SIGTERM ends the run with success. Without the
// tools the program is skipped, saying so.
#include "emulatorfixture.h"
#include "privatedisplay.h"
#include "processend.h"
#include "runningclient.h"
#include "testenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using nuvexa::test::EmulatorFixture;
using nuvexa::test::kClientWait;
using nuvexa::test::RunningClient;

namespace {

nuvexa::test::DisplayOutcome g_display;

// What each standard descriptor of process `pid` names, "0 -> ..." each.
QStringList standardDescriptors(qint64 pid)
{
    QStringList named;
    for (int fd = 0; fd <= 2; ++fd)
        named << QStringLiteral("%1 -> %2")
                     .arg(fd)
                     .arg(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd)));
    return named;
}

}  // namespace

class TestClosedDescriptors : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        NUVEXA_REQUIRE_DISPLAY(g_display);
        QVERIFY2(QFile::exists(EmulatorFixture::clientExecutable()), qPrintable(EmulatorFixture::clientExecutable()));
    }

    void aStartWithTheStandardDescriptorsClosed()
    {
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        QTemporaryDir home;
        nuvexa::test::leaveSignedOut(home.path());
        // The shell closes the three and becomes the client (the process keeps its id).
        RunningClient::Launch launch{
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("exec \"$0\" <&- >&- 2>&-"), EmulatorFixture::clientExecutable()},
            {}};
        launch.environment.insert(QStringLiteral("NUVEXA_CA_CERTS"), home.filePath(QStringLiteral("no-such-ca.pem")));
        RunningClient client(fx, home.path(), launch);
        const QString main = client.waitForWindow(QStringLiteral("Nuvexa"));
        QVERIFY2(!main.isEmpty(), qPrintable(QStringLiteral("no window: ") + client.said()));

        const QStringList descriptors = standardDescriptors(client.pid());
        QCOMPARE(descriptors.join(QLatin1String(", ")),
                 QStringLiteral("0 -> /dev/null, 1 -> /dev/null, 2 -> /dev/null"));

        // The sign-in warns (the certificate file cannot be read) and fails; the window answers:
        // its alert shows, and Return closes it.
        QVERIFY(nuvexa::test::runXdotool(
            {QStringLiteral("windowactivate --sync %1 type %2").arg(main, EmulatorFixture::demoEmail()),
             QStringLiteral("key Tab"), QStringLiteral("type ") + EmulatorFixture::demoPassword(),
             QStringLiteral("key Return")}));
        const QString alert = client.waitForWindow(QStringLiteral("Message"));
        QVERIFY2(!alert.isEmpty(), qPrintable(QStringLiteral("no alert after the sign-in: ") + client.said()));
        QVERIFY(nuvexa::test::xdotool(QStringLiteral("windowactivate --sync %1 key Return").arg(alert), kClientWait));
        QVERIFY2(client.waitUntilGone(QStringLiteral("Message")), qPrintable(client.said()));

        QVERIFY(nuvexa::test::sendSignal(client.process(), SIGTERM));
        QVERIFY2(client.endedWell(), qPrintable(client.said()));
    }
};

int main(int argc, char *argv[])
{
    const nuvexa::test::DisplayPlan plan{
        QSize(1280, 800),
        "openbox",
        {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xprop"), QStringLiteral("xdotool")},
        QStringLiteral("closed descriptors need Xvfb, openbox, xprop and xdotool (installed by scripts/setup)")};
    return nuvexa::test::runOnPrivateDisplay<TestClosedDescriptors>(argc, argv, plan, g_display, __FILE__);
}
#include "tst_closeddescriptors.moc"
