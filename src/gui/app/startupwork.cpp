#include "gui/app/startupwork.h"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QImageReader>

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
    std::vector<std::pair<QString, std::future<QImage>>> pictures;
    std::future<void> bus;
};

Work &work()
{
    static Work w;
    return w;
}

}  // namespace

QImage readResourcePng(const QString &path)
{
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return reader.read();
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

void readPictures(const QStringList &paths)
{
    Work &w = work();
    std::lock_guard lock(w.mutex);
    for (const QString &path : paths)
        w.pictures.emplace_back(path, std::async(std::launch::async, [path] { return readResourcePng(path); }));
}

void connectSessionBus()
{
    Work &w = work();
    std::lock_guard lock(w.mutex);
    if (!w.bus.valid())
        w.bus = std::async(std::launch::async, [] { (void)QDBusConnection::sessionBus().isConnected(); });
}

QImage takePicture(const QString &path)
{
    std::future<QImage> pending;
    {
        Work &w = work();
        std::lock_guard lock(w.mutex);
        for (auto it = w.pictures.begin(); it != w.pictures.end(); ++it) {
            if (it->first == path) {
                pending = std::move(it->second);
                w.pictures.erase(it);
                break;
            }
        }
    }
    return pending.valid() ? pending.get() : QImage();
}

void end()
{
    Work &w = work();
    std::thread fonts;
    std::vector<std::pair<QString, std::future<QImage>>> left;
    std::future<void> bus;
    {
        std::lock_guard lock(w.mutex);
        fonts.swap(w.fonts);
        left.swap(w.pictures);
        bus = std::move(w.bus);
    }
    if (bus.valid())
        bus.wait();
    if (fonts.joinable())
        fonts.join();
    for (auto &p : left)
        p.second.wait();
}

}  // namespace nuvexa::gui::startup
