#pragma once
// The move and make-a-copy dialogs of the tree browser: the account's folders as a tree of
// target rows (the shared lazily expanding folder tree), the confirm button first, and a busy
// overlay while the request runs. Choosing "Home" sends "0"; no target sends the empty text.
#include "gui/filetree/treesheets.h"

#include <QTreeView>

namespace nuvexa {
class FolderTreeModel;
}

namespace nuvexa::gui {

class FolderTargetTree;

class TargetFolderSheet : public TreeSheet {
    Q_OBJECT
public:
    FolderTargetTree *treeView() const { return m_view; }
    FolderTreeModel *folderTree() const { return m_tree; }
    // The destination the confirm button sends now.
    QString destination() const;
    // A click on a row: choose or clear it as the target, then expand or collapse it.
    void tap(const QModelIndex &index);

protected:
    TargetFolderSheet(FileManagerModel *model, FileOperations::Action op, const char *title, const char *confirmText,
                      QWidget *parent);
    void retranslateContent() override;
    void showEvent(QShowEvent *event) override;
    bool inputAcceptable() const override { return TreeSheet::inputAcceptable(); }

private:
    QLabel *m_choose;
    FolderTargetTree *m_view;
    FolderTreeModel *m_tree;
    bool m_opened = false;
};

// Moves the selected item; the target chosen in an earlier opening stays chosen.
class MoveSheet : public TargetFolderSheet {
    Q_OBJECT
public:
    MoveSheet(FileManagerModel *model, QWidget *parent);

protected:
    void submit() override;
};

// Copies the selected file; every opening starts without a target.
class DuplicateSheet : public TargetFolderSheet {
    Q_OBJECT
public:
    DuplicateSheet(FileManagerModel *model, QWidget *parent);

protected:
    void submit() override;
};

}  // namespace nuvexa::gui
