#pragma once
// Downloads started from the following page's file lists. The links (web links) go to the
// download engine: one link as the single-link download, several as one multi-link batch,
// into the save folder the engine holds (the remembered default, else the user's download
// folder). The engine's answer is shown in the result box.
#include <QStringList>

class QWidget;

namespace nuvexa {
class DownloadModel;
}

namespace nuvexa::gui {

void startFollowDownload(QWidget *parent, DownloadModel *downloader, const QStringList &links);

}  // namespace nuvexa::gui
