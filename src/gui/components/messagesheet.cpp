#include "components/messagesheet.h"

#include "app/localization.h"
#include "components/dialogparts.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace nuvexa::gui {

MessageSheet::MessageSheet(QWidget *parent)
    : QDialog(parent), m_title(new QLabel(this)), m_message(new QLabel(this)), m_ok(new QPushButton(this)),
      m_icon(new QLabel(this))
{
    m_icon->setObjectName(QStringLiteral("outcomeIcon"));
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->hide();  // shown once a sheet says what its outcome was
    setWindowModality(Qt::WindowModal);
    m_title->setAlignment(Qt::AlignCenter);
    // The text as the model holds it: never rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(m_title);
    layout->addWidget(horizontalRule(this));
    layout->addWidget(m_icon);
    layout->addWidget(m_message, 1);
    layout->addWidget(m_ok, 0, Qt::AlignHCenter);
    retranslate();
}

void MessageSheet::setError(bool error)
{
    m_error = error;
    const QStyle::StandardPixmap which = error ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation;
    m_icon->setPixmap(style()->standardIcon(which, nullptr, this).pixmap(32, 32));
    m_icon->show();
}

bool MessageSheet::takeOk()
{
    if (m_done)
        return false;
    m_done = true;
    return true;
}

void MessageSheet::retranslate()
{
    setWindowTitle(NTR("Message"));
    m_title->setText(NTR("Message"));
    m_ok->setText(NTR("OK"));
}

void MessageSheet::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

}  // namespace nuvexa::gui
