#pragma once
// The one way the views outside the Download page open a download dialog for the links they
// hand in. The dialog is made with its link; a single link is also stored as the model's
// current link, where the Download page's dialogs find it later. The caller shows the dialog.
#include <QStringList>

#include "gui/download/downloaddialogparts.h"

namespace nuvexa::gui {

enum class DownloadPick {
    File,  // the single-link dialog, for the first link
    Folder,  // the folder-link dialog, for the first link
    Files,  // the multi-link dialog, for every link
};

// Null without a model. `viewContext`: where finished downloads are recorded (default: the
// application's store).
DownloadDialog *makeDownloadDialog(DownloadModel *downloader, DownloadPick pick, const QStringList &links,
                                   QWidget *parent, PersistenceController *viewContext = nullptr);

}  // namespace nuvexa::gui
