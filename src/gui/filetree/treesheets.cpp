/*
 * Runs one file tree model operation per dialog, on the shared sheet bodies. A constructor builds
 * the fields and buttons, inputAcceptable() decides whether the input may be confirmed, and
 * submit() hands the result of the model call to follow(). Apart from the new folder sheet, which
 * works on a given folder link code, submit() reads the model's selection afresh and does nothing
 * without one. Rename, the two switches and delete also pass a completion that writes the changed
 * item back to the selection.
 */
#include "gui/filetree/treesheets.h"

#include "core/app/localization.h"
#include "gui/components/servicename.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace nuvexa::gui {

TreeSheet::TreeSheet(FileManagerModel *model, FileOperations::Action op, const char *title, bool largeTitle,
                     QWidget *parent)
    : OperationSheet(SheetLook::Tree, title, largeTitle, parent),
      m_model(model),
      m_op(op)
{
    // Without a model the sheet is still built, but it has no report to show, and selected() stays
    // empty.
    if (!m_model)
        return;
    setReport(m_model->report(op));
    // The confirm button depends on the selected item, so it is judged again whenever the
    // selection changes.
    connect(m_model, &FileManagerModel::selectedFileDetailChanged, this, &TreeSheet::updateConfirm);
}

// Returning nothing for a missing model lets each submit() that has found an item use model()
// without a check of its own.
std::optional<File> TreeSheet::selected() const { return m_model ? m_model->selectedFileDetail() : std::nullopt; }

// ---------------------------------------------------------------------------------------------

NameSheet::NameSheet(FileManagerModel *model, FileOperations::Action op, const char *placeholder, const QString &start,
                     QWidget *parent)
    : TreeSheet(model, op, N_NOOP("New Folder"), true, parent),
      m_placeholder(placeholder)
{
    setMinimumSize(350, 140);
    m_field = addNameRow(&m_label, start);
    addButtons(N_NOOP("OK"), false);
}

bool NameSheet::inputAcceptable() const
{
    // Only the exact empty text is refused: blanks are the service's to judge.
    return !m_field->text().isEmpty() && TreeSheet::inputAcceptable();
}

void NameSheet::retranslateContent()
{
    m_label->setText(NTR("Name"));
    // The placeholder is stored as an untranslated key and looked up on each call, so it can
    // follow a change of language.
    m_field->setPlaceholderText(NTR(m_placeholder));
}

RenameSheet::RenameSheet(FileManagerModel *model, const QString &newName, QWidget *parent)
    : NameSheet(model, FileOperations::Rename, N_NOOP("Rename"), newName, parent)
{}

void RenameSheet::submit()
{
    const std::optional<File> item = selected();
    if (!item)
        return;
    // The completion holds the model, not the dialog: it still runs after Cancel.
    QPointer<FileManagerModel> m = model();
    // The name goes out exactly as typed, with no trimming.
    follow(m->rename(nameField()->text(), *item, [m](const File &f) {
        if (m)
            m->writeBackSelected(f);
    }));
}

CreateNewFolderSheet::CreateNewFolderSheet(FileManagerModel *model, const QString &folderLinkCode, QWidget *parent)
    : NameSheet(model, FileOperations::CreateFolder, N_NOOP("New folder"), QString(), parent),
      m_folderLinkCode(folderLinkCode)
{
    // While the base constructors run, virtual calls do not reach this class's inputAcceptable(),
    // and the link code is not set yet. Only from here on can the button be judged by the folder
    // instead of the selected item.
    updateConfirm();
}

bool CreateNewFolderSheet::inputAcceptable() const
{
    // Needs a receiving folder, not a selected item.
    return !nameField()->text().isEmpty() && model() && !m_folderLinkCode.isEmpty();
}

// Needs no selection; the model and the folder's link code are the preconditions that
// inputAcceptable() checks.
void CreateNewFolderSheet::submit() { follow(model()->createFolder(nameField()->text(), m_folderLinkCode)); }

// ---------------------------------------------------------------------------------------------

SetPasswordSheet::SetPasswordSheet(FileManagerModel *model, QWidget *parent)
    : TreeSheet(model, FileOperations::SetPass, N_NOOP("Set Password"), true, parent)
{
    setMinimumSize(450, 200);
    m_field = addPasswordRow(&m_label, &m_show);
    addButtons(N_NOOP("OK"), false);
    m_remove = new QPushButton(this);
    // Push buttons in a dialog are auto-default unless told otherwise. Turned off, so that Return
    // goes to the confirm button and does not remove the password.
    m_remove->setAutoDefault(false);
    // Goes in just before the row's last entry: in a row of two it lands at index 1 and the last
    // one moves to 2.
    buttonRow()->insertWidget(buttonRow()->count() - 1, m_remove);
    // Removal does not pass through submit() or the confirm button's state, so it checks for an
    // item and a running request itself. `this->model()` is needed because plain `model` names the
    // constructor's parameter, which the lambda does not capture.
    connect(m_remove, &QPushButton::clicked, this, [this] {
        const std::optional<File> item = selected();
        if (item && !busy())
            follow(this->model()->setPassFile({item->linkcode}, QString()));
    });
    m_remove->setObjectName(QStringLiteral("removePasswordButton"));
    // The base class's connection refreshes only the confirm button; the remove button needs its
    // own.
    if (model)
        connect(model, &FileManagerModel::selectedFileDetailChanged, this, &SetPasswordSheet::updateRemove);
    enableLoadingScreen();
    // These calls wait until the remove button exists, as its text, visibility and enabled state
    // are set by them.
    retranslateContent();
    updateRemove();
    updateConfirm();
}

