#pragma once
// Line symbols drawn with QPainter and asked for by name ("sidebar.left", "arrow.right", ...),
// since Linux desktops ship no common symbol set: crisp at any size and device pixel ratio, in
// any colour.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace nuvexa::gui {

// Names: "person", "filemenu.and.selection", "arrow.down.circle", "arrow.up.circle",
// "folder.badge.person.crop", "arrow.down.forward.square", "magnifyingglass",
// "centsign.circle", "star", "creditcard", "calendar", "calendar.badge.exclamationmark",
// "sidebar.left", "arrow.right", and for the file table "folder.fill", "doc", "shield.fill",
// "bolt.fill", "key.fill", "lock.fill", "arrowshape.turn.up.left.fill", "chevron.backward",
// "gobackward", "folder.badge.plus", "arrow.up.doc". An unknown name draws nothing.
QPixmap symbolPixmap(const QString &name, const QColor &color, int logicalSize, qreal devicePixelRatio = 0);
QIcon symbolIcon(const QString &name, const QColor &color, int logicalSize = 24);
bool hasSymbol(const QString &name);

}  // namespace nuvexa::gui
