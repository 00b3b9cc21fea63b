/*
 * Picks the dialog's form from the number of links and opens it without blocking; with no model or
 * no links it returns null.
 */
#include "gui/following/followdownload.h"

#include "gui/download/downloadopener.h"

namespace nuvexa::gui {

QDialog *startFollowDownload(QWidget *parent, DownloadModel *downloader, const QStringList &links)
{
    if (!downloader || links.isEmpty())
        return nullptr;
    QDialog *dialog =
        makeDownloadDialog(downloader, links.size() == 1 ? DownloadPick::File : DownloadPick::Files, links, parent);
    dialog->open();
    return dialog;
}

}  // namespace nuvexa::gui
