#include "filetree/treesheets.h"

#include "app/localization.h"
#include "components/fonts.h"
#include "components/loadingscreen.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The outlined input of the name and password fields.
void styleField(QLineEdit *field)
{
    QFont f = field->font();
    f.setPointSizeF(11.5);
    f.setWeight(QFont::Medium);
    field->setFont(f);
    field->setMinimumWidth(200);
    field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid gray; border-radius: 10px; padding: 8px; }"));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

FileManagerAlert::FileManagerAlert(FileManagerModel *model, QDialog *form, const QString &message,
                                   const QString &actionName, QWidget *parent)
    : QDialog(parent), m_model(model), m_form(form), m_actionName(actionName)
{
    setWindowModality(Qt::WindowModal);
    setMinimumSize(300, 150);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    applyStyle(m_title, TextStyle::LargeTitle);
    m_message = new QLabel(message, this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_ok = new QPushButton(this);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &FileManagerAlert::accept);
    layout->addWidget(m_title);
    layout->addWidget(divider(this));
    layout->addWidget(m_message, 1);
    layout->addWidget(m_ok, 0, Qt::AlignCenter);
    retranslate();
}

void FileManagerAlert::retranslate()
{
    setWindowTitle(NTR("Message"));
    m_title->setText(NTR("Message"));
    m_ok->setText(NTR("OK"));
}

void FileManagerAlert::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void FileManagerAlert::accept()
{
    if (m_done)
        return;
    m_done = true;
    QDialog::accept();
    const auto op = FileManagerModel::opOfKey(m_actionName);
    if (!m_model || !op)
        return;
    const bool closeForm = m_model->acknowledge(*op);
    if (closeForm && m_form)
        m_form->reject();
}

// ---------------------------------------------------------------------------------------------

TreeSheet::TreeSheet(FileManagerModel *model, FileManagerModel::Op op, const char *title, bool largeTitle,
                     QWidget *parent)
    : QDialog(parent), m_model(model), m_op(op), m_titleText(title)
{
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    applyStyle(m_title, largeTitle ? TextStyle::LargeTitle : TextStyle::Title, largeTitle ? QFont::Normal : QFont::DemiBold);
    layout->addWidget(m_title);
    layout->addWidget(divider(this));
    m_content = new QVBoxLayout;
    m_content->setSpacing(10);
    layout->addLayout(m_content, 1);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(12);
    layout->addLayout(m_buttons);
    if (m_model) {
        connect(m_model, &FileManagerModel::operationChanged, this, [this](FileManagerModel::Op changed) {
            if (changed != m_op)
                return;
            followAlert();
            updateConfirm();
        });
        connect(m_model, &FileManagerModel::selectedFileDetailChanged, this, &TreeSheet::updateConfirm);
    }
}

std::optional<File> TreeSheet::selected() const
{
    return m_model ? m_model->selectedFileDetail() : std::nullopt;
}

void TreeSheet::addButtons(const char *confirmText, bool confirmFirst)
{
    m_confirmText = confirmText;
    m_confirm = new QPushButton(this);
    m_cancel = new QPushButton(this);
    m_confirm->setDefault(true);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (inputAcceptable())
            submit();
    });
    m_buttons->addStretch();
    m_buttons->addWidget(confirmFirst ? m_confirm : m_cancel);
    m_buttons->addWidget(confirmFirst ? m_cancel : m_confirm);
    m_buttons->addStretch();
    retranslate();
    updateConfirm();
}

void TreeSheet::enableLoadingScreen()
{
    m_loading = new LoadingScreen(this);
    if (m_model)
        m_loading->setActive(m_model->isBusy(m_op));
}

void TreeSheet::updateConfirm()
{
    if (m_confirm)
        m_confirm->setEnabled(inputAcceptable());
    if (m_loading && m_model)
        m_loading->setActive(m_model->isBusy(m_op));
}

