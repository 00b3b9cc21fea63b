/*
 * Shows the item selected in the FileManagerModel, with its facts and a column of action buttons,
 * and turns a press into a dialog or a clipboard copy. A changed selection and a language change
 * both lead to rebuild(), which replaces the buttons with those actionRows() allows. The
 * untranslated label ties the steps together: it is stored on the button, captured by its click
 * handler and compared in press(). Since the selection can change after the buttons were made,
 * press() reads it again before acting.
 */
#include "gui/filetree/filedetail.h"

#include "core/net/urls.h"

#include "core/app/diagnostics.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "gui/components/fonts.h"
#include "gui/components/servicename.h"
#include "gui/download/downloadopener.h"
#include "gui/filetree/targetsheets.h"
#include "gui/filetree/treesheets.h"
#include "gui/upload/uploadfilepopup.h"

#include "core/uploads/uploadmodel.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {
// These source texts serve both as button texts, translated only when a button is made, and as the
// keys press() compares. A new action needs a constant here, a place in actionRows() and a branch
// in press().
const char *const kUpload = N_NOOP("Upload");
const char *const kNewFolder = N_NOOP("New Folder");
const char *const kDownload = N_NOOP("Download");
const char *const kMove = N_NOOP("Move");
const char *const kRename = N_NOOP("Rename");
const char *const kCopyLink = N_NOOP("Copy Link Code");
const char *const kMakeCopy = N_NOOP("Make a Copy");
const char *const kSetPassword = N_NOOP("Set Password");
const char *const kDirectOff = N_NOOP("Turn off Directlink");
const char *const kDirectOn = N_NOOP("Turn on Directlink");
const char *const kSecureOff = N_NOOP("Turn off Secure Storage");
const char *const kSecureOn = N_NOOP("Turn on Secure Storage");
const char *const kDelete = N_NOOP("Delete");
}  // namespace

// The order of the list is the order of the buttons. An ordinary folder (type "0") gets seven
// rows: Upload, New Folder, Download, Move, Rename, Copy Link Code and Delete. A file (type "1")
// gets nine: it lacks the first two but has four of its own before Delete.
QStringList FileDetail::actionRows(const std::optional<File> &item)
{
    // A moved or deleted item has no link code left: nothing can be asked about it.
    if (!item || item->linkcode.isEmpty())
        return {};
    QStringList rows;
    if (item->type == QLatin1String("0"))
        rows << kUpload << kNewFolder;
    rows << kDownload;
    const QString &code = item->linkcode;
    // These three codes stop here, so such a folder keeps only Upload, New Folder and Download and
    // cannot be moved, renamed or deleted from this panel. The comparison is case-sensitive.
    if (code == QLatin1String("home") || code == QLatin1String("Music") || code == QLatin1String("Photos"))
        return rows;
    rows << kMove << kRename << kCopyLink;
    if (item->type == QLatin1String("1")) {
        rows << kMakeCopy << kSetPassword;
        // The flag is held as text, hence the conversion of the constant. Any other value, an
        // empty one included, offers the "Turn on" label.
        rows << (item->directlink == QString::number(FileManagerModel::ON_DIRECTLINK) ? kDirectOff : kDirectOn);
        rows << (item->secure == QString::number(FileManagerModel::ON_SECURE_FILE) ? kSecureOff : kSecureOn);
    }
    rows << kDelete;
    return rows;
}

QString FileDetail::webLink(const QString &webBase, const File &item)
{
    // The qualifier is needed: inside the class, plain webLink would find this member instead of
    // the free function.
    return nuvexa::webLink(webBase, item.type == QLatin1String("0"), item.linkcode);
}

FileDetail::FileDetail(FileManagerModel *model, DownloadModel *downloader, UploadModel *uploader, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_downloader(downloader),
      m_uploader(uploader)
{
    auto *layout = new QVBoxLayout(this);
    m_placeholder = new QLabel(this);
    m_placeholder->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_placeholder, 1);
    m_detail = new QWidget(this);
    auto *detail = new QVBoxLayout(m_detail);
    m_name = new QLabel(m_detail);
    // Plain text keeps a name such as "<b>x</b>" from being rendered as markup.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setWordWrap(true);
    applyStyle(m_name, TextStyle::LargeTitle);
    m_facts = new QLabel(m_detail);
    m_facts->setTextFormat(Qt::PlainText);
    m_facts->setWordWrap(true);
    m_actionTitle = new QLabel(m_detail);
    applyStyle(m_actionTitle, TextStyle::Title);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(5);
    detail->addWidget(m_name);
    detail->addWidget(m_facts);
    detail->addSpacing(10);
    detail->addWidget(m_actionTitle);
    detail->addLayout(m_rows);
    detail->addStretch();
    layout->addWidget(m_detail, 1);
    // The signal reports only later changes, so the rebuild() below fills the panel for the
    // current selection. Without a model it shows the placeholder.
    if (m_model)
        connect(m_model, &FileManagerModel::selectedFileDetailChanged, this, &FileDetail::rebuild);
    rebuild();
}

