#pragma once
// The message sheet of the upload dialogs: "Message", a divider, the engine's message as
// plain text and "OK", 300 x 150, window-modal over its dialog. OK (and Escape, and the close
// button) acknowledges the engine's message; when the message followed a start of uploads the
// dialog under it closes too.
#include "gui/components/messagesheet.h"

#include <QPointer>

namespace nuvexa {
class UploadModel;
}

namespace nuvexa::gui {

class SheetAlertPopupUploadView : public MessageSheet {
    Q_OBJECT
public:
    explicit SheetAlertPopupUploadView(UploadModel *uploader, QWidget *parent);

public slots:
    // The OK action: clears the engine's message state; emits closeDialogRequested() first
    // when uploads were started.
    void ok();
    void reject() override;

signals:
    void closeDialogRequested();

private:
    QPointer<UploadModel> m_uploader;
};

// The file table's dialog shows the same sheet.
using SheetViewUploadFilePopupAlert = SheetAlertPopupUploadView;

}  // namespace nuvexa::gui
