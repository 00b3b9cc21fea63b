// The nuvexa executable.
#include "core/app/diagnostics.h"
#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "core/app/standarddescriptors.h"
#include "core/app/urlopener.h"
#include "core/fs/ownfolder.h"
#include "core/net/apiclient.h"
#include "core/net/transferengine.h"
#include "gui/app/application.h"
#include "gui/app/appstyle.h"
#include "gui/app/quitonsignals.h"
#include "gui/app/startupwork.h"
#include "gui/components/resourceimage.h"

#include <QApplication>
#include <QDesktopServices>

#include <utility>

#include <sys/prctl.h>

namespace {

// Whether a folder a session bus, a keyring or the accessibility bus would write in is another
// user's: the home, the data, cache and configuration folders (a keyring's, the buses' addresses
// and caches, their settings) and the runtime folder (the buses' sockets). A variable left unset
// names its default place under the home, which they write in just the same.
bool othersSessionPlace()
{
    const QByteArray home = qgetenv("HOME");
    const std::pair<const char *, const char *> places[] = {{"HOME", nullptr},
                                                            {"XDG_DATA_HOME", "/.local/share"},
                                                            {"XDG_CACHE_HOME", "/.cache"},
                                                            {"XDG_CONFIG_HOME", "/.config"},
                                                            {"XDG_RUNTIME_DIR", nullptr}};
    for (const auto &[variable, underHome] : places) {
        QByteArray place = qgetenv(variable);
        if (place.isEmpty() && underHome && !home.isEmpty())
            place = home + underHome;
        if (!place.isEmpty() && nuvexa::fs::isOthersPlace(place))
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Before anything opens a descriptor: standard ones that came closed are /dev/null.
    nuvexa::nullClosedStandardDescriptors();
    // Qt's log lines go out as the diagnostics do, so that no thread waits on standard error.
    nuvexa::diagTakeQtMessages();
    // The password and session live in this process's memory: no core file gets them, and no
    // process attaches later to read them (a debugger that starts the client still traces it).
    // The cost: no core file of the client's own crashes.
    ::prctl(PR_SET_DUMPABLE, 0);
    // Before any thread, the settings' place first (it needs only the environment): where it, or
    // a place a session bus and what it starts (a keyring, the accessibility bus) write in, is
    // another user's (a run as root), no session bus is started or joined and no keychain is used,
    // since they would write into that user's folders and outlive the run. There, as with no
    // session bus to reach, the secrets are kept for the run only, as when the secret service
    // does not answer.
    const nuvexa::Settings &settings = nuvexa::Settings::instance();
    const bool othersPlace = (!settings.isOpened()
                              && (settings.whyNotOpened() == nuvexa::Settings::Unopened::OtherOwner
                                  || settings.whyNotOpened() == nuvexa::Settings::Unopened::OtherOwnersFolder))
        || othersSessionPlace();
    bool sessionBus = false;
    if (othersPlace)
        nuvexa::gui::startup::keepOffSessionBus();
    else
        sessionBus = nuvexa::gui::startup::findSessionBus();
    // The fonts are read while the platform connects, the first screen's pictures and the
    // session bus connection while the window is built.
    nuvexa::gui::startup::readFonts();
    QApplication app(argc, argv);
    nuvexa::gui::startup::fillFontDatabase();
    QApplication::setStyle(new nuvexa::gui::AppStyle);
    if (sessionBus)
        nuvexa::gui::startup::connectSessionBus();
    nuvexa::gui::readPicturesAhead(
        {QStringLiteral(":/images/nuvexa-tool-welcom.png"), QStringLiteral(":/images/nuvexa-tool-logo.png")});
    QCoreApplication::setOrganizationName(QStringLiteral("Nuvexa"));
    QCoreApplication::setApplicationName(QStringLiteral("nuvexa"));
    nuvexa::gui::quitOnSignals();

    nuvexa::setUrlOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); });

    // Secrets: the desktop keychain, or for this run only when none answers. They are read
    // after the window's first frame (see Application).
    const bool keychain = sessionBus && qEnvironmentVariable("NUVEXA_SECRET_STORE") != QLatin1String("memory");
    if (keychain)
        nuvexa::Settings::instance().setSecretStore(std::make_shared<nuvexa::KeychainSecretStore>());

    int status = 0;
    {
        nuvexa::gui::Application application(keychain);
        status = app.exec();
        // A quit before the first frame: the start-up threads end while the application exists.
        nuvexa::gui::startup::end();
    }
    // The window and its models are gone, and nothing sends any more: the request layer's
    // threads (the network access manager's, the transfer lanes) end here, while the application
    // exists. Left to the process's exit, one still setting up TLS met the TLS library being
    // cleaned up under it.
    nuvexa::TransferEngine::endShared();
    nuvexa::ApiClient::endShared();
    return status;
}
