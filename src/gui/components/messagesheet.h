#pragma once
// The body every message sheet shares: a window-modal dialog with a centred title "Message", a
// rule, the message as plain text (centred, wrapped, see MessageText) and "OK" below it,
// retranslated when the interface language changes. Each sheet sets the rest of its look (size,
// title font, keyboard role of OK, names) and what OK does; OK's work runs once however often it
// is asked for. A message longer than the sheet's fixed size scrolls inside it (wheel, or the
// arrow and page keys once the text has the focus), so every line can be read.
#include "gui/components/dialogparts.h"
#include "gui/components/messagetext.h"

#include <QDialog>

class QAbstractScrollArea;
class QLabel;
class QPushButton;

namespace nuvexa::gui {

class MessageSheet : public QDialog {
    Q_OBJECT
public:
    QLabel *titleLabel() const { return m_title; }
    MessageText *messageLabel() const { return m_message; }
    // The room the message scrolls in (the message itself).
    QAbstractScrollArea *messageArea() const;
    QPushButton *okButton() const { return m_ok; }
    QLabel *iconLabel() const { return m_icon; }
    // The outcome's icon above the message: information for a success, a warning for a failure.
    void setError(bool error);
    bool isError() const { return m_error; }

protected:
    // `language`: whose language the title and OK are in.
    explicit MessageSheet(QWidget *parent, FrameLanguage language = FrameLanguage::Interface);
    // True the first time only: OK, Escape and the close button may all arrive.
    bool takeOk();
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    static void returnFocusToOpener(QDialog *dialog);

    QLabel *m_title;
    MessageText *m_message;
    QPushButton *m_ok;
    QLabel *m_icon;
    FrameLanguage m_language;
    bool m_done = false;
    bool m_error = false;
};

}  // namespace nuvexa::gui