void TreeSheet::followAlert()
{
    if (!m_model)
        return;
    const bool up = m_model->isAlert(m_op);
    if (up && !m_box) {
        m_box = new FileManagerAlert(m_model, this, m_model->message(m_op), FileManagerModel::key(m_op), this);
        m_box->setAttribute(Qt::WA_DeleteOnClose);
        m_box->open();
    } else if (up && m_box) {
        m_box->messageLabel()->setText(m_model->message(m_op));
    } else if (!up && m_box) {
        QPointer<FileManagerAlert> box = m_box;
        m_box = nullptr;
        if (box->isVisible())
            box->close();
    }
}

void TreeSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // An outcome that arrived while no dialog was shown opens its box at once.
    if (!event->spontaneous())
        followAlert();
}

void TreeSheet::retranslate()
{
    m_title->setText(NTR(m_titleText));
    setWindowTitle(m_title->text());
    if (m_confirm)
        m_confirm->setText(NTR(m_confirmText));
    if (m_cancel)
        m_cancel->setText(NTR("Cancel"));
    retranslateContent();
}

void TreeSheet::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

// ---------------------------------------------------------------------------------------------

NameSheet::NameSheet(FileManagerModel *model, FileManagerModel::Op op, const char *placeholder, const QString &start,
                     QWidget *parent)
    : TreeSheet(model, op, N_NOOP("New Folder"), true, parent), m_placeholder(placeholder)
{
    setMinimumSize(350, 140);
    auto *row = new QHBoxLayout;
    m_label = new QLabel(this);
    applyStyle(m_label, TextStyle::Title);
    m_field = new QLineEdit(start, this);
    styleField(m_field);
    row->addStretch();
    row->addWidget(m_label);
    row->addWidget(m_field);
    row->addStretch();
    content()->addLayout(row);
    addButtons(N_NOOP("OK"), false);
    connect(m_field, &QLineEdit::textChanged, this, &NameSheet::updateConfirm);
    updateConfirm();
}

bool NameSheet::inputAcceptable() const
{
    // Only the exact empty text is refused: blanks are the service's to judge.
    return !m_field->text().isEmpty() && TreeSheet::inputAcceptable();
}

void NameSheet::retranslateContent()
{
    m_label->setText(NTR("Name"));
    m_field->setPlaceholderText(NTR(m_placeholder));
}

RenameSheet::RenameSheet(FileManagerModel *model, const QString &newName, QWidget *parent)
    : NameSheet(model, FileManagerModel::RenameOp, N_NOOP("Rename"), newName, parent)
{
}

void RenameSheet::submit()
{
    const std::optional<File> item = selected();
    if (!item)
        return;
    // The completion holds the model, not the dialog: it still runs after Cancel.
    QPointer<FileManagerModel> m = model();
    m->rename(nameField()->text(), *item, [m](const File &f) {
        if (m)
            m->writeBackSelected(f);
    });
}

CreateNewFolderSheet::CreateNewFolderSheet(FileManagerModel *model, const QString &folderLinkCode, QWidget *parent)
    : NameSheet(model, FileManagerModel::CreateFolderOp, N_NOOP("New folder"), QString(), parent),
      m_folderLinkCode(folderLinkCode)
{
    updateConfirm();
}

bool CreateNewFolderSheet::inputAcceptable() const
{
    // Needs a receiving folder, not a selected item.
    return !nameField()->text().isEmpty() && model() && !m_folderLinkCode.isEmpty();
}

void CreateNewFolderSheet::submit() { model()->createFolder(nameField()->text(), m_folderLinkCode); }

// ---------------------------------------------------------------------------------------------

