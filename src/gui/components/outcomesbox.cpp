#include "gui/components/outcomesbox.h"

#include "core/app/localization.h"
#include "gui/components/destroyedwindow.h"
#include "gui/components/returnkey.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace nuvexa::gui {

namespace {
// Lines reach the text at most this often.
constexpr int kUpdateMs = 250;
}  // namespace

OutcomesBox::OutcomesBox(QWidget *window, std::optional<QPoint> at, QWidget *over)
    : QDialog(window),
      m_icon(new QLabel(this)),
      m_text(new QPlainTextEdit(this)),
      m_ok(new QPushButton(this)),
      m_tick(new QTimer(this))
{
    // Another program may destroy the box's window outright (xdotool windowclose, a tool of the
    // desktop): Qt would keep the box for shown, and every later line would go into a window
    // that no longer exists. It closes as by OK, and the next outcome opens a new box; the
    // application's one watch does it, taken here wherever a box is made.
    closeDestroyedWindows();
    setAttribute(Qt::WA_DeleteOnClose);
    // Told late, it must not hold up whatever the user turned to since, nor take the keys the
    // user is typing there: it comes up without the focus (see WindowOutcomes for reaching it).
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_ShowWithoutActivating);
    returnkey::actOnFreshPress();
    m_icon->setObjectName(QStringLiteral("outcomeIcon"));
    updateIcon();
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
    connect(m_tick, &QTimer::timeout, this, &OutcomesBox::flush);
    retranslate();
    fitToScreen();
    // Placed by hand (Qt then leaves the position alone): centred over the window, or where the
    // box before it was, then kept inside.
    const QMargins m = frame();
    if (!over)
        over = window;
    if (at) {
        move(*at);
    } else if (over) {
        const QRect under = over->window()->frameGeometry();
        move(under.center() - QPoint((width() + m.left() + m.right()) / 2, (height() + m.top() + m.bottom()) / 2));
    }
    keepInside();
}

OutcomesBox::~OutcomesBox() = default;

void OutcomesBox::updateIcon()
{
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    const auto icon = m_error ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation;
    m_icon->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(iconSize));
}

void OutcomesBox::addLine(const QString &line, bool error)
{
    if (error && !m_error) {
        m_error = true;
        updateIcon();
    }
    m_pending.append(line);
    if (m_shownLines == 0 && !m_tick->isActive()) {
        flush();  // the first line shows at once
        m_tick->start();  // and the ones right after it wait for the tick
        return;
    }
    if (!m_tick->isActive())
        m_tick->start();
}

QStringList OutcomesBox::lines() const
{
    QStringList out = m_text->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return out + m_pending;
}

void OutcomesBox::flush()
{
    if (m_pending.isEmpty())
        return;
    // One append for all that waited: the text is never set again whole.
    m_text->appendPlainText(m_pending.join(QLatin1Char('\n')));
    m_shownLines += int(m_pending.size());
    m_pending.clear();
    fitToScreen();
}

QRect OutcomesBox::availableArea() const
{
    const QScreen *on = screen();
    if (!on && parentWidget())
        on = parentWidget()->screen();
    if (!on)
        on = QGuiApplication::primaryScreen();
    return on ? on->availableGeometry() : QRect(0, 0, 800, 600);
}

QMargins OutcomesBox::frame() const
{
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    const QMargins known(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    if (!known.isNull())
        return known;
    // Not framed yet (or no window manager): room for a title bar and borders.
    const int title = fontMetrics().height() * 2;
    return QMargins(8, title, 8, 8);
}

void OutcomesBox::fitToScreen()
{
    const QRect area = availableArea();
    const QMargins m = frame();
    const int available = area.height() - m.top() - m.bottom();
    // The text grows with its lines up to what leaves room for the button; beyond that it
    // scrolls.
    const QMargins margins = layout()->contentsMargins();
    const int chrome = m_ok->sizeHint().height() + margins.top() + margins.bottom() + layout()->spacing();
    const int wanted =
        (std::max(m_shownLines, 3) + 1) * m_text->fontMetrics().lineSpacing() + 2 * m_text->frameWidth() + 8;
    m_text->setFixedHeight(std::clamp(wanted, 60, std::max(60, available - chrome)));
    setMaximumHeight(std::max(available, minimumSizeHint().height()));
    const int width = std::min(std::max(this->width(), 480), area.width() - m.left() - m.right());
    resize(width, std::min(sizeHint().height(), maximumHeight()));
    keepInside();
}

void OutcomesBox::keepInside()
{
    const QRect area = availableArea();
    const QMargins m = frame();
    // pos() is where the frame begins.
    const QSize outer = size().grownBy(m);
    const int x = std::clamp(pos().x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    const int y = std::clamp(pos().y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != pos())
        move(x, y);
}

void OutcomesBox::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    // A window manager placing the box, or telling its frame late, never leaves it outside.
    if (isVisible())
        QMetaObject::invokeMethod(this, &OutcomesBox::fitToScreen, Qt::QueuedConnection);
}

void OutcomesBox::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The layout, or the window manager, may size the box after it was fitted.
    if (isVisible())
        QMetaObject::invokeMethod(this, &OutcomesBox::keepInside, Qt::QueuedConnection);
}

void OutcomesBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    QMetaObject::invokeMethod(this, &OutcomesBox::fitToScreen, Qt::QueuedConnection);
}

void OutcomesBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void OutcomesBox::retranslate()
{
    setWindowTitle(NTR("Message"));
    m_ok->setText(NTR("OK"));
}

}  // namespace nuvexa::gui
