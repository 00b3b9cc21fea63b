#pragma once
// The window-level box of upload outcomes that arrive once their dialog has closed (refused
// upload addresses, unusable ones): one line per file, gathered while the box is open. Lines
// are added to the text a few times a second, never by setting the whole text again, and the
// text scrolls inside a frame that keeps the box within the screen's available height, so OK
// always shows. Window-modal over `window`, deleted when it closes.
#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace nuvexa::gui {

class UploadOutcomesBox : public QDialog {
    Q_OBJECT
public:
    explicit UploadOutcomesBox(QWidget *window);

    // Adds one line; it shows at the next update (the first at once).
    void addLine(const QString &line);
    // Everything shown so far, and what waits for the next update.
    QStringList lines() const;
    QPlainTextEdit *textArea() const { return m_text; }
    QPushButton *okButton() const { return m_ok; }
    // Shows what waits now (the timer does it by itself).
    void flush();

protected:
    void changeEvent(QEvent *event) override;

private:
    void fitToScreen();
    void retranslate();

    QLabel *m_icon;
    QPlainTextEdit *m_text;
    QPushButton *m_ok;
    QTimer *m_tick;
    QStringList m_pending;
    int m_shownLines = 0;
};

}  // namespace nuvexa::gui
