#include "filetable/filetablesheets.h"

#include "app/localization.h"
#include "browser/listfiletablemodel.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPushButton>

namespace nuvexa::gui {

namespace {

const TableOperation kOperations[] = {
    {"create-folder", "isLoadingCreateNewFolder", "isCreateNewFolderError", "isShowAlertCreateFolderMsg",
     "alertCreateFolderMsg"},
    {"rename", "isLoadingRename", "isRenameError", "isShowAlertRenameMsg", "alertRenameMsg"},
    {"delete", "isLoadingDelete", "isDeleteError", "isShowAlertDeleteMsg", "alertDeleteMsg"},
    {"move", "isLoadingMove", "isMoveError", "isShowAlertMoveMsg", "alertMoveMsg"},
    {"duplicate", "isLoadingDuplicateFile", "isDuplicateFileError", "isShowAlertDuplicateFileMsg",
     "alertDuplicateFileMsg"},
    {"set-pass", "isLoadingSetPassFile", "isSetPassFileError", "isShowAlertSetPassFileMsg", "alertSetPassFileMsg"},
    {"on-off-secure", "isLoadingChangeSecureFile", "isChangeSecureFileError", "isShowAlertChangeSecureFileMsg",
     "alertChangeSecureFileMsg"},
    {"set-directlink", "isLoadingSetDirectLinkFile", "isSetDirectLinkFileError", "isShowAlertSetDirectLinkFileMsg",
     "alertSetDirectLinkFileMsg"},
};

// Connects the notify signal of `property` on `sender` to the slot `slot` of `receiver`.
void connectPropertyNotify(QObject *sender, const char *property, QObject *receiver, const char *slot)
{
    const QMetaObject *mo = sender->metaObject();
    const QMetaProperty prop = mo->property(mo->indexOfProperty(property));
    const QMetaObject *rmo = receiver->metaObject();
    const QMetaMethod method = rmo->method(rmo->indexOfSlot(slot));
    if (prop.hasNotifySignal() && method.isValid())
        QObject::connect(sender, prop.notifySignal(), receiver, method);
}

}  // namespace

const TableOperation *tableOperation(const QString &actionName)
{
    for (const TableOperation &op : kOperations)
        if (actionName == QLatin1String(op.actionName))
            return &op;
    return nullptr;
}

// ---- TableSheet --------------------------------------------------------------------------

TableSheet::TableSheet(ListFileTableModel *model, const QString &actionName, const char *title, bool largeTitle,
                       QWidget *parent)
    : OperationSheet(SheetLook::Table, title, largeTitle, parent), m_model(model), m_actionName(actionName),
      m_op(tableOperation(actionName))
{
    if (!m_model || !m_op)
        return;
    QPointer<ListFileTableModel> m = m_model;
    const TableOperation *op = m_op;
    SheetPort port;
    port.busy = [m, op] { return m && m->property(op->busy).toBool(); };
    port.alert = [m, op] { return m && m->property(op->alert).toBool(); };
    port.message = [m, op] { return m ? m->property(op->message).toString() : QString(); };
    port.acknowledge = [m, op] {
        if (!m)
            return false;
        m->setProperty(op->message, QString());
        m->setProperty(op->alert, false);
        return !m->property(op->error).toBool();
    };
    setPort(std::move(port));
    m_model->setProperty(m_op->message, QString());
    m_model->setProperty(m_op->alert, false);
    connectPropertyNotify(m_model, m_op->alert, this, "onOperationChanged()");
    connectPropertyNotify(m_model, m_op->busy, this, "onOperationChanged()");
}

// ---- Name dialogs ------------------------------------------------------------------------

NameTableSheet::NameTableSheet(ListFileTableModel *model, const QString &actionName, const char *placeholder,
                               const QString &initialName, QWidget *parent)
    : TableSheet(model, actionName, N_NOOP("New Folder"), true, parent), m_placeholder(placeholder)
{
    setFixedSize(450, 200);
    frame()->insertStretch(0, 1);
    frame()->addStretch(1);
    m_field = addNameRow(&m_label, initialName);
    addButtons();
}

bool NameTableSheet::inputAcceptable() const
{
    // Nothing is trimmed: a name of blanks is the service's to judge.
    return !m_field->text().isEmpty();
}

void NameTableSheet::retranslateContent()
{
    m_label->setText(NTR("Name"));
    m_field->setPlaceholderText(NTR(m_placeholder));
}

CreateNewFolderTableSheet::CreateNewFolderTableSheet(ListFileTableModel *model, const QString &folderLinkCode,
                                                     QWidget *parent)
    : NameTableSheet(model, QStringLiteral("create-folder"), N_NOOP("New folder"), QString(), parent),
      m_folderLinkCode(folderLinkCode)
{
    setObjectName(QStringLiteral("createNewFolderTableSheet"));
}

void CreateNewFolderTableSheet::submit()
{
    model()->createFolder(nameField()->text(), m_folderLinkCode);
}

RenameTableSheet::RenameTableSheet(ListFileTableModel *model, const QString &newName, const QString &code,
                                   QWidget *parent)
    : NameTableSheet(model, QStringLiteral("rename"), N_NOOP("Rename"), newName, parent), m_code(code)
{
    setObjectName(QStringLiteral("renameTableSheet"));
}

void RenameTableSheet::submit()
{
    model()->rename(nameField()->text(), m_code);
}

// ---- Password ----------------------------------------------------------------------------

SetPasswordTableSheet::SetPasswordTableSheet(ListFileTableModel *model, const QString &code, bool hasPassword,
                                             QWidget *parent)
    : TableSheet(model, QStringLiteral("set-pass"), N_NOOP("Set Password"), true, parent), m_code(code)
{
    setObjectName(QStringLiteral("setPasswordTableSheet"));
    setFixedSize(450, 200);
    frame()->insertStretch(0, 1);
    frame()->addStretch(1);
    m_field = addPasswordRow(&m_label, &m_show);
    if (hasPassword) {
        m_remove = new QPushButton(this);
        m_remove->setObjectName(QStringLiteral("removePasswordButton"));
        m_remove->setAutoDefault(false);
        connect(m_remove, &QPushButton::clicked, this, [this] {
            if (!busy())
                this->model()->setPassFile(m_code, QString());
        });
        connect(model, &ListFileTableModel::isLoadingSetPassFileChanged, this, [this] { m_remove->setEnabled(!busy()); });
    }
    addButtons();
    if (m_remove)
        buttonRow()->insertWidget(buttonRow()->count() - 1, m_remove);
    enableLoadingScreen();
    retranslateContent();
}

bool SetPasswordTableSheet::inputAcceptable() const
{
    return !m_field->text().isEmpty();
}

void SetPasswordTableSheet::submit()
{
    model()->setPassFile(m_code, m_field->text());
}

void SetPasswordTableSheet::retranslateContent()
{
    m_label->setText(NTR("Password"));
    m_field->setPlaceholderText(NTR("Password"));
    m_show->setText(NTR("Show"));
    if (m_remove)
        m_remove->setText(NTR("Remove password"));
}

// ---- Confirmations -----------------------------------------------------------------------

ConfirmTableSheet::ConfirmTableSheet(ListFileTableModel *model, const QString &actionName,
                                     const QStringList &fileCodes, QWidget *parent)
    : TableSheet(model, actionName, N_NOOP("Message"), false, parent), m_fileCodes(fileCodes)
{
    setFixedSize(350, 140);
    m_question = addQuestion();
    addButtons();
}

void ConfirmTableSheet::retranslateContent()
{
    m_question->setText(NTR("Are you sure want to perform this action?"));
}

SetDirectlinkTableSheet::SetDirectlinkTableSheet(ListFileTableModel *model, int status,
                                                 const QStringList &fileCodes, QWidget *parent)
    : ConfirmTableSheet(model, QStringLiteral("set-directlink"), fileCodes, parent), m_status(status)
{
    setObjectName(QStringLiteral("setDirectlinkTableSheet"));
}

void SetDirectlinkTableSheet::submit()
{
    model()->setDirectLinkFile(m_fileCodes, m_status);
}

OnOffSecureTableSheet::OnOffSecureTableSheet(ListFileTableModel *model, int status, const QStringList &fileCodes,
                                             QWidget *parent)
    : ConfirmTableSheet(model, QStringLiteral("on-off-secure"), fileCodes, parent), m_status(status)
{
    setObjectName(QStringLiteral("onOffSecureTableSheet"));
}

void OnOffSecureTableSheet::submit()
{
    model()->changeSecureFile(m_fileCodes, m_status);
}

DeleteConfirmTableSheet::DeleteConfirmTableSheet(ListFileTableModel *model, const QStringList &fileCodes,
                                                 QWidget *parent)
    : ConfirmTableSheet(model, QStringLiteral("delete"), fileCodes, parent)
{
    setObjectName(QStringLiteral("deleteConfirmTableSheet"));
}

void DeleteConfirmTableSheet::submit()
{
    model()->deleteFile(m_fileCodes);
}

}  // namespace nuvexa::gui
