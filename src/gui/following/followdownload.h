#pragma once
// Downloads started from the following page's file lists: one web link opens the single-link
// download dialog with that link, several open the multi-link dialog with them.
#include <QStringList>

class QDialog;
class QWidget;

namespace nuvexa {
class DownloadModel;
}

namespace nuvexa::gui {

// Opens the dialog over `parent` (window-modal, deleted when closed) and returns it.
QDialog *startFollowDownload(QWidget *parent, DownloadModel *downloader, const QStringList &links);

}  // namespace nuvexa::gui