bool SetPasswordSheet::inputAcceptable() const { return !m_field->text().isEmpty() && TreeSheet::inputAcceptable(); }

void SetPasswordSheet::updateRemove()
{
    const std::optional<File> item = selected();
    // Offered while the item has a password; with nothing selected it stays in view but off.
    m_remove->setVisible(!item || !item->pwd.isEmpty());
    m_remove->setEnabled(item.has_value());
}

void SetPasswordSheet::submit()
{
    const std::optional<File> item = selected();
    if (item)
        follow(model()->setPassFile({item->linkcode}, m_field->text()));
}

void SetPasswordSheet::retranslateContent()
{
    m_label->setText(NTR("Password"));
    m_field->setPlaceholderText(NTR("Password"));
    m_show->setText(NTR("Show password"));
    // The button is created after the other widgets and is null until then, so an earlier call
    // must skip it.
    if (m_remove)
        m_remove->setText(NTR("Remove password"));
}

// ---------------------------------------------------------------------------------------------

SwitchSheet::SwitchSheet(FileManagerModel *model, FileOperations::Action op, QWidget *parent)
    : TreeSheet(model, op, N_NOOP("Message"), false, parent)
{
    setMinimumSize(350, 140);
    m_question = addQuestion();
    addButtons(N_NOOP("OK"), false);
}

int SwitchSheet::status() const
{
    const std::optional<File> item = selected();
    const QString current = !item ? QString() : op() == FileOperations::SetDirectLink ? item->directlink : item->secure;
    // Compared as text: "1" is on; anything else, the empty text included, is off.
    const bool on = current
        == QString::number(op() == FileOperations::SetDirectLink ? FileManagerModel::ON_DIRECTLINK
                                                                 : FileManagerModel::ON_SECURE_FILE);
    // Gives the opposite of the current state: an item whose text is "1" yields 0, while "0" or no
    // item yields 1.
    return on ? 0 : 1;
}

void SwitchSheet::submit()
{
    const std::optional<File> item = selected();
    if (!item)
        return;
    QPointer<FileManagerModel> m = model();
    // The model calls work on lists, but this sheet sends one item, so the first result is the one
    // to write back. The emptiness check is needed because first() requires a non-empty list.
    auto writeBack = [m](const FileList &items) {
        if (m && !items.isEmpty())
            m->writeBackSelected(items.first());
    };
    // Item and status come from the same selection, read at the moment of confirming, so a change
    // made while the dialog was open is taken into account.
    if (op() == FileOperations::SetDirectLink)
        follow(m->setDirectLinkFile({item->linkcode}, status(), {*item}, writeBack));
    else
        follow(m->changeSecureFile({item->linkcode}, status(), {*item}, writeBack));
}

void SwitchSheet::retranslateContent() { m_question->setText(NTR("Are you sure want to perform this action?")); }

// ---------------------------------------------------------------------------------------------

DeleteConfirmSheet::DeleteConfirmSheet(FileManagerModel *model, const QString &fileName, QWidget *parent)
    : TreeSheet(model, FileOperations::Delete, N_NOOP("Message"), false, parent),
      m_fileName(fileName)
{
    setMinimumSize(350, 140);
    m_question = addQuestion();
    m_question->setTextFormat(Qt::PlainText);  // the name is never read as markup
    addButtons(N_NOOP("OK"), false);
    // Called here because the question label and the stored name are both ready by now. The name
    // serves the question only; submit() deletes the model's selected item.
    retranslateContent();
}

void DeleteConfirmSheet::submit()
{
    const std::optional<File> item = selected();
    if (!item)
        return;
    QPointer<FileManagerModel> m = model();
    // If the item written back has its link code emptied, inputAcceptable() refuses it from then
    // on, which prevents a second delete of the same item.
    follow(m->deleteFile(*item, [m](const File &f) {
        if (m)
            m->writeBackSelected(f);
    }));
}

void DeleteConfirmSheet::retranslateContent()
{
    // The fixed part is translated; the name is shown in its shown form, never looked up.
    m_question->setText(textWithName(NTR("Are you sure want to delete "), m_fileName));
}

}  // namespace nuvexa::gui
