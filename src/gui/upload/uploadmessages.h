#pragma once
// Refusals of upload addresses (and addresses that cannot be used) of a start of uploads that
// no dialog follows any more (its dialog closed with "Uploading" on screen): they show in one
// bounded box over the main window (OutcomeLines), one line per file, gathered while the
// box is open; once it is closed, the next refusal opens a new box where it was. The model's
// message is put back to rest at once, so that nothing of it is kept for a later dialog.
class QWidget;

namespace nuvexa {
class UploadModel;
}

namespace nuvexa::gui {

void reportUploadMessagesWithoutDialog(UploadModel *uploader, QWidget *window);

}  // namespace nuvexa::gui
