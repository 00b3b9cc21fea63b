#include "gui/components/loadingscreen.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QtMath>

namespace nuvexa::gui {

namespace {
constexpr int kSpokes = 12;
constexpr int kBox = 70;
constexpr qreal kSpokeInner = 7.5;
constexpr qreal kSpokeOuter = 13;
constexpr qreal kSpokeWidth = 2.6;
}  // namespace

LoadingScreen::LoadingScreen(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("LoadingScreen"));
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Loading"));
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        // Only the spokes change: the dimmed rest, and the rows under it, stay as painted.
        update(spinnerRect());
    });
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    hide();
}

void LoadingScreen::setActive(bool active)
{
    // Shown or hidden whether or not its page is on screen: a page shown later shows it.
    if (active == !isHidden())
        return;
    if (active) {
        setGeometry(parentWidget()->rect());
        raise();
        show();
        m_timer->start();
        // The keys of the covered controls stop here: the focus moves onto the overlay when it
        // is in what it covers, also while a dialog over the window has the keyboard (the
        // window's own focus then comes back to the overlay and, when it goes, to the control).
        // An overlay of a page not on screen takes nothing.
        QWidget *focused = window()->focusWidget();
        if (isVisible() && focused && focused != this && parentWidget()->isAncestorOf(focused)) {
            m_focusBefore = focused;
            setFocus(Qt::OtherFocusReason);
        }
    } else {
        m_timer->stop();
        const bool hadFocus = window()->focusWidget() == this;
        hide();
        if (hadFocus && m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled())
            m_focusBefore->setFocus(Qt::OtherFocusReason);
        m_focusBefore = nullptr;
    }
}

bool LoadingScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded && isVisible())
            raise();
    }
    return QWidget::eventFilter(watched, event);
}

bool LoadingScreen::event(QEvent *event)
{
    // Tab would otherwise move the focus to a covered control.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            // Escape still cancels a dialog, as its Cancel button does: the dialog goes and
            // abandons its call, which runs on. Every other key stays here.
            if (qobject_cast<QDialog *>(window()) && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel)) {
                event->ignore();
                return false;
            }
            return true;
        }
    }
    return QWidget::event(event);
}

void LoadingScreen::keyPressEvent(QKeyEvent *event) { event->accept(); }
void LoadingScreen::mousePressEvent(QMouseEvent *event) { event->accept(); }
void LoadingScreen::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }
void LoadingScreen::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }
void LoadingScreen::wheelEvent(QWheelEvent *event) { event->accept(); }

void LoadingScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, qRound(0.23 * 255)));

    // The box is drawn light whatever the desktop's colour scheme.
    const QRectF box(width() / 2.0 - kBox / 2.0, height() / 2.0 - kBox / 2.0, kBox, kBox);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 10, 10);

    const QPointF c = box.center();
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at m_step is the darkest; the trail fades behind it.
        const int age = (m_step - i + kSpokes) % kSpokes;
        const int alpha = 235 - age * 16;
        QPen pen(QColor(60, 60, 60, qMax(40, alpha)), kSpokeWidth, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const qreal a = qDegreesToRadians(i * 360.0 / kSpokes - 90.0);
        p.drawLine(c + QPointF(qCos(a) * kSpokeInner, qSin(a) * kSpokeInner),
                   c + QPointF(qCos(a) * kSpokeOuter, qSin(a) * kSpokeOuter));
    }
}

QRect LoadingScreen::spinnerRect() const
{
    // The spokes' round caps reach half a pen's width past their ends; a pixel more for the
    // antialiasing.
    const qreal reach = kSpokeOuter + kSpokeWidth / 2 + 1;
    const QPointF c(width() / 2.0, height() / 2.0);
    return QRectF(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach).toAlignedRect();
}

}  // namespace nuvexa::gui
