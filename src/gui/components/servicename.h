#pragma once
// How every view shows a name that comes from the service (a file's or a folder's):
// - shownName() (core/app/shownname.h): the name without its bidirectional controls; the
//   models already give it as their display role, so views over them need not ask.
// - showName(): the one way a view puts a name into a text it builds itself (a label, a row of
//   a widget list, a sentence around the name): the shown form, never read as markup, and for a
//   row the whole name as its tooltip. A view never sets a record's name as a text directly.
// - elidedName(): the shown name cut at the end (or as `mode` says) with "…" to fit `width`.
// - nameToolTip(): the whole shown name as a tooltip that breaks into lines inside the screen
//   (a long name has no spaces to wrap at), never read as markup.
#include "core/app/shownname.h"

#include <QFontMetrics>
#include <QString>

class QAbstractItemView;
class QLabel;
class QListWidgetItem;
class QTreeWidgetItem;
class QWidget;

namespace nuvexa::gui {

using nuvexa::shownName;
QString elidedName(const QString &name, const QFontMetrics &metrics, int width,
                   Qt::TextElideMode mode = Qt::ElideRight);
// `near`: a widget on the screen where the tooltip shows (the primary screen when none).
QString nameToolTip(const QString &name, const QWidget *near = nullptr);
// A delegate's answer to a tooltip event over `rect` of `view`: the whole name, or none.
void showNameToolTip(const QString &name, const QPoint &globalPos, QAbstractItemView *view, const QRect &rect);

// `before` + the name + `after`, the name in its shown form: a question or line about an item.
QString textWithName(const QString &before, const QString &name, const QString &after = QString());
// A label that shows a name (and nothing read as markup).
void showName(QLabel *label, const QString &name);
// A row of a widget list: the shown name as its text and the whole name as its tooltip.
void showName(QTreeWidgetItem *row, int column, const QString &name, const QWidget *near);
void showName(QListWidgetItem *row, const QString &name, const QWidget *near);

}  // namespace nuvexa::gui
