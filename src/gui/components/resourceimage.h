#pragma once
// The application's own pictures, read from its resources. The first screen's pictures may be
// begun on threads of their own at start, while the window is built; whoever shows one takes
// it then.
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace nuvexa::gui {

// Reads a PNG of the resources with the format named: no image-format plugin is probed or
// loaded for it, which keeps them off the start-up path. A null pixmap when it cannot be read.
// A picture begun earlier (readPicturesAhead) is taken instead of read again.
QPixmap resourcePng(const QString &path);

// Reads a PNG of the resources as PNG, without probing image-format plugins.
QImage readResourcePng(const QString &path);
// Starts reading the given resource PNGs. Call after the application object is made: the
// reader's objects must not be the first Qt objects of the process, or Qt takes their thread
// for the main thread.
void readPicturesAhead(const QStringList &paths);
// The picture begun for `path`, waiting for it if needed; a null image when none was begun
// (it is then read by the caller). Each picture is handed out once.
QImage takePicture(const QString &path);
// Drops the pictures nobody took, once their reads have ended.
void dropPictures();

}  // namespace nuvexa::gui
