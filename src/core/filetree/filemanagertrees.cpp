#include "filetree/filemanagertrees.h"

#include "filetree/filemanagermodel.h"
#include "folders/targettree.h"

namespace nuvexa {

FolderTreeModel *forMove(FileManagerModel *model, QObject *parent)
{
    return targetTree(model, false, parent);
}

FolderTreeModel *forCopy(FileManagerModel *model, QObject *parent)
{
    return targetTree(model, true, parent);
}

}  // namespace nuvexa
