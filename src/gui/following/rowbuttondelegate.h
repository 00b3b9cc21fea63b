#pragma once
// A cell painted as a push button whose label is the cell's own text (no widget per row): the
// button sits centred in the cell and shows hover, press and the keyboard focus of its row. A
// press and a release on it make a click (`buttonClicked`); a press elsewhere in the cell is left
// to the view. A cell without text has no button. The label being the cell's text, it is what
// assistive tools read for the cell, and its tooltip.
#include "gui/components/paintedtext.h"

#include <QPersistentModelIndex>
#include <QPoint>
#include <QStyledItemDelegate>

namespace nuvexa::gui {

class RowButtonDelegate : public QStyledItemDelegate, public PaintsCellTexts {
    Q_OBJECT
    Q_INTERFACES(nuvexa::gui::PaintsCellTexts)
public:
    explicit RowButtonDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the button of a cell laid out by `option` is (empty when the cell has no text).
    QRect buttonRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QList<PaintedText> paintedTexts(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // A press on a button waits for its release.
    bool isPressed() const { return m_pressed.isValid(); }
    // Ends a press released away from its cell, which the view does not hand on.
    void cancelPress();

signals:
    // A button was pressed and released inside it.
    void buttonClicked(const QModelIndex &index);
    // The look of a cell's button changed (press ended, pointer left it).
    void buttonChanged(const QModelIndex &index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    QPersistentModelIndex m_pressed;
    QPersistentModelIndex m_hovered;  // the cell whose button the pointer is over
};

}  // namespace nuvexa::gui