SetPasswordSheet::SetPasswordSheet(FileManagerModel *model, QWidget *parent)
    : TreeSheet(model, FileManagerModel::SetPassOp, N_NOOP("Set Password"), true, parent)
{
    setMinimumSize(450, 200);
    auto *row = new QHBoxLayout;
    m_label = new QLabel(this);
    applyStyle(m_label, TextStyle::Title);
    m_field = new QLineEdit(this);
    m_field->setEchoMode(QLineEdit::Password);
    styleField(m_field);
    m_show = new QCheckBox(this);
    connect(m_show, &QCheckBox::toggled, this, [this](bool on) {
        m_field->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    row->addStretch();
    row->addWidget(m_label);
    row->addWidget(m_field);
    row->addStretch();
    content()->addStretch();
    content()->addLayout(row);
    content()->addWidget(m_show, 0, Qt::AlignCenter);
    content()->addStretch();
    addButtons(N_NOOP("OK"), false);
    m_remove = new QPushButton(this);
    m_remove->setAutoDefault(false);
    buttonRow()->insertWidget(buttonRow()->count() - 1, m_remove);
    connect(m_remove, &QPushButton::clicked, this, [this] {
        const std::optional<File> item = selected();
        if (item)
            this->model()->setPassFile({item->linkcode}, QString());
    });
    connect(m_field, &QLineEdit::textChanged, this, &SetPasswordSheet::updateConfirm);
    if (model)
        connect(model, &FileManagerModel::selectedFileDetailChanged, this, &SetPasswordSheet::updateRemove);
    enableLoadingScreen();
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
        model()->setPassFile({item->linkcode}, m_field->text());
}

void SetPasswordSheet::retranslateContent()
{
    m_label->setText(NTR("Password"));
    m_field->setPlaceholderText(NTR("Password"));
    m_show->setText(NTR("Show password"));
    if (m_remove)
        m_remove->setText(NTR("Remove password"));
}

// ---------------------------------------------------------------------------------------------

SwitchSheet::SwitchSheet(FileManagerModel *model, FileManagerModel::Op op, QWidget *parent)
    : TreeSheet(model, op, N_NOOP("Message"), false, parent)
{
    setMinimumSize(350, 140);
    m_question = new QLabel(this);
    m_question->setAlignment(Qt::AlignCenter);
    m_question->setWordWrap(true);
    applyStyle(m_question, TextStyle::Body, QFont::Bold);
    content()->addWidget(m_question);
    addButtons(N_NOOP("OK"), false);
}

int SwitchSheet::status() const
{
    const std::optional<File> item = selected();
    const QString current = !item ? QString() : op() == FileManagerModel::SetDirectLinkOp ? item->directlink : item->secure;
    // Compared as text: "1" is on; anything else, the empty text included, is off.
    const bool on = current == QString::number(op() == FileManagerModel::SetDirectLinkOp
                                                   ? FileManagerModel::ON_DIRECTLINK
                                                   : FileManagerModel::ON_SECURE_FILE);
    return on ? 0 : 1;
}

void SwitchSheet::submit()
{
    const std::optional<File> item = selected();
    if (!item)
        return;
    QPointer<FileManagerModel> m = model();
    auto writeBack = [m](const FileList &items) {
        if (m && !items.isEmpty())
            m->writeBackSelected(items.first());
    };
    if (op() == FileManagerModel::SetDirectLinkOp)
        m->setDirectLinkFile({item->linkcode}, status(), {*item}, writeBack);
    else
        m->changeSecureFile({item->linkcode}, status(), {*item}, writeBack);
}

void SwitchSheet::retranslateContent() { m_question->setText(NTR("Are you sure want to perform this action?")); }

// ---------------------------------------------------------------------------------------------

DeleteConfirmSheet::DeleteConfirmSheet(FileManagerModel *model, const QString &fileName, QWidget *parent)
    : TreeSheet(model, FileManagerModel::DeleteOp, N_NOOP("Message"), false, parent), m_fileName(fileName)
{
    setMinimumSize(350, 140);
    m_question = new QLabel(this);
    m_question->setTextFormat(Qt::PlainText);
    m_question->setAlignment(Qt::AlignCenter);
    m_question->setWordWrap(true);
    applyStyle(m_question, TextStyle::Body, QFont::Bold);
    content()->addWidget(m_question);
    addButtons(N_NOOP("OK"), false);
    retranslateContent();
}

void DeleteConfirmSheet::submit()
{
    const std::optional<File> item = selected();
    if (!item)
        return;
    QPointer<FileManagerModel> m = model();
    m->deleteFile(*item, [m](const File &f) {
        if (m)
            m->writeBackSelected(f);
    });
}

void DeleteConfirmSheet::retranslateContent()
{
    // The fixed part is translated; the name is shown as it is, never looked up.
    m_question->setText(NTR("Are you sure want to delete ") + m_fileName);
}

}  // namespace nuvexa::gui
