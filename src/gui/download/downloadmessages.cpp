#include "gui/download/downloadmessages.h"

#include "core/downloads/downloadmodel.h"
#include "gui/components/dialogshown.h"
#include "gui/components/messagealert.h"
#include "gui/download/popupdownloadfolderurl.h"
#include "gui/download/popupdownloadmultilink.h"
#include "gui/download/popupdownloadurl.h"

#include <QPointer>

namespace nuvexa::gui {

void reportDownloadMessagesWithoutDialog(DownloadModel *downloader, QWidget *window)
{
    if (!downloader || !window)
        return;
    QPointer<DownloadModel> model(downloader);
    auto popupBox = std::make_shared<QPointer<QMessageBox>>();
    QObject::connect(downloader, &DownloadModel::isShowAlertPopupDownloadFileInFolderChanged, window,
                     [model, window, popupBox](bool shown) {
                         if (!shown || !model || anyDialogShown<PopupDownloadMultiLink, PopupDownloadFolderUrl>())
                             return;
                         *popupBox = MessageAlert::open(
                             window, model->alertPopupDownloadFileInFolderMsg(),
                             [model] {
                                 if (!model)
                                     return;
                                 model->setIsShowAlertPopupDownloadFileInFolder(false);
                                 model->setAlertPopupDownloadFileInFolderMsg(QString());
                                 model->setIsLoadingFileInFolderData(false);
                             },
                             *popupBox);
                     });
    auto singleBox = std::make_shared<QPointer<QMessageBox>>();
    QObject::connect(downloader, &DownloadModel::isShowAlertChanged, window, [model, window, singleBox](bool shown) {
        if (!shown || !model || anyDialogShown<PopupDownloadUrl>())
            return;
        *singleBox = MessageAlert::open(
            window, model->alertMsg(),
            [model] {
                if (!model)
                    return;
                model->setSuccessGetLinkStorage(false);
                model->setIsShowAlert(false);
                model->setAlertMsg(QString());
                model->setIsLoadingData(false);
            },
            *singleBox);
    });
}

}  // namespace nuvexa::gui
