#pragma once
// A name cell of the folder lists: the name is one block centred in its column, and when it wraps
// its lines start at one leading edge inside that block. A name longer than the row's lines end
// in "…" on the last line that fits; the tooltip holds it whole.
#include "gui/components/paintedtext.h"

#include <QStyledItemDelegate>

namespace nuvexa::gui {

class CentredNameDelegate : public QStyledItemDelegate, public PaintsCellTexts {
    Q_OBJECT
    Q_INTERFACES(nuvexa::gui::PaintsCellTexts)
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Each line where paint puts it.
    QList<PaintedText> paintedTexts(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

}  // namespace nuvexa::gui
