#pragma once
// Text styles of the screens, derived from the application font so that they follow the
// desktop's font size.
#include <QFont>
#include <QWidget>

namespace nuvexa::gui {

enum class TextStyle { LargeTitle, Title, Body, Subheadline, Caption2 };

QFont styledFont(const QFont &base, TextStyle style, QFont::Weight weight = QFont::Normal);
void applyStyle(QWidget *w, TextStyle style, QFont::Weight weight = QFont::Normal);
void setTextColor(QWidget *w, const QColor &color);

}  // namespace nuvexa::gui
