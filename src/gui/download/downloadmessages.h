#pragma once
// Messages of the download model whose dialog has gone: a failure of a multi-link download
// after its dialog was closed with "Downloading" on screen, or the answer to a single link whose
// dialog was cancelled meanwhile. They show in a result box over the main window, never in
// another dialog; its OK puts the model's message state back to rest, as a sheet's OK does.
class QWidget;

namespace nuvexa {
class DownloadModel;
}

namespace nuvexa::gui {

void reportDownloadMessagesWithoutDialog(DownloadModel *downloader, QWidget *window);

}  // namespace nuvexa::gui
