#pragma once
// Whether a dialog's text field is painted with the dialogs' field look: a gray outline with
// rounded corners (radius 10, line 1) in place of the platform's frame, `padding` around the
// text, and a larger, medium-weight font. Read from the window's own pixels, as it shows.
#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <cstdlib>

namespace nuvexa::test {

// An empty text when the look is right; what is wrong otherwise.
inline QString outlineFault(QLineEdit *field, int padding = 10)
{
    if (!field->isVisible())
        return QStringLiteral("%1 is not shown").arg(field->objectName());
    QWidget *window = field->window();
    const QImage image = window->grab().toImage();
    const QPoint at = field->mapTo(window, QPoint(0, 0));
    const int h = field->height();
    const auto near = [](const QColor &a, const QColor &b, int by) {
        return std::abs(a.red() - b.red()) <= by && std::abs(a.green() - b.green()) <= by
            && std::abs(a.blue() - b.blue()) <= by;
    };
    const auto named = [](const QColor &c) { return c.name(); };
    // The window around the field, just outside its left edge.
    const QColor around = image.pixelColor(at + QPoint(-2, h / 2));
    // A corner point outside a radius of 10 but inside any square or slightly rounded frame.
    const QColor corner = image.pixelColor(at + QPoint(1, 1));
    if (!near(corner, around, 8))
        return QStringLiteral("%1: corner %2, window %3: not rounded")
            .arg(field->objectName(), named(corner), named(around));
    // The outline's line on the left edge: gray (the highlight while the field has the focus).
    const QColor edge = image.pixelColor(at + QPoint(0, h / 2));
    const QColor line = field->hasFocus() ? field->palette().color(QPalette::Highlight) : QColor(128, 128, 128);
    if (!near(edge, line, 24))
        return QStringLiteral("%1: edge %2, not %3").arg(field->objectName(), named(edge), named(line));
    const QFont base = QApplication::font(field);
    if (field->font().weight() != QFont::Medium)
        return QStringLiteral("%1: font weight %2").arg(field->objectName()).arg(field->font().weight());
    if (std::abs(field->font().pointSizeF() - base.pointSizeF() * 15.0 / 13.0) > 0.1)
        return QStringLiteral("%1: font size %2").arg(field->objectName()).arg(field->font().pointSizeF());
    // The padding around the text, and the line around that.
    const int inner = QFontMetrics(field->font()).height() + 2 * padding + 2;
    if (field->sizeHint().height() < inner)
        return QStringLiteral("%1: %2 high, less than %3")
            .arg(field->objectName())
            .arg(field->sizeHint().height())
            .arg(inner);
    return {};
}

}  // namespace nuvexa::test
