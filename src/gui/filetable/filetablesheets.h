#pragma once
// The file table's dialogs and their common result box. Each dialog only starts its operation
// on the table model; the model reports the outcome through the operation's message, error
// flag and alert flag, the dialog then shows the result box over itself, and the box's OK
// closes the dialog after a success and returns to it after a failure.
#include "browser/listfiletablemodel.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nuvexa::gui {

class LoadingScreen;

// The model members of one table operation, by property name.
struct TableOperation {
    const char *actionName;  // "create-folder", "rename", "delete", ...
    const char *busy;
    const char *error;
    const char *alert;
    const char *message;
};
// nullptr for a name outside the eight.
const TableOperation *tableOperation(const QString &actionName);

// "Message", the result text (plain, as the model holds it) and OK. Escape and the window's
// close button act as OK, so the operation's flags never stay raised behind a closed box.
class FileManagerTableAlert : public QDialog {
    Q_OBJECT
public:
    FileManagerTableAlert(ListFileTableModel *model, QDialog *form, const QString &message,
                          const QString &actionName, QWidget *parent);

    QLabel *messageLabel() const { return m_message; }
    QPushButton *okButton() const { return m_ok; }

    // OK: hides the box, empties the operation's message, lowers its alert flag and, when the
    // operation did not fail, closes the dialog under the box.
    void accept() override;
    void reject() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    QPointer<ListFileTableModel> m_model;
    QPointer<QDialog> m_form;
    QString m_actionName;
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_ok;
    bool m_acknowledged = false;
};

// The closing protocol shared by every table dialog.
class TableSheet : public QDialog {
    Q_OBJECT
public:
    QString actionName() const { return m_actionName; }
    ListFileTableModel *model() const { return m_model; }
    // The result box while it is shown.
    FileManagerTableAlert *resultBox() const { return m_box; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    LoadingScreen *loadingScreen() const { return m_loading; }

protected:
    // Opening clears the operation's earlier result, so a late answer to a dialog that was
    // cancelled never shows up in the next one.
    TableSheet(ListFileTableModel *model, const QString &actionName, QWidget *parent);
    // The two buttons of the dialog: Cancel closes it; the confirm button is the default
    // (Return) and is disabled while the request is in flight or the input is not acceptable.
    void setButtons(QPushButton *confirm, QPushButton *cancel);
    // Covers the dialog with the busy overlay while the request runs.
    void enableLoadingScreen();
    virtual bool inputAcceptable() const { return true; }
    virtual void retranslate() = 0;
    void updateConfirm();
    bool busy() const;
    void changeEvent(QEvent *event) override;

private slots:
    void onAlertChanged();
    void onBusyChanged();

private:
    QPointer<ListFileTableModel> m_model;
    QString m_actionName;
    const TableOperation *m_op;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
    LoadingScreen *m_loading = nullptr;
    QPointer<FileManagerTableAlert> m_box;
};

// New folder and rename: one name field, OK disabled while the name is empty.
class NameTableSheet : public TableSheet {
    Q_OBJECT
public:
    QLineEdit *nameField() const { return m_field; }

protected:
    NameTableSheet(ListFileTableModel *model, const QString &actionName, const char *placeholder,
                   const QString &initialName, QWidget *parent);
    bool inputAcceptable() const override;
    void retranslate() override;
    virtual void submit() = 0;

private:
    const char *m_placeholder;
    QLabel *m_title;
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
    void retranslate() override;

private:
    QString m_code;
    QLabel *m_title;
    QLabel *m_label;
    QLineEdit *m_field;
    QCheckBox *m_show;
    QPushButton *m_remove = nullptr;
};

// "Are you sure want to perform this action?" with Cancel and OK: direct link, secure
// storage and delete.
class ConfirmTableSheet : public TableSheet {
    Q_OBJECT
public:
    QStringList fileCodes() const { return m_fileCodes; }
    QLabel *question() const { return m_question; }

protected:
    ConfirmTableSheet(ListFileTableModel *model, const QString &actionName, const QStringList &fileCodes,
                      QWidget *parent);
    void retranslate() override;
    virtual void submit() = 0;
    QStringList m_fileCodes;

private:
    QLabel *m_title;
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
