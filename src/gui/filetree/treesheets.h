#pragma once
// The tree browser's dialogs, on the dialog bodies shared with the file table. Each dialog
// starts one operation of the file tree model on the selected item; the model reports the
// outcome through the operation's message, error flag and alert flag; the dialog then opens the
// result box over itself, whose OK closes the dialog after a success and returns to it after a
// failure. Dialogs are built when opened and deleted when closed; window-modal, shown with
// open().
#include "core/filetree/filemanagermodel.h"
#include "gui/sheets/operationsheet.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nuvexa::gui {

// The tree browser's result box.
using FileManagerAlert = OperationResultBox;

// The tree browser's sheets: the shared bodies in the tree's look, on the operation `op` of
// the file tree model and its selected item. The confirm button needs a selected item (unless
// a subclass says otherwise); a success closes the sheet as a dismissal.
class TreeSheet : public OperationSheet {
    Q_OBJECT
public:
    FileManagerModel *model() const { return m_model; }
    FileOperations::Action op() const { return m_op; }
    // The item the dialog acts on: the model's selected item (none without a model).
    std::optional<File> selected() const;

protected:
    TreeSheet(FileManagerModel *model, FileOperations::Action op, const char *title, bool largeTitle, QWidget *parent);
    // The confirm button is the default action (Return); `confirmFirst` puts it before Cancel.
    void addButtons(const char *confirmText, bool confirmFirst)
    {
        OperationSheet::addButtons(confirmText, confirmFirst);
    }
    // A moved or deleted item (its link code emptied) offers nothing to act on.
    bool inputAcceptable() const override
    {
        const std::optional<File> item = selected();
        return item && !item->linkcode.isEmpty();
    }
    void closeAfterSuccess() override { reject(); }

private:
    QPointer<FileManagerModel> m_model;
    FileOperations::Action m_op;
};

// Rename and new folder: one name field; OK disabled while the field is exactly empty.
class NameSheet : public TreeSheet {
    Q_OBJECT
public:
    QLineEdit *nameField() const { return m_field; }

protected:
    NameSheet(FileManagerModel *model, FileOperations::Action op, const char *placeholder, const QString &start,
              QWidget *parent);
    bool inputAcceptable() const override;
    void retranslateContent() override;

private:
    const char *m_placeholder;
    QLabel *m_label;
    QLineEdit *m_field;
};

class RenameSheet : public NameSheet {
    Q_OBJECT
public:
    RenameSheet(FileManagerModel *model, const QString &newName, QWidget *parent);

protected:
    void submit() override;
};

class CreateNewFolderSheet : public NameSheet {
    Q_OBJECT
public:
    // `folderLinkCode`: the folder that receives the new one ("0" for the root).
    CreateNewFolderSheet(FileManagerModel *model, const QString &folderLinkCode, QWidget *parent);
    QString folderLinkCode() const { return m_folderLinkCode; }

protected:
    bool inputAcceptable() const override;
    void submit() override;

private:
    QString m_folderLinkCode;
};

// Sets or removes the selected file's password. The field is masked unless the user asks to
// see it; the current password is never shown, only whether there is one.
class SetPasswordSheet : public TreeSheet {
    Q_OBJECT
public:
    SetPasswordSheet(FileManagerModel *model, QWidget *parent);
    QLineEdit *passwordField() const { return m_field; }
    QCheckBox *showPassword() const { return m_show; }
    QPushButton *removeButton() const { return m_remove; }

protected:
    bool inputAcceptable() const override;
    void submit() override;
    void retranslateContent() override;

private:
    void updateRemove();
    QLabel *m_label;
    QLineEdit *m_field;
    QCheckBox *m_show;
    QPushButton *m_remove = nullptr;
};

// "Are you sure want to perform this action?": switches the direct link or the secure storage
// of the selected file to the opposite of its current state.
class SwitchSheet : public TreeSheet {
    Q_OBJECT
public:
    QLabel *question() const { return m_question; }
    // The status OK sends for the selected item now.
    int status() const;

protected:
    SwitchSheet(FileManagerModel *model, FileOperations::Action op, QWidget *parent);
    void submit() override;
    void retranslateContent() override;

private:
    QLabel *m_question;
};

class SetDirectlinkSheet : public SwitchSheet {
    Q_OBJECT
public:
    SetDirectlinkSheet(FileManagerModel *model, QWidget *parent)
        : SwitchSheet(model, FileOperations::SetDirectLink, parent)
    {}
};

class OnOffSecureSheet : public SwitchSheet {
    Q_OBJECT
public:
    OnOffSecureSheet(FileManagerModel *model, QWidget *parent)
        : SwitchSheet(model, FileOperations::ChangeSecure, parent)
    {}
};

// "Are you sure want to delete <name>" with Cancel and OK.
class DeleteConfirmSheet : public TreeSheet {
    Q_OBJECT
public:
    DeleteConfirmSheet(FileManagerModel *model, const QString &fileName, QWidget *parent);
    QLabel *question() const { return m_question; }

protected:
    void submit() override;
    void retranslateContent() override;

private:
    QString m_fileName;
    QLabel *m_question;
};

}  // namespace nuvexa::gui
