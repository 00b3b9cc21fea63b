#pragma once
// The message sheet of the upload dialogs: "Message", a divider, the dialog's message as plain
// text and "OK", 300 x 150, window-modal over its dialog. The dialog sets the message from what
// it follows itself (its own start of uploads, its own picks), never from another dialog's. OK
// (and Escape, and the close button) acknowledges the engine's message; when the dialog has
// started uploads the dialog under it closes too.
#include "gui/components/messagesheet.h"

#include <QPointer>

namespace nuvexa {
class UploadModel;
}

namespace nuvexa::gui {

class SheetAlertPopupUploadView : public MessageSheet {
    Q_OBJECT
public:
    // `language`: whose language "Message" and "OK" are in (the upload page's dialog: the
    // system's; the file table's: the interface language).
    SheetAlertPopupUploadView(UploadModel *uploader, QWidget *parent,
                              FrameLanguage language = FrameLanguage::Interface);

    // The text shown; a later message (a refusal in place of "Uploading") replaces it at once.
    void setMessage(const QString &text);
    // Whether OK closes the dialog under the sheet (uploads were started from it).
    void setClosesDialog(bool closes) { m_closesDialog = closes; }

public slots:
    // The OK action: clears the engine's message state; emits closeDialogRequested() first
    // when the dialog started uploads.
    void ok();
    void reject() override;

signals:
    void closeDialogRequested();

private:
    QPointer<UploadModel> m_uploader;
    bool m_closesDialog = false;
};

// The file table's dialog shows the same sheet.
using SheetViewUploadFilePopupAlert = SheetAlertPopupUploadView;

}  // namespace nuvexa::gui
