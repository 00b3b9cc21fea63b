#include "gui/upload/uploadmessages.h"

#include "core/transfers/uploadmodel.h"
#include "gui/components/dialogshown.h"
#include "gui/components/messagealert.h"
#include "gui/upload/uploaddialogbase.h"

#include <QPointer>
#include <QStringList>

#include <memory>

namespace nuvexa::gui {

void reportUploadMessagesWithoutDialog(UploadModel *uploader, QWidget *window)
{
    if (!uploader || !window)
        return;
    struct Gathered {
        QPointer<QMessageBox> box;
        QStringList lines;
    };
    auto gathered = std::make_shared<Gathered>();
    QPointer<UploadModel> model(uploader);
    QObject::connect(uploader, &UploadModel::addressRefused, window,
                     [model, window, gathered](const QString &path, const QString &message) {
                         if (!model || anyDialogShown<UploadDialogBase>())
                             return;  // the open dialog's sheet shows it
                         model->acknowledgeAlert();
                         gathered->lines.append(path + QStringLiteral(": ") + message);
                         gathered->box = MessageAlert::open(
                             window, gathered->lines.join(QLatin1Char('\n')), [gathered] { gathered->lines.clear(); },
                             gathered->box);
                     });
}

}  // namespace nuvexa::gui
