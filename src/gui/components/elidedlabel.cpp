#include "gui/components/elidedlabel.h"

#include "gui/components/servicename.h"

#include <QPainter>
#include <QStyle>

namespace nuvexa::gui {

ElidedLabel::ElidedLabel(QWidget *parent, Qt::TextElideMode mode) : QLabel(parent), m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Told to the check that no text is cut unawares: this label cuts by design.
    setProperty("elidesText", true);
}

void ElidedLabel::setWholeText(const QString &text)
{
    setText(text);
    // What it shows holds names from the service: without bidi controls, whole in the tooltip.
    setToolTip(nameToolTip(text, this));
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize whole = QLabel::minimumSizeHint();
    const int few = fontMetrics().horizontalAdvance(QStringLiteral("Mmm…")) + 2 * margin();
    return {std::min(whole.width(), few), whole.height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = elidedName(text(), fontMetrics(), area.width(), m_mode);
    style()->drawItemText(&p, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown,
                          foregroundRole());
}

}  // namespace nuvexa::gui
