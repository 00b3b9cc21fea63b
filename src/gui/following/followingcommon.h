#pragma once
// What the views of the following page share: the search rule, the counts texts and the copy
// of web links.
#include <QList>
#include <QString>
#include <QStringList>

namespace nuvexa::gui::following {

// The records whose name, lower-cased, contains the search text, lower-cased (untrimmed);
// all of them for an empty text.
template <class Record>
QList<Record> filtered(const QList<Record> &all, const QString &search)
{
    if (search.isEmpty())
        return all;
    const QString needle = search.toLower();
    QList<Record> out;
    for (const Record &r : all)
        if (r.name.toLower().contains(needle))
            out.append(r);
    return out;
}

// "Total: N" and "Select: N / 10", in the system's language.
QString totalText(int count);
QString selectText(int count);
// Puts the links on the clipboard, one a line.
void copyLinks(const QStringList &links);

}  // namespace nuvexa::gui::following
