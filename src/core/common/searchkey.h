#pragma once
// The form in which a list's search compares a name with the text typed: lower-cased and in
// Unicode's composed form (NFC), so that "café" typed with a composed "é" finds a name written
// with "e" and a combining accent, and the other way round. Accents are not folded: "cafe"
// finds neither. A list keeps the form of each name from when the name arrives, not computed
// again at each keystroke.
#include <QString>

namespace nuvexa {

QString searchKey(const QString &text);

}  // namespace nuvexa
