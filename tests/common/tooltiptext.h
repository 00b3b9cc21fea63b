#pragma once
// What a tooltip reads as on screen: a rich tooltip's text without its markup and without the
// line breaks it was laid out in (a long name breaks anywhere), a plain one as it is.
#include <QString>
#include <QTextDocumentFragment>

namespace nuvexa::test {

inline QString toolTipText(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QString plain = QTextDocumentFragment::fromHtml(tip).toPlainText();
    plain.remove(QChar::LineSeparator);
    plain.remove(QChar::ParagraphSeparator);
    plain.remove(QLatin1Char('\n'));
    return plain;
}

}  // namespace nuvexa::test
