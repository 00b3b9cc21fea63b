#pragma once
// Refusals of upload addresses (and addresses that cannot be used) that arrive while no
// upload dialog is open (the dialog was closed with "Uploading" on screen): they show in one
// bounded box over the main window (UploadOutcomesBox), one line per file, gathered while the
// box is open. The model's message is put back to rest at once, so that it does not turn up
// in a later dialog.
class QWidget;

namespace nuvexa {
class UploadModel;
}

namespace nuvexa::gui {

void reportUploadMessagesWithoutDialog(UploadModel *uploader, QWidget *window);

}  // namespace nuvexa::gui
