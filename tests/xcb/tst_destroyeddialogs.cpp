// The nuvexa executable on a real X display with a window manager (Xvfb and openbox, keys and
// clicks through xdotool), signed in by its form: a window-modal dialog of the main window that
// another program destroys outright (xdotool windowclose) closes as by Escape, also while its
// message sheet is open, and the main window takes input again: a click on its menu bar opens the
// menu, a click on an entry of it is acted on, and Alt+F4 ends the run with success. Without the
// tools the program is skipped, saying so.
#include "emulatorfixture.h"
#include "privatedisplay.h"
#include "processend.h"
#include "runningclient.h"
#include "testenv.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using nuvexa::test::EmulatorFixture;
using nuvexa::test::kClientWait;
using nuvexa::test::RunningClient;
using nuvexa::test::runXdotool;
using nuvexa::test::xdotool;
using nuvexa::test::xdotoolLines;

namespace {

nuvexa::test::DisplayOutcome g_display;

}  // namespace

class TestDestroyedDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        NUVEXA_REQUIRE_DISPLAY(g_display);
        QVERIFY2(QFile::exists(EmulatorFixture::clientExecutable()), qPrintable(EmulatorFixture::clientExecutable()));
    }

    // Each dialog opened as a user opens it, by clicks at the places the layout gives its
    // controls on this screen: the side menu's entry, the page's button in the top right corner
    // (and for downloads, the first entry of its menu). The sheet is opened by a pick the dialog
    // refuses (a bundle, which the user is asked to zip first): that sheet's OK leaves the dialog
    // open, so only the dialog's own close can end it.
    void aDestroyedDialogFreesTheMainWindow_data()
    {
        QTest::addColumn<int>("entryY");  // the side menu's entry of the page
        QTest::addColumn<bool>("throughMenu");  // the page's button opens a menu first
        QTest::addColumn<QString>("dialog");  // its title
        QTest::addColumn<bool>("withSheet");
        QTest::newRow("Download dialog") << 303 << true << "Download" << false;
        QTest::newRow("Upload dialog") << 347 << false << "Upload" << false;
        QTest::newRow("Upload dialog with its message sheet") << 347 << false << "Upload" << true;
    }
    void aDestroyedDialogFreesTheMainWindow()
    {
        QFETCH(int, entryY);
        QFETCH(bool, throughMenu);
        QFETCH(QString, dialog);
        QFETCH(bool, withSheet);
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        QTemporaryDir home;
        QTemporaryDir picks;
        const QString bundle = picks.filePath(QStringLiteral("Sample.app"));
        {
            QFile f(bundle);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        nuvexa::test::leaveSignedOut(home.path());
        RunningClient client(fx, home.path());
        QVERIFY2(nuvexa::test::signInByTheForm(client, fx), qPrintable(client.said()));
        const QString main = client.window(QStringLiteral("Nuvexa"));
        QVERIFY(!main.isEmpty());
        const QStringList size = xdotoolLines({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), main});
        const int width = size.filter(QRegularExpression(QStringLiteral("^WIDTH="))).value(0).mid(6).toInt();
        QVERIFY2(width > 400, qPrintable(size.join(QLatin1Char(' '))));

        // The page, then its button.
        const QStringList before = client.windows();
        QVERIFY(runXdotool({QStringLiteral("mousemove --window %1 92 %2 click 1").arg(main).arg(entryY),
                            QStringLiteral("mousemove --window %1 %2 84 click 1").arg(main).arg(width - 40)}));
        if (throughMenu) {
            const QString menu = client.waitForNewWindow(before);
            QVERIFY2(!menu.isEmpty(), qPrintable(client.said()));
            QVERIFY(xdotool(QStringLiteral("mousemove --window %1 40 10 click 1").arg(menu), kClientWait));
        }
        const QString shown = client.waitForWindow(dialog);
        QVERIFY2(!shown.isEmpty(), qPrintable(client.said()));
        if (withSheet) {
            // "Choose file: ", the bundle's path typed into the picker's name field.
            QVERIFY(xdotool(QStringLiteral("mousemove --window %1 113 112 click 1").arg(shown), kClientWait));
            const QString picker = client.waitForWindow(QStringLiteral("Choose file:"));
            QVERIFY2(!picker.isEmpty(), qPrintable(client.said()));
            QVERIFY(runXdotool({QStringLiteral("windowactivate --sync %1 type %2").arg(picker, bundle),
                                QStringLiteral("key Return")}));
            QVERIFY2(!client.waitForWindow(QStringLiteral("Message")).isEmpty(), qPrintable(client.said()));
        }

        // Another program destroys the dialog's window: the dialog and its sheet go.
        QVERIFY(xdotool(QStringLiteral("windowclose ") + shown, kClientWait));
        QVERIFY2(client.waitUntilGone(dialog) && client.waitUntilGone(QStringLiteral("Message")),
                 qPrintable(client.said()));

        // The main window takes a click: its "Language" menu opens, and its first entry,
        // "Vietnamese", is acted on.
        const QStringList withoutMenu = client.windows();
        QVERIFY(xdotool(QStringLiteral("mousemove --window %1 30 10 click 1").arg(main), kClientWait));
        const QString languages = client.waitForNewWindow(withoutMenu);
        QVERIFY2(!languages.isEmpty(), qPrintable(client.said()));
        QVERIFY(!client.lines().contains(QStringLiteral("Vietnamese")));
        QVERIFY(xdotool(QStringLiteral("mousemove --window %1 30 10 click 1").arg(languages), kClientWait));
        QTRY_VERIFY2_WITH_TIMEOUT(!client.running() || client.lines().contains(QStringLiteral("Vietnamese")),
                                  qPrintable(client.said()), kClientWait);
        QVERIFY2(client.running(), qPrintable(client.said()));

        // Alt+F4 on it, through the window manager, ends the run with success.
        QVERIFY(xdotool(QStringLiteral("windowactivate --sync %1 key --clearmodifiers alt+F4").arg(main), kClientWait));
        QVERIFY2(client.endedWell(), qPrintable(client.said()));
    }
};

int main(int argc, char *argv[])
{
    const nuvexa::test::DisplayPlan plan{
        QSize(1280, 800),
        "openbox",
        {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xprop"), QStringLiteral("xdotool")},
        QStringLiteral("destroyed dialogs need Xvfb, openbox, xprop and xdotool (installed by scripts/setup)")};
    return nuvexa::test::runOnPrivateDisplay<TestDestroyedDialogs>(argc, argv, plan, g_display, __FILE__);
}
#include "tst_destroyeddialogs.moc"
