#pragma once
// The "Account resource" tab: three cards (storage without guarantee, guaranteed storage,
// today's download traffic), each a pie chart beside a legend of bars and amounts.
#include "core/account/usermodel.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace nuvexa::gui {

class PieChart;

// One legend bar: a bar as long as the slice's share of half the width, then the amount.
class LegendBar : public QWidget {
    Q_OBJECT
public:
    explicit LegendBar(const Pie &slice, QWidget *parent = nullptr);
    // The bar's length for a share `value` (percent) of `width`; 0 for NaN.
    static qreal getWidth(qreal width, qreal value);
    qreal barWidth() const { return getWidth(width() / 2.0, m_slice.percent); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Pie m_slice;
};

class UserResource : public QWidget {
    Q_OBJECT
public:
    explicit UserResource(UserModel *userModel, QWidget *parent = nullptr);

    PieChart *chart(int card) const;
    QLabel *title(int card) const;
    // The legend rows of a card: name label per slice.
    QList<QLabel *> legendNames(int card) const;

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Card {
        const char *english;
        QList<Pie> (UserModel::*slices)() const;
        PieChart *chart = nullptr;
        QLabel *title = nullptr;
        QVBoxLayout *rows = nullptr;
        QList<QLabel *> names;
        QList<QWidget *> rowWidgets;
        QList<Pie> shown;
    };
    void rebuild(Card &card);
    void refresh();
    void retranslate();

    QPointer<UserModel> m_model;
    QList<Card> m_cards;
};

}  // namespace nuvexa::gui
