/*
 * Scales a base font by a fixed factor per text style and recolours widget text through the
 * palette.
 */
#include "gui/components/fonts.h"

#include <QApplication>
#include <QPalette>

namespace nuvexa::gui {

QFont styledFont(const QFont &base, TextStyle style, QFont::Weight weight)
{
    QFont f = base;
    // A font sized in pixels reports -1 points; 10 stands in, so Title gives 16.
    const qreal pt = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    qreal factor = 1.0;
    switch (style) {
    case TextStyle::LargeTitle: factor = 2.0; break;
    case TextStyle::Title: factor = 1.6; break;
    case TextStyle::Body: factor = 1.0; break;
    case TextStyle::Subheadline: factor = 0.92; break;
    case TextStyle::Caption2: factor = 0.82; break;
    }
    f.setPointSizeF(pt * factor);
    f.setWeight(weight);
    return f;
}

void applyStyle(QWidget *w, TextStyle style, QFont::Weight weight)
{
    // Starts from the application's font, not the widget's current one, so repeated calls don't
    // compound the factor.
    w->setFont(styledFont(QApplication::font(w), style, weight));
}

void setTextColor(QWidget *w, const QColor &color)
{
    QPalette pal = w->palette();
    // Labels, text fields and buttons read different roles.
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::ButtonText, color);
    w->setPalette(pal);
}

}  // namespace nuvexa::gui
