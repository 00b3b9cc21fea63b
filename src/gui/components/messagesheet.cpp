#include "gui/components/messagesheet.h"

#include "core/app/localization.h"
#include "gui/components/dialogparts.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace nuvexa::gui {

MessageSheet::MessageSheet(QWidget *parent)
    : QDialog(parent),
      m_title(new QLabel(this)),
      m_message(new QLabel),
      m_area(new QScrollArea(this)),
      m_ok(new QPushButton(this)),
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
    // The text keeps the sheet's width and scrolls down when it is taller than its room.
    m_area->setObjectName(QStringLiteral("messageArea"));
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setWidgetResizable(true);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setFocusPolicy(Qt::StrongFocus);
    m_area->setWidget(m_message);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(m_title);
    layout->addWidget(horizontalRule(this));
    layout->addWidget(m_icon);
    layout->addWidget(m_area, 1);
    layout->addWidget(m_ok, 0, Qt::AlignHCenter);
    // OK keeps the first focus (Return and Escape act as before); Tab reaches the text.
    setTabOrder(m_ok, m_area);
    m_ok->setFocus();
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
