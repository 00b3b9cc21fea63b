#pragma once
// The message of a sheet: plain text exactly as given, every line centred and wrapped to the
// width it has. A word longer than a line (a long file name, a path) breaks at any character
// rather than running out of sight on both sides. Lines taller than the room scroll (the wheel,
// or the arrow, page, Home and End keys once it has the focus); fewer lines sit in the middle
// of the room. The text can be selected with the mouse. With the keyboard focus it is framed as
// a focused field is; its scroll bar keeps a handle however short the room.
#include <QString>
#include <QTextEdit>

namespace nuvexa::gui {

class MessageText : public QTextEdit {
    Q_OBJECT
public:
    explicit MessageText(QWidget *parent = nullptr);

    // Shown as plain text, never as markup (QTextEdit::setText would guess).
    void setText(const QString &text);
    // The text as it was given, character for character.
    QString text() const { return m_text; }
    Qt::TextFormat textFormat() const { return Qt::PlainText; }

    // As wide as the longest line up to a reading width, as tall as its lines at that width up
    // to a screenful; beyond that it scrolls.
    QSize sizeHint() const override;
    // One line: a fixed-size sheet gives it what is left, and the rest scrolls.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void centreVertically();

    QString m_text;
};

}  // namespace nuvexa::gui
