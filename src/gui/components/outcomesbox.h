#pragma once
// The window-level box of outcomes that arrive once their dialog has closed (refused upload
// addresses, a link list's failures, a single link's answer): one line each, gathered while the
// box is open. Its icon is information while every line tells a success, a warning from the
// first failure on. Lines are added to the text a few times a second, never by setting the
// whole text again. The box, with the window manager's frame, stays wholly inside its screen's
// available area as it grows: it is moved back in when it would leave it, and beyond the
// available height its text scrolls, so OK is always on screen. A non-modal window of `window`
// (shown with show(), not open(), which would make it window-modal), deleted when it closes,
// also when another program destroys its window. It comes up without taking the focus from the
// window the user is working in.
#include <QDialog>
#include <QMargins>
#include <QPoint>
#include <QStringList>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace nuvexa::gui {

class OutcomesBox : public QDialog {
    Q_OBJECT
public:
    // Opens centred over `over` (by default `window`), or with its frame's top left corner at
    // `at` (where the box before it was); either way inside the available area.
    explicit OutcomesBox(QWidget *window, std::optional<QPoint> at = std::nullopt, QWidget *over = nullptr);
    ~OutcomesBox() override;

    // Adds one line; it shows at the next update (the first at once). `error`: the line tells a
    // failure.
    void addLine(const QString &line, bool error = true);
    // Whether a line told a failure (the icon is a warning).
    bool showsError() const { return m_error; }
    // Everything shown so far, and what waits for the next update.
    QStringList lines() const;
    QPlainTextEdit *textArea() const { return m_text; }
    QPushButton *okButton() const { return m_ok; }
    // Shows what waits now (the timer does it by itself).
    void flush();

protected:
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fitToScreen();
    // Moves the box, frame included, back inside the available area.
    void keepInside();
    QRect availableArea() const;
    // The window manager's frame around the box; a generous guess until it is known.
    QMargins frame() const;
    void retranslate();
    void updateIcon();

    QLabel *m_icon;
    QPlainTextEdit *m_text;
    QPushButton *m_ok;
    QTimer *m_tick;
    QStringList m_pending;
    int m_shownLines = 0;
    bool m_error = false;
};

}  // namespace nuvexa::gui
