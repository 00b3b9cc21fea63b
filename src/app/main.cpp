// The nuvexa executable.
#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "core/app/urlopener.h"
#include "gui/app/application.h"
#include "gui/app/appstyle.h"
#include "gui/app/startupwork.h"
#include "gui/components/resourceimage.h"

#include <QApplication>
#include <QDesktopServices>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalFd[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalFd[0], &c, 1);
}

// SIGINT and SIGTERM end the run as a normal quit, so the termination steps run.
void installQuitOnSignals(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) != 0)
        return;
    auto *n = new QSocketNotifier(g_signalFd[1], QSocketNotifier::Read, &app);
    QObject::connect(n, &QSocketNotifier::activated, &app, [n] {
        char c;
        [[maybe_unused]] auto r = ::read(g_signalFd[1], &c, 1);
        n->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}
}  // namespace

int main(int argc, char *argv[])
{
    // The fonts are read while the platform connects, the first screen's pictures and the
    // session bus connection while the window is built.
    nuvexa::gui::startup::readFonts();
    QApplication app(argc, argv);
    nuvexa::gui::startup::fillFontDatabase();
    QApplication::setStyle(new nuvexa::gui::AppStyle);
    nuvexa::gui::startup::connectSessionBus();
    nuvexa::gui::readPicturesAhead(
        {QStringLiteral(":/images/nuvexa-tool-welcom.png"), QStringLiteral(":/images/nuvexa-tool-logo.png")});
    QCoreApplication::setOrganizationName(QStringLiteral("Nuvexa"));
    QCoreApplication::setApplicationName(QStringLiteral("nuvexa"));
    installQuitOnSignals(app);

    nuvexa::setUrlOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); });

    // Secrets: the desktop keychain, or for this run only when none answers. They are read
    // after the window's first frame (see Application).
    const bool keychain = qEnvironmentVariable("NUVEXA_SECRET_STORE") != QLatin1String("memory");
    if (keychain)
        nuvexa::Settings::instance().setSecretStore(std::make_shared<nuvexa::KeychainSecretStore>());

    nuvexa::gui::Application application(keychain);
    const int status = app.exec();
    // A quit before the first frame: the start-up threads end while the application exists.
    nuvexa::gui::startup::end();
    return status;
}
