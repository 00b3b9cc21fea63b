#pragma once
// The file table's dialogs, on the shared dialog bodies. Each dialog only starts calls of its
// operation on the table model and follows them; the outcome of its own call shows in the
// result box over it, whose OK closes the dialog after a success and returns to it after a
// failure.
#include "core/app/localization.h"
#include "core/browser/listfiletablemodel.h"
#include "gui/sheets/operationsheet.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nuvexa::gui {

// The table's result box.
using FileManagerTableAlert = OperationResultBox;

// The closing protocol shared by every table dialog, on the table model's operation `op`.
class TableSheet : public OperationSheet {
    Q_OBJECT
public:
    FileOperations::Action operation() const { return m_op; }
    ListFileTableModel *model() const { return m_model; }
    // The rows the dialog acts on: the codes it was given when it opened.
    const QStringList &items() const { return m_items; }

protected:
    TableSheet(ListFileTableModel *model, FileOperations::Action op, const char *title, bool largeTitle,
               QWidget *parent);
    // A dialog acting on rows keeps their codes; once one of them is known to be gone (a delete
    // or move of it succeeded, or the folder on screen was left) the confirm button is off, so
    // nothing is sent for a row that is gone. A relist that has not loaded a row's page yet, a
    // new page or a rename leave it on.
    void actOn(const QStringList &codes);
    bool inputAcceptable() const override { return !m_itemGone; }
    // Cancel, then the confirm button ("OK" unless given).
    void addButtons(const char *confirmText = N_NOOP("OK"), bool confirmFirst = false)
    {
        OperationSheet::addButtons(confirmText, confirmFirst);
    }

private:
    void itemsGone(const QStringList &codes);
    QPointer<ListFileTableModel> m_model;
    FileOperations::Action m_op;
    QStringList m_items;
    bool m_itemGone = false;
};

// New folder and rename: one name field, OK disabled while the name is empty.
class NameTableSheet : public TableSheet {
    Q_OBJECT
public:
    QLineEdit *nameField() const { return m_field; }

protected:
    NameTableSheet(ListFileTableModel *model, FileOperations::Action op, const char *placeholder,
                   const QString &initialName, QWidget *parent);
    bool inputAcceptable() const override;
    void retranslateContent() override;

private:
    const char *m_placeholder;
    QLabel *m_label;
    QLineEdit *m_field;
};

class CreateNewFolderTableSheet : public NameTableSheet {
    Q_OBJECT
public:
    CreateNewFolderTableSheet(ListFileTableModel *model, const QString &folderLinkCode, QWidget *parent);
    QString folderLinkCode() const { return m_folderLinkCode; }

protected:
    void submit() override;

private:
    QString m_folderLinkCode;
};

class RenameTableSheet : public NameTableSheet {
    Q_OBJECT
public:
    RenameTableSheet(ListFileTableModel *model, const QString &newName, const QString &code, QWidget *parent);
    QString code() const { return m_code; }

protected:
    void submit() override;

private:
    QString m_code;
};

// Sets, replaces or removes the password of one file. The field is masked unless the user
// asks to see it; the current password is never shown, only whether there is one.
class SetPasswordTableSheet : public TableSheet {
    Q_OBJECT
public:
    SetPasswordTableSheet(ListFileTableModel *model, const QString &code, bool hasPassword, QWidget *parent);
    QLineEdit *passwordField() const { return m_field; }
    QCheckBox *showPassword() const { return m_show; }
    QPushButton *removeButton() const { return m_remove; }  // nullptr when the file has none

protected:
    bool inputAcceptable() const override;
    void submit() override;
    void retranslateContent() override;

private:
    QString m_code;
    QLabel *m_label;
    QLineEdit *m_field;
    QCheckBox *m_show;
    QPushButton *m_remove = nullptr;
};

// "Are you sure want to perform this action?" with Cancel and OK: direct link, secure
// storage and delete. OK is off without a file to act on.
class ConfirmTableSheet : public TableSheet {
    Q_OBJECT
public:
    QStringList fileCodes() const { return m_fileCodes; }
    QLabel *question() const { return m_question; }

protected:
    ConfirmTableSheet(ListFileTableModel *model, FileOperations::Action op, const QStringList &fileCodes,
                      QWidget *parent);
    bool inputAcceptable() const override;
    void retranslateContent() override;
    QStringList m_fileCodes;

private:
    QLabel *m_question;
};

class SetDirectlinkTableSheet : public ConfirmTableSheet {
    Q_OBJECT
public:
    SetDirectlinkTableSheet(ListFileTableModel *model, int status, const QStringList &fileCodes, QWidget *parent);
    int status() const { return m_status; }

protected:
    void submit() override;

private:
    int m_status;
};

class OnOffSecureTableSheet : public ConfirmTableSheet {
    Q_OBJECT
public:
    OnOffSecureTableSheet(ListFileTableModel *model, int status, const QStringList &fileCodes, QWidget *parent);
    int status() const { return m_status; }

protected:
    void submit() override;

private:
    int m_status;
};

class DeleteConfirmTableSheet : public ConfirmTableSheet {
    Q_OBJECT
public:
    DeleteConfirmTableSheet(ListFileTableModel *model, const QStringList &fileCodes, QWidget *parent);

protected:
    void submit() override;
};

}  // namespace nuvexa::gui
