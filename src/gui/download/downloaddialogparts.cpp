/*
 * Builds the shared parts of the download dialogs: the save folder row, the link row, the buttons,
 * the loading cover and the sheet that reports outcomes. A dialog is put together in steps, the
 * constructor making only the title and addLinkRow() and addFolderAndButtons() appending the rest
 * in call order; the labels stay blank until retranslate() runs after them. Field edits go to the
 * DownloadModel, whose location changes come back to the path field. Calls handed to follow()
 * report through showOutcome(), and those followed with an overlay also make the dialog busy,
 * which shows the cover and blocks prepareDownload(). Closing or destroying the dialog abandons
 * the calls.
 */
#include "gui/download/downloaddialogparts.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/store/persistencecontroller.h"
#include "gui/components/dialogparts.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/returnkey.h"
#include "gui/components/screenframe.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace nuvexa::gui {

// Scales with the main screen: a frame 1400 wide gives 560, which is also the width used when the
// frame is empty.
int downloadDialogWidth()
{
    const QRect f = mainScreenFrame();
    return f.isEmpty() ? 560 : int(std::lround(f.width() / 2.5));
}

// Shared by the link and location labels so that their fields start at the same x; a dialog width
// of 560 gives 108.
int downloadDialogLabelWidth() { return int(std::lround(downloadDialogWidth() / 5.2)); }

SaveFolderRow::SaveFolderRow(DownloadModel *downloader, QWidget *parent) : QWidget(parent), m_downloader(downloader)
{
    setObjectName(QStringLiteral("saveFolderRow"));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(10);
    row->setContentsMargins(10, 0, 10, 0);
    m_label = new QLabel(this);
    QFont title = m_label->font();
    title.setPointSizeF(title.pointSizeF() * 1.3);
    m_label->setFont(title);
    m_label->setMinimumWidth(downloadDialogLabelWidth());
    row->addWidget(m_label);
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("pathField"));
    outlineField(m_path);
    row->addWidget(m_path, 1);
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("folderButton"));
    m_button->setAutoRaise(true);
    m_button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_button->setIconSize(QSize(24, 24));
    row->addWidget(m_button);

    if (downloader) {
        // Filled before the signals are connected. Later, textEdited fires only for the user's
        // typing and not for setText(), so a location coming from the model is not sent back to
        // it.
        m_path->setText(downloader->currentPopupSystemSavingLocation());
        // A typed path is used as typed.
        connect(m_path, &QLineEdit::textEdited, downloader, &DownloadModel::setCurrentPopupSystemSavingLocation);
        // While the user types, the model reports the text the field already has. Setting it again
        // would move the cursor to the end and clear the undo history, so equal text is skipped.
        connect(downloader, &DownloadModel::currentPopupSystemSavingLocationChanged, m_path, [this](const QString &v) {
            if (m_path->text() != v)
                m_path->setText(v);
        });
        // The button only asks the model; a new location reaches the field through the connection
        // above.
        connect(m_button, &QToolButton::clicked, downloader, &DownloadModel::setSavingSystemLocation);
    }
    retranslate();
}

void SaveFolderRow::retranslate()
{
    m_label->setText(NTR("Location"));
    m_path->setPlaceholderText(NTR("Path"));
    m_button->setToolTip(NTR("Choose a folder"));
    // Copies the tooltip, so it has to come after the tooltip is set.
    m_button->setAccessibleName(m_button->toolTip());
}

void SaveFolderRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// The dialog deletes itself when closed, so it must be created with new, and code that outlives it
// should hold it in a QPointer. Without a view context the shared controller is used.
DownloadDialog::DownloadDialog(const QString &name, DownloadMessageSheet::Kind sheetKind, DownloadModel *downloader,
                               QWidget *parent, PersistenceController *viewContext)
    : QDialog(parent),
      m_downloader(downloader),
      m_viewContext(viewContext ? viewContext : &PersistenceController::shared()),
      m_sheetKind(sheetKind)
{
    setObjectName(name);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    returnkey::actOnFreshPress();
    setFixedWidth(downloadDialogWidth());
    // Done here so that the model has a chooser before the folder button can be clicked.
    installFolderChooser(downloader);
    connect(&m_covering, &FollowedCalls::changed, this, &DownloadDialog::updateLoading);

    m_column = new QVBoxLayout(this);
    m_column->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setFont(scaledFont(m_title->font(), 1.8));
    m_title->setAlignment(Qt::AlignCenter);
    m_column->addWidget(m_title);
    m_column->addWidget(horizontalRule(this));
}

