#include "gui/components/messagesheet.h"

#include "core/app/localization.h"
#include "gui/components/dialogparts.h"
#include "gui/components/messagetext.h"
#include "gui/components/returnkey.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace nuvexa::gui {

MessageSheet::MessageSheet(QWidget *parent, FrameLanguage language)
    : QDialog(parent),
      m_title(new QLabel(this)),
      m_message(new MessageText(this)),
      m_ok(new QPushButton(this)),
      m_icon(new QLabel(this)),
      m_language(language)
{
    m_icon->setObjectName(QStringLiteral("outcomeIcon"));
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->hide();  // shown once a sheet says what its outcome was
    setWindowModality(Qt::WindowModal);
    returnkey::actOnFreshPress();
    m_title->setAlignment(Qt::AlignCenter);
    // The text keeps the sheet's width and scrolls down when it is taller than its room.
    m_message->setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(m_title);
    layout->addWidget(horizontalRule(this));
    layout->addWidget(m_icon);
    layout->addWidget(m_message, 1);
    layout->addWidget(m_ok, 0, Qt::AlignHCenter);
    // OK keeps the first focus (Return and Escape act as before); Tab reaches the text.
    setTabOrder(m_ok, m_message);
    m_ok->setFocus();
    retranslate();
    // OK may close the dialog under the sheet too. Both go while the sheet holds the focus, and
    // the window manager hands it to the dialog that is going away, so nothing would take keys
    // until a click: once the dialog has closed, its opener is made the active window again.
    if (auto *dialog = qobject_cast<QDialog *>(parent))
        connect(dialog, &QDialog::finished, dialog, [dialog] { returnFocusToOpener(dialog); });
}

QAbstractScrollArea *MessageSheet::messageArea() const { return m_message; }

void MessageSheet::returnFocusToOpener(QDialog *dialog)
{
    QWidget *opener = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!opener || !opener->isVisible())
        return;
    // Only when the keyboard was in the dialog or its sheet: not another window the user chose.
    QWidget *active = QApplication::activeWindow();
    if (active && active != dialog && !dialog->isAncestorOf(active))
        return;
    // After the events of the closing have been served: the dialog's own hiding asks for its
    // opener's activation no sooner.
    QPointer<QWidget> target(opener);
    QTimer::singleShot(0, opener, [target] {
        if (target && target->isVisible() && !target->isActiveWindow())
            target->activateWindow();
    });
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
    const QString title = frameText(N_NOOP("Message"), m_language);
    setWindowTitle(title);
    m_title->setText(title);
    m_ok->setText(frameText(N_NOOP("OK"), m_language));
}

void MessageSheet::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

}  // namespace nuvexa::gui
