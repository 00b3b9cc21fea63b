#include "gui/upload/uploadmessagesheet.h"

#include "core/uploads/uploadmodel.h"
#include "gui/components/fonts.h"

#include <QLabel>
#include <QPushButton>

namespace nuvexa::gui {

SheetAlertPopupUploadView::SheetAlertPopupUploadView(UploadModel *uploader, QWidget *parent, FrameLanguage language)
    : MessageSheet(parent, language),
      m_uploader(uploader)
{
    setObjectName(QStringLiteral("UploadMessageSheet"));
    setFixedSize(300, 150);
    applyStyle(titleLabel(), TextStyle::LargeTitle);
    // The text as it stands: never looked up again.
    messageLabel()->setObjectName(QStringLiteral("uploadMessage"));
    messageLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    okButton()->setObjectName(QStringLiteral("okButton"));
    okButton()->setAutoDefault(false);  // OK has no keyboard shortcut
    okButton()->setDefault(false);
    connect(okButton(), &QPushButton::clicked, this, &SheetAlertPopupUploadView::ok);
}

void SheetAlertPopupUploadView::setMessage(const QString &text) { messageLabel()->setText(text); }

void SheetAlertPopupUploadView::ok()
{
    if (!takeOk())
        return;
    if (m_uploader)
        m_uploader->acknowledgeAlert();
    if (m_closesDialog)
        emit closeDialogRequested();
    QDialog::accept();
}

void SheetAlertPopupUploadView::reject()
{
    // Escape and the close button acknowledge like OK, or the engine's flag stays raised.
    ok();
}

}  // namespace nuvexa::gui
