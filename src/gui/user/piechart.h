#pragma once
// The account charts: a pie of radius 90 whose first slice starts at three o'clock and whose
// slices follow clockwise, each as wide as its share of 360 degrees.
#include "core/account/usermodel.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>

namespace nuvexa::gui {

// One slice of a pie: its angles, in degrees, growing clockwise on screen from three o'clock,
// and its sector of radius 90 around `center` (in the chart's own coordinates).
struct DrawShape {
    DrawShape(int index, QList<Pie> value, QPointF center = {}) : index(index), value(std::move(value)), center(center)
    {}

    int index = 0;
    QList<Pie> value;
    QPointF center;

    double from() const;  // sum of the spans before the slice (exactly 0 for the first)
    double to() const;  // from() plus the slice's own span, summed in the same order
    // Whether the slice can be drawn: a valid index and finite angles (a zero total makes
    // the percents NaN, which draws nothing).
    bool drawable() const;
    // The filled sector from from() to to(); empty when the slice is not drawable or spans
    // nothing.
    QPainterPath path() const;
};

QColor pieColor(PieColor c);

class PieChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int Radius = 90;

    explicit PieChart(QWidget *parent = nullptr);

    void setSlices(const QList<Pie> &slices);
    QList<Pie> slices() const { return m_slices; }
    // How many slices the last paint drew (for tests of the zero-total case).
    int drawnSlices() const { return m_drawn; }

    // The chart's 250 x 180 frame, with room above and below for the disc's shadow.
    static constexpr int ShadowMargin = 10;
    QSize sizeHint() const override { return {250, 180 + 2 * ShadowMargin}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Pie> m_slices;
    int m_drawn = 0;
};

}  // namespace nuvexa::gui
