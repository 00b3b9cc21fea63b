/*
 * Both target trees come from one shared targetTree call, differing only in its second argument:
 * false for move, true for copy.
 */
#include "core/filetree/filemanagertrees.h"

#include "core/filetree/filemanagermodel.h"
#include "core/folders/targettree.h"

namespace nuvexa {

FolderTreeModel *forMove(FileManagerModel *model, QObject *parent) { return targetTree(model, false, parent); }

FolderTreeModel *forCopy(FileManagerModel *model, QObject *parent) { return targetTree(model, true, parent); }

}  // namespace nuvexa
