#pragma once
// A text link: blue, underlined, pointing-hand cursor, no bezel; keyboard focus shows a ring.
#include <QAbstractButton>

namespace nuvexa::gui {

class LinkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit LinkButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace nuvexa::gui
