/*
 * Puts names into labels, rows, sentences and tooltips, passing each through shownName() first.
 * The row forms of showName() and showNameToolTip() get their tooltip from nameToolTip(), which
 * breaks the name into lines itself and escapes them. An empty shown name gives an empty tooltip.
 */
#include "gui/components/servicename.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidgetItem>
#include <QScreen>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QTreeWidgetItem>
#include <QWidget>

#include <algorithm>

namespace nuvexa::gui {

QString elidedName(const QString &name, const QFontMetrics &metrics, int width, Qt::TextElideMode mode)
{
    // A negative width, as from a cell narrower than its margins, counts as 0.
    return metrics.elidedText(shownName(name), mode, std::max(0, width));
}

QString nameToolTip(const QString &name, const QWidget *near)
{
    const QString shown = shownName(name);
    if (shown.isEmpty())
        return {};
    const QScreen *screen = near ? near->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QFont font = QToolTip::font();
    const QFontMetrics metrics(font);
    // Half the screen, and no wider than the tooltip's own word-wrapping width (80 average
    // characters), so that the lines are the ones made here.
    int width = metrics.averageCharWidth() * 70;
    if (screen)
        width = std::min(width, screen->availableGeometry().width() / 2);
    // The floor comes last, so it wins over half of a very narrow screen. With an average
    // character of 7 pixels the width is 490, on a screen 800 wide it is 400, and it is never
    // under 70.
    width = std::max(width, metrics.averageCharWidth() * 10);

    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    // createLine() returns an invalid line once the whole text is laid out. A line's length is
    // known only after its width is set.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Escaped after the cut, since the line's start and length count characters of the
        // unescaped name.
        lines << shown.mid(line.textStart(), line.textLength()).toHtmlEscaped();
    }
    layout.endLayout();
    // One line that cannot be taken for markup stays plain text.
    if (lines.size() == 1 && !Qt::mightBeRichText(shown))
        return shown;
    // "pre" keeps runs of spaces and lets the text break only at the <br> put between the lines.
    return QStringLiteral("<qt><p style=\"white-space:pre\">") + lines.join(QStringLiteral("<br>"))
        + QStringLiteral("</p></qt>");
}

void showNameToolTip(const QString &name, const QPoint &globalPos, QAbstractItemView *view, const QRect &rect)
{
    const QString tip = nameToolTip(name, view);
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(globalPos, tip, view->viewport(), rect);
}

QString textWithName(const QString &before, const QString &name, const QString &after)
{
    return before + shownName(name) + after;
}

void showName(QLabel *label, const QString &name)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(shownName(name));
}

void showName(QTreeWidgetItem *row, int column, const QString &name, const QWidget *near)
{
    row->setText(column, shownName(name));
    row->setToolTip(column, nameToolTip(name, near));
}

void showName(QListWidgetItem *row, const QString &name, const QWidget *near)
{
    row->setText(shownName(name));
    row->setToolTip(nameToolTip(name, near));
}

}  // namespace nuvexa::gui
