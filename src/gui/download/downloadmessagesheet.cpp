#include "download/downloadmessagesheet.h"

#include "app/localization.h"
#include "components/dialogparts.h"
#include "transfers/downloadmodel.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nuvexa::gui {

DownloadMessageSheet::DownloadMessageSheet(Kind kind, DownloadModel *downloader, QDialog *dialog)
    : QDialog(dialog), m_kind(kind), m_downloader(downloader), m_dialog(dialog)
{
    setObjectName(QStringLiteral("downloadMessageSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(300, 150);
    auto *col = new QVBoxLayout(this);
    col->setSpacing(10);
    col->setContentsMargins(12, 10, 12, 10);
    m_title = new QLabel(this);
    m_title->setFont(scaledFont(m_title->font(), 1.8));
    m_title->setAlignment(Qt::AlignCenter);
    col->addWidget(m_title);
    col->addWidget(horizontalRule(this));
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("sheetMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(m_message, 1);
    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("sheetOk"));
    // No keyboard role: neither Return nor Escape is bound to OK by default.
    m_ok->setAutoDefault(false);
    m_ok->setDefault(false);
    col->addWidget(m_ok, 0, Qt::AlignHCenter);
    connect(m_ok, &QPushButton::clicked, this, &DownloadMessageSheet::ok);

    if (downloader) {
        if (kind == Kind::SingleLink)
            connect(downloader, &DownloadModel::alertMsgChanged, this, &DownloadMessageSheet::showMessage);
        else
            connect(downloader, &DownloadModel::alertPopupDownloadFileInFolderMsgChanged, this,
                    &DownloadMessageSheet::showMessage);
    }
    showMessage();
    retranslate();
}

void DownloadMessageSheet::showMessage()
{
    if (!m_downloader)
        return;
    m_message->setText(m_kind == Kind::SingleLink ? m_downloader->alertMsg()
                                                  : m_downloader->alertPopupDownloadFileInFolderMsg());
}

void DownloadMessageSheet::ok()
{
    if (m_done)
        return;
    m_done = true;
    hide();
    DownloadModel *d = m_downloader;
    QPointer<QDialog> dialog = m_dialog;
    if (d && m_kind == Kind::SingleLink) {
        const bool started = d->successGetLinkStorage();
        if (started && dialog)
            dialog->accept();
        if (started)
            d->setSuccessGetLinkStorage(false);
        d->setIsShowAlert(false);
        d->setAlertMsg(QString());
        d->setIsLoadingData(false);
    } else if (d) {
        d->setIsShowAlertPopupDownloadFileInFolder(false);
        d->setAlertPopupDownloadFileInFolderMsg(QString());
        if (dialog)
            dialog->accept();
        d->setIsLoadingFileInFolderData(false);
    }
    // Closing the dialog deletes this sheet with it; otherwise it goes by itself.
    if (dialog && dialog->isVisible())
        deleteLater();
}

void DownloadMessageSheet::reject()
{
    ok();
}

void DownloadMessageSheet::retranslate()
{
    setWindowTitle(NTR("Message"));
    m_title->setText(NTR("Message"));
    m_ok->setText(NTR("OK"));
}

void DownloadMessageSheet::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

}  // namespace nuvexa::gui
