/*
 * Picks the dialog class for the caller's choice and constructs it, storing the link in the model
 * first for the two kinds that take a single link.
 */
#include "gui/download/downloadopener.h"

#include "core/downloads/downloadmodel.h"
#include "gui/download/popupdownloadfolderurl.h"
#include "gui/download/popupdownloadmultilink.h"
#include "gui/download/popupdownloadurl.h"

namespace nuvexa::gui {

DownloadDialog *makeDownloadDialog(DownloadModel *downloader, DownloadPick pick, const QStringList &links,
                                   QWidget *parent, PersistenceController *viewContext)
{
    if (!downloader)
        return nullptr;
    if (pick == DownloadPick::Files)
        return new PopupDownloadMultiLink(downloader, links, parent, viewContext);
    // value(0) gives an empty string for an empty list, so the dialog is then made with no link.
    const QString link = links.value(0);
    downloader->setCurrentPopupLinkCodeDownloadUrl(link);
    if (pick == DownloadPick::Folder)
        return new PopupDownloadFolderUrl(downloader, link, parent, viewContext);
    return new PopupDownloadUrl(downloader, link, parent, viewContext);
}

}  // namespace nuvexa::gui
