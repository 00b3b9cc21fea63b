#include "download/popupdownloadfolderurl.h"

#include "app/diagnostics.h"
#include "app/localization.h"
#include "components/loadingscreen.h"
#include "download/downloaddialogparts.h"
#include "store/persistencecontroller.h"
#include "transfers/downloadmodel.h"

#include <QCollator>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {

constexpr int kKeyRole = Qt::UserRole + 1;

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

PopupDownloadFolderUrl::PopupDownloadFolderUrl(DownloadModel *downloader, QWidget *parent,
                                               PersistenceController *viewContext)
    : QDialog(parent), m_downloader(downloader),
      m_viewContext(viewContext ? viewContext : &PersistenceController::shared())
{
    setObjectName(QStringLiteral("PopupDownloadFolderUrl"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(downloadDialogWidth());
    installFolderChooser(downloader);

    auto *col = new QVBoxLayout(this);
    col->setSpacing(10);
    m_title = new QLabel(this);
    QFont big = m_title->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    m_title->setFont(big);
    m_title->setAlignment(Qt::AlignCenter);
    col->addWidget(m_title);
    col->addWidget(divider(this));

    auto *linkRow = new QHBoxLayout;
    linkRow->setSpacing(10);
    linkRow->setContentsMargins(10, 0, 10, 0);
    m_linkLabel = new QLabel(this);
    QFont titleFont = m_linkLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    m_linkLabel->setFont(titleFont);
    m_linkLabel->setMinimumWidth(downloadDialogLabelWidth());
    linkRow->addWidget(m_linkLabel);
    m_link = new QLineEdit(this);
    m_link->setObjectName(QStringLiteral("linkField"));
    linkRow->addWidget(m_link, 1);
    m_getList = new QPushButton(this);
    m_getList->setObjectName(QStringLiteral("getListButton"));
    m_getList->setAutoDefault(false);
    connect(m_getList, &QPushButton::clicked, this, &PopupDownloadFolderUrl::getList);
    linkRow->addWidget(m_getList);
    col->addLayout(linkRow);

    auto *pickRow = new QHBoxLayout;
    pickRow->setContentsMargins(10, 0, 10, 0);
    m_selectAll = new QPushButton(this);
    m_selectAll->setObjectName(QStringLiteral("selectAllButton"));
    m_selectAll->setAutoDefault(false);
    connect(m_selectAll, &QPushButton::clicked, this, &PopupDownloadFolderUrl::selectAll);
    pickRow->addWidget(m_selectAll);
    m_deselectAll = new QPushButton(this);
    m_deselectAll->setObjectName(QStringLiteral("deselectAllButton"));
    m_deselectAll->setAutoDefault(false);
    connect(m_deselectAll, &QPushButton::clicked, this, &PopupDownloadFolderUrl::deSelectAll);
    pickRow->addWidget(m_deselectAll);
    pickRow->addStretch(1);
    col->addLayout(pickRow);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("checklist"));
    m_list->setFixedHeight(200);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setUniformItemSizes(true);
    // Only the box ticks a file (Qt's checkable items toggle on the indicator, not the name).
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (m_rebuilding || !m_downloader)
            return;
        const QString key = item->data(kKeyRole).toString();
        const bool ticked = item->checkState() == Qt::Checked;
        if (m_downloader->listFileFromFolder().value(key).isCheck != ticked)
            selectFile(key);
    });
    auto *listRow = new QHBoxLayout;
    listRow->setContentsMargins(10, 0, 10, 0);
    listRow->addWidget(m_list);
    col->addLayout(listRow);

    col->addWidget(divider(this));
    m_folderRow = new SaveFolderRow(downloader, this);
    col->addWidget(m_folderRow);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->setContentsMargins(10, 6, 10, 6);
    buttons->addStretch(1);
    m_download = new QPushButton(this);
    m_download->setObjectName(QStringLiteral("downloadButton"));
    m_download->setDefault(true);
    connect(m_download, &QPushButton::clicked, this, &PopupDownloadFolderUrl::download);
    buttons->addWidget(m_download);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &PopupDownloadFolderUrl::reject);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    col->addLayout(buttons);
    m_loading = new LoadingScreen(this);

    if (downloader) {
        m_link->setText(downloader->currentPopupLinkCodeDownloadUrl());
        connect(m_link, &QLineEdit::textEdited, downloader, &DownloadModel::setCurrentPopupLinkCodeDownloadUrl);
        connect(downloader, &DownloadModel::currentPopupLinkCodeDownloadUrlChanged, this, [this](const QString &v) {
            if (m_link->text() != v)
                m_link->setText(v);
            updateEnabled();
        });
        connect(downloader, &DownloadModel::currentPopupSystemSavingLocationChanged, this,
                &PopupDownloadFolderUrl::updateEnabled);
        connect(downloader, &DownloadModel::listFileFromFolderChanged, this, &PopupDownloadFolderUrl::rebuildList);
        connect(downloader, &DownloadModel::isLoadingFileInFolderDataChanged, m_loading, &LoadingScreen::setActive);
        connect(downloader, &DownloadModel::isShowAlertPopupDownloadFileInFolderChanged, this,
                &PopupDownloadFolderUrl::onAlertFlag);
    }
    retranslate();
    rebuildList();
}

PopupDownloadFolderUrl::~PopupDownloadFolderUrl()
{
    disappear();
}

