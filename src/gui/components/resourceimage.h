#pragma once
// The application's own pictures, read from its resources.
#include <QPixmap>
#include <QString>

namespace nuvexa::gui {

// Reads a PNG of the resources with the format named: no image-format plugin is probed or
// loaded for it, which keeps them off the start-up path. A null pixmap when it cannot be read.
QPixmap resourcePng(const QString &path);

}  // namespace nuvexa::gui
