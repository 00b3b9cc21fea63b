/*
 * Lays out the shared operation dialog and carries a call from the confirm button to its outcome.
 * A click runs the subclass's submit(), which hands its call to follow(); when that call ends,
 * showOutcome() fills a result box over the sheet. OK in the box acknowledges the report first and
 * then, unless the last outcome failed, closes the sheet. The sheet and its box share m_boxFailed,
 * read only when OK is pressed. The subclass adds its rows before calling addButtons(), because
 * that call already asks for texts and input state.
 */
#include "gui/sheets/operationsheet.h"

#include "core/app/localization.h"
#include "gui/components/dialogparts.h"
#include "gui/components/fonts.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/returnkey.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nuvexa::gui {

namespace {

void styleTitle(QLabel *title, SheetLook look, bool large)
{
    if (look == SheetLook::Table)
        title->setFont(scaledFont(title->font(), large ? 1.8 : 1.5));
    else
        applyStyle(title, large ? TextStyle::LargeTitle : TextStyle::Title, large ? QFont::Normal : QFont::DemiBold);
}

void styleRowLabel(QLabel *label, SheetLook look)
{
    if (look == SheetLook::Table)
        label->setFont(scaledFont(label->font(), 1.4));
    else
        applyStyle(label, TextStyle::Title);
}

}  // namespace

// ---- OperationResultBox ------------------------------------------------------------------

OperationResultBox::OperationResultBox(SheetLook look, const QString &message, bool error,
                                       std::function<bool()> acknowledge, std::function<void()> closeForm,
                                       QWidget *parent)
    : MessageSheet(parent),
      m_acknowledge(std::move(acknowledge)),
      m_closeForm(std::move(closeForm))
{
    setObjectName(look == SheetLook::Table ? QStringLiteral("fileManagerTableAlert")
                                           : QStringLiteral("fileManagerAlert"));
    styleTitle(titleLabel(), look, true);
    messageLabel()->setObjectName(QStringLiteral("resultMessage"));
    messageLabel()->setText(message);
    // The size hint is read only after the message and the error state are set, since both may
    // alter it. A hint of 210 gives a box 300 by 210, a hint of 120 one of 300 by 150.
    setError(error);
    // Tall enough for the title, the outcome's icon and OK whole; a long message scrolls.
    const QSize least(300, std::max(150, minimumSizeHint().height()));
    if (look == SheetLook::Table)
        setFixedSize(least);
    else
        setMinimumSize(least);
    okButton()->setObjectName(QStringLiteral("okButton"));
    okButton()->setDefault(true);
    connect(okButton(), &QPushButton::clicked, this, &OperationResultBox::accept);
}

void OperationResultBox::accept()
{
    // Escape and the close button also arrive here through reject(). When takeOk() refuses,
    // neither the acknowledgement nor the closing below runs.
    if (!takeOk())
        return;
    // Closing comes first: it emits finished(), on which the sheet lets go of this box, so an
    // outcome that arrives during the acknowledgement opens a new one.
    QDialog::accept();
    const bool closeForm = m_acknowledge && m_acknowledge();
    // An empty acknowledge callback counts as false, so the form then stays open.
    if (closeForm && m_closeForm)
        m_closeForm();
}

// ---- OperationSheet ----------------------------------------------------------------------

OperationSheet::OperationSheet(SheetLook look, const char *title, bool largeTitle, QWidget *parent)
    : QDialog(parent),
      m_look(look),
      m_titleText(title)
{
    setWindowModality(Qt::WindowModal);
    returnkey::actOnFreshPress();
    m_frame = new QVBoxLayout(this);
    m_frame->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    styleTitle(m_title, look, largeTitle);
    m_frame->addWidget(m_title);
    m_frame->addWidget(horizontalRule(this));
    m_content = new QVBoxLayout;
    m_content->setSpacing(10);
    // The stretch gives spare height to the content and keeps the button row at the bottom.
    m_frame->addLayout(m_content, 1);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(12);
    m_frame->addLayout(m_buttons);
    // A call that starts or ends changes busy(), and updateConfirm() refreshes the overlay as well
    // as the button.
    connect(&m_calls, &FollowedCalls::changed, this, &OperationSheet::updateConfirm);
    // A closed sheet follows nothing: what its calls answer later is shown nowhere.
    connect(this, &QDialog::finished, this, &OperationSheet::abandonCalls);
}

void OperationSheet::addButtons(const char *confirmText, bool confirmFirst)
{
    // The pointer is kept, not a copy, and read again at each language change, so the text must
    // outlive the sheet, as a string literal does. The same holds for the title.
    m_confirmText = confirmText;
    m_confirm = new QPushButton(this);
    m_cancel = new QPushButton(this);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_confirm->setDefault(true);
    // An auto-default button becomes the default when it gets the focus, and Return would then
    // press Cancel.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // A second press (a double-click, a held Return) while the request is out would send
        // it again: the service would then answer the repeat ("already exists").
        if (!busy() && inputAcceptable())
            submit();
    });
    m_buttons->addStretch();
    m_buttons->addWidget(confirmFirst ? m_confirm : m_cancel);
    m_buttons->addWidget(confirmFirst ? m_cancel : m_confirm);
    m_buttons->addStretch();
    // These two calls reach retranslateContent() and inputAcceptable(), so the labels and fields
    // that the subclass's overrides use must exist by now.
    retranslate();
    updateConfirm();
}

void OperationSheet::enableLoadingScreen()
{
    m_loading = new LoadingScreen(this);
    // A call may already be running, and updateConfirm() could not tell the overlay before it
    // existed.
    m_loading->setActive(busy());
}

bool OperationSheet::busy() const { return m_calls.busy(); }