void PopupDownloadFolderUrl::retranslate()
{
    setWindowTitle(NTR("Download"));
    m_title->setText(NTR("Download"));
    m_linkLabel->setText(NTR("Link"));
    m_link->setPlaceholderText(NTR("Url"));
    m_getList->setText(NTR("Get list"));
    m_selectAll->setText(NTR("Select all"));
    m_deselectAll->setText(NTR("Un-Select All"));
    m_download->setText(NTR("Download"));
    m_cancel->setText(NTR("Cancel"));
}

void PopupDownloadFolderUrl::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void PopupDownloadFolderUrl::updateEnabled()
{
    const QString link = m_downloader ? m_downloader->currentPopupLinkCodeDownloadUrl() : QString();
    const QString folder = m_downloader ? m_downloader->currentPopupSystemSavingLocation() : QString();
    m_getList->setEnabled(!link.isEmpty());
    m_download->setEnabled(m_countSelectedFile > 0 && !folder.isEmpty());
}

void PopupDownloadFolderUrl::rebuildList()
{
    if (!m_downloader)
        return;
    // A file listed again comes back unticked: its tick follows the selection, so that the
    // count and the selection stay one entry per ticked file.
    const QStringList selected = m_downloader->listFileSelectedToDownload();
    FileFromFolderMap files = m_downloader->listFileFromFolder();
    bool fixed = false;
    for (auto it = files.begin(); it != files.end(); ++it) {
        const bool ticked = selected.contains(it->linkcode);
        if (it->isCheck != ticked) {
            it->isCheck = ticked;
            fixed = true;
        }
    }
    if (fixed) {
        m_downloader->setListFileFromFolder(files);  // comes back here through its signal
        return;
    }
    m_countSelectedFile = int(selected.size());

    QList<const FileFromFolder *> rows;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        rows.append(&*it);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(rows.begin(), rows.end(), [&](const FileFromFolder *a, const FileFromFolder *b) {
        return collator.compare(a->name, b->name) < 0;
    });
    m_rebuilding = true;
    const int scroll = m_list->verticalScrollBar() ? m_list->verticalScrollBar()->value() : 0;
    m_list->clear();
    for (const FileFromFolder *f : rows) {
        auto *item = new QListWidgetItem(f->name, m_list);
        item->setData(kKeyRole, f->linkcode);
        item->setToolTip(f->name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(f->isCheck ? Qt::Checked : Qt::Unchecked);
    }
    m_list->verticalScrollBar()->setValue(scroll);
    m_rebuilding = false;
    updateEnabled();
}

void PopupDownloadFolderUrl::selectFile(const QString &key)
{
    if (!m_downloader)
        return;
    FileFromFolderMap files = m_downloader->listFileFromFolder();
    const auto it = files.find(key);
    if (it == files.end())
        return;
    it->isCheck = !it->isCheck;
    QStringList selected = m_downloader->listFileSelectedToDownload();
    selected.removeAll(it->linkcode);
    if (it->isCheck)
        selected.append(it->linkcode);
    m_downloader->setListFileSelectedToDownload(selected);
    m_downloader->setListFileFromFolder(files);
}

void PopupDownloadFolderUrl::selectAll()
{
    if (!m_downloader)
        return;
    FileFromFolderMap files = m_downloader->listFileFromFolder();
    QStringList selected;
    for (auto it = files.begin(); it != files.end(); ++it) {
        it->isCheck = true;
        if (!selected.contains(it->linkcode))
            selected.append(it->linkcode);
    }
    m_downloader->setListFileSelectedToDownload(selected);
    m_downloader->setListFileFromFolder(files);
}

void PopupDownloadFolderUrl::deSelectAll()
{
    if (!m_downloader)
        return;
    FileFromFolderMap files = m_downloader->listFileFromFolder();
    for (auto it = files.begin(); it != files.end(); ++it)
        it->isCheck = false;
    m_downloader->setListFileSelectedToDownload({});
    m_downloader->setListFileFromFolder(files);
}

void PopupDownloadFolderUrl::getList()
{
    if (m_downloader && m_getList->isEnabled())
        m_downloader->getListFileFromFolderLinkCode(m_downloader->currentPopupLinkCodeDownloadUrl());
}

void PopupDownloadFolderUrl::download()
{
    if (!m_downloader || !m_download->isEnabled())
        return;
    rememberSaveFolder(m_downloader);
    m_downloader->setContext(m_viewContext);
    m_downloader->getStorageDownloadMultiLink();
}

void PopupDownloadFolderUrl::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous() || m_appeared)
        return;
    m_appeared = true;
    if (!m_downloader)
        return;
    prefillSaveFolder(m_downloader);
    m_downloader->setListFileSelectedToDownload({});
    diag(QStringLiteral("popup onAppear"));
    rebuildList();
    m_loading->setActive(m_downloader->isLoadingFileInFolderData());
    if (m_downloader->isShowAlertPopupDownloadFileInFolder())
        onAlertFlag(true);
}

void PopupDownloadFolderUrl::done(int result)
{
    disappear();
    QDialog::done(result);
}

void PopupDownloadFolderUrl::disappear()
{
    if (m_gone || !m_appeared)
        return;
    m_gone = true;
    m_countSelectedFile = 0;
    if (m_downloader)
        m_downloader->resetFolderListing();
    diag(QStringLiteral("popup onDisappear"));
}

void PopupDownloadFolderUrl::onAlertFlag(bool shown)
{
    if (!shown) {
        if (m_sheet) {
            m_sheet->hide();
            m_sheet->deleteLater();
        }
        return;
    }
    if (m_sheet && m_sheet->isVisible())
        return;
    m_sheet = new SheetFolderDownloadView(m_downloader, this);
    m_sheet->open();
}

}  // namespace nuvexa::gui
