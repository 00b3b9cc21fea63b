/*
 * Decodes a picture as PNG alone, without guessing from its content; failure gives a null pixmap.
 */
#include "gui/app/resourceimage.h"

#include <QImageReader>

namespace nuvexa::gui {

QPixmap resourcePng(const QString &path)
{
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

}  // namespace nuvexa::gui
