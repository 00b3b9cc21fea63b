#pragma once
// Small pieces the dialogs build their frames from.
#include <QFont>

class QFrame;
class QWidget;

namespace nuvexa::gui {

// A sunken horizontal rule between a dialog's title and its content.
QFrame *horizontalRule(QWidget *parent);
// `base` at `factor` times its point size, bold when asked.
QFont scaledFont(const QFont &base, qreal factor, bool bold = false);

}  // namespace nuvexa::gui
