/*
 * A folder tree view that owns the model it shows and hands taps and link-code lookups straight to
 * it.
 */
#include "gui/upload/uploadlocationtree.h"

#include "core/folders/foldertreemodel.h"
#include "core/uploads/uploadmodel.h"
#include "core/uploads/uploadtree.h"

namespace nuvexa::gui {

UploadLocationTree::UploadLocationTree(UploadModel *uploader, QWidget *parent)
    : UploadLocationTree(uploader, forUpload(uploader, false), parent)
{}

UploadLocationTree::UploadLocationTree(UploadModel *uploader, FolderTreeModel *tree, QWidget *parent)
    : FolderTreeView(tree, parent),
      m_uploader(uploader)
{
    // The tree is deleted with the view from here on, so a caller must not delete it.
    tree->setParent(this);
    setObjectName(QStringLiteral("uploadLocationTree"));
    setExpansionAnimated(true);
}

void UploadLocationTree::tap(const QModelIndex &index)
{
    // A model may only be given indexes it created itself.
    if (!index.isValid() || index.model() != folderTree())
        return;
    folderTree()->tap(index);
}

QModelIndex UploadLocationTree::findRow(const QString &linkCode) const
{
    return folderTree()->indexOfLinkCode(linkCode);
}

}  // namespace nuvexa::gui
