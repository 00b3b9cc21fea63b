#pragma once
// The file table's move and copy dialogs, with the target-folder tree the two browsers share.
#include "gui/filetable/filetablesheets.h"
#include "gui/sheets/foldertargettree.h"

namespace nuvexa::gui {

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
