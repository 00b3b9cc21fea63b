#include "gui/upload/uploaddialogbase.h"

#include "core/app/enums.h"
#include "core/app/localization.h"
#include "core/app/shownname.h"
#include "core/operations/operationcall.h"
#include "core/uploads/uploadmodel.h"
#include "core/uploads/uploadpicker.h"
#include "gui/components/fonts.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/returnkey.h"
#include "gui/components/screenframe.h"
#include "gui/upload/uploaditempicker.h"
#include "gui/upload/uploadmessagesheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace nuvexa::gui {

// ------------------------------------------------------------------ picked items

PickedItemsModel::PickedItemsModel(UploadPicker *picks, bool withIcons, QObject *parent)
    : QAbstractListModel(parent),
      m_picks(picks),
      m_withIcons(withIcons)
{
    if (picks)
        connect(picks, &UploadPicker::selectionChanged, this, &PickedItemsModel::reload);
    reload();
}

void PickedItemsModel::reload()
{
    beginResetModel();
    m_paths = m_picks ? m_picks->selection().keys() : QStringList();
    endResetModel();
}

int PickedItemsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_paths.size()); }

QVariant PickedItemsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_paths.size() || !m_picks)
        return {};
    const QString &key = m_paths.at(index.row());
    const auto &picks = m_picks->selection();
    auto it = picks.constFind(key);
    if (it == picks.cend())
        return {};  // gone since the last reload: shows nothing
    switch (role) {
    // A local name shows as a service name does: without bidi controls.
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return shownName(it->path);
    case Qt::DecorationRole:
        if (!m_withIcons)
            return {};
        return QApplication::style()->standardIcon(it->type == rawValue(FileTypeEnum::FOLDER) ? QStyle::SP_DirIcon
                                                                                              : QStyle::SP_FileIcon);
    default: return {};
    }
}

// ------------------------------------------------------------------ dialog

QSize UploadDialogBase::sizeForScreen(int width, double heightDivisor)
{
    if (width <= 0)
        return QSize(960, int(1440 / heightDivisor));
    return QSize(int(width / 1.5), int(width / heightDivisor));
}

