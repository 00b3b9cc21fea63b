#pragma once
// The file table's move and copy target trees.
#include <QObject>

namespace nuvexa {

class FolderTreeModel;
class ListFileTableModel;

// Move dialog: `selectedFileMoveLocationLinkCode` / `selectedFileMoveLocation`, kept on open.
FolderTreeModel *forMove(ListFileTableModel *model, QObject *parent = nullptr);
// Copy dialog: `selectedDuplicateToLocationLinkCode` / `selectedFileDuplicateLocation`,
// emptied on open.
FolderTreeModel *forCopy(ListFileTableModel *model, QObject *parent = nullptr);

}  // namespace nuvexa
