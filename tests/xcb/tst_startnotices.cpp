// The nuvexa executable on a real X display with a window manager (Xvfb and openbox, keys through
// xdotool as a user types them, never aimed at a window), starting with notices to tell over its
// login screen: a damaged history, a settings file far larger than the client writes, a proxy
// that cannot be used. The keyboard is on the top notice, Return closes it, and each next one
// as it comes, then the login form takes what is typed. Without the tools the program is skipped, saying so.
#include "emulatorfixture.h"
#include "privatedisplay.h"
#include "runningclient.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using nuvexa::test::clientWindows;
using nuvexa::test::EmulatorFixture;
using nuvexa::test::kClientWait;
using nuvexa::test::RunningClient;
using nuvexa::test::xdotool;
using nuvexa::test::xdotoolLines;

namespace {

nuvexa::test::DisplayOutcome g_display;

// The window the X server sends the keys to, or empty.
QString keyboardWindow() { return xdotoolLines({QStringLiteral("getwindowfocus")}).value(0); }

// Writes `size` bytes of `text` over and over at `path`, its folder made owner-only.
bool writeFile(const QString &path, const QByteArray &text, qint64 size)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (qint64 written = 0; written < size; written += text.size())
        if (file.write(text) != text.size())
            return false;
    return true;
}

}  // namespace

class TestStartNotices : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        NUVEXA_REQUIRE_DISPLAY(g_display);
        QVERIFY2(QFile::exists(EmulatorFixture::clientExecutable()), qPrintable(EmulatorFixture::clientExecutable()));
    }

    // The notices open together at the start, over the login screen. Return alone, pressed where
    // the keyboard is, closes the top one, then each next one; then the address and password are
    // typed into the form and Return signs in with them.
    void noticesAnsweredByReturnAlone_data()
    {
        QTest::addColumn<bool>("largeSettings");
        QTest::addColumn<bool>("unusableProxy");
        QTest::addColumn<int>("notices");
        QTest::newRow("a damaged history") << false << false << 1;
        QTest::newRow("a settings file over 1 MiB and a damaged history") << true << false << 2;
        QTest::newRow("those and a proxy that cannot be used") << true << true << 3;
    }
    void noticesAnsweredByReturnAlone()
    {
        QFETCH(bool, largeSettings);
        QFETCH(bool, unusableProxy);
        QFETCH(int, notices);
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        QTemporaryDir home;
        QVERIFY(writeFile(home.filePath(QStringLiteral("data/Nuvexa/nuvexa/DownloadFile.sqlite")),
                          "this is no database, only text that a crash or a copy left behind\n", 4096));
        if (largeSettings)
            QVERIFY(writeFile(home.filePath(QStringLiteral("config/Nuvexa/nuvexa.conf")),
                              "[General]\nlog_IsLogin=false\n", 2 * 1024 * 1024));
        RunningClient::Launch launch;
        if (unusableProxy)
            launch.environment.insert(QStringLiteral("https_proxy"), QStringLiteral("ftp://proxy.invalid:21"));
        RunningClient client(fx, home.path(), launch);
        QVERIFY2(client.reachesTheLoginScreen(), qPrintable(client.said()));
        const QString main = client.waitForWindow(QStringLiteral("Nuvexa"));
        QVERIFY2(!main.isEmpty(), qPrintable(client.said()));
        const auto shownNotices = [&] { return clientWindows(client.pid(), QStringLiteral("Message")); };
        for (int told = 0; told < notices; ++told) {
            // The keyboard is on a notice, as the user sees the window manager show it.
            QString onBox;
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             onBox = keyboardWindow();
                             return shownNotices().contains(onBox);
                         },
                         20000),
                     qPrintable(QStringLiteral("after %1 notices, the keys go to %2, not to one of [%3]")
                                    .arg(told)
                                    .arg(onBox, shownNotices().join(QLatin1Char(' ')))));
            QVERIFY(xdotool(QStringLiteral("key Return"), kClientWait));
            QVERIFY2(QTest::qWaitFor([&] { return !shownNotices().contains(onBox); }, 20000),
                     qPrintable(QStringLiteral("Return did not close notice %1 of %2; shown: [%3]")
                                    .arg(told + 1)
                                    .arg(notices)
                                    .arg(shownNotices().join(QLatin1Char(' ')))));
        }

        // The keyboard is back in the form's address field.
        QTRY_COMPARE_WITH_TIMEOUT(keyboardWindow(), main, 20000);
        QVERIFY2(shownNotices().isEmpty(), qPrintable(shownNotices().join(QLatin1Char(' '))));
        QVERIFY(nuvexa::test::runXdotool(
            {QStringLiteral("type ") + EmulatorFixture::demoEmail(), QStringLiteral("key Tab"),
             QStringLiteral("type ") + EmulatorFixture::demoPassword(), QStringLiteral("key Return")}));
        // The sign-in sends what was typed. (On a loaded machine the X server may repeat a Return
        // held past its delay into the form, whose empty sign-in goes first: the typed one counts.)
        const auto typedSignIn = [&] {
            for (const auto &request : nuvexa::test::requestsTo(fx.emulator(), "/api/user/login")) {
                const QJsonObject sent = nuvexa::test::bodyOf(request);
                if (sent.value(QStringLiteral("user_email")).toString() == EmulatorFixture::demoEmail()
                    && sent.value(QStringLiteral("password")).toString() == EmulatorFixture::demoPassword())
                    return true;
            }
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(typedSignIn(), qPrintable(client.said()), 20000);
        QVERIFY2(client.running(), qPrintable(client.said()));
    }
};

int main(int argc, char *argv[])
{
    const nuvexa::test::DisplayPlan plan{
        QSize(1280, 800),
        "openbox",
        {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xprop"), QStringLiteral("xdotool")},
        QStringLiteral("the start notices need Xvfb, openbox, xprop and xdotool (installed by scripts/setup)")};
    return nuvexa::test::runOnPrivateDisplay<TestStartNotices>(argc, argv, plan, g_display, __FILE__);
}
#include "tst_startnotices.moc"
