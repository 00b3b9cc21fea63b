#include "gui/upload/uploadmessagesheet.h"

#include "core/uploads/uploadmodel.h"
#include "gui/components/fonts.h"

#include <QLabel>
#include <QPushButton>

namespace nuvexa::gui {

SheetAlertPopupUploadView::SheetAlertPopupUploadView(UploadModel *uploader, QWidget *parent)
    : MessageSheet(parent),
      m_uploader(uploader)
{
    setObjectName(QStringLiteral("UploadMessageSheet"));
    setFixedSize(300, 150);
    applyStyle(titleLabel(), TextStyle::LargeTitle);
    // The engine's text as it stands: never looked up again.
    messageLabel()->setObjectName(QStringLiteral("uploadMessage"));
    messageLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    okButton()->setObjectName(QStringLiteral("okButton"));
    okButton()->setAutoDefault(false);  // OK has no keyboard shortcut
    okButton()->setDefault(false);

    if (uploader) {
        messageLabel()->setText(uploader->alertMsg());
        // A later message (a refused address request) replaces the shown one at once.
        connect(uploader, &UploadModel::alertMsgChanged, this, [this] {
            if (m_uploader && !m_uploader->alertMsg().isEmpty())
                messageLabel()->setText(m_uploader->alertMsg());
        });
    }
    connect(okButton(), &QPushButton::clicked, this, &SheetAlertPopupUploadView::ok);
}

void SheetAlertPopupUploadView::ok()
{
    if (!takeOk())
        return;
    const bool started = m_uploader ? m_uploader->acknowledgeAlert() : false;
    if (started)
        emit closeDialogRequested();
    QDialog::accept();
}

void SheetAlertPopupUploadView::reject()
{
    // Escape and the close button acknowledge like OK, or the engine's flag stays raised.
    ok();
}

}  // namespace nuvexa::gui
