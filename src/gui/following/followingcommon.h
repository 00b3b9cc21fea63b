#pragma once
// What the views of the following page share: the search rule, the counts texts, the copy
// of web links and the shared follow alert.
#include "core/common/searchkey.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

namespace nuvexa {
class FollowingFolderModel;
class FollowedCalls;
}  // namespace nuvexa

namespace nuvexa::gui::following {

// The records whose name contains the search text (untrimmed), both lower-cased and composed
// alike (core/common/searchkey.h); all of them for an empty text.
template <class Record>
QList<Record> filtered(const QList<Record> &all, const QString &search)
{
    if (search.isEmpty())
        return all;
    const QString needle = searchKey(search);
    QList<Record> out;
    for (const Record &r : all)
        if (searchKey(r.name).contains(needle))
            out.append(r);
    return out;
}

// "Total: N" and "Select: N / 10", in the system's language.
QString totalText(int count);
QString selectText(int count);
// Puts the links on the clipboard, one a line.
void copyLinks(const QStringList &links);

// The model's follow alert, which every follow view shows, as the model holds it.
struct FollowAlert {
    QString text;
    bool error = false;
};
// The alert while it is up and none of `own` (the view's calls) is out: a call of the view
// raises it just before it announces its outcome, which the view shows from the call.
std::optional<FollowAlert> raisedFollowAlert(const FollowingFolderModel *model, const FollowedCalls &own);

// Closes a result box whose model flag was lowered elsewhere, without running its OK (which
// would change the flag again).
void closeQuietly(QPointer<QMessageBox> &box);

}  // namespace nuvexa::gui::following
