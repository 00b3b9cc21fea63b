#include "gui/components/messagetext.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextDocument>
#include <QTextOption>
#include <QtMath>

#include <algorithm>
#include <memory>

namespace nuvexa::gui {

namespace {

QTextOption centredWrapping()
{
    QTextOption option;
    option.setAlignment(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// The platform's scroll bar, but its handle never longer than half the groove: a few lines of
// room leave the groove between the arrows shorter than the style's shortest handle, which
// then fills it whole and cannot be told from it.
class ShortRoomScrollStyle : public QProxyStyle {
public:
    ShortRoomScrollStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (metric != PM_ScrollBarSliderMin || !bar)
            return value;
        const int length = bar->orientation == Qt::Horizontal ? bar->rect.width() : bar->rect.height();
        const int groove = length - 2 * QProxyStyle::pixelMetric(PM_ScrollBarExtent, option, widget);
        return std::max(4, std::min(value, groove / 2));
    }
};

// The width of the focus frame around the text.
constexpr int kFocusFrame = 2;

}  // namespace

MessageText::MessageText(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    // Room for the focus frame, painted only while the text has the focus (event()).
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(kFocusFrame);
    auto *scrollStyle = new ShortRoomScrollStyle;
    scrollStyle->setParent(this);
    verticalScrollBar()->setStyle(scrollStyle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    document()->setDefaultTextOption(centredWrapping());
    // Edge to edge, as a label: a sheet's few lines of room are all for the text.
    document()->setDocumentMargin(0);
    // It reads as a line of the sheet, not as an input field: the window's colours.
    viewport()->setAutoFillBackground(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Text, colours.color(QPalette::WindowText));
    setPalette(colours);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &MessageText::centreVertically);
}

void MessageText::setText(const QString &text)
{
    m_text = text;
    setPlainText(text);
    centreVertically();
}

QSize MessageText::sizeHint() const
{
    const int line = fontMetrics().height();
    const int frame = 2 * frameWidth();
    std::unique_ptr<QTextDocument> measure(document()->clone());
    measure->setDefaultTextOption(centredWrapping());
    measure->setTextWidth(-1);
    const int width = std::min(qCeil(measure->idealWidth()), 36 * line);
    measure->setTextWidth(width);
    const int height = std::min(qCeil(measure->size().height()), 24 * line);
    return QSize(width + frame, height + frame);
}

QSize MessageText::minimumSizeHint() const
{
    const int margin = qCeil(2 * document()->documentMargin());
    const int frame = 2 * frameWidth();
    return QSize(fontMetrics().averageCharWidth() * 4 + margin + frame, fontMetrics().lineSpacing() + margin + frame);
}

bool MessageText::event(QEvent *event)
{
    // The frame's own paint (the viewport paints the text): nothing, or the focus frame.
    if (event->type() == QEvent::Paint) {
        if (hasFocus()) {
            QPainter painter(this);
            QStyleOptionFrame frame;
            frame.initFrom(this);
            frame.rect = rect();
            frame.lineWidth = kFocusFrame;
            frame.state |= QStyle::State_HasFocus | QStyle::State_Sunken;
            style()->drawPrimitive(QStyle::PE_FrameLineEdit, &frame, &painter, this);
        }
        return true;
    }
    return QTextEdit::event(event);
}

void MessageText::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    update();
}

void MessageText::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    update();
}

void MessageText::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    centreVertically();
}

void MessageText::centreVertically()
{
    // The lines' height at the viewport's width, which a top margin leaves as it is.
    const int room = height() - 2 * frameWidth();
    const int lines = qCeil(document()->size().height());
    const int top = std::max(0, (room - lines) / 2);
    if (viewportMargins().top() != top)
        setViewportMargins(0, top, 0, 0);
}

}  // namespace nuvexa::gui