// Returns the row so that the caller can add widgets of its own after the field.
QHBoxLayout *DownloadDialog::addLinkRow(const QString &link)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->setContentsMargins(10, 0, 10, 0);
    m_linkLabel = new QLabel(this);
    m_linkLabel->setFont(scaledFont(m_linkLabel->font(), 1.3));
    m_linkLabel->setMinimumWidth(downloadDialogLabelWidth());
    row->addWidget(m_linkLabel);
    m_link = new QLineEdit(this);
    m_link->setObjectName(QStringLiteral("linkField"));
    outlineField(m_link);
    row->addWidget(m_link, 1);
    m_column->addLayout(row);
    // Set before the connections below, so the initial link triggers neither the model's setter
    // nor updateEnabled().
    m_link->setText(link);
    if (m_downloader)
        connect(m_link, &QLineEdit::textEdited, m_downloader, &DownloadModel::setCurrentPopupLinkCodeDownloadUrl);
    // Uses textChanged, which unlike textEdited also fires for text set by code, so the buttons
    // follow every change of the link.
    connect(m_link, &QLineEdit::textChanged, this, [this] { updateEnabled(); });
    return row;
}

// beforeDownload, when given, is called once to create a widget that goes to the left of the
// Download button.
void DownloadDialog::addFolderAndButtons(bool ruled, const std::function<QWidget *()> &beforeDownload)
{
    if (ruled)
        m_column->addWidget(horizontalRule(this));
    m_folderRow = new SaveFolderRow(m_downloader, this);
    m_column->addWidget(m_folderRow);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->setContentsMargins(10, 6, 10, 6);
    buttons->addStretch(1);
    if (beforeDownload)
        buttons->addWidget(beforeDownload());
    m_download = new QPushButton(this);
    m_download->setObjectName(QStringLiteral("downloadButton"));
    m_download->setDefault(true);
    m_download->setAutoDefault(true);
    connect(m_download, &QPushButton::clicked, this, &DownloadDialog::download);
    buttons->addWidget(m_download);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // With auto-default on, Cancel would become the default button on taking the focus; off,
    // Download stays the default.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &DownloadDialog::reject);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    m_column->addLayout(buttons);
    // Created after the other widgets, because Qt stacks later siblings above earlier ones.
    m_loading = new LoadingScreen(this);
    if (m_downloader)
        connect(m_downloader, &DownloadModel::currentPopupSystemSavingLocationChanged, this,
                &DownloadDialog::updateEnabled);
}

// Callers start the download only when this returns true. By then the save folder has been
// remembered and the model has this dialog's context.
bool DownloadDialog::prepareDownload()
{
    // A second press while its addresses are asked for would ask for them again.
    if (!m_downloader || !m_download || !m_download->isEnabled() || busy())
        return false;
    rememberSaveFolder(m_downloader);
    m_downloader->setContext(m_viewContext);
    return true;
}

// Takes the folder from the field itself, as it reads at this moment. Without a model or a folder
// row the target is empty.
DownloadTarget DownloadDialog::downloadTarget() const
{
    if (!m_downloader || !m_folderRow)
        return {};
    return {m_folderRow->pathField()->text(), m_viewContext, Settings::instance().sessionUserEmail(), {}, {}};
}

// Covers deletion that does not pass through done(), such as by the parent; the followed calls
// hold callbacks that use this dialog.
DownloadDialog::~DownloadDialog() { abandonCalls(); }

// With overlay the call also counts for busy(); without it only the outcome is reported and the
// dialog stays usable. Successes are passed on only if successShown is set, failures always.
void DownloadDialog::follow(OperationCall *call, bool overlay, bool successShown)
{
    if (!call)
        return;
    // A call that is not busy from the start was refused before anything was sent: the model
    // refuses that way only what the dialog holds (the save folder), which the user mends here.
    const bool refusedUpFront = !call->busy();
    // The call is held in a QPointer because it may be gone by the time a result arrives. If two
    // links of a running list have failed so far, the sheet shows both messages, one per line;
    // once the call has ended, its own result is shown.
    m_calls.follow(call,
                   [this, call = QPointer<OperationCall>(call), successShown,
                    refusedUpFront](const OperationResult &result, bool ended) {
                       if (result.ok && !successShown)
                           return;
                       // A link's failure while the list still runs: every failure of the list so far.
                       if (!ended && !result.ok && call && !call->failures().isEmpty())
                           showOutcome(OperationResult::failure(call->failures().join(QLatin1Char('\n'))));
                       else
                           showOutcome(result, refusedUpFront && !result.ok);
                   });
    if (overlay)
        m_covering.followBusy(call);
}

