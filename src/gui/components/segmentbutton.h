#pragma once
// A segment of a two-way switch (the lists of finished and running transfers): the shown
// segment is a push button, the other one flat. A flat button is drawn without its panel, and
// with it goes the style's mark of the keyboard focus: here the focused segment shows the
// style's focus frame whether it is flat or not.
#include <QPushButton>

namespace nuvexa::gui {

class SegmentButton : public QPushButton {
    Q_OBJECT
public:
    explicit SegmentButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace nuvexa::gui
