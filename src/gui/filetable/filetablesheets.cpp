/*
 * Builds the file table's dialogs on one base that ties each of them to an operation of the table
 * model. The submit() overrides start the model's call and hand what it returns to follow(). Codes
 * registered with actOn() are compared with those the model reports gone, and one match blocks the
 * confirmation for the rest of the dialog's life. Each override of inputAcceptable() adds its own
 * condition to the base's, so it has to keep calling TableSheet's version.
 */
#include "gui/filetable/filetablesheets.h"

#include "core/app/localization.h"
#include "core/browser/fileoperations.h"
#include "core/browser/listfiletablemodel.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>

#include <algorithm>

namespace nuvexa::gui {

// ---- TableSheet --------------------------------------------------------------------------

TableSheet::TableSheet(ListFileTableModel *model, FileOperations::Action op, const char *title, bool largeTitle,
                       QWidget *parent)
    : OperationSheet(SheetLook::Table, title, largeTitle, parent),
      m_model(model),
      m_op(op)
{
    // Without a model there is no report to set and no signal to connect; the rest of the dialog
    // is still built.
    if (!m_model)
        return;
    setReport(m_model->report(op));
    connect(m_model, &ListFileTableModel::itemsGone, this, &TableSheet::itemsGone);
    // Handing over the dialog's own codes makes them match themselves. The new folder dialog
    // registers none, so a change of folder leaves it usable.
    connect(m_model, &ListFileTableModel::currentPathFolderChanged, this, [this] {
        // Its rows were in the folder left.
        if (!m_items.isEmpty())
            itemsGone(m_items);
    });
}

// Replaces the codes but does not reset m_itemGone. The constructors call it last, once the fields
// that inputAcceptable() reads exist.
void TableSheet::actOn(const QStringList &codes)
{
    m_items = codes;
    updateConfirm();
}

void TableSheet::itemsGone(const QStringList &codes)
{
    // The flag only goes from false to true, so later reports have nothing to add.
    if (m_itemGone)
        return;
    const QSet<QString> gone(codes.begin(), codes.end());
    // One match is enough: with items {"a", "b"} and gone {"b", "c"}, "b" blocks the whole dialog
    // although "a" is still there. Empty codes name no row and are passed over.
    if (std::none_of(m_items.begin(), m_items.end(),
                     [&](const QString &c) { return !c.isEmpty() && gone.contains(c); }))
        return;
    m_itemGone = true;
    updateConfirm();
}

// ---- Name dialogs ------------------------------------------------------------------------

NameTableSheet::NameTableSheet(ListFileTableModel *model, FileOperations::Action op, const char *placeholder,
                               const QString &initialName, QWidget *parent)
    : TableSheet(model, op, N_NOOP("New Folder"), true, parent),
      m_placeholder(placeholder)
{
    setFixedSize(450, 200);
    frame()->insertStretch(0, 1);
    frame()->addStretch(1);
    // Created before the buttons, because inputAcceptable() reads m_field without a null check.
    m_field = addNameRow(&m_label, initialName);
    addButtons();
}

bool NameTableSheet::inputAcceptable() const
{
    // Nothing is trimmed: a name of blanks is the service's to judge.
    return !m_field->text().isEmpty() && TableSheet::inputAcceptable();
}

void NameTableSheet::retranslateContent()
{
    m_label->setText(NTR("Name"));
    // The untranslated text is kept and looked up at each call, so a change of language can be
    // followed. Only the pointer is stored: the text must outlive the dialog, as a literal does.
    m_field->setPlaceholderText(NTR(m_placeholder));
}

CreateNewFolderTableSheet::CreateNewFolderTableSheet(ListFileTableModel *model, const QString &folderLinkCode,
                                                     QWidget *parent)
    : NameTableSheet(model, FileOperations::CreateFolder, N_NOOP("New folder"), QString(), parent),
      m_folderLinkCode(folderLinkCode)
{
    setObjectName(QStringLiteral("createNewFolderTableSheet"));
}

// The folder is the one given at construction, not the one on screen when the name is confirmed.
void CreateNewFolderTableSheet::submit() { follow(model()->createFolder(nameField()->text(), m_folderLinkCode)); }

RenameTableSheet::RenameTableSheet(ListFileTableModel *model, const QString &newName, const QString &code,
                                   QWidget *parent)
    : NameTableSheet(model, FileOperations::Rename, N_NOOP("Rename"), newName, parent),
      m_code(code)
{
    setObjectName(QStringLiteral("renameTableSheet"));
    // Registering the code turns the confirmation off if the file goes away while the name is
    // being typed.
    actOn({code});
}

void RenameTableSheet::submit() { follow(model()->rename(nameField()->text(), m_code)); }

// ---- Password ----------------------------------------------------------------------------

SetPasswordTableSheet::SetPasswordTableSheet(ListFileTableModel *model, const QString &code, bool hasPassword,
                                             QWidget *parent)
    : TableSheet(model, FileOperations::SetPass, N_NOOP("Set Password"), true, parent),
      m_code(code)
{
    setObjectName(QStringLiteral("setPasswordTableSheet"));
    setFixedSize(450, 200);
    frame()->insertStretch(0, 1);
    frame()->addStretch(1);
    m_field = addPasswordRow(&m_label, &m_show);
    if (hasPassword) {
        m_remove = new QPushButton(this);
        m_remove->setObjectName(QStringLiteral("removePasswordButton"));
        // Qt makes buttons in a dialog auto-default; left so, Enter could press this one and
        // remove the password.
        m_remove->setAutoDefault(false);
        // This click does not pass through submit(), so it makes its own checks. The base's
        // inputAcceptable() is named explicitly because this class's version would demand text. An
        // empty password is what asks for the removal.
        connect(m_remove, &QPushButton::clicked, this, [this] {
            // Needs no text in the field, only the file.
            if (!busy() && TableSheet::inputAcceptable())
                follow(this->model()->setPassFile(m_code, QString()));
        });
    }
    addButtons();
    // Needs the row already filled by addButtons(). Inserting at count - 1 puts the button before
    // the last one: with Cancel and OK the index is 1, which gives Cancel, Remove password, OK.
    if (m_remove)
        buttonRow()->insertWidget(buttonRow()->count() - 1, m_remove);
    enableLoadingScreen();
    retranslateContent();
    actOn({code});
}

bool SetPasswordTableSheet::inputAcceptable() const
{
    // Empty text must not get through here: submit() makes the same call as the removal button,
    // and an empty password would remove the present one.
    return !m_field->text().isEmpty() && TableSheet::inputAcceptable();
}

void SetPasswordTableSheet::submit() { follow(model()->setPassFile(m_code, m_field->text())); }

void SetPasswordTableSheet::retranslateContent()
{
    m_label->setText(NTR("Password"));
    m_field->setPlaceholderText(NTR("Password"));
    m_show->setText(NTR("Show"));
    if (m_remove)
        m_remove->setText(NTR("Remove password"));
}

// ---- Confirmations -----------------------------------------------------------------------

ConfirmTableSheet::ConfirmTableSheet(ListFileTableModel *model, FileOperations::Action op, const QStringList &fileCodes,
                                     QWidget *parent)
    : TableSheet(model, op, N_NOOP("Message"), false, parent),
      m_fileCodes(fileCodes)
{
    setFixedSize(350, 140);
    m_question = addQuestion();
    addButtons();
    // The codes are held twice: m_fileCodes is what the subclasses send, the copy kept by actOn()
    // is what is watched for rows that go away.
    actOn(fileCodes);
}

bool ConfirmTableSheet::inputAcceptable() const
{
    return fileops::namesItems(m_fileCodes) && TableSheet::inputAcceptable();
}

void ConfirmTableSheet::retranslateContent() { m_question->setText(NTR("Are you sure want to perform this action?")); }

SetDirectlinkTableSheet::SetDirectlinkTableSheet(ListFileTableModel *model, int status, const QStringList &fileCodes,
                                                 QWidget *parent)
    : ConfirmTableSheet(model, FileOperations::SetDirectLink, fileCodes, parent),
      m_status(status)
{
    setObjectName(QStringLiteral("setDirectlinkTableSheet"));
}

// The list goes out whole or not at all, since a single code known to be gone has already turned
// the confirmation off. The status is passed on as given.
void SetDirectlinkTableSheet::submit() { follow(model()->setDirectLinkFile(m_fileCodes, m_status)); }

OnOffSecureTableSheet::OnOffSecureTableSheet(ListFileTableModel *model, int status, const QStringList &fileCodes,
                                             QWidget *parent)
    : ConfirmTableSheet(model, FileOperations::ChangeSecure, fileCodes, parent),
      m_status(status)
{
    setObjectName(QStringLiteral("onOffSecureTableSheet"));
}

void OnOffSecureTableSheet::submit() { follow(model()->changeSecureFile(m_fileCodes, m_status)); }

DeleteConfirmTableSheet::DeleteConfirmTableSheet(ListFileTableModel *model, const QStringList &fileCodes,
                                                 QWidget *parent)
    : ConfirmTableSheet(model, FileOperations::Delete, fileCodes, parent)
{
    setObjectName(QStringLiteral("deleteConfirmTableSheet"));
}

void DeleteConfirmTableSheet::submit() { follow(model()->deleteFile(m_fileCodes)); }

}  // namespace nuvexa::gui