bool DownloadDialog::busy() const { return m_covering.busy(); }

void DownloadDialog::updateLoading()
{
    // The busy state can change before addFolderAndButtons() has created the loading screen.
    if (m_loading)
        m_loading->setActive(busy());
}

void DownloadDialog::abandonCalls()
{
    m_covering.abandonAll();
    m_calls.abandonAll();
}

void DownloadDialog::showOutcome(const OperationResult &result, bool mendable)
{
    // A sheet still open takes the newer outcome of this dialog.
    if (!m_sheet || !m_sheet->isVisible()) {
        switch (m_sheetKind) {
        case DownloadMessageSheet::Kind::SingleLink: m_sheet = new SheetView(m_downloader, this); break;
        case DownloadMessageSheet::Kind::MultiLink:
            m_sheet = new SheetViewPopupDownloadMultiLink(m_downloader, this);
            break;
        case DownloadMessageSheet::Kind::FolderLink: m_sheet = new SheetFolderDownloadView(m_downloader, this); break;
        }
        m_sheet->open();
    }
    m_sheet->setMessage(result.message, result.ok, mendable);
}

// True exactly once, at the first show the program itself causes. Spontaneous show events come
// from the window system, for example when a minimised window is restored, and do not count.
bool DownloadDialog::firstAppearance(QShowEvent *event)
{
    if (event->spontaneous() || m_appeared)
        return false;
    m_appeared = true;
    return true;
}

// Counterpart of firstAppearance(): true once, and only if the dialog has appeared, so a dialog
// that was never shown does not leave.
bool DownloadDialog::leaving()
{
    if (m_gone || !m_appeared)
        return false;
    m_gone = true;
    return true;
}

// Accepting, rejecting and closing a QDialog all end up here. The base call comes last because it
// hides the dialog and, with WA_DeleteOnClose, lets it be deleted.
void DownloadDialog::done(int result)
{
    disappear();
    abandonCalls();
    QDialog::done(result);
}

void DownloadDialog::retranslate()
{
    setWindowTitle(NTR("Download"));
    m_title->setText(NTR("Download"));
    // The link row and the buttons are optional. Label and field are created together, as are the
    // two buttons, so one check is enough for each pair.
    if (m_linkLabel) {
        m_linkLabel->setText(NTR("Link"));
        m_link->setPlaceholderText(NTR("Url"));
    }
    if (m_download) {
        m_download->setText(NTR("Download"));
        m_cancel->setText(NTR("Cancel"));
    }
}

void DownloadDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void installFolderChooser(DownloadModel *downloader)
{
    // The model gets a plain pointer, so the chooser is static and outlives any dialog. A chooser
    // the model already has is kept.
    static FileDialogFolderChooser chooser;
    if (downloader && !downloader->folderChooser())
        downloader->setFolderChooser(&chooser);
}

void prefillSaveFolder(DownloadModel *downloader)
{
    // With nothing remembered the model keeps the location it has.
    const QString remembered = Settings::instance().logDefaultSaveLocation();
    if (downloader && !remembered.isEmpty())
        downloader->setCurrentPopupSystemSavingLocation(remembered);
}

void rememberSaveFolder(DownloadModel *downloader)
{
    if (!downloader)
        return;
    // When defaultSystemSavingLocation() does not hold, an empty string is stored, which clears an
    // earlier folder and makes prefillSaveFolder() do nothing next time.
    Settings::instance().setLogDefaultSaveLocation(
        downloader->defaultSystemSavingLocation() ? downloader->currentPopupSystemSavingLocation() : QString());
}

// Returns at once; chosen runs later, only if the user accepts a non-empty folder, and cancelling
// does not call it. Whatever the callback refers to has to live until the dialog is closed.
void FileDialogFolderChooser::chooseFolder(const QString &startIn, std::function<void(const QString &folder)> chosen)
{
    QWidget *parent = m_parent ? m_parent.data() : QApplication::activeWindow();
    auto *dialog = new QFileDialog(parent, NTR("Choose a folder"), startIn);
    dialog->setObjectName(QStringLiteral("saveFolderDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // Adds hidden folders to the filter the dialog already has instead of replacing it.
    dialog->setFilter(dialog->filter() | QDir::Hidden);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The dialog is also the context object, so the connection and the stored callback go away
    // with it.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, chosen = std::move(chosen)] {
        const QStringList files = dialog->selectedFiles();
        if (!files.isEmpty() && !files.first().isEmpty() && chosen)
            chosen(files.first());
    });
    dialog->open();
}

}  // namespace nuvexa::gui