UploadDialogBase::UploadDialogBase(UploadModel *uploader, PersistenceController *context, int listHeight,
                                   bool iconsInList, double heightDivisor, QWidget *parent)
    : QDialog(parent),
      m_uploader(uploader),
      m_context(context),
      m_picks(new UploadPicker(uploader, this)),
      m_picker(new UploadItemPicker(this)),
      m_title(new QLabel(this)),
      m_fileHeading(new QLabel(this)),
      m_chooseLabel(new QLabel(this)),
      m_choose(new QToolButton(this)),
      m_picked(new QListView(this)),
      m_secure(new QCheckBox(this)),
      m_terms(new QCheckBox(this)),
      m_skippedLine(new QLabel(this)),
      m_middle(new QVBoxLayout),
      m_sections(new QScrollArea(this)),
      m_upload(new QPushButton(this)),
      m_cancel(new QPushButton(this)),
      m_loading(nullptr)
{
    setWindowModality(Qt::WindowModal);
    returnkey::actOnFreshPress();
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);

    applyStyle(m_title, TextStyle::LargeTitle);
    m_title->setAlignment(Qt::AlignCenter);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    applyStyle(m_fileHeading, TextStyle::Title);
    m_choose->setObjectName(QStringLiteral("chooseFileButton"));
    m_choose->setAutoRaise(true);
    m_choose->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_choose->setIconSize(QSize(28, 28));
    m_choose->setCursor(Qt::PointingHandCursor);
    auto *chooseRow = new QHBoxLayout;
    chooseRow->addWidget(m_chooseLabel);
    chooseRow->addWidget(m_choose);
    chooseRow->addStretch(1);

    m_picked->setObjectName(QStringLiteral("pickedItems"));
    m_picked->setModel(new PickedItemsModel(m_picks, iconsInList, m_picked));
    m_picked->setFixedHeight(listHeight);
    m_picked->setUniformItemSizes(true);  // a picked folder of thousands of files stays quick
    m_picked->setSelectionMode(QAbstractItemView::NoSelection);
    m_picked->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_picked->setTextElideMode(Qt::ElideMiddle);

    m_skippedLine->setObjectName(QStringLiteral("skippedLine"));
    m_skippedLine->setTextFormat(Qt::PlainText);  // local paths, never read as markup
    m_skippedLine->setWordWrap(true);
    m_skippedLine->hide();

    auto *picks = new QVBoxLayout;
    picks->setSpacing(10);
    picks->addWidget(m_fileHeading);
    picks->addLayout(chooseRow);
    picks->addWidget(m_picked);
    picks->addWidget(m_skippedLine);

    m_secure->setObjectName(QStringLiteral("secureCheckBox"));
    m_terms->setObjectName(QStringLiteral("termsCheckBox"));
    m_upload->setObjectName(QStringLiteral("uploadButton"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_upload->setDefault(true);  // Return; a disabled default button ignores it
    m_cancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(m_upload);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);

    // The dialog keeps the frame its screen gives it, however tall its content (a small screen,
    // longer texts): the sections scroll under the title, and Upload and Cancel stay in sight.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("uploadDialogContent"));
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(10);
    m_middle->setSpacing(10);
    sections->addLayout(picks);
    sections->addWidget(m_secure);
    sections->addLayout(m_middle, 1);
    sections->addWidget(m_terms);
    m_sections->setObjectName(QStringLiteral("uploadDialogSections"));
    m_sections->setWidgetResizable(true);
    m_sections->setFrameShape(QFrame::NoFrame);
    m_sections->setFocusPolicy(Qt::NoFocus);  // a way through to its content, no stop of its own
    m_sections->setWidget(content);
    // Whatever brings the keyboard into a section (Tab either way, a click, a mnemonic) brings
    // that section into sight.
    connect(qApp, &QApplication::focusChanged, this, [this, content](QWidget *, QWidget *now) {
        if (now && content->isAncestorOf(now))
            m_sections->ensureWidgetVisible(now);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(m_title);
    layout->addWidget(divider);
    layout->addWidget(m_sections, 1);
    layout->addLayout(buttons);

    // Busy only while a call of this dialog runs: another dialog's call shows nothing here.
    m_loading = new LoadingScreen(this);
    m_loading->setActive(false);

    if (uploader) {
        m_secure->setChecked(uploader->isSaveToSecureArea());
        m_terms->setChecked(uploader->isAgreeToUploadTerm());
        connect(m_secure, &QCheckBox::toggled, uploader, &UploadModel::setIsSaveToSecureArea);
        connect(m_terms, &QCheckBox::toggled, uploader, &UploadModel::setIsAgreeToUploadTerm);
        connect(uploader, &UploadModel::isSaveToSecureAreaChanged, this, [this] {
            if (m_uploader)
                m_secure->setChecked(m_uploader->isSaveToSecureArea());
        });
        connect(uploader, &UploadModel::isAgreeToUploadTermChanged, this, [this] {
            if (m_uploader)
                m_terms->setChecked(m_uploader->isAgreeToUploadTerm());
            updateUploadEnabled();
        });
    }
    // Each opening starts with no picks (the engine's mirror emptied too).
    m_picks->clear();
    connect(m_picks, &UploadPicker::selectionChanged, this, &UploadDialogBase::updateUploadEnabled);
    connect(m_picks, &UploadPicker::bundlesRefused, this, &UploadDialogBase::pickRefused);
    connect(m_picks, &UploadPicker::skippedChanged, this, [this] { showSkipped(m_skippedLine, m_picks->skipped()); });
    connect(m_choose, &QToolButton::clicked, this, [this] {
        if (m_picker)
            m_picker->pickFor(this, m_picks);
    });
    connect(m_upload, &QPushButton::clicked, this, [this] {
        // The state at press time decides, not the drawn one.
        if (m_uploader && !busy() && canUpload())
            upload();
    });
    connect(m_cancel, &QPushButton::clicked, this, &UploadDialogBase::reject);
    connect(&m_calls, &FollowedCalls::changed, this, [this] {
        m_loading->setActive(busy());
        updateUploadEnabled();
    });
    // A closed dialog follows nothing: what its calls answer later shows at window level.
    connect(this, &QDialog::finished, this, &UploadDialogBase::abandonCalls);

    const QRect screen = mainScreenFrame();
    resize(sizeForScreen(screen.width(), heightDivisor));
}

UploadDialogBase::~UploadDialogBase() { abandonCalls(); }

bool UploadDialogBase::canUpload() const
{
    return m_uploader && !m_picks->selection().isEmpty() && m_uploader->isAgreeToUploadTerm();
}

void UploadDialogBase::updateUploadEnabled() { m_upload->setEnabled(m_uploader && !busy() && canUpload()); }

bool UploadDialogBase::busy() const { return m_calls.busy(); }

void UploadDialogBase::startUpload(const QString &location)
{
    if (!m_uploader)
        return;
    OperationCall *call = m_uploader->startUploads(m_picks->selection(), {location, m_secure->isChecked()}, m_context);
    if (!call)
        return;
    m_started = true;
    m_refusals.clear();
    // Each refused file's line as it comes: the refusals so far take the place of "Uploading",
    // with the call's closing count after them (the files the session's end left unstarted).
    // The end adds nothing (its failure is those lines again).
    m_calls.follow(call, [this, call = QPointer<OperationCall>(call)](const OperationResult &result, bool ended) {
        if (ended || result.ok || !m_uploader)
            return;
        m_refusals.add(result.message);
        QString text = m_refusals.text(m_uploader->language());
        if (const QString count = call ? call->closingLine() : QString(); !count.isEmpty())
            text += QLatin1Char('\n') + count;
        showMessage(text);
    });
    showMessage(m_uploader->startedText());
}

void UploadDialogBase::abandonCalls() { m_calls.abandonAll(); }

void UploadDialogBase::pickRefused(const QString &message)
{
    if (m_shown)
        showMessage(message);
    else
        m_waiting = message;  // a refused drop: shown with the dialog
}

void UploadDialogBase::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        // Items that came with the dialog (dropped ones) showed the skipped text while it was
        // hidden; the sections' layout kept the geometry of then, not the size the scroll area
        // gives the sections at showing, and the text lay over the list: laid out again.
        m_sections->widget()->layout()->invalidate();
        if (!m_waiting.isEmpty())
            showMessage(std::exchange(m_waiting, QString()));
    }
}

