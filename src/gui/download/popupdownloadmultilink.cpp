#include "download/popupdownloadmultilink.h"

#include "app/localization.h"
#include "components/loadingscreen.h"
#include "download/downloaddialogparts.h"
#include "download/downloadmessagesheet.h"
#include "store/persistencecontroller.h"
#include "transfers/downloadmodel.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace nuvexa::gui {

PopupDownloadMultiLink::PopupDownloadMultiLink(DownloadModel *downloader, const QStringList &multiLinkcode,
                                               QWidget *parent, PersistenceController *viewContext)
    : QDialog(parent), m_downloader(downloader),
      m_viewContext(viewContext ? viewContext : &PersistenceController::shared()), m_links(multiLinkcode)
{
    setObjectName(QStringLiteral("PopupDownloadMultiLink"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(downloadDialogWidth());
    installFolderChooser(downloader);

    auto *col = new QVBoxLayout(this);
    col->setSpacing(10);
    m_title = new QLabel(this);
    QFont big = m_title->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    m_title->setFont(big);
    m_title->setAlignment(Qt::AlignCenter);
    col->addWidget(m_title);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    col->addWidget(line);
    m_folderRow = new SaveFolderRow(downloader, this);
    col->addWidget(m_folderRow);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->setContentsMargins(10, 6, 10, 6);
    buttons->addStretch(1);
    m_download = new QPushButton(this);
    m_download->setObjectName(QStringLiteral("downloadButton"));
    m_download->setDefault(true);
    connect(m_download, &QPushButton::clicked, this, &PopupDownloadMultiLink::download);
    buttons->addWidget(m_download);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &PopupDownloadMultiLink::reject);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    col->addLayout(buttons);
    m_loading = new LoadingScreen(this);

    if (downloader) {
        connect(downloader, &DownloadModel::currentPopupSystemSavingLocationChanged, this,
                &PopupDownloadMultiLink::updateEnabled);
        connect(downloader, &DownloadModel::isLoadingFileInFolderDataChanged, m_loading, &LoadingScreen::setActive);
        connect(downloader, &DownloadModel::isShowAlertPopupDownloadFileInFolderChanged, this,
                &PopupDownloadMultiLink::onAlertFlag);
    }
    retranslate();
    updateEnabled();
}

PopupDownloadMultiLink::~PopupDownloadMultiLink()
{
    disappear();
}

void PopupDownloadMultiLink::retranslate()
{
    setWindowTitle(NTR("Download"));
    m_title->setText(NTR("Download"));
    m_download->setText(NTR("Download"));
    m_cancel->setText(NTR("Cancel"));
}

void PopupDownloadMultiLink::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void PopupDownloadMultiLink::updateEnabled()
{
    m_download->setEnabled(m_downloader && !m_downloader->currentPopupSystemSavingLocation().isEmpty());
}

void PopupDownloadMultiLink::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous() || m_appeared)
        return;
    m_appeared = true;
    if (!m_downloader)
        return;
    prefillSaveFolder(m_downloader);
    m_downloader->setListFileSelectedToDownload(m_links);
    m_loading->setActive(m_downloader->isLoadingFileInFolderData());
    if (m_downloader->isShowAlertPopupDownloadFileInFolder())
        onAlertFlag(true);
}

void PopupDownloadMultiLink::download()
{
    if (!m_downloader || !m_download->isEnabled())
        return;
    rememberSaveFolder(m_downloader);
    m_downloader->setContext(m_viewContext);
    m_downloader->getStorageDownloadMultiLink();
}

void PopupDownloadMultiLink::reject()
{
    if (m_downloader)
        m_downloader->setListFileSelectedToDownload({});
    QDialog::reject();
}

void PopupDownloadMultiLink::done(int result)
{
    disappear();
    QDialog::done(result);
}

void PopupDownloadMultiLink::disappear()
{
    if (m_gone || !m_appeared)
        return;
    m_gone = true;
    if (m_downloader)
        m_downloader->setListFileSelectedToDownload({});
}

void PopupDownloadMultiLink::onAlertFlag(bool shown)
{
    if (!shown) {
        if (m_sheet) {
            m_sheet->hide();
            m_sheet->deleteLater();
        }
        return;
    }
    if (m_sheet && m_sheet->isVisible())
        return;
    m_sheet = new SheetViewPopupDownloadMultiLink(m_downloader, this);
    m_sheet->open();
}

}  // namespace nuvexa::gui
