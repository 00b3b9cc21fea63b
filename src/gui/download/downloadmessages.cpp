#include "gui/download/downloadmessages.h"

#include "core/downloads/downloadmodel.h"
#include "gui/components/lateoutcomes.h"
#include "gui/components/messagealert.h"

#include <QPointer>

namespace nuvexa::gui {

namespace {

// Each `raised` of `model` adds a line naming its link to the window's box of that kind; the
// box's OK runs `lowered()`.
template <typename Signal, typename Lower>
void gatherOn(DownloadModel *downloader, QWidget *window, const QString &boxName, Signal raised, Lower lowered)
{
    QPointer<DownloadModel> model(downloader);
    auto *late = new OutcomeLines(window, boxName, [model, lowered] {
        if (model)
            lowered(*model);
    });
    QObject::connect(downloader, raised, late, [late](const QString &link, const QString &message, bool ok) {
        // Fixed texts in the user's language, the service's own words as they came.
        late->add(link + QStringLiteral(": ") + MessageAlert::shownText(message), !ok);
    });
}

}  // namespace

void reportDownloadMessagesWithoutDialog(DownloadModel *downloader, QWidget *window)
{
    if (!downloader || !window)
        return;
    gatherOn(downloader, window, QStringLiteral("linkListOutcomes"), &DownloadModel::popupAlertOfAbandonedCall,
             [](DownloadModel &m) {
                 m.setIsShowAlertPopupDownloadFileInFolder(false);
                 m.setAlertPopupDownloadFileInFolderMsg(QString());
                 m.setIsLoadingFileInFolderData(false);
             });
    gatherOn(downloader, window, QStringLiteral("singleLinkOutcomes"), &DownloadModel::alertOfAbandonedCall,
             [](DownloadModel &m) {
                 m.setSuccessGetLinkStorage(false);
                 m.setIsShowAlert(false);
                 m.setAlertMsg(QString());
                 m.setIsLoadingData(false);
             });
}

}  // namespace nuvexa::gui
