#pragma once
// How every view shows a name that comes from the service (a file's or a folder's):
// - shownName(): the name with its bidirectional controls taken out (embeddings, overrides and
//   isolates U+202A-U+202E, U+2066-U+2069, and the marks U+200E, U+200F, U+061C), so that it
//   reads in the order of its characters: "txt<RLO>exe.txt"-style tricks never show a file as
//   something it is not. For the screen only: what is edited, saved or sent to the service
//   keeps the name as it is.
// - elidedName(): the shown name cut at the end (or as `mode` says) with "…" to fit `width`.
// - nameToolTip(): the whole shown name as a tooltip that breaks into lines inside the screen
//   (a long name has no spaces to wrap at), never read as markup.
#include <QFontMetrics>
#include <QString>

class QAbstractItemView;
class QWidget;

namespace nuvexa::gui {

QString shownName(const QString &name);
QString elidedName(const QString &name, const QFontMetrics &metrics, int width,
                   Qt::TextElideMode mode = Qt::ElideRight);
// `near`: a widget on the screen where the tooltip shows (the primary screen when none).
QString nameToolTip(const QString &name, const QWidget *near = nullptr);
// A delegate's answer to a tooltip event over `rect` of `view`: the whole name, or none.
void showNameToolTip(const QString &name, const QPoint &globalPos, QAbstractItemView *view, const QRect &rect);

}  // namespace nuvexa::gui
