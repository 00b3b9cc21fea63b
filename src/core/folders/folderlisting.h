#pragma once
// The one reader of the service's folder listing for folder trees ("api/fileops/list" asked for
// folders only): the request, and the reading of its reply into nodes.
#include "core/folders/foldernode.h"
#include "core/operations/operation.h"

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

// The root "Home" holding the first level.
FolderNode rootWith(const QList<FolderNode> &firstLevel);

}  // namespace nuvexa::folderlisting
