#pragma once
// Opening a web page in the desktop's browser. The core cannot reach the desktop itself; the
// application installs the opener at start (QDesktopServices), tests may install their own.
#include <QUrl>
#include <functional>

namespace nuvexa {
void setUrlOpener(std::function<bool(const QUrl &)> opener);
bool openUrl(const QUrl &url);  // false when nothing is installed or the desktop refused
}  // namespace nuvexa
