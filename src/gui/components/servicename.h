#pragma once
// How every view shows a name that comes from the service (a file's or a folder's):
// - shownName() (core/app/shownname.h): the name without its bidirectional controls; the
//   models already give it as their display role, so views over them need not ask. Texts a
//   view builds from a record itself (a label, a question) take it from here.
// - elidedName(): the shown name cut at the end (or as `mode` says) with "…" to fit `width`.
// - nameToolTip(): the whole shown name as a tooltip that breaks into lines inside the screen
//   (a long name has no spaces to wrap at), never read as markup.
#include "core/app/shownname.h"

#include <QFontMetrics>
#include <QString>

class QAbstractItemView;
class QWidget;

namespace nuvexa::gui {

using nuvexa::shownName;
QString elidedName(const QString &name, const QFontMetrics &metrics, int width,
                   Qt::TextElideMode mode = Qt::ElideRight);
// `near`: a widget on the screen where the tooltip shows (the primary screen when none).
QString nameToolTip(const QString &name, const QWidget *near = nullptr);
// A delegate's answer to a tooltip event over `rect` of `view`: the whole name, or none.
void showNameToolTip(const QString &name, const QPoint &globalPos, QAbstractItemView *view, const QRect &rect);

}  // namespace nuvexa::gui
