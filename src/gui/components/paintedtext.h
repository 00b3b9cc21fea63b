#pragma once
// Texts a widget or an item delegate paints itself, where its layout puts them: the same
// rectangles its paint uses, so that a check can tell whether each text fits its room (a
// QLabel or a QPushButton says so through its size hints; a painted text has none).
#include <QFont>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

class QModelIndex;
class QStyleOptionViewItem;

namespace nuvexa::gui {

struct PaintedText {
    enum class Kind {
        Text,  // drawn on one line into `rect`
        Button,  // a push button's label: `rect` is the whole button, as the style draws it
    };
    Kind kind = Kind::Text;
    QRect rect;
    QString text;  // the whole text, before any eliding
    QFont font;
    Qt::TextElideMode elide = Qt::ElideNone;  // how paint shortens it when it does not fit
    QString toolTip;  // where the whole text can be read when it is shortened
};

// A widget that paints texts of its own.
class PaintsTexts {
public:
    virtual ~PaintsTexts() = default;
    virtual QList<PaintedText> paintedTexts() const = 0;
};

// An item delegate that paints texts of its own in a cell laid out by `option`.
class PaintsCellTexts {
public:
    virtual ~PaintsCellTexts() = default;
    virtual QList<PaintedText> paintedTexts(const QStyleOptionViewItem &option, const QModelIndex &index) const = 0;
};

}  // namespace nuvexa::gui

Q_DECLARE_INTERFACE(nuvexa::gui::PaintsTexts, "nuvexa.gui.PaintsTexts")
Q_DECLARE_INTERFACE(nuvexa::gui::PaintsCellTexts, "nuvexa.gui.PaintsCellTexts")
