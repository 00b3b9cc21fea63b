// The preview program on a real X display with a window manager (Xvfb and openbox, keys through
// xdotool): every preview it lists, a page, a dialog, a dialog's sheet or a menu, ends the
// program with success once its windows are closed, whether by the window manager's Alt+F4 or
// destroyed outright by another program. Without the tools the program is skipped, saying so.
#include "privatedisplay.h"
#include "processend.h"
#include "testenv.h"

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using nuvexa::test::mappedWindows;
using nuvexa::test::xdotoolLines;

namespace {

constexpr int kLongWait = 60000;
// Previews closed from outside at once: each runs its own emulator, and a small machine runs
// them no quicker all together.
constexpr int kAtOnce = 4;

nuvexa::test::DisplayOutcome g_display;

QString previewProgram() { return qEnvironmentVariable("NUVEXA_BIN_DIR") + QStringLiteral("/src/nuvexa-preview"); }

QString activeWindow() { return xdotoolLines({QStringLiteral("getactivewindow")}).value(0); }

// Every name the program lists.
QStringList previewNames()
{
    QProcess list;
    list.start(previewProgram(), {QStringLiteral("--list")});
    if (!nuvexa::test::waitForEnd(list, kLongWait) || list.exitCode() != 0)
        return {};
    return QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One preview program on the display, its output passed on; ended at the latest with the object.
struct RunningPreview {
    explicit RunningPreview(const QString &name) : name(name)
    {
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(previewProgram(), {name});
    }
    ~RunningPreview()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kLongWait);
        }
    }
    bool running() const { return process.state() != QProcess::NotRunning; }
    // Once the program has ended: whether it ended by itself with success, and what it did if not.
    QString howItEnded() const
    {
        if (process.exitStatus() != QProcess::NormalExit)
            return name + QStringLiteral(": crashed");
        if (process.exitCode() != 0)
            return name + QStringLiteral(": exit code %1").arg(process.exitCode());
        return {};
    }
    QString name;
    QProcess process;
};

// Waits, serving events, until the program has mapped its windows: the window manager makes a
// new window the active one once it has mapped it, and by then every window the program showed
// at its start is mapped too. A menu is never made active: its window being mapped is enough.
// With `firstOnly`, the first window mapped is enough (several programs shown at once: only one
// of them can be the active one).
bool waitForWindows(RunningPreview &preview, bool firstOnly = false)
{
    const qint64 pid = preview.process.processId();
    if (!QTest::qWaitFor([&] { return !mappedWindows(pid).isEmpty(); }, kLongWait))
        return false;
    if (!firstOnly)
        (void)QTest::qWaitFor([&] { return mappedWindows(pid).contains(activeWindow()); }, 3000);
    return true;
}

}  // namespace

class TestPreviewWindow : public QObject {
    Q_OBJECT

    QStringList m_names;

private slots:
    void initTestCase()
    {
        NUVEXA_REQUIRE_DISPLAY(g_display);
        QVERIFY2(QFile::exists(previewProgram()), qPrintable(previewProgram()));
        m_names = previewNames();
        QVERIFY(!m_names.isEmpty());
    }

    // Alt+F4 on the active window of the preview, once for each window it has, until the program
    // ends: it ends by itself, with success, however many windows it showed.
    void closingThePreviewEndsTheProgram_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : std::as_const(m_names))
            QTest::newRow(qPrintable(name)) << name;
    }
    void closingThePreviewEndsTheProgram()
    {
        QFETCH(QString, name);
        RunningPreview preview(name);
        QVERIFY(preview.process.waitForStarted(kLongWait));
        QVERIFY2(waitForWindows(preview), "the preview showed no window");
        const qint64 pid = preview.process.processId();

        const int windows = int(mappedWindows(pid).size());
        for (int i = 0; i < windows && preview.running(); ++i) {
            const QStringList shown = mappedWindows(pid);
            if (shown.isEmpty())
                break;
            const QString active = activeWindow();
            // A menu takes the keyboard while it is up, where no window manager is asked.
            const QString target = shown.contains(active) ? active : shown.first();
            QVERIFY(nuvexa::test::xdotool(
                        QStringLiteral("windowactivate --sync %1 key --clearmodifiers alt+F4").arg(target), kLongWait)
                    || !preview.running());
            (void)QTest::qWaitFor([&] { return !preview.running() || !mappedWindows(pid).contains(target); },
                                  kLongWait);
        }
        QVERIFY2(nuvexa::test::waitForEnd(preview.process, kLongWait),
                 "the program still runs after its windows were closed");
        const QString ended = preview.howItEnded();
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
    }

    // Every preview's windows destroyed outright by another program, a few previews at a time:
    // each program ends by itself, with success.
    void destroyedFromOutsideEndsTheProgram()
    {
        QStringList failures;
        for (qsizetype first = 0; first < m_names.size(); first += kAtOnce) {
            std::vector<std::unique_ptr<RunningPreview>> batch;
            for (const QString &name : m_names.mid(first, kAtOnce))
                batch.push_back(std::make_unique<RunningPreview>(name));
            for (auto &preview : batch) {
                QVERIFY2(preview->process.waitForStarted(kLongWait), qPrintable(preview->name));
                QVERIFY2(waitForWindows(*preview, true), qPrintable(preview->name + QStringLiteral(": no window")));
            }
            // A window mapped late (a busy machine) is destroyed in a later round.
            const auto allEnded = [&] {
                return std::none_of(batch.cbegin(), batch.cend(), [](const auto &p) { return p->running(); });
            };
            for (int round = 0; round < 5 && !allEnded(); ++round) {
                for (auto &preview : batch)
                    if (preview->running())
                        for (const QString &window : mappedWindows(preview->process.processId()))
                            xdotoolLines({QStringLiteral("windowclose"), window});
                (void)QTest::qWaitFor(allEnded, 5000);
            }
            for (auto &preview : batch) {
                if (!nuvexa::test::waitForEnd(preview->process, kLongWait)) {
                    failures << preview->name + QStringLiteral(": still runs");
                    continue;
                }
                const QString ended = preview->howItEnded();
                if (!ended.isEmpty())
                    failures << ended;
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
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