void UploadDialogBase::showSkipped(QLabel *line, const QStringList &paths)
{
    if (paths.isEmpty()) {
        line->clear();
        line->setToolTip(QString());
        line->hide();
        return;
    }
    constexpr int kShown = 5;
    QStringList lines{NTR("Skipped (%1):").arg(paths.size())};
    QStringList shown;
    shown.reserve(paths.size());
    for (const QString &path : paths)
        shown.append(shownName(path));
    lines += shown.mid(0, kShown);
    if (paths.size() > kShown)
        lines.append(QStringLiteral("…"));
    line->setText(lines.join(QLatin1Char('\n')));
    line->setToolTip(shown.join(QLatin1Char('\n')));
    line->show();
}

void UploadDialogBase::showMessage(const QString &text)
{
    if (!m_sheet) {
        auto *sheet = new SheetAlertPopupUploadView(m_uploader, this, m_sheetLanguage);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_sheet = sheet;
        connect(sheet, &SheetAlertPopupUploadView::closeDialogRequested, this, [this] {
            // What the calls answer from now on shows at window level.
            abandonCalls();
            // After the sheet: the dialog goes once its sheet has closed (unless something
            // closed it meanwhile: a second close would tell its end twice).
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (isVisible())
                        QDialog::accept();
                },
                Qt::QueuedConnection);
        });
        sheet->open();
    }
    m_sheet->setClosesDialog(m_started);
    m_sheet->setMessage(text);
}

void UploadDialogBase::reject()
{
    // Escape belongs to the open sheet; a sheet that has closed (it goes a moment later) holds
    // nothing.
    if (m_sheet && m_sheet->isVisible())
        return;
    QDialog::reject();
}

void UploadDialogBase::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void UploadDialogBase::retranslate()
{
    setWindowTitle(NTR("Upload"));
    m_title->setText(NTR("Upload"));
    m_fileHeading->setText(NTR("File upload"));
    m_chooseLabel->setText(NTR("Choose file: "));
    m_choose->setToolTip(NTR("Choose file: ").trimmed());
    m_secure->setText(NTR("Secure storage area"));
    m_terms->setText(NTR("I agree to the terms of Nuvexa"));
    m_upload->setText(NTR("Upload"));
    m_cancel->setText(NTR("Cancel"));
}

SheetAlertPopupUploadView *UploadDialogBase::messageSheet() const { return m_sheet; }

UploadItemPicker *UploadDialogBase::picker() const { return m_picker; }
void UploadDialogBase::setPicker(UploadItemPicker *picker) { m_picker = picker; }

}  // namespace nuvexa::gui
