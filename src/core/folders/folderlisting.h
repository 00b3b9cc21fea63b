#pragma once
// The one reader of the service's folder listing for folder trees ("api/fileops/list" asked for
// folders only): the request, and the reading of its reply into nodes.
#include "core/folders/foldernode.h"
#include "core/operations/operation.h"

#include <functional>
#include <optional>

namespace nuvexa::folderlisting {

// GET "api/fileops/list" with the Cookie header alone and the query "pageIndex", "dirOnly",
// "limit", "path" (integers, then the path as given; an empty path lists the top level).
RequestSpec request(const QString &path, int index = 0, int isDirOnly = 1, int limit = 0);

// The listed folders as nodes, `id` their position in the reply. `inheritedParentPath` absent:
// nodes of the first level, each recording its own link code; present: what each child records.
// Nothing (and a line on standard output) for a failed request or a reply that is not an array
// of objects, such as the refusal object of an expired session. An element that lacks one of
// "name", "path", "secure" and "linkcode" as text is left out; the others keep their ids.
std::optional<QList<FolderNode>> read(const ApiOutcome &outcome, const std::optional<QStringList> &inheritedParentPath);

// What the children of `parent` record as their parentPath.
inline QStringList childParentPath(const FolderNode &parent)
{
    return parent.parentPath + QStringList{parent.linkcode};
}

// Lists the children of `parent` through `op` as a call of it: `done` gets a copy of `parent`
// holding them once the call ends with a listing, unless `accept` (when given) says no by then
// or the call's starter abandoned it first (a collapsed node, a closed dialog). A failure ends
// the call with its reason and calls nothing.
OperationCall *listChildren(Operation &op, const RequestSpec &request, const FolderNode &parent,
                            std::function<void(const FolderNode &)> done, std::function<bool()> accept = {});

// The root "Home" holding the first level.
FolderNode rootWith(const QList<FolderNode> &firstLevel);

}  // namespace nuvexa::folderlisting
