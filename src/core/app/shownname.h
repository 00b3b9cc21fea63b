#pragma once
// The shown form of a name that comes from the service (a file's or a folder's): the name with
// its bidirectional controls taken out (embeddings, overrides and isolates U+202A-U+202E,
// U+2066-U+2069, and the marks U+200E, U+200F, U+061C), so that it reads in the order of its
// characters: "txt<RLO>exe.txt"-style tricks never show a file as something it is not.
//
// The models give it as their Qt::DisplayRole, and the name as it is under Qt::EditRole: a view
// over them shows the shown form without asking for it. What is edited, saved or sent to the
// service keeps the name as it is.
#include <QString>

namespace nuvexa {

QString shownName(const QString &name);

}  // namespace nuvexa
