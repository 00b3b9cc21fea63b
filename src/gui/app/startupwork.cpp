#include "gui/app/startupwork.h"

#include "gui/components/resourceimage.h"

#include <QDBusConnection>
#include <QFontDatabase>

#include <fontconfig/fontconfig.h>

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
