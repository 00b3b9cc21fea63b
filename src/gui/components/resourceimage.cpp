#include "gui/components/resourceimage.h"

#include "gui/app/startupwork.h"

namespace nuvexa::gui {

QPixmap resourcePng(const QString &path)
{
    QImage image = startup::takePicture(path);
    if (image.isNull())
        image = startup::readResourcePng(path);
    return QPixmap::fromImage(std::move(image));
}

}  // namespace nuvexa::gui
