#pragma once
// An X server of a test program's own (Xvfb on a free display number), optionally with a real
// window manager on it, so that windows are framed, placed and clicked as on a desktop. Both
// are stopped when the object goes.
#include "testenv.h"

#include <QApplication>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <sys/types.h>

namespace nuvexa::test {

class PrivateDisplay {
public:
    PrivateDisplay() = default;
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;
    ~PrivateDisplay() { stop(); }

    // Starts Xvfb with one screen of `size` and returns ":N", or an empty string.
    QString start(QSize size = QSize(1280, 1024));
    // Starts `program` (a window manager) on the display and waits until it manages the
    // screen; false when it did not.
    bool startWindowManager(const char *program);
    void stop();

private:
    QString m_name;
    pid_t m_server = -1;
    pid_t m_manager = -1;
};

// Runs one xdotool command line (several commands chained, split at spaces) and waits,
// serving events, until it has ended (a drag's own loop runs meanwhile); true when it ran well.
bool xdotool(const QString &commands, int waitMs);
// One left click of the real pointer at `point` of `widget` (in the widget's own coordinates),
// through the X server, which places the widget's window.
bool clickAt(QWidget *widget, const QPoint &point, int waitMs);
// One key typed on the real keyboard, where the X server sends the keys (an X key name:
// "a", "space", "F6", "Return").
bool typeKey(const QString &name, int waitMs);
// What xdotool printed for `args`, one item a line; empty when it failed or found nothing.
QStringList xdotoolLines(const QStringList &args, int waitMs = 60000);
// The mapped windows of process `pid`.
QStringList mappedWindows(qint64 pid);

// What a program on a private display needs: the screen's size, a window manager (none when
// null) and the programs that must be installed, named by `skipMessage` when one is missing.
struct DisplayPlan {
    QSize size = QSize(1280, 1024);
    const char *windowManager = nullptr;
    QStringList tools;
    QString skipMessage;
};

// Why a program cannot run on its display: a tool is missing (`skip`) or the display did not
// start (`fail`). Both are empty when it runs.
struct DisplayOutcome {
    QString skip;
    QString fail;
};

// Starts the display of `plan`, points DISPLAY and the platform at it (offscreen when it cannot
// run, only to report why) and prepares the test environment.
DisplayOutcome prepareDisplay(PrivateDisplay &display, const DisplayPlan &plan);

// For initTestCase: skips or fails the program as its display's outcome says, and checks that
// it runs on the display.
#define NUVEXA_REQUIRE_DISPLAY(outcome)                                                                                \
    do {                                                                                                               \
        if (!(outcome).skip.isEmpty())                                                                                 \
            QSKIP(qPrintable((outcome).skip));                                                                         \
        if (!(outcome).fail.isEmpty())                                                                                 \
            QFAIL(qPrintable((outcome).fail));                                                                         \
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));                                              \
    } while (false)

// Runs the test object `Test` on a private display made by `plan`; `outcome` is set before the
// object is made (its initTestCase skips or fails by it). `sourceFile` is the test's own.
template <typename Test>
int runOnPrivateDisplay(int argc, char *argv[], const DisplayPlan &plan, DisplayOutcome &outcome,
                        const char *sourceFile)
{
    PrivateDisplay display;
    outcome = prepareDisplay(display, plan);
    int rc = 0;
    {
        QApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        prepareApplication();
        Test tc;
        QTest::setMainSourcePath(sourceFile);
        rc = QTest::qExec(&tc, argc, argv);
    }
    display.stop();
    return rc;
}

}  // namespace nuvexa::test