void OperationSheet::updateConfirm()
{
    // Only the input decides this. The button stays enabled while a call runs; the busy() test in
    // its click handler is what stops a repeat.
    if (m_confirm)
        m_confirm->setEnabled(inputAcceptable());
    if (m_loading)
        m_loading->setActive(busy());
}

void OperationSheet::follow(OperationCall *call)
{
    // The box shows how the call ended; a batch's failures so far are in that end.
    m_calls.follow(call, [this](const OperationResult &result, bool ended) {
        // Reports that come before the end open no box.
        if (ended)
            showOutcome(result);
    });
}

void OperationSheet::abandonCalls() { m_calls.abandonAll(); }

void OperationSheet::showOutcome(const OperationResult &result)
{
    const QString message = m_report ? m_report->shownText(result)
                                     : OperationReport::shownText(result, LocalizationService::shared().language());
    // Kept in the sheet rather than captured by the box, because an open box can change its
    // outcome. If a success is replaced by a failure before OK is pressed, OK reads true here and
    // the sheet stays open.
    m_boxFailed = !result.ok;
    // A box still open takes the newer outcome of this sheet.
    if (m_box) {
        m_box->messageLabel()->setText(message);
        m_box->setError(m_boxFailed);
        return;
    }
    // Becomes null if the sheet is destroyed; the callbacks then do nothing and report that there
    // is no form to close.
    QPointer<OperationSheet> self(this);
    m_box = new OperationResultBox(
        m_look, message, m_boxFailed,
        [self] {
            if (self && self->m_report)
                self->m_report->acknowledge();
            return self && !self->m_boxFailed;
        },
        [self] {
            if (self)
                self->closeAfterSuccess();
        },
        this);
    // An acknowledged box is done with: the next outcome opens a new one.
    connect(m_box, &QDialog::finished, this, [this, box = m_box] {
        // The pointer is cleared only if it still names this box, so a newer box is not forgotten.
        if (m_box == box)
            m_box = nullptr;
        // finished() is emitted from within the box's own accept(), which goes on to use its
        // callbacks, so deleting the box at once would destroy them too early.
        box->deleteLater();
    });
    // open() returns at once, which is why the work of OK is passed in as callbacks.
    m_box->open();
}

void OperationSheet::retranslate()
{
    m_title->setText(NTR(m_titleText));
    setWindowTitle(m_title->text());
    // Both buttons are null until addButtons() runs, and a language change can come before that.
    if (m_confirm)
        m_confirm->setText(NTR(m_confirmText));
    if (m_cancel)
        m_cancel->setText(NTR("Cancel"));
    retranslateContent();
}

void OperationSheet::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

// Returns the field and hands the label back through `label`. The label has no text yet: the
// caller sets it, normally in retranslateContent() so that it follows the language. Stretches
// around the row centre it both ways.
QLineEdit *OperationSheet::addNameRow(QLabel **label, const QString &start)
{
    auto *row = new QHBoxLayout;
    *label = new QLabel(this);
    styleRowLabel(*label, m_look);
    auto *field = new QLineEdit(start, this);
    field->setObjectName(QStringLiteral("nameField"));
    outlineField(field);
    if (m_look == SheetLook::Table) {
        row->setContentsMargins(16, 0, 16, 0);
        field->setMinimumWidth(250);
    } else {
        field->setMinimumWidth(200);
    }
    row->addStretch(1);
    row->addWidget(*label);
    row->addWidget(field);
    row->addStretch(1);
    m_content->addStretch(1);
    m_content->addLayout(row);
    m_content->addStretch(1);
    // Connected after `start` is in the field, so the starting text triggers no update;
    // addButtons() makes the first check.
    connect(field, &QLineEdit::textChanged, this, &OperationSheet::updateConfirm);
    return field;
}

QLineEdit *OperationSheet::addPasswordRow(QLabel **label, QCheckBox **reveal)
{
    auto *row = new QHBoxLayout;
    *label = new QLabel(this);
    styleRowLabel(*label, m_look);
    auto *field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("passwordField"));
    field->setEchoMode(QLineEdit::Password);
    *reveal = new QCheckBox(this);
    (*reveal)->setObjectName(QStringLiteral("showPassword"));
    // With the field as context, the connection ends when the field is destroyed, so the captured
    // pointer is not used after that.
    connect(*reveal, &QCheckBox::toggled, field,
            [field](bool on) { field->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    row->addStretch(1);
    row->addWidget(*label);
    row->addWidget(field);
    if (m_look == SheetLook::Table) {
        row->setContentsMargins(16, 0, 16, 0);
        field->setMinimumWidth(200);
        row->addWidget(*reveal);
    } else {
        outlineField(field);
        field->setMinimumWidth(200);
    }
    row->addStretch(1);
    m_content->addStretch(1);
    m_content->addLayout(row);
    // Added between the row and the closing stretch, so the switch stays directly under the field
    // and is centred with it.
    if (m_look == SheetLook::Tree)
        m_content->addWidget(*reveal, 0, Qt::AlignCenter);
    m_content->addStretch(1);
    connect(field, &QLineEdit::textChanged, this, &OperationSheet::updateConfirm);
    return field;
}

QLabel *OperationSheet::addQuestion()
{
    auto *question = new QLabel(this);
    question->setObjectName(QStringLiteral("question"));
    question->setAlignment(Qt::AlignCenter);
    question->setWordWrap(true);
    if (m_look == SheetLook::Table)
        question->setFont(scaledFont(question->font(), 1.0, true));
    else
        applyStyle(question, TextStyle::Body, QFont::Bold);
    // The question takes the spare height, and its wrapped text is centred within it.
    m_content->addWidget(question, 1);
    return question;
}

}  // namespace nuvexa::gui
