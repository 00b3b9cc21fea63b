/*
 * Connects the upload model's refusals to an outcome box over the window, one line for each
 * refusal that no dialog follows.
 */
#include "gui/upload/uploadmessages.h"

#include "core/operations/operationcall.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/lateoutcomes.h"

#include <QPointer>

namespace nuvexa::gui {

void reportUploadMessagesWithoutDialog(UploadModel *uploader, QWidget *window)
{
    if (!uploader || !window)
        return;
    auto *late = new OutcomeLines(window, QStringLiteral("uploadOutcomes"));
    QPointer<UploadModel> model(uploader);
    // `late` is the context object: the connection ends with it, so its raw pointer is not used
    // once it is gone.
    QObject::connect(uploader, &UploadModel::addressRefused, late,
                     [model, late](const QString &path, const QString &message, OperationCall *call) {
                         if (!model || (call && call->followed()))
                             return;  // the dialog that started it shows it
                         model->acknowledgeAlert();
                         late->add(path + QStringLiteral(": ") + message);
                     });
}

}  // namespace nuvexa::gui
