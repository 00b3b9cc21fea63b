#include "gui/download/downloadmessagesheet.h"

#include "core/downloads/downloadmodel.h"
#include "gui/components/dialogparts.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace nuvexa::gui {

DownloadMessageSheet::DownloadMessageSheet(Kind kind, DownloadModel *downloader, QDialog *dialog)
    : MessageSheet(dialog),
      m_kind(kind),
      m_downloader(downloader),
      m_dialog(dialog)
{
    setObjectName(QStringLiteral("downloadMessageSheet"));
    setFixedSize(300, 150);
    layout()->setContentsMargins(12, 10, 12, 10);
    titleLabel()->setFont(scaledFont(titleLabel()->font(), 1.8));
    messageLabel()->setObjectName(QStringLiteral("sheetMessage"));
    messageLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    okButton()->setObjectName(QStringLiteral("sheetOk"));
    // No keyboard role: neither Return nor Escape is bound to OK by default.
    okButton()->setAutoDefault(false);
    okButton()->setDefault(false);
    connect(okButton(), &QPushButton::clicked, this, &DownloadMessageSheet::ok);
}

void DownloadMessageSheet::setMessage(const QString &text, bool started, bool mendable)
{
    messageLabel()->setText(text);
    m_started = started;
    m_mendable = mendable;
}

void DownloadMessageSheet::ok()
{
    if (!takeOk())
        return;
    hide();
    DownloadModel *d = m_downloader;
    QPointer<QDialog> dialog = m_dialog;
    if (d && m_kind == Kind::SingleLink) {
        if (m_started && dialog)
            dialog->accept();
        if (m_started)
            d->setSuccessGetLinkStorage(false);
        d->setIsShowAlert(false);
        d->setAlertMsg(QString());
        d->setIsLoadingData(false);
    } else if (d) {
        d->setIsShowAlertPopupDownloadFileInFolder(false);
        d->setAlertPopupDownloadFileInFolderMsg(QString());
        // The user mends a refused save folder in the dialog: its picks must still be there.
        if (dialog && !m_mendable)
            dialog->accept();
        d->setIsLoadingFileInFolderData(false);
    }
    // Closing the dialog deletes this sheet with it; otherwise it goes by itself.
    if (dialog && dialog->isVisible())
        deleteLater();
}

void DownloadMessageSheet::reject() { ok(); }

}  // namespace nuvexa::gui
