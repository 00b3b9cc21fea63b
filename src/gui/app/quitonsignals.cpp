#include "gui/app/quitonsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace nuvexa::gui {

namespace {

int g_signalFd[2] = {-1, -1};
// A quit by signal has begun: later signals find it under way and start nothing.
bool g_quitting = false;

// Only async-signal-safe work here: one byte down the pipe, read on the event loop.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalFd[0], &c, 1);
}

}  // namespace

bool quitBySignal() { return g_quitting; }

void quitOnSignals()
{
    if (g_signalFd[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFd) != 0)
        return;
    auto *n = new QSocketNotifier(g_signalFd[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(n, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char c;
        [[maybe_unused]] auto r = ::read(g_signalFd[1], &c, 1);
        if (std::exchange(g_quitting, true))
            return;
        // Not QCoreApplication::quit(): that asks every window to close first, and a dialog
        // that keeps itself open (one with a sheet over it refuses Escape and the close) would
        // drop the quit. exit() leaves every event loop whatever is open; the quit steps then
        // run on aboutToQuit as at a close, and the windows go with the application.
        QCoreApplication::exit(0);
    });
    // A terminal that has gone leaves standard output a closed pipe: the diagnostic lines then
    // fail to be written instead of ending the run in the middle of its quit steps.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // The terminal closed. Started under nohup (the signal ignored), the run keeps going.
    struct sigaction hangUp {};
    if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &sa, nullptr);
}

}  // namespace nuvexa::gui
