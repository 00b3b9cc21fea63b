#include "gui/components/dialogparts.h"

#include "core/app/localization.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>

#include <algorithm>

namespace nuvexa::gui {

QFrame *horizontalRule(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QFont scaledFont(const QFont &base, qreal factor, bool bold)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * factor);
    f.setBold(bold);
    return f;
}

void outlineField(QLineEdit *field, int padding)
{
    // 15 against a body text of 13, so that the field follows the desktop's font size.
    QFont font = QApplication::font(field);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 15.0 / 13.0);
    font.setWeight(QFont::Medium);
    field->setFont(font);
    // The field keeps a margin of its own around the text (2 across, 1 down): the padding
    // given here is what is left of `padding`.
    const int across = std::max(0, padding - 2);
    const int down = std::max(0, padding - 1);
    field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid gray; border-radius: 10px; padding: %1px %2px; }"
                                        "QLineEdit:focus { border-color: palette(highlight); }")
                             .arg(down)
                             .arg(across));
}

QString frameText(const char *text, FrameLanguage language)
{
    if (language == FrameLanguage::System)
        return LocalizationService::shared().systemLookup(QString::fromLatin1(text));
    return QCoreApplication::translate(NUVEXA_TR_CONTEXT, text);
}

}  // namespace nuvexa::gui
