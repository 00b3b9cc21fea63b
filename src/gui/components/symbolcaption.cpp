/*
 * Shows a symbol and a plain text side by side. The symbol is a pixmap, which follows neither font
 * nor colour by itself, so updateIcon() draws it again from this widget's font and palette: at
 * construction, in setColor() and when either changes.
 */
#include "gui/components/symbolcaption.h"

#include "gui/components/fonts.h"
#include "gui/components/symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace nuvexa::gui {

SymbolCaption::SymbolCaption(const QString &symbol, QWidget *parent)
    : QWidget(parent),
      m_symbol(symbol),
      m_icon(new QLabel(this)),
      m_text(new QLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    updateIcon();
}

void SymbolCaption::setText(const QString &text) { m_text->setText(text); }

QString SymbolCaption::text() const { return m_text->text(); }

void SymbolCaption::setColor(const QColor &color)
{
    // Set on both: updateIcon() reads this widget's palette, while the label draws the text.
    setTextColor(this, color);
    setTextColor(m_text, color);
    updateIcon();
}

void SymbolCaption::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        updateIcon();
    QWidget::changeEvent(event);
}

void SymbolCaption::updateIcon()
{
    // A font 17 pixels high gives a symbol of 15; below 12 the size stays at 10.
    const int size = qMax(10, QFontMetrics(font()).height() - 2);
    m_icon->setPixmap(symbolPixmap(m_symbol, palette().color(QPalette::WindowText), size));
    m_icon->setFixedSize(size, size);
}

}  // namespace nuvexa::gui
