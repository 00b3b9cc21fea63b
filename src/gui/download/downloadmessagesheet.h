#pragma once
// The message sheet of a download dialog: "Message", the outcome of the dialog's own call (as
// the model shows it; a newer outcome of the dialog replaces it), and "OK", which puts the
// model's message state back to rest and closes the dialog: the single-link dialog only after
// a started download, the other two unless the outcome is a refusal the user can mend in the
// dialog (its save folder), which leaves the dialog and its picks as they are.
// 300 x 150, window-modal over its dialog; OK is no default button, and Escape or the close
// button run OK.
#include "gui/components/messagesheet.h"

#include <QDialog>
#include <QPointer>

namespace nuvexa {
class DownloadModel;
}

namespace nuvexa::gui {

class DownloadMessageSheet : public MessageSheet {
    Q_OBJECT
public:
    enum class Kind { SingleLink, MultiLink, FolderLink };

    // `dialog` is the download dialog it belongs to (its parent, closed by OK).
    DownloadMessageSheet(Kind kind, DownloadModel *downloader, QDialog *dialog);

    Kind kind() const { return m_kind; }
    // The text shown; `started` tells the single-link sheet that OK closes its dialog;
    // `mendable` tells the other two that it does not (a refusal of what the dialog holds).
    void setMessage(const QString &text, bool started, bool mendable = false);

public slots:
    void ok();
    void reject() override;

private:
    Kind m_kind;
    bool m_started = false;
    bool m_mendable = false;
    QPointer<DownloadModel> m_downloader;
    QPointer<QDialog> m_dialog;
};

// The three sheets by their names.
class SheetView : public DownloadMessageSheet {
    Q_OBJECT
public:
    SheetView(DownloadModel *downloader, QDialog *dialog) : DownloadMessageSheet(Kind::SingleLink, downloader, dialog)
    {}
};
class SheetViewPopupDownloadMultiLink : public DownloadMessageSheet {
    Q_OBJECT
public:
    SheetViewPopupDownloadMultiLink(DownloadModel *downloader, QDialog *dialog)
        : DownloadMessageSheet(Kind::MultiLink, downloader, dialog)
    {}
};
class SheetFolderDownloadView : public DownloadMessageSheet {
    Q_OBJECT
public:
    SheetFolderDownloadView(DownloadModel *downloader, QDialog *dialog)
        : DownloadMessageSheet(Kind::FolderLink, downloader, dialog)
    {}
};

}  // namespace nuvexa::gui
