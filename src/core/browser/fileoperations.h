#pragma once
// The requests of the file operations, shared by the file table's model and the file tree's
// model: one place for each path and body, and for the one reply that is not read by "code".
#include "core/operations/operation.h"

#include <QString>
#include <QStringList>

namespace nuvexa::fileops {

// Whether an item list names anything (a non-empty link code): no action is sent for one that
// does not.
bool namesItems(const QStringList &codes);

// POST bodies with the token; every request sends the JSON and Cookie headers.
RequestSpec deleteItems(const QString &token, const QStringList &codes);
RequestSpec changeSecure(const QString &token, const QStringList &codes, int status);
RequestSpec setDirectLink(const QString &token, const QStringList &codes, int status);
RequestSpec move(const QString &token, const QStringList &codes, const QString &destination);
RequestSpec createFolder(const QString &token, const QString &name, const QString &parentLinkCode);
RequestSpec rename(const QString &token, const QString &newName, const QString &code);
RequestSpec setPass(const QString &token, const QStringList &codes, const QString &pass);
RequestSpec duplicate(const QString &token, const QString &code, const QString &folderLinkCode);

// GET "api/fileops/list" of one folder ("" for the top level): files and folders, one page.
RequestSpec listFolder(const QString &path, int pageIndex, int limit, int dirOnly = 0);

// The copy's reply, for both browsers: success needs the HTTP status 200 and, when the body is
// an object with a "code", that code the integer 200 (a 200 status whose body says otherwise
// is a refusal). Every refusal is "Server error"; a transfer failure or a body that is not
// JSON is "Connection error"; success is "Success".
OperationResult readDuplicate(const ApiOutcome &outcome);

inline constexpr const char *Success = "Success";

}  // namespace nuvexa::fileops
