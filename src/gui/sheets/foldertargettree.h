#pragma once
// The target-folder tree of the move and copy dialogs of both browsers, a view over the shared
// lazy folder tree. The tree starts with the closed row "Home"; a click chooses (or un-chooses)
// a row as the target, drawn red, and opens or closes it; opening a folder lists its
// sub-folders again.
#include "core/folders/foldertreemodel.h"
#include "gui/components/foldertreeview.h"

#include <QModelIndex>
#include <QString>

namespace nuvexa {
class ListFileTableModel;
}

namespace nuvexa::gui {

class FolderTargetTree : public FolderTreeView {
    Q_OBJECT
public:
    enum class Kind { Move, Copy };
    // The file table's: a tree over the table model's move or copy target, asking for the top
    // level at once (the dialog is being shown).
    FolderTargetTree(ListFileTableModel *model, Kind kind, QWidget *parent);
    // Over a tree built by the caller, who calls its open() when the dialog shows.
    FolderTargetTree(FolderTreeModel *tree, QWidget *parent);

    FolderTreeModel *treeModel() const { return folderTree(); }
    // The chosen target's link code ("home" for the root, "" for none).
    QString target() const;
    // What a confirm button sends for it: "0" for "Home", "" when none is chosen.
    QString destination() const;
    // The row of a link code, invalid when it is not shown.
    QModelIndex indexOfLinkCode(const QString &linkCode) const;
    bool isOpen(const QModelIndex &index) const;
    // The click of a row: choose or un-choose it, then open or close it.
    void tap(const QModelIndex &index);
};

}  // namespace nuvexa::gui
