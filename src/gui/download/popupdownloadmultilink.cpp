/*
 * Offers one download for a list of links fixed at construction. The first showing prefills the
 * save folder and publishes the list to the download model as its selection; download() then sends
 * the same list with the chosen target and follows the outcome. reject() and disappear() both
 * empty that selection.
 */
#include "gui/download/popupdownloadmultilink.h"

#include "core/downloads/downloadmodel.h"

#include <QPushButton>
#include <QShowEvent>

namespace nuvexa::gui {

PopupDownloadMultiLink::PopupDownloadMultiLink(DownloadModel *downloader, const QStringList &multiLinkcode,
                                               QWidget *parent, PersistenceController *viewContext)
    : DownloadDialog(QStringLiteral("PopupDownloadMultiLink"), DownloadMessageSheet::Kind::MultiLink, downloader,
                     parent, viewContext),
      m_links(multiLinkcode)
{
    addFolderAndButtons(false);
    retranslate();
    updateEnabled();
}

// The cleanup is called here because a base destructor could no longer reach this class's override
// of disappear().
PopupDownloadMultiLink::~PopupDownloadMultiLink() { disappear(); }

void PopupDownloadMultiLink::updateEnabled()
{
    downloadButton()->setEnabled(m_downloader && !m_downloader->currentPopupSystemSavingLocation().isEmpty());
}

void PopupDownloadMultiLink::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!firstAppearance(event) || !m_downloader)
        return;
    prefillSaveFolder(m_downloader);
    m_downloader->setListFileSelectedToDownload(m_links);
    updateLoading();
}

void PopupDownloadMultiLink::download()
{
    if (prepareDownload())
        follow(m_downloader->getStorageDownloadMultiLink(m_links, downloadTarget()));
}

void PopupDownloadMultiLink::reject()
{
    if (m_downloader)
        m_downloader->setListFileSelectedToDownload({});
    QDialog::reject();
}

void PopupDownloadMultiLink::disappear()
{
    if (leaving() && m_downloader)
        m_downloader->setListFileSelectedToDownload({});
}

}  // namespace nuvexa::gui
