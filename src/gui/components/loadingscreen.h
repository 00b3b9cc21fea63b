#pragma once
// The dimmed busy overlay: covers its parent, takes every click and key aimed at what lies
// under it, and shows a spinner in a small white box. In a dialog, Escape passes on to the
// dialog, which takes it as its Cancel.
#include <QPointer>
#include <QWidget>

class QTimer;

namespace nuvexa::gui {

class LoadingScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoadingScreen(QWidget *parent);

    // Shows (raised over the parent's other children) or hides it. Shown, it takes the keyboard
    // focus when the focus is in what it covers, and gives it back when it hides; it never takes
    // it from elsewhere (a page not on screen, the tab bar that switched to its page).
    void setActive(bool active);
    bool isActive() const { return !isHidden(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // Where the spinner's spokes are drawn: all that a new frame repaints.
    QRect spinnerRect() const;

    QTimer *m_timer;
    int m_step = 0;
    QPointer<QWidget> m_focusBefore;
};

}  // namespace nuvexa::gui
