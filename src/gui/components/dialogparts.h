#pragma once
// Small pieces the dialogs build their frames from.
#include <QFont>
#include <QString>

class QFrame;
class QLineEdit;
class QWidget;

namespace nuvexa::gui {

// A sunken horizontal rule between a dialog's title and its content.
QFrame *horizontalRule(QWidget *parent);
// `base` at `factor` times its point size, bold when asked.
QFont scaledFont(const QFont &base, qreal factor, bool bold = false);
// The dialogs' text field look: a gray rounded outline (radius 10, line 1) in place of the
// platform's frame, `padding` between it and the text, and the text a little larger than the
// body text, in medium weight. The outline takes the highlight colour while the field has the
// focus, as a focused field's frame does.
void outlineField(QLineEdit *field, int padding = 10);

// The language of a box's own "Message" and "OK": the interface language the user chose, or the
// system's (QLocale::system()), which the login alert and the upload page's sheet follow.
enum class FrameLanguage { Interface, System };
// The fixed text `text` (marked with N_NOOP) in `language`.
QString frameText(const char *text, FrameLanguage language);

}  // namespace nuvexa::gui
