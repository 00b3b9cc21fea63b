#include "following/followdownload.h"

#include "app/settings.h"
#include "components/messagealert.h"
#include "transfers/downloadmodel.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

namespace nuvexa::gui {

void startFollowDownload(QWidget *parent, DownloadModel *downloader, const QStringList &links)
{
    if (!downloader || links.isEmpty())
        return;
    if (downloader->currentPopupSystemSavingLocation().isEmpty()) {
        QString folder = Settings::instance().text(keys::DefaultSaveLocation);
        if (folder.isEmpty() || !QDir(folder).exists())
            folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        downloader->setCurrentPopupSystemSavingLocation(folder);
    }
    const QPointer<QWidget> owner(parent);
    if (links.size() == 1) {
        downloader->setIsShowAlert(false);
        QObject::connect(
            downloader, &DownloadModel::isShowAlertChanged, parent,
            [owner, downloader](bool raised) {
                if (raised && owner)
                    MessageAlert::open(owner, downloader->alertMsg(), [downloader] { downloader->setIsShowAlert(false); });
            },
            Qt::SingleShotConnection);
        downloader->setCurrentPopupLinkCodeDownloadUrl(links.first());
        downloader->getStorageDownloadLink(links.first(), QString());
        return;
    }
    downloader->setIsShowAlertPopupDownloadFileInFolder(false);
    QObject::connect(
        downloader, &DownloadModel::isShowAlertPopupDownloadFileInFolderChanged, parent,
        [owner, downloader](bool raised) {
            if (raised && owner)
                MessageAlert::open(owner, downloader->alertPopupDownloadFileInFolderMsg(),
                                   [downloader] { downloader->setIsShowAlertPopupDownloadFileInFolder(false); });
        },
        Qt::SingleShotConnection);
    downloader->setListFileSelectedToDownload(links);
    downloader->getStorageDownloadMultiLink();
}

}  // namespace nuvexa::gui
