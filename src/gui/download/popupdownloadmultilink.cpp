#include "gui/download/popupdownloadmultilink.h"

#include "core/downloads/downloadmodel.h"
#include "gui/components/loadingscreen.h"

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
    if (downloader) {
        connect(downloader, &DownloadModel::isLoadingFileInFolderDataChanged, loadingScreen(),
                &LoadingScreen::setActive);
        connect(downloader, &DownloadModel::isShowAlertPopupDownloadFileInFolderChanged, this,
                &PopupDownloadMultiLink::followAlert);
    }
    retranslate();
    updateEnabled();
}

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
    loadingScreen()->setActive(m_downloader->isLoadingFileInFolderData());
    if (m_downloader->isShowAlertPopupDownloadFileInFolder())
        followAlert(true);
}

void PopupDownloadMultiLink::download()
{
    if (prepareDownload())
        m_downloader->getStorageDownloadMultiLink();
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
