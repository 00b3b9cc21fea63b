#include "gui/upload/uploadmessages.h"

#include "core/operations/operationcall.h"
#include "core/uploads/uploadmodel.h"
#include "gui/upload/uploadoutcomesbox.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace nuvexa::gui {

void reportUploadMessagesWithoutDialog(UploadModel *uploader, QWidget *window)
{
    if (!uploader || !window)
        return;
    // The box of the current burst, and where the last one stood.
    struct Shown {
        QPointer<UploadOutcomesBox> box;
        std::optional<QPoint> at;
    };
    auto shown = std::make_shared<Shown>();
    QPointer<UploadModel> model(uploader);
    QObject::connect(uploader, &UploadModel::addressRefused, window,
                     [model, window, shown](const QString &path, const QString &message, OperationCall *call) {
                         if (!model || (call && call->followed()))
                             return;  // the dialog that started it shows it
                         model->acknowledgeAlert();
                         if (!shown->box) {
                             auto *box = new UploadOutcomesBox(window, shown->at);
                             shown->box = box;
                             QObject::connect(box, &QDialog::finished, window,
                                              [shown, box] { shown->at = box->pos(); });
                             box->open();
                         }
                         shown->box->addLine(path + QStringLiteral(": ") + message);
                     });
}

}  // namespace nuvexa::gui
