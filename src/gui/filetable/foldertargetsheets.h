#pragma once
// The move and copy dialogs with their target-folder tree, a view over the shared lazy folder
// tree. The tree starts with the closed row "Home"; a click chooses (or un-chooses) a row as
// the target, drawn red, and opens or closes it; opening a folder lists its sub-folders again.
#include "core/folders/foldertreemodel.h"
#include "gui/components/foldertreeview.h"
#include "gui/filetable/filetablesheets.h"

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

// The common form of the two: a title, "Choose Nuvexa Folder", the tree and two buttons.
class FolderTargetSheet : public TableSheet {
    Q_OBJECT
public:
    FolderTargetTree *tree() const { return m_tree; }
    // The destination the confirm button sends: "0" for "Home", "" when none is chosen.
    QString destination() const;

protected:
    FolderTargetSheet(ListFileTableModel *model, FileOperations::Action op, FolderTargetTree::Kind kind,
                      const char *title, const char *confirmText, QWidget *parent);
    void retranslateContent() override;

private:
    QLabel *m_choose;
    FolderTargetTree *m_tree;
};

// Moves the given rows into the chosen folder. The target is kept between openings. The
// confirm button is off without a row to move.
class MoveTableSheet : public FolderTargetSheet {
    Q_OBJECT
public:
    MoveTableSheet(ListFileTableModel *model, const QStringList &fileCodes, QWidget *parent);
    QStringList fileCodes() const { return m_fileCodes; }

protected:
    bool inputAcceptable() const override;
    void submit() override;

private:
    QStringList m_fileCodes;
};

// Copies one file into the chosen folder. Every opening starts with no target.
class DuplicateTableSheet : public FolderTargetSheet {
    Q_OBJECT
public:
    DuplicateTableSheet(ListFileTableModel *model, const QString &code, QWidget *parent);
    QString code() const { return m_code; }

protected:
    void submit() override;

private:
    QString m_code;
};

}  // namespace nuvexa::gui
