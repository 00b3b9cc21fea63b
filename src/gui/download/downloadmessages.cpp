#include "gui/download/downloadmessages.h"

#include "core/downloads/downloadmodel.h"
#include "gui/components/messagealert.h"

#include <QPointer>
#include <memory>

namespace nuvexa::gui {

void reportDownloadMessagesWithoutDialog(DownloadModel *downloader, QWidget *window)
{
    if (!downloader || !window)
        return;
    QPointer<DownloadModel> model(downloader);
    auto popupBox = std::make_shared<QPointer<QMessageBox>>();
    QObject::connect(downloader, &DownloadModel::popupAlertOfAbandonedCall, window, [model, window, popupBox] {
        if (!model)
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
    QObject::connect(downloader, &DownloadModel::alertOfAbandonedCall, window, [model, window, singleBox] {
        if (!model)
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
