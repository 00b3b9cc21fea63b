#pragma once
// The body every message sheet shares: a window-modal dialog with a centred title "Message", a
// rule, the message as plain text (centred, wrapped) and "OK" below it, retranslated when the
// interface language changes. Each sheet sets the rest of its look (size, title font, keyboard
// role of OK, names) and what OK does; OK's work runs once however often it is asked for.
// A message longer than the sheet's fixed size scrolls inside it (wheel, or the arrow and page
// keys once the text has the focus), so every line can be read.
#include <QDialog>

class QLabel;
class QPushButton;
class QScrollArea;

namespace nuvexa::gui {

class MessageSheet : public QDialog {
    Q_OBJECT
public:
    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    QScrollArea *messageArea() const { return m_area; }
    QPushButton *okButton() const { return m_ok; }
    QLabel *iconLabel() const { return m_icon; }
    // The outcome's icon above the message: information for a success, a warning for a failure.
    void setError(bool error);
    bool isError() const { return m_error; }

protected:
    explicit MessageSheet(QWidget *parent);
    // True the first time only: OK, Escape and the close button may all arrive.
    bool takeOk();
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    static void returnFocusToOpener(QDialog *dialog);

    QLabel *m_title;
    QLabel *m_message;
    QScrollArea *m_area;
    QPushButton *m_ok;
    QLabel *m_icon;
    bool m_done = false;
    bool m_error = false;
};

}  // namespace nuvexa::gui
