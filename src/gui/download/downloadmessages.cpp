#include "gui/download/downloadmessages.h"

#include "core/downloads/downloadmodel.h"
#include "gui/components/messagealert.h"

#include <QPointer>
#include <memory>

namespace nuvexa::gui {

namespace {

// Each `raised` of `model` opens a box over `window` with `text()`; its OK runs `lowered()`.
// One box at a time: a newer raise takes the open one.
template <typename Signal, typename Text, typename Lower>
void openBoxOn(DownloadModel *downloader, QWidget *window, Signal raised, Text text, Lower lowered)
{
    QPointer<DownloadModel> model(downloader);
    auto box = std::make_shared<QPointer<QMessageBox>>();
    QObject::connect(downloader, raised, window, [model, window, box, text, lowered] {
        if (!model)
            return;
        *box = MessageAlert::open(
            window, text(*model),
            [model, lowered] {
                if (model)
                    lowered(*model);
            },
            *box);
    });
}

}  // namespace

void reportDownloadMessagesWithoutDialog(DownloadModel *downloader, QWidget *window)
{
    if (!downloader || !window)
        return;
    openBoxOn(
        downloader, window, &DownloadModel::popupAlertOfAbandonedCall,
        [](const DownloadModel &m) { return m.alertPopupDownloadFileInFolderMsg(); },
        [](DownloadModel &m) {
            m.setIsShowAlertPopupDownloadFileInFolder(false);
            m.setAlertPopupDownloadFileInFolderMsg(QString());
            m.setIsLoadingFileInFolderData(false);
        });
    openBoxOn(
        downloader, window, &DownloadModel::alertOfAbandonedCall, [](const DownloadModel &m) { return m.alertMsg(); },
        [](DownloadModel &m) {
            m.setSuccessGetLinkStorage(false);
            m.setIsShowAlert(false);
            m.setAlertMsg(QString());
            m.setIsLoadingData(false);
        });
}

}  // namespace nuvexa::gui