void FileDetail::rebuild()
{
    const std::optional<File> item = m_model ? m_model->selectedFileDetail() : std::nullopt;
    m_placeholder->setText(NTR("File detail"));
    m_placeholder->setVisible(!item);
    m_detail->setVisible(item.has_value());
    m_actionTitle->setText(NTR("Action"));
    // Deleting a button also removes it from m_rows. The list must be cleared as well, or
    // shownRows() and rowButton() would read dangling pointers.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    if (!item)
        return;
    showName(m_name, item->name);
    QStringList facts;
    facts << NTR("Type") + QStringLiteral(": ") + (item->isFolder() ? NTR("Folder") : NTR("File"));
    if (!item->isRoot() && !item->size.isEmpty())
        facts << NTR("Size") + QStringLiteral(": ") + item->size;
    if (item->modified)
        facts << NTR("Update") + QStringLiteral(": ") + *item->modified;
    m_facts->setText(facts.join(QLatin1Char('\n')));
    const QStringList rows = actionRows(item);
    m_actionTitle->setVisible(!rows.isEmpty());
    for (const QString &label : rows) {
        // The temporary byte array lives until the end of this statement, so the pointer stays
        // valid during the translation.
        auto *button = new QPushButton(NTR(label.toUtf8().constData()), m_detail);
        button->setProperty("actionKey", label);
        button->setAutoDefault(false);
        // The label is captured by value, because the list it comes from is gone by the time of a
        // click.
        connect(button, &QPushButton::clicked, this, [this, label] { press(label); });
        m_rows->addWidget(button, 0, Qt::AlignLeft);
        m_buttons.append(button);
    }
}

QStringList FileDetail::shownRows() const
{
    QStringList out;
    for (QPushButton *b : m_buttons)
        out << b->property("actionKey").toString();
    return out;
}

// Expects the untranslated label, whatever the language shown, and returns nullptr when the
// current item does not offer that action.
QPushButton *FileDetail::rowButton(const QString &label) const
{
    for (QPushButton *b : m_buttons)
        if (b->property("actionKey").toString() == label)
            return b;
    return nullptr;
}

void FileDetail::present(QDialog *dialog)
{
    // The dialog deletes itself when closed. open() returns at once, so press() ends while the
    // dialog is still on screen.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    dialog->open();
}

void FileDetail::press(const QString &label)
{
    const std::optional<File> item = m_model ? m_model->selectedFileDetail() : std::nullopt;
    // Ignores a label that no longer fits the item. If direct links were turned on since the
    // button was made, "Turn on Directlink" is no longer in the list and the press does nothing.
    if (!item || !actionRows(item).contains(label))
        return;
    const QString web = Settings::instance().logWebClientUrl();
    if (label == QLatin1String(kUpload)) {
        diag(QStringLiteral("upload"));
        m_folderUpload = item->uploadPath();
        // The popup comes from its own static function and not through present() below, so only
        // its pointer is kept here.
        if (m_uploader)
            m_dialog = UploadFilePopup::present(this, m_uploader, nullptr, m_folderUpload).data();
    } else if (label == QLatin1String(kNewFolder)) {
        present(new CreateNewFolderSheet(m_model, File::folderArgument(item->linkcode), this));
    } else if (label == QLatin1String(kDownload)) {
        diag(QStringLiteral("Download"));
        if (m_downloader) {
            const DownloadPick pick = item->isFolder() ? DownloadPick::Folder : DownloadPick::File;
            present(makeDownloadDialog(m_downloader, pick, {webLink(web, *item)}, this));
        }
    } else if (label == QLatin1String(kMove)) {
        diag(QStringLiteral("move"));
        present(new MoveSheet(m_model, this));
    } else if (label == QLatin1String(kRename)) {
        present(new RenameSheet(m_model, item->name, this));
    } else if (label == QLatin1String(kCopyLink)) {
        diag(QStringLiteral("copy link code"));
        QGuiApplication::clipboard()->setText(webLink(web, *item));
    } else if (label == QLatin1String(kMakeCopy)) {
        present(new DuplicateSheet(m_model, this));
    } else if (label == QLatin1String(kSetPassword)) {
        present(new SetPasswordSheet(m_model, this));
    } else if (label == QLatin1String(kDirectOff) || label == QLatin1String(kDirectOn)) {
        // Both labels open the same sheet, which is given the model but not the direction of the
        // switch; the secure pair below works alike.
        present(new SetDirectlinkSheet(m_model, this));
    } else if (label == QLatin1String(kSecureOff) || label == QLatin1String(kSecureOn)) {
        present(new OnOffSecureSheet(m_model, this));
    } else if (label == QLatin1String(kDelete)) {
        present(new DeleteConfirmSheet(m_model, item->name, this));
    }
}

void FileDetail::changeEvent(QEvent *event)
{
    // Button texts are set only when the buttons are created, so a new language needs a full
    // rebuild.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

}  // namespace nuvexa::gui
