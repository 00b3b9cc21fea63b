#include "gui/components/messagetext.h"

#include <QAbstractTextDocumentLayout>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>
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

}  // namespace

MessageText::MessageText(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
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
