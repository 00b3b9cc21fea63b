#pragma once
// The nuvexa executable on the test's X display (a PrivateDisplay with a window manager), against
// the test's service, in a home of its own with no session bus, and what its tests do with it as
// a user does: find its windows by their titles, sign in by its form, wait for its end.
#include "emulatorfixture.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace nuvexa::test {

// Starting a client, or a window of it showing, can take long on a loaded machine.
constexpr int kClientWait = 120000;

// The shown top-level windows of process `pid` titled exactly `title` (case counts), as X window
// ids: a window counts when the window manager shows it (it is viewable), it is the process's own
// (_NET_WM_PID) and it is a window of its own, not a menu, tooltip or other pop-up (those carry the
// program's name as their title).
QStringList clientWindows(qint64 pid, const QString &title);

// Runs the xdotool commands one after the other; false at the first that fails.
bool runXdotool(const QStringList &steps, int waitMs = kClientWait);

// Settings as a run that quit leaves them: a start shows the login screen and sends nothing.
void leaveSignedOut(const QString &home);

class RunningClient {
public:
    // How the client is started: the executable itself, or `program` with `arguments` when a test
    // starts it through another program that ends by executing it (the process keeps its id);
    // `environment`: variables set for it beside the test's own.
    struct Launch {
        QString program;
        QStringList arguments;
        QProcessEnvironment environment;
    };

    // Starts the client in `home` (its settings and data there, its runtime folder made
    // owner-only in it, no session bus named).
    RunningClient(const EmulatorFixture &fx, const QString &home, const Launch &launch = {});
    RunningClient(const RunningClient &) = delete;
    RunningClient &operator=(const RunningClient &) = delete;
    // Kills the client only while the process is still this object's own (its end not yet
    // waited on).
    ~RunningClient();

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }
    // What it wrote on standard output, a line each, and on standard error.
    QStringList lines() const;
    QByteArray errors() const { return m_err; }
    // Its exit code and what it said, for a failure's message.
    QString said() const;

    // Waits, serving events, until the client has said it launched on its first frame (its
    // "first" line, which the login screen's first paint brings) with a window mapped, or has
    // ended; true for the first.
    bool reachesTheLoginScreen();
    // The client's shown window titled `title` exactly; empty while there is none.
    QString window(const QString &title) const;
    // Waits, serving events, until such a window shows (or the client ends); the window.
    QString waitForWindow(const QString &title) const;
    // Every shown window of the client, pop-ups included.
    QStringList windows() const;
    // Waits until a window shows that was not among `before` (a menu); empty when none came.
    QString waitForNewWindow(const QStringList &before) const;
    // Waits until no window of that title shows; false when one still does, or the client ended.
    bool waitUntilGone(const QString &title) const;
    // The client has ended, or ends, by itself with success, with no sanitizer's report; an end
    // seen while the test served events counts.
    bool endedWell();

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// Signs the demo account in as a user does: its address and password typed into the login form
// of `window` (typing starts in the address field) and Return. True once the client has asked
// for the account's files, which it does only once signed in.
bool signInByTheForm(RunningClient &client, EmulatorFixture &fx, const QString &window);
// The same in the client's main window, once it shows.
bool signInByTheForm(RunningClient &client, EmulatorFixture &fx);

}  // namespace nuvexa::test
