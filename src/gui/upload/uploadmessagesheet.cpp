#include "upload/uploadmessagesheet.h"

#include "app/localization.h"
#include "components/fonts.h"
#include "transfers/uploadmodel.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nuvexa::gui {

SheetAlertPopupUploadView::SheetAlertPopupUploadView(UploadModel *uploader, QWidget *parent)
    : QDialog(parent), m_uploader(uploader), m_title(new QLabel(this)),
      m_message(new QLabel(this)), m_ok(new QPushButton(this))
{
    setObjectName(QStringLiteral("UploadMessageSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(300, 150);

    applyStyle(m_title, TextStyle::LargeTitle);
    m_title->setAlignment(Qt::AlignCenter);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    // The engine's text as it stands: never rich text, never looked up again.
    m_message->setObjectName(QStringLiteral("uploadMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setAutoDefault(false);  // OK has no keyboard shortcut
    m_ok->setDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(m_title);
    layout->addWidget(divider);
    layout->addWidget(m_message, 1);
    layout->addWidget(m_ok, 0, Qt::AlignHCenter);

    if (uploader) {
        m_message->setText(uploader->alertMsg());
        // A later message (a refused address request) replaces the shown one at once.
        connect(uploader, &UploadModel::alertMsgChanged, this, [this] {
            if (m_uploader && !m_uploader->alertMsg().isEmpty())
                m_message->setText(m_uploader->alertMsg());
        });
    }
    connect(m_ok, &QPushButton::clicked, this, &SheetAlertPopupUploadView::ok);
    retranslate();
}

void SheetAlertPopupUploadView::ok()
{
    if (m_done)
        return;
    m_done = true;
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

void SheetAlertPopupUploadView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void SheetAlertPopupUploadView::retranslate()
{
    setWindowTitle(NTR("Message"));
    m_title->setText(NTR("Message"));
    m_ok->setText(NTR("OK"));
}

}  // namespace nuvexa::gui
