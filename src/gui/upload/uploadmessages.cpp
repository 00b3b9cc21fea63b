#include "gui/upload/uploadmessages.h"

#include "core/uploads/uploadmodel.h"
#include "gui/components/dialogshown.h"
#include "gui/upload/uploaddialogbase.h"
#include "gui/upload/uploadoutcomesbox.h"

#include <QPointer>

#include <memory>

namespace nuvexa::gui {

void reportUploadMessagesWithoutDialog(UploadModel *uploader, QWidget *window)
{
    if (!uploader || !window)
        return;
    // The box of the current burst; once it is closed, the next refusal opens a new one.
    auto box = std::make_shared<QPointer<UploadOutcomesBox>>();
    QPointer<UploadModel> model(uploader);
    QObject::connect(uploader, &UploadModel::addressRefused, window,
                     [model, window, box](const QString &path, const QString &message) {
                         if (!model || anyDialogShown<UploadDialogBase>())
                             return;  // the open dialog's sheet shows it
                         model->acknowledgeAlert();
                         if (!*box) {
                             *box = new UploadOutcomesBox(window);
                             (*box)->open();
                         }
                         (*box)->addLine(path + QStringLiteral(": ") + message);
                     });
}

}  // namespace nuvexa::gui
