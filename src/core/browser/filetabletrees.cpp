/*
 * Both dialogs' trees come from targetTree() over the given model; its flag is false for moving,
 * true for copying.
 */
#include "core/browser/filetabletrees.h"

#include "core/browser/listfiletablemodel.h"
#include "core/folders/targettree.h"

namespace nuvexa {

FolderTreeModel *forMove(ListFileTableModel *model, QObject *parent) { return targetTree(model, false, parent); }

FolderTreeModel *forCopy(ListFileTableModel *model, QObject *parent) { return targetTree(model, true, parent); }

}  // namespace nuvexa
