// The preview program on a real X display with a window manager (Xvfb and openbox, keys through
// xdotool): a preview, a page or a dialog, maps one window, and closing that window with the
// window manager's Alt+F4 ends the program, with success. Without the tools the program is
// skipped, saying so.
#include "privatedisplay.h"
#include "testenv.h"

#include <QProcess>
#include <QTest>

namespace {

constexpr int kLongWait = 60000;

nuvexa::test::DisplayOutcome g_display;

// What xdotool printed, one item a line; empty when it failed or found nothing.
QStringList xdotoolLines(const QStringList &args)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    if (!xdotool.waitForFinished(kLongWait) || xdotool.exitCode() != 0)
        return {};
    return QString::fromLatin1(xdotool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The mapped windows of process `pid`.
QStringList mappedWindows(qint64 pid)
{
    return xdotoolLines(
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
}

}  // namespace

class TestPreviewWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { NUVEXA_REQUIRE_DISPLAY(g_display); }

    void closingThePreviewEndsTheProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a page") << QStringLiteral("TabSetting_Previews");
        QTest::newRow("a dialog") << QStringLiteral("RenameSheet_Previews");
    }
    void closingThePreviewEndsTheProgram()
    {
        QFETCH(QString, name);
        const QString exe = qEnvironmentVariable("NUVEXA_BIN_DIR") + QStringLiteral("/src/nuvexa-preview");
        QVERIFY2(QFile::exists(exe), qPrintable(exe));
        QProcess preview;
        preview.setProcessChannelMode(QProcess::ForwardedChannels);
        preview.start(exe, {name});
        QVERIFY(preview.waitForStarted(kLongWait));
        const qint64 pid = preview.processId();

        // The window manager makes the new window the active one once it has mapped it; by
        // then every window the program showed at its start is mapped too.
        QTRY_VERIFY_WITH_TIMEOUT(!mappedWindows(pid).isEmpty(), kLongWait);
        const auto active = [] { return xdotoolLines({QStringLiteral("getactivewindow")}).value(0); };
        QTRY_VERIFY_WITH_TIMEOUT(mappedWindows(pid).contains(active()), kLongWait);
        const QStringList windows = mappedWindows(pid);
        QCOMPARE(windows.size(), 1);

        QVERIFY(nuvexa::test::xdotool(
            QStringLiteral("windowactivate --sync %1 key --clearmodifiers alt+F4").arg(windows.first()), kLongWait));
        QTRY_VERIFY2_WITH_TIMEOUT(preview.state() == QProcess::NotRunning || mappedWindows(pid).isEmpty(),
                                  "the window did not close", kLongWait);
        // (The events served while xdotool ran may have seen the program end already.)
        QVERIFY2(preview.state() == QProcess::NotRunning || preview.waitForFinished(kLongWait),
                 "the program still runs after its window was closed");
        QCOMPARE(preview.exitStatus(), QProcess::NormalExit);
        QCOMPARE(preview.exitCode(), 0);
    }
};

int main(int argc, char *argv[])
{
    const nuvexa::test::DisplayPlan plan{
        QSize(1280, 800),
        "openbox",
        {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xprop"), QStringLiteral("xdotool")},
        QStringLiteral("the preview's window needs Xvfb, openbox, xprop and xdotool (installed by scripts/setup)")};
    return nuvexa::test::runOnPrivateDisplay<TestPreviewWindow>(argc, argv, plan, g_display, __FILE__);
}
#include "tst_previewwindow.moc"
