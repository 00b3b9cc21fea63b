#include "gui/components/dialogparts.h"

#include "core/app/localization.h"

#include <QFrame>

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

QString frameText(const char *text, FrameLanguage language)
{
    if (language == FrameLanguage::System)
        return LocalizationService::shared().systemLookup(QString::fromLatin1(text));
    return QCoreApplication::translate(NUVEXA_TR_CONTEXT, text);
}

}  // namespace nuvexa::gui
