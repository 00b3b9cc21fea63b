#include "gui/following/followdownload.h"

#include "core/downloads/downloadmodel.h"
#include "gui/download/popupdownloadmultilink.h"
#include "gui/download/popupdownloadurl.h"

namespace nuvexa::gui {

QDialog *startFollowDownload(QWidget *parent, DownloadModel *downloader, const QStringList &links)
{
    if (!downloader || links.isEmpty())
        return nullptr;
    QDialog *dialog = nullptr;
    if (links.size() == 1) {
        downloader->setCurrentPopupLinkCodeDownloadUrl(links.first());
        dialog = new PopupDownloadUrl(downloader, parent);
    } else {
        dialog = new PopupDownloadMultiLink(downloader, links, parent);
    }
    dialog->open();
    return dialog;
}

}  // namespace nuvexa::gui
