#pragma once
// Messages of the download model whose dialog has gone: failures of a link-list download
// after its dialog was closed with "Downloading" on screen, or the answer to a single link whose
// dialog was cancelled meanwhile. They show over the main window, never in another dialog: one
// box for each of the two kinds, where every outcome adds a line naming its link (OutcomeLines);
// a started download reads as information, a failure as a warning. The box's OK puts the
// model's message state back to rest, as a sheet's OK does.
class QWidget;

namespace nuvexa {
class DownloadModel;
}

namespace nuvexa::gui {

void reportDownloadMessagesWithoutDialog(DownloadModel *downloader, QWidget *window);

}  // namespace nuvexa::gui
