/*
 * Reads PNGs either at once or ahead of time on other threads. readPicturesAhead() puts one future
 * per path into a list shared under a mutex, takePicture() moves a future out of it, and
 * resourcePng() reads the file itself when it gets a null image, so a read that failed ahead is
 * tried once more. dropPictures() empties the list.
 */
#include "gui/components/resourceimage.h"

#include <QImageReader>

#include <future>
#include <mutex>
#include <utility>
#include <vector>

namespace nuvexa::gui {

namespace {

struct Pictures {
    std::mutex mutex;
    std::vector<std::pair<QString, std::future<QImage>>> pending;
};

Pictures &pictures()
{
    static Pictures p;
    return p;
}

}  // namespace

QImage readResourcePng(const QString &path)
{
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

void readPicturesAhead(const QStringList &paths)
{
    Pictures &p = pictures();
    std::lock_guard lock(p.mutex);
    // Each task holds its own copy of the path, since the list may be gone before the read ends.
    for (const QString &path : paths)
        p.pending.emplace_back(path, std::async(std::launch::async, [path] { return readResourcePng(path); }));
}

QImage takePicture(const QString &path)
{
    std::future<QImage> pending;
    {
        Pictures &p = pictures();
        std::lock_guard lock(p.mutex);
        for (auto it = p.pending.begin(); it != p.pending.end(); ++it) {
            if (it->first == path) {
                pending = std::move(it->second);
                p.pending.erase(it);
                break;
            }
        }
    }
    // Waited for outside the lock, so a slow read does not hold up callers after other pictures.
    return pending.valid() ? pending.get() : QImage();
}

void dropPictures()
{
    std::vector<std::pair<QString, std::future<QImage>>> left;
    {
        Pictures &p = pictures();
        std::lock_guard lock(p.mutex);
        left.swap(p.pending);
    }
    for (auto &picture : left)
        picture.second.wait();
}

QPixmap resourcePng(const QString &path)
{
    QImage image = takePicture(path);
    if (image.isNull())
        image = readResourcePng(path);
    return QPixmap::fromImage(std::move(image));
}

}  // namespace nuvexa::gui
