// The nuvexa executable on a real X display with a window manager (Xvfb and openbox, keys and
// clicks through xdotool), signed in by its form: a window-modal dialog of the main window that
// another program destroys outright (xdotool windowclose) closes as by Escape, also while its
// message sheet is open, and the main window takes input again: a click on its menu bar opens the
// menu, a click on an entry of it is acted on, and Alt+F4 ends the run with success. Without the
// tools the program is skipped, saying so.
#include "emulatorfixture.h"
#include "privatedisplay.h"
#include "processend.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using nuvexa::test::EmulatorFixture;
using nuvexa::test::waitForEnd;
using nuvexa::test::xdotool;
using nuvexa::test::xdotoolLines;

namespace {

constexpr int kLongWait = 120000;

nuvexa::test::DisplayOutcome g_display;

// One client on the test's display, against the test's service, in a home of its own, signed out
// (a start shows the login screen and sends nothing), with no session bus and its secrets kept
// for the run.
class RunningClient {
public:
    RunningClient(const EmulatorFixture &fx, const QString &home)
    {
        QSettings(home + QStringLiteral("/config/Nuvexa/nuvexa.conf"), QSettings::IniFormat)
            .setValue(QStringLiteral("log_IsLogin"), false);
        QProcessEnvironment env = fx.clientEnvironment(home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No session bus to join or start: a runtime folder of its own, no address.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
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
        // Only while the process is still this object's own: its end not yet waited on.
        if (running()) {
            m_process.kill();
            (void)waitForEnd(m_process, kLongWait);
        }
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QProcess &process() { return m_process; }
    QStringList lines() const { return QString::fromUtf8(m_out).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QString said() const
    {
        return QStringLiteral("exit %1, said: %2 | %3")
            .arg(m_process.exitCode())
            .arg(lines().join(QLatin1Char('|')), QString::fromUtf8(m_err.right(2000)));
    }
    QByteArray errors() const { return m_err; }

    // The shown window of the client titled `title` exactly; empty while there is none.
    QString window(const QString &title) const
    {
        if (!running())
            return {};
        // --all: the pid and the name both, not either.
        return xdotoolLines({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--pid"), QString::number(m_process.processId()), QStringLiteral("--name"),
                             QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')})
            .value(0);
    }
    // Waits, serving events, until such a window shows (or the client ends); the window.
    QString waitForWindow(const QString &title) const
    {
        QString found;
        (void)QTest::qWaitFor([&] { return !running() || !(found = window(title)).isEmpty(); }, kLongWait);
        return found;
    }
    // The client's shown windows.
    QStringList windows() const { return nuvexa::test::mappedWindows(m_process.processId()); }
    // Waits until a window shows that was not among `before` (a menu: its title is the
    // program's, which the search would match in the main window's too); empty when none came.
    QString waitForNewWindow(const QStringList &before) const
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                if (!running())
                    return true;
                for (const QString &window : windows())
                    if (!before.contains(window))
                        found = window;
                return !found.isEmpty();
            },
            kLongWait);
        return found;
    }
    // Waits until no window of that title shows; false when one still does, or the client ended.
    bool waitUntilGone(const QString &title) const
    {
        return QTest::qWaitFor([&] { return !running() || window(title).isEmpty(); }, kLongWait) && running();
    }

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// Runs the xdotool commands one after the other; false at the first that fails.
bool run(const QStringList &steps)
{
    for (const QString &step : steps)
        if (!xdotool(step, kLongWait))
            return false;
    return true;
}

// Signs the demo account in as a user does: its address and password typed into the login form
// (typing starts in the address field) and Return. True once the client has asked for the
// account's files, which it does only once signed in.
bool signInByTheForm(RunningClient &client, EmulatorFixture &fx)
{
    const QString window = client.waitForWindow(QStringLiteral("Nuvexa"));
    if (window.isEmpty()
        || !QTest::qWaitFor([&] { return client.lines().contains(QStringLiteral("first")); }, kLongWait))
        return false;
    // xdotool's type takes every word after it: each its own run.
    if (!run({QStringLiteral("windowactivate --sync %1 type %2").arg(window, EmulatorFixture::demoEmail()),
              QStringLiteral("key Tab"), QStringLiteral("type ") + EmulatorFixture::demoPassword(),
              QStringLiteral("key Return")}))
        return false;
    const auto listed = [&] { return !nuvexa::test::requestsTo(fx.emulator(), "/api/fileops/list").empty(); };
    return QTest::qWaitFor([&] { return !client.running() || listed(); }, kLongWait) && client.running();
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
        RunningClient client(fx, home.path());
        QVERIFY2(signInByTheForm(client, fx), qPrintable(client.said()));
        const QString main = client.window(QStringLiteral("Nuvexa"));
        QVERIFY(!main.isEmpty());
        const QStringList size = xdotoolLines({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), main});
        const int width = size.filter(QRegularExpression(QStringLiteral("^WIDTH="))).value(0).mid(6).toInt();
        QVERIFY2(width > 400, qPrintable(size.join(QLatin1Char(' '))));

        // The page, then its button.
        const QStringList before = client.windows();
        QVERIFY(run({QStringLiteral("mousemove --window %1 92 %2 click 1").arg(main).arg(entryY),
                     QStringLiteral("mousemove --window %1 %2 84 click 1").arg(main).arg(width - 40)}));
        if (throughMenu) {
            const QString menu = client.waitForNewWindow(before);
            QVERIFY2(!menu.isEmpty(), qPrintable(client.said()));
            QVERIFY(xdotool(QStringLiteral("mousemove --window %1 40 10 click 1").arg(menu), kLongWait));
        }
        const QString shown = client.waitForWindow(dialog);
        QVERIFY2(!shown.isEmpty(), qPrintable(client.said()));
        if (withSheet) {
            // "Choose file: ", the bundle's path typed into the picker's name field.
            QVERIFY(xdotool(QStringLiteral("mousemove --window %1 113 112 click 1").arg(shown), kLongWait));
            const QString picker = client.waitForWindow(QStringLiteral("Choose file:"));
            QVERIFY2(!picker.isEmpty(), qPrintable(client.said()));
            QVERIFY(run({QStringLiteral("windowactivate --sync %1 type %2").arg(picker, bundle),
                         QStringLiteral("key Return")}));
            QVERIFY2(!client.waitForWindow(QStringLiteral("Message")).isEmpty(), qPrintable(client.said()));
        }

        // Another program destroys the dialog's window: the dialog and its sheet go.
        QVERIFY(xdotool(QStringLiteral("windowclose ") + shown, kLongWait));
        QVERIFY2(client.waitUntilGone(dialog) && client.waitUntilGone(QStringLiteral("Message")),
                 qPrintable(client.said()));

        // The main window takes a click: its "Language" menu opens, and its first entry,
        // "Vietnamese", is acted on.
        const QStringList withoutMenu = client.windows();
        QVERIFY(xdotool(QStringLiteral("mousemove --window %1 30 10 click 1").arg(main), kLongWait));
        const QString languages = client.waitForNewWindow(withoutMenu);
        QVERIFY2(!languages.isEmpty(), qPrintable(client.said()));
        QVERIFY(!client.lines().contains(QStringLiteral("Vietnamese")));
        QVERIFY(xdotool(QStringLiteral("mousemove --window %1 30 10 click 1").arg(languages), kLongWait));
        QTRY_VERIFY2_WITH_TIMEOUT(!client.running() || client.lines().contains(QStringLiteral("Vietnamese")),
                                  qPrintable(client.said()), kLongWait);
        QVERIFY2(client.running(), qPrintable(client.said()));

        // Alt+F4 on it, through the window manager, ends the run with success.
        QVERIFY(xdotool(QStringLiteral("windowactivate --sync %1 key --clearmodifiers alt+F4").arg(main), kLongWait));
        QVERIFY2(endedWell(client), qPrintable(client.said()));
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
