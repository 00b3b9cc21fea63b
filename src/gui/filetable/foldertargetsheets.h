#pragma once
// The move and copy dialogs with their target-folder tree. The tree starts with the closed row
// "Home"; a click chooses (or un-chooses) a row as the target, drawn red, and opens or closes
// it; opening a folder lists its sub-folders again, collapsing drops them. A listing that
// arrives for a row that was closed or rebuilt since is dropped.
#include "browser/filetable.h"
#include "filetable/filetablesheets.h"

#include <QHash>
#include <QTreeWidget>

namespace nuvexa::gui {

class FolderTargetTree : public QTreeWidget {
    Q_OBJECT
public:
    // `targetProperty`: the model member that holds the chosen target's link code.
    FolderTargetTree(ListFileTableModel *model, const char *targetProperty, QWidget *parent);

    QString target() const;
    // The row of a link code, nullptr when it is not shown.
    QTreeWidgetItem *itemForLinkCode(const QString &linkcode) const;
    bool isOpen(const QTreeWidgetItem *item) const;
    // The click of a row: choose or un-choose it, then open or close it.
    void tap(QTreeWidgetItem *item);

private:
    void rebuild();
    QTreeWidgetItem *addItem(QTreeWidgetItem *parent, const MoveListFolderTable &node);
    void open(QTreeWidgetItem *item);
    void close(QTreeWidgetItem *item);
    void fillChildren(QTreeWidgetItem *item, const MoveListFolderTable &node);
    void dropChildren(QTreeWidgetItem *item);
    void forget(QTreeWidgetItem *item);
    void paintTarget();

    QPointer<ListFileTableModel> m_model;
    const char *m_targetProperty;
    quint64 m_nextId = 1;
    QHash<quint64, QTreeWidgetItem *> m_items;         // live rows by id
    QHash<quint64, MoveListFolderTable> m_nodes;       // each row's own copy of its node
    QHash<quint64, quint64> m_tickets;                 // row id -> sub-folder request in flight
};

// The common form of the two: a title, "Choose Nuvexa Folder", the tree and two buttons.
class FolderTargetSheet : public TableSheet {
    Q_OBJECT
public:
    FolderTargetTree *tree() const { return m_tree; }
    // The destination the confirm button sends: "0" for "Home", "" when none is chosen.
    QString destination() const;

protected:
    FolderTargetSheet(ListFileTableModel *model, const QString &actionName, const char *targetProperty,
                      const char *title, const char *confirmText, QWidget *parent);
    void retranslate() override;
    virtual void submit() = 0;

private:
    const char *m_titleText;
    const char *m_confirmText;
    QLabel *m_title;
    QLabel *m_choose;
    FolderTargetTree *m_tree;
};

// Moves the given rows into the chosen folder. The target is kept between openings.
class MoveTableSheet : public FolderTargetSheet {
    Q_OBJECT
public:
    MoveTableSheet(ListFileTableModel *model, const QStringList &fileCodes, QWidget *parent);
    QStringList fileCodes() const { return m_fileCodes; }

protected:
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
