#include "gui/app/startupwork.h"

#include "gui/components/resourceimage.h"

#include <QDBusConnection>
#include <QFontDatabase>

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace nuvexa::gui::startup {

namespace {

struct Work {
    ~Work()
    {
        if (fonts.joinable())
            fonts.join();
    }
    std::mutex mutex;
    std::thread fonts;
    std::future<void> bus;
};

Work &work()
{
    static Work w;
    return w;
}

}  // namespace

bool sessionBusKnown(const QByteArray &address, const QByteArray &runtimeDir)
{
    // The bus library takes an empty address for none.
    if (!address.isEmpty())
        return true;
    if (runtimeDir.isEmpty())
        return false;
    // The same test as the library's: a socket of this user's.
    const QByteArray bus = runtimeDir + "/bus";
    struct stat st {};
    return ::stat(bus.constData(), &st) == 0 && st.st_uid == ::getuid() && S_ISSOCK(st.st_mode);
}

bool findSessionBus(const QByteArray &helper)
{
    if (sessionBusKnown(qgetenv("DBUS_SESSION_BUS_ADDRESS"), qgetenv("XDG_RUNTIME_DIR")))
        return true;
    // Where the library can start a bus (its X11 helper installed, a display to keep the address
    // on), it does so as it always has, and that bus is used.
    if (!qgetenv("DISPLAY").isEmpty() && ::access(helper.constData(), X_OK) == 0)
        return true;
    keepOffSessionBus();
    return false;
}

void keepOffSessionBus()
{
    const QByteArray variable("DBUS_SESSION_BUS_ADDRESS");
    const bool set = qEnvironmentVariableIsSet(variable.constData());
    const QByteArray address = qgetenv(variable.constData());
    // An address of no kind the library knows fails at once, with nothing started; the library
    // keeps the address it read, and Qt the failed connection, for the run. The programs this one
    // starts (a browser for a link) get the environment as it was.
    qputenv(variable.constData(), "nuvexa-no-session-bus:");
    (void)QDBusConnection::sessionBus().isConnected();
    if (set)
        qputenv(variable.constData(), address);
    else
        qunsetenv(variable.constData());
}

void readFonts()
{
    Work &w = work();
    std::lock_guard lock(w.mutex);
    if (!w.fonts.joinable())
        w.fonts = std::thread([] { FcInit(); });  // fontconfig makes its one configuration safely
}

void fillFontDatabase()
{
    Work &w = work();
    std::lock_guard lock(w.mutex);
    w.fonts = std::thread([configuration = std::move(w.fonts)]() mutable {
        if (configuration.joinable())
            configuration.join();
        (void)QFontDatabase::families();
    });
}

void connectSessionBus()
{
    Work &w = work();
    std::lock_guard lock(w.mutex);
    if (!w.bus.valid())
        w.bus = std::async(std::launch::async, [] { (void)QDBusConnection::sessionBus().isConnected(); });
}

void end()
{
    Work &w = work();
    std::thread fonts;
    std::future<void> bus;
    {
        std::lock_guard lock(w.mutex);
        fonts.swap(w.fonts);
        bus = std::move(w.bus);
    }
    if (bus.valid())
        bus.wait();
    if (fonts.joinable())
        fonts.join();
    dropPictures();
}

}  // namespace nuvexa::gui::startup
