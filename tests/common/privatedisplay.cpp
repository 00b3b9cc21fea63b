/*
 * Gives a test program an X server of its own and drives it with real input. prepareDisplay checks
 * the tools, forks Xvfb and, if asked, a window manager, then sets the environment from which Qt
 * chooses its platform, so it must run before the QApplication is made. The xdotool helpers find
 * the display through the DISPLAY variable that their child processes inherit.
 */
#include "privatedisplay.h"
#include "processend.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nuvexa::test {

namespace {
// Starting a display or a window manager can take long on a loaded machine.
constexpr int kStartMs = 60000;

// The pid is reset once the child is reaped, so a repeated call does nothing. The check matters
// because kill with -1 would signal every process this user may signal.
void end(pid_t &pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}
}  // namespace

QString PrivateDisplay::start(QSize size)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const std::string screen = std::to_string(size.width()) + "x" + std::to_string(size.height()) + "x24";
    m_server = fork();
    if (m_server == 0) {
        // A test ended by a signal (QtTest's watchdog) takes its display along: a display left
        // running would hold the test's output open, and ctest would wait on it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        // The write end of the pipe stays open across exec, so its number can be passed on. Xvfb
        // picks a free display number and writes it there.
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char *>(nullptr));
        // Reached only when exec failed; _exit skips the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    // With this copy open, read would never see the end of the pipe if Xvfb died early, and the
    // loop would sit out its whole time limit.
    close(fds[1]);
    QByteArray number;
    pollfd p{fds[0], POLLIN, 0};
    // The newline marks the number as complete: "99\n" becomes ":99". The time limit applies to
    // each byte, and a failed fork skips the loop.
    while (m_server > 0 && !number.endsWith('\n') && poll(&p, 1, kStartMs) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1)
            break;
        number.append(c);
    }
    close(fds[0]);
    number = number.trimmed();
    if (number.isEmpty()) {
        stop();
        return {};
    }
    m_name = QStringLiteral(":") + QString::fromLatin1(number);
    return m_name;
}

bool PrivateDisplay::startWindowManager(const char *program)
{
    if (m_name.isEmpty())
        return false;
    const QByteArray display = m_name.toLatin1();
    // openbox announces itself on the root window before it handles the first map request: a
    // window shown in between is never mapped. It runs its start-up command once it does.
    const bool openbox = std::strcmp(program, "openbox") == 0;
    // Process id and display number keep programs that run side by side apart: process 4321 on
    // ":99" uses the suffix 4321-99.
    const std::string ready = "/tmp/nuvexa-wm-ready-" + std::to_string(getpid()) + "-" + display.mid(1).toStdString();
    const std::string touch = "touch " + ready;
    // A file left over from an earlier run would pass for the new manager's signal.
    unlink(ready.c_str());
    m_manager = fork();
    if (m_manager == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        setenv("DISPLAY", display.constData(), 1);
        if (openbox)
            execlp(program, program, "--startup", touch.c_str(), static_cast<char *>(nullptr));
        else
            execlp(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    if (m_manager < 0)
        return false;
    // A manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK).
    const std::string ask = "xprop -display " + display.toStdString() + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    while (std::chrono::steady_clock::now() < until) {
        // A program that is not installed shows up here too, since its child exits with 127. This
        // call has reaped the child, so the pid is cleared before stop() could signal it.
        if (waitpid(m_manager, nullptr, WNOHANG) == m_manager) {
            m_manager = -1;
            return false;  // it ended
        }
        std::string answer;
        if (FILE *out = popen(ask.c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, out))
                answer += buffer;
            pclose(out);
        }
        if (answer.find("window id") != std::string::npos && (!openbox || access(ready.c_str(), F_OK) == 0)) {
            unlink(ready.c_str());
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The manager may still be running after the timeout; its pid is kept so that stop() ends it.
    return false;
}

bool xdotool(const QString &commands, int waitMs)
{
    QProcess p;
    // Quotes have no effect here, so no single argument can contain a space.
    p.start(QStringLiteral("xdotool"), commands.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    if (!p.waitForStarted(waitMs))
        return false;
    // The input may be meant for this very process, so its event loop has to run; waitForFinished
    // would block it.
    if (!QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, waitMs))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool clickAt(QWidget *widget, const QPoint &point, int waitMs)
{
    // The pointer is placed relative to the top-level window: point (5, 5) of a widget at (20, 50)
    // becomes 25 55.
    const QPoint at = widget->mapTo(widget->window(), point);
    return xdotool(QStringLiteral("mousemove --window %1 --sync %2 %3 click 1")
                       .arg(widget->window()->winId())
                       .arg(at.x())
                       .arg(at.y()),
                   waitMs);
}

bool typeKey(const QString &name, int waitMs)
{
    // Modifiers that are held down are released for the keystroke, so a pressed Shift does not
    // change it.
    return xdotool(QStringLiteral("key --clearmodifiers ") + name, waitMs);
}

QStringList xdotoolLines(const QStringList &args, int waitMs)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    if (!waitForEnd(xdotool, waitMs) || xdotool.exitCode() != 0)
        return {};
    return QString::fromLatin1(xdotool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList mappedWindows(qint64 pid)
{
    // The search goes by the process id that a window states in its properties; a window without
    // one is not found.
    return xdotoolLines(
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
}

DisplayOutcome prepareDisplay(PrivateDisplay &display, const DisplayPlan &plan)
{
    DisplayOutcome outcome;
    // A plan that lists tools needs a skipMessage, because an empty skip reads as nothing missing.
    for (const QString &tool : plan.tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            outcome.skip = plan.skipMessage;
    if (outcome.skip.isEmpty()) {
        const QString name = display.start(plan.size);
        if (name.isEmpty())
            outcome.fail = QStringLiteral("Xvfb did not start a display");
        else if (plan.windowManager && !display.startWindowManager(plan.windowManager))
            outcome.fail = QString::fromLatin1(plan.windowManager) + QStringLiteral(" did not start on the display");
        else
            qputenv("DISPLAY", name.toLatin1());
    }
    qputenv("QT_QPA_PLATFORM", outcome.skip.isEmpty() && outcome.fail.isEmpty() ? "xcb" : "offscreen");
    prepareEnvironment();
    return outcome;
}

// The manager goes first, while its server still runs. A QApplication on this display must be gone
// by now, since Qt ends the program when its X connection breaks.
void PrivateDisplay::stop()
{
    end(m_manager);
    end(m_server);
    m_name.clear();
}

}  // namespace nuvexa::test
