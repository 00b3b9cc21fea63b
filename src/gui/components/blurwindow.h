#pragma once
// The window background behind the login screen and the main window. Linux desktops offer
// no portable behind-window blur, so this draws the soft translucent-looking material the
// screens were designed over: a light vertical gradient of the window colour.
#include <QWidget>

namespace nuvexa::gui {

class BlurWindow : public QWidget {
    Q_OBJECT
public:
    explicit BlurWindow(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace nuvexa::gui
