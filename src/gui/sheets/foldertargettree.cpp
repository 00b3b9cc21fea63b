/*
 * Turns the folder tree view into a target chooser: it builds or takes a tree model and forwards
 * questions and clicks to it, keeping no choice of its own.
 */
#include "gui/sheets/foldertargettree.h"

#include "core/browser/filetabletrees.h"
#include "core/browser/listfiletablemodel.h"
#include "core/filetree/file.h"

namespace nuvexa::gui {

FolderTargetTree::FolderTargetTree(ListFileTableModel *model, Kind kind, QWidget *parent)
    : FolderTargetTree(kind == Kind::Copy ? forCopy(model) : forMove(model), parent)
{
    // The tree just made becomes a child of this view and is deleted with it.
    folderTree()->setParent(this);
    // The dialog is being shown: ask for the top level (the copy tree also forgets its target).
    folderTree()->open();
}

FolderTargetTree::FolderTargetTree(FolderTreeModel *tree, QWidget *parent) : FolderTreeView(tree, parent)
{
    setObjectName(QStringLiteral("folderTargetTree"));
}

QString FolderTargetTree::target() const { return folderTree()->targetLinkCode(); }

QString FolderTargetTree::destination() const { return File::folderArgument(target()); }

QModelIndex FolderTargetTree::indexOfLinkCode(const QString &linkcode) const
{
    return folderTree()->indexOfLinkCode(linkcode);
}

bool FolderTargetTree::isOpen(const QModelIndex &index) const { return folderTree()->isExpanded(index); }

void FolderTargetTree::tap(const QModelIndex &index)
{
    // An index of another model has a row that means nothing in this tree, so it is dropped like
    // an invalid one.
    if (index.isValid() && index.model() == folderTree())
        folderTree()->tap(index);
}

}  // namespace nuvexa::gui
