#pragma once
// The round profile picture: a person silhouette filling a circle, inside a thin red ring.
// Used as the side menu's profile button and, not clickable, in the account summary.
#include <QAbstractButton>

namespace nuvexa::gui {

class Avatar : public QAbstractButton {
    Q_OBJECT
public:
    // `inner`: the diameter of the picture; the ring sits in a padding of 5 around it.
    explicit Avatar(int inner, bool clickable, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {m_inner + 10, m_inner + 10}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int m_inner;
    bool m_hover = false;
};

}  // namespace nuvexa::gui
