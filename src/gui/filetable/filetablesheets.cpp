#include "filetable/filetablesheets.h"

#include "app/localization.h"
#include "browser/listfiletablemodel.h"
#include "components/loadingscreen.h"

#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPushButton>
#include <QVBoxLayout>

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

QFont scaledFont(const QFont &base, qreal factor, bool bold = false)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * factor);
    f.setBold(bold);
    return f;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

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

// ---- FileManagerTableAlert ---------------------------------------------------------------

FileManagerTableAlert::FileManagerTableAlert(ListFileTableModel *model, QDialog *form, const QString &message,
                                             const QString &actionName, QWidget *parent)
    : QDialog(parent), m_model(model), m_form(form), m_actionName(actionName)
{
    setObjectName(QStringLiteral("fileManagerTableAlert"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(300, 150);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(scaledFont(font(), 1.8));
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("resultMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setText(message);
    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &FileManagerTableAlert::accept);
    layout->addWidget(m_title);
    layout->addWidget(divider(this));
    layout->addWidget(m_message, 1);
    layout->addWidget(m_ok, 0, Qt::AlignCenter);
    retranslate();
}

void FileManagerTableAlert::accept()
{
    if (!m_acknowledged) {
        m_acknowledged = true;
        bool closeForm = false;
        if (const TableOperation *op = tableOperation(m_actionName); op && m_model) {
            m_model->setProperty(op->message, QString());
            m_model->setProperty(op->alert, false);
            closeForm = !m_model->property(op->error).toBool();
        }
        QDialog::accept();
        if (closeForm && m_form)
            m_form->accept();
        return;
    }
    QDialog::accept();
}

void FileManagerTableAlert::reject()
{
    accept();
}

void FileManagerTableAlert::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void FileManagerTableAlert::retranslate()
{
    setWindowTitle(NTR("Message"));
    m_title->setText(NTR("Message"));
    m_ok->setText(NTR("OK"));
}

// ---- TableSheet --------------------------------------------------------------------------

TableSheet::TableSheet(ListFileTableModel *model, const QString &actionName, QWidget *parent)
    : QDialog(parent), m_model(model), m_actionName(actionName), m_op(tableOperation(actionName))
{
    setWindowModality(Qt::WindowModal);
    if (m_model && m_op) {
        m_model->setProperty(m_op->message, QString());
        m_model->setProperty(m_op->alert, false);
        connectPropertyNotify(m_model, m_op->alert, this, "onAlertChanged()");
        connectPropertyNotify(m_model, m_op->busy, this, "onBusyChanged()");
    }
}

void TableSheet::setButtons(QPushButton *confirm, QPushButton *cancel)
{
    m_confirm = confirm;
    m_cancel = cancel;
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_confirm->setDefault(true);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    updateConfirm();
}

void TableSheet::enableLoadingScreen()
{
    m_loading = new LoadingScreen(this);
    m_loading->setActive(busy());
}

bool TableSheet::busy() const
{
    return m_model && m_op && m_model->property(m_op->busy).toBool();
}

void TableSheet::updateConfirm()
{
    if (m_confirm)
        m_confirm->setEnabled(inputAcceptable() && !busy());
}

void TableSheet::onBusyChanged()
{
    updateConfirm();
    if (m_loading)
        m_loading->setActive(busy());
}

void TableSheet::onAlertChanged()
{
    if (!m_model || !m_op)
        return;
    const bool raised = m_model->property(m_op->alert).toBool();
    if (!raised) {
        // Lowered by someone else (a newer run): the box goes without its OK action.
        if (m_box) {
            m_box->hide();
            m_box->deleteLater();
            m_box = nullptr;
        }
        return;
    }
    const QString message = m_model->property(m_op->message).toString();
    if (m_box) {
        m_box->messageLabel()->setText(message);
        return;
    }
    m_box = new FileManagerTableAlert(m_model, this, message, m_actionName, this);
    connect(m_box, &QDialog::finished, m_box, &QObject::deleteLater);
    m_box->open();
}

void TableSheet::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

// ---- Name dialogs ------------------------------------------------------------------------

NameTableSheet::NameTableSheet(ListFileTableModel *model, const QString &actionName, const char *placeholder,
                               const QString &initialName, QWidget *parent)
    : TableSheet(model, actionName, parent), m_placeholder(placeholder)
{
    setFixedSize(450, 200);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(scaledFont(font(), 1.8));
    layout->addStretch(1);
    layout->addWidget(m_title);
    layout->addWidget(divider(this));
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    m_label = new QLabel(this);
    m_label->setFont(scaledFont(font(), 1.4));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("nameField"));
    m_field->setText(initialName);
    m_field->setMinimumWidth(250);
    row->addStretch(1);
    row->addWidget(m_label);
    row->addWidget(m_field);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(this);
    auto *ok = new QPushButton(this);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    connect(m_field, &QLineEdit::textChanged, this, &NameTableSheet::updateConfirm);
    connect(ok, &QPushButton::clicked, this, [this] {
        if (inputAcceptable() && !busy())
            submit();
    });
    setButtons(ok, cancel);
    retranslate();
}

bool NameTableSheet::inputAcceptable() const
{
    // Nothing is trimmed: a name of blanks is the service's to judge.
    return !m_field->text().isEmpty();
}

void NameTableSheet::retranslate()
{
    setWindowTitle(NTR("New Folder"));
    m_title->setText(NTR("New Folder"));
    m_label->setText(NTR("Name"));
    m_field->setPlaceholderText(QCoreApplication::translate(NUVEXA_TR_CONTEXT, m_placeholder));
    cancelButton()->setText(NTR("Cancel"));
    confirmButton()->setText(NTR("OK"));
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
    : TableSheet(model, QStringLiteral("set-pass"), parent), m_code(code)
{
    setObjectName(QStringLiteral("setPasswordTableSheet"));
    setFixedSize(450, 200);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(scaledFont(font(), 1.8));
    layout->addStretch(1);
    layout->addWidget(m_title);
    layout->addWidget(divider(this));
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    m_label = new QLabel(this);
    m_label->setFont(scaledFont(font(), 1.4));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("passwordField"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setMinimumWidth(200);
    m_show = new QCheckBox(this);
    m_show->setObjectName(QStringLiteral("showPassword"));
    connect(m_show, &QCheckBox::toggled, this, [this](bool on) {
        m_field->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    row->addStretch(1);
    row->addWidget(m_label);
    row->addWidget(m_field);
    row->addWidget(m_show);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(this);
    auto *ok = new QPushButton(this);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    if (hasPassword) {
        m_remove = new QPushButton(this);
        m_remove->setObjectName(QStringLiteral("removePasswordButton"));
        m_remove->setAutoDefault(false);
        buttons->addWidget(m_remove);
        connect(m_remove, &QPushButton::clicked, this, [this] {
            if (!busy())
                this->model()->setPassFile(m_code, QString());
        });
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    connect(m_field, &QLineEdit::textChanged, this, &SetPasswordTableSheet::updateConfirm);
    connect(ok, &QPushButton::clicked, this, [this] {
        if (inputAcceptable() && !busy())
            this->model()->setPassFile(m_code, m_field->text());
    });
    setButtons(ok, cancel);
    connect(model, &ListFileTableModel::isLoadingSetPassFileChanged, this, [this] {
        if (m_remove)
            m_remove->setEnabled(!busy());
    });
    enableLoadingScreen();
    retranslate();
}

bool SetPasswordTableSheet::inputAcceptable() const
{
    return !m_field->text().isEmpty();
}

void SetPasswordTableSheet::retranslate()
{
    setWindowTitle(NTR("Set Password"));
    m_title->setText(NTR("Set Password"));
    m_label->setText(NTR("Password"));
    m_field->setPlaceholderText(NTR("Password"));
    m_show->setText(NTR("Show"));
    cancelButton()->setText(NTR("Cancel"));
    confirmButton()->setText(NTR("OK"));
    if (m_remove)
        m_remove->setText(NTR("Remove password"));
}

// ---- Confirmations -----------------------------------------------------------------------

ConfirmTableSheet::ConfirmTableSheet(ListFileTableModel *model, const QString &actionName,
                                     const QStringList &fileCodes, QWidget *parent)
    : TableSheet(model, actionName, parent), m_fileCodes(fileCodes)
{
    setFixedSize(350, 140);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(scaledFont(font(), 1.5));
    m_question = new QLabel(this);
    m_question->setObjectName(QStringLiteral("question"));
    m_question->setAlignment(Qt::AlignCenter);
    m_question->setWordWrap(true);
    m_question->setFont(scaledFont(font(), 1.0, true));
    layout->addWidget(m_title);
    layout->addWidget(divider(this));
    layout->addWidget(m_question, 1);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(this);
    auto *ok = new QPushButton(this);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] {
        if (!busy())
            submit();
    });
    setButtons(ok, cancel);
    retranslate();
}

void ConfirmTableSheet::retranslate()
{
    setWindowTitle(NTR("Message"));
    m_title->setText(NTR("Message"));
    m_question->setText(NTR("Are you sure want to perform this action?"));
    cancelButton()->setText(NTR("Cancel"));
    confirmButton()->setText(NTR("OK"));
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
