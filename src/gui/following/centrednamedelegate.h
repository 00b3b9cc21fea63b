#pragma once
// A name cell of the folder lists: the name is one block centred in its column's frame, and when
// it wraps its lines start at one leading edge inside that block. The row is as tall as the
// name's lines (sizeHint); should a row still be shorter, its last line that fits ends in "…" and
// the tooltip holds the name whole.
#include "gui/components/paintedtext.h"

#include <QStyledItemDelegate>

namespace nuvexa::gui {

class CentredNameDelegate : public QStyledItemDelegate, public PaintsCellTexts {
    Q_OBJECT
    Q_INTERFACES(nuvexa::gui::PaintsCellTexts)
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // As tall as the name's lines at its frame's width.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Each line where paint puts it.
    QList<PaintedText> paintedTexts(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

}  // namespace nuvexa::gui
