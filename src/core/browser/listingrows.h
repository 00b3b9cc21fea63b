#pragma once
// The rows of a folder listing as the service sends it: one row per listed item, its date and
// size texts. Shared by the file table, the tree browser and the following model.
#include "core/browser/filetable.h"

#include <QJsonValue>
#include <QString>
#include <optional>

namespace nuvexa::listingrows {

// The date text of a listed item: "dd/MM/yyyy" in the local time zone; "undefined" for a
// time that cannot be shown.
QString convertDate(double secondsSince1970);
// The display text of a byte count (decimal units).
QString formatByteCount(qint64 bytes);
// One row from one listed item; nullopt for an element that cannot be a row.
std::optional<FileTable> rowFromItem(const QJsonValue &item, const QString &webClientUrl);
// Before a batch of rows is made on a thread: the date texts remembered there belong to one
// time zone, and are forgotten when it has changed.
void checkDateTextZone();

}  // namespace nuvexa::listingrows
