#pragma once
// The tree browser's move and copy target trees (its model keeps no location).
#include <QObject>

namespace nuvexa {

class FileManagerModel;
class FolderTreeModel;

FolderTreeModel *forMove(FileManagerModel *model, QObject *parent = nullptr);
FolderTreeModel *forCopy(FileManagerModel *model, QObject *parent = nullptr);

}  // namespace nuvexa
