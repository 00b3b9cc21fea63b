#include "gui/upload/uploadoutcomesbox.h"

#include "core/app/localization.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace nuvexa::gui {

namespace {
// Lines reach the text at most this often.
constexpr int kUpdateMs = 250;
}  // namespace

UploadOutcomesBox::UploadOutcomesBox(QWidget *window)
    : QDialog(window),
      m_icon(new QLabel(this)),
      m_text(new QPlainTextEdit(this)),
      m_ok(new QPushButton(this)),
      m_tick(new QTimer(this))
{
    setObjectName(QStringLiteral("uploadOutcomes"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    m_icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(iconSize));
    m_icon->setAlignment(Qt::AlignTop);
    m_text->setObjectName(QStringLiteral("outcomeLines"));
    m_text->setReadOnly(true);  // plain text: paths and the service's messages as they are
    m_text->setFrameShape(QFrame::StyledPanel);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *top = new QHBoxLayout;
    top->addWidget(m_icon);
    top->addWidget(m_text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    m_tick->setSingleShot(true);
    m_tick->setInterval(kUpdateMs);
    connect(m_tick, &QTimer::timeout, this, &UploadOutcomesBox::flush);
    retranslate();
    fitToScreen();
}

void UploadOutcomesBox::addLine(const QString &line)
{
    m_pending.append(line);
    if (m_shownLines == 0 && !m_tick->isActive()) {
        flush();  // the first line shows at once
        m_tick->start();  // and the ones right after it wait for the tick
        return;
    }
    if (!m_tick->isActive())
        m_tick->start();
}

QStringList UploadOutcomesBox::lines() const
{
    QStringList out = m_text->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return out + m_pending;
}

void UploadOutcomesBox::flush()
{
    if (m_pending.isEmpty())
        return;
    // One append for all that waited: the text is never set again whole.
    m_text->appendPlainText(m_pending.join(QLatin1Char('\n')));
    m_shownLines += int(m_pending.size());
    m_pending.clear();
    fitToScreen();
}

void UploadOutcomesBox::fitToScreen()
{
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().height() : 600;
    // The frame grows with its lines up to what leaves room for the button and the window's
    // title; beyond that it scrolls.
    const int chrome = m_ok->sizeHint().height() + 4 * layout()->contentsMargins().top() + 48;
    const int wanted =
        (std::max(m_shownLines, 3) + 1) * m_text->fontMetrics().lineSpacing() + 2 * m_text->frameWidth() + 8;
    m_text->setFixedHeight(std::clamp(wanted, 60, std::max(60, available - chrome)));
    setMaximumHeight(available);
    resize(std::max(width(), 480), sizeHint().height());
}

void UploadOutcomesBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void UploadOutcomesBox::retranslate()
{
    setWindowTitle(NTR("Message"));
    m_ok->setText(NTR("OK"));
}

}  // namespace nuvexa::gui
