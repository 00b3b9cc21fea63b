/*
 * Shows the files the model has listed from folder links as a checklist and sends the ticked ones
 * to download. Rows are drawn from the model's file map, but the dialog's own ordered selection
 * decides which ticks are right. A tick or a select button changes that selection first and then
 * hands the model an updated map, whose change signal brings control back to rebuild the rows, the
 * count and the buttons. The selection starts empty on first appearance, and the model's listing
 * is reset when the dialog goes.
 */
#include "gui/download/popupdownloadfolderurl.h"

#include "core/app/diagnostics.h"
#include "core/app/localization.h"
#include "core/downloads/downloadmodel.h"
#include "gui/components/servicename.h"

#include <QCollator>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace nuvexa::gui {

namespace {

// Each row carries its file's map key under this role, because the row's text is only a display
// name and two files may share one.
constexpr int kKeyRole = Qt::UserRole + 1;

}  // namespace

PopupDownloadFolderUrl::PopupDownloadFolderUrl(DownloadModel *downloader, const QString &link, QWidget *parent,
                                               PersistenceController *viewContext)
    : DownloadDialog(QStringLiteral("PopupDownloadFolderUrl"), DownloadMessageSheet::Kind::FolderLink, downloader,
                     parent, viewContext)
{
    QHBoxLayout *linkRow = addLinkRow(link);
    m_getList = new QPushButton(this);
    m_getList->setObjectName(QStringLiteral("getListButton"));
    // Push buttons in a QDialog are auto-default, so without this Return in the link field could
    // press one of them.
    m_getList->setAutoDefault(false);
    connect(m_getList, &QPushButton::clicked, this, &PopupDownloadFolderUrl::getList);
    linkRow->addWidget(m_getList);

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
    column()->addLayout(pickRow);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("checklist"));
    m_list->setFixedHeight(200);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setUniformItemSizes(true);
    // Only the box ticks a file (Qt's checkable items toggle on the indicator, not the name).
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        // Changes made while rebuildList() runs are not the user's and must not toggle the
        // selection.
        if (m_rebuilding || !m_downloader)
            return;
        const QString key = item->data(kKeyRole).toString();
        const bool ticked = item->checkState() == Qt::Checked;
        // itemChanged also reports changes other than ticks, and selectFile() flips whatever the
        // model holds. Calling it when box and model already agree would undo the tick, so only a
        // difference counts: box ticked, model unticked, flip to ticked.
        if (m_downloader->listFileFromFolder().value(key).isCheck != ticked)
            selectFile(key);
    });
    auto *listRow = new QHBoxLayout;
    listRow->setContentsMargins(10, 0, 10, 0);
    listRow->addWidget(m_list);
    column()->addLayout(listRow);
    // Only one page of a folder is listed: when it came full, the user is told the folder may
    // hold more, so that a pick of every file is not taken for the whole folder.
    m_mayHoldMore = new QLabel(this);
    m_mayHoldMore->setObjectName(QStringLiteral("mayHoldMoreNote"));
    m_mayHoldMore->setWordWrap(true);
    m_mayHoldMore->setContentsMargins(10, 0, 10, 0);
    // The present state is read here because the signal connected below reports only later
    // changes.
    m_mayHoldMore->setVisible(downloader && downloader->folderListingMayHoldMore());
    column()->addWidget(m_mayHoldMore);

    addFolderAndButtons(true);

    if (downloader) {
        connect(downloader, &DownloadModel::listFileFromFolderChanged, this, &PopupDownloadFolderUrl::rebuildList);
        connect(downloader, &DownloadModel::folderListingMayHoldMoreChanged, m_mayHoldMore, &QLabel::setVisible);
    }
    // These come last because they touch widgets made above: retranslate() sets texts on the
    // buttons and the note, and rebuildList() can end in updateEnabled(), which needs the link
    // field and the Download button.
    retranslate();
    rebuildList();
}

// Once the base destructor runs, this class's override can no longer be reached, so a dialog
// destroyed while shown must run it from here. After a normal close leaving() makes the call do
// nothing.
PopupDownloadFolderUrl::~PopupDownloadFolderUrl() { disappear(); }

void PopupDownloadFolderUrl::retranslate()
{
    DownloadDialog::retranslate();
    m_getList->setText(NTR("Get list"));
    m_selectAll->setText(NTR("Select all"));
    m_deselectAll->setText(NTR("Un-Select All"));
    m_mayHoldMore->setText(NTR("The folder may hold more files than are listed: only the first 10,000 items of a "
                               "folder link are listed."));
}

void PopupDownloadFolderUrl::updateEnabled()
{
    const QString link = linkField()->text();
    const QString folder = m_downloader ? m_downloader->currentPopupSystemSavingLocation() : QString();
    m_getList->setEnabled(!link.isEmpty());
    // The count is refreshed by rebuildList(), so this must run after it to see a new selection.
    downloadButton()->setEnabled(m_countSelectedFile > 0 && !folder.isEmpty());
}

// Brings rows, count and buttons in line with the model's map. If a tick disagrees with the
// selection, it corrects the map and stops; the nested call started by the model's signal finds
// them agreeing and does the rest. For example, with file a ticked, listing its folder again
// brings a back unticked: the first pass ticks it, the second updates the rows.
void PopupDownloadFolderUrl::rebuildList()
{
    if (!m_downloader)
        return;
    // Every step is one pass over the files (thousands may be listed): the ticks are looked
    // up in a set, and rows are only made anew when files come or go.
    const QSet<QString> selected(m_selected.cbegin(), m_selected.cend());
    const FileFromFolderMap &files = m_downloader->listFileFromFolder();
    // A file listed again comes back unticked: its tick follows the selection, so that the
    // count and the selection stay one entry per ticked file.
    const auto tickedWrongly = [&](const FileFromFolder &f) { return f.isCheck != selected.contains(f.linkcode); };
    if (std::any_of(files.cbegin(), files.cend(), tickedWrongly)) {
        FileFromFolderMap fixed = files;
        for (auto it = fixed.begin(); it != fixed.end(); ++it)
            it->isCheck = selected.contains(it->linkcode);
        m_downloader->setListFileFromFolder(fixed);  // comes back here through its signal
        return;
    }
    m_countSelectedFile = int(m_selected.size());

    m_rebuilding = true;
    // Equal sizes with every key found in m_items mean the same set of files; comparing the text
    // also catches a file whose name has changed, which needs new rows because the order may
    // differ.
    const bool sameFiles =
        files.size() == m_items.size() && std::all_of(files.keyValueBegin(), files.keyValueEnd(), [&](const auto &kv) {
            const QListWidgetItem *item = m_items.value(kv.first);
            return item && item->text() == shownName(kv.second.name);
        });
    if (sameFiles) {
        // Only ticks changed: the rows stay, their boxes follow. One repaint for all of them
        // instead of one change notice per row.
        const QSignalBlocker quiet(m_list->model());
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            m_items.value(it.key())->setCheckState(it->isCheck ? Qt::Checked : Qt::Unchecked);
        m_list->viewport()->update();
    } else {
        fillRows(files);
    }
    m_rebuilding = false;
    updateEnabled();
}

// Makes all rows anew, sorted by name without regard to case and with digits compared as numbers,
// so "part2" stands before "Part10". The rows point into `files`, which must stay unchanged until
// the loop ends.
void PopupDownloadFolderUrl::fillRows(const FileFromFolderMap &files)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    struct Row {
        QCollatorSortKey sortKey;
        QString key;
        const FileFromFolder *file;
    };
    std::vector<Row> rows;
    rows.reserve(size_t(files.size()));
    // The sort key is computed once per file here, which spares the sort from collating whole
    // names at each comparison.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        rows.push_back({collator.sortKey(it->name), it.key(), &*it});
    // A stable sort leaves files with equal names in the map's own order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row &a, const Row &b) { return a.sortKey.compare(b.sortKey) < 0; });
    // Read before clear(), since emptying the list loses the position.
    const int scroll = m_list->verticalScrollBar()->value();
    m_list->clear();
    // clear() on the list has deleted the items, so the pointers kept here must go with them.
    m_items.clear();
    m_items.reserve(files.size());
    for (const Row &row : rows) {
        const FileFromFolder &f = *row.file;
        auto *item = new QListWidgetItem;
        showName(item, f.name, m_list);
        item->setData(kKeyRole, row.key);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // The box is set before the item joins the list, so it raises no itemChanged.
        item->setCheckState(f.isCheck ? Qt::Checked : Qt::Unchecked);
        m_list->addItem(item);
        m_items.insert(row.key, item);
    }
    m_list->verticalScrollBar()->setValue(scroll);
}

// Flips one file's tick, working on a copy of the map that is handed back at the end.
void PopupDownloadFolderUrl::selectFile(const QString &key)
{
    if (!m_downloader)
        return;
    FileFromFolderMap files = m_downloader->listFileFromFolder();
    const auto it = files.find(key);
    if (it == files.end())
        return;
    it->isCheck = !it->isCheck;
    // Removing before appending keeps each link in the selection once and puts a newly ticked one
    // last: from [a, b], unticking a gives [b], and ticking it again gives [b, a].
    m_selected.removeAll(it->linkcode);
    if (it->isCheck)
        m_selected.append(it->linkcode);
    m_downloader->setListFileSelectedToDownload(m_selected);
    // Handed over last: the model's signal runs rebuildList(), which compares the map with
    // m_selected and would turn the tick back if the selection were still the old one.
    m_downloader->setListFileFromFolder(files);
}

void PopupDownloadFolderUrl::selectAll()
{
    if (!m_downloader)
        return;
    FileFromFolderMap files = m_downloader->listFileFromFolder();
    QStringList selected;
    selected.reserve(files.size());
    QSet<QString> seen;
    seen.reserve(files.size());
    for (auto it = files.begin(); it != files.end(); ++it) {
        it->isCheck = true;
        // Entries under different keys may share a link code. Links a, b, b select [a, b], so the
        // count is 2 and no link is asked for twice.
        if (!seen.contains(it->linkcode)) {
            seen.insert(it->linkcode);
            selected.append(it->linkcode);
        }
    }
    m_selected = selected;
    m_downloader->setListFileSelectedToDownload(m_selected);
    m_downloader->setListFileFromFolder(files);
}

void PopupDownloadFolderUrl::deSelectAll()
{
    if (!m_downloader)
        return;
    FileFromFolderMap files = m_downloader->listFileFromFolder();
    for (auto it = files.begin(); it != files.end(); ++it)
        it->isCheck = false;
    // Emptied before the map goes to the model, or rebuildList() would tick the files again.
    m_selected.clear();
    m_downloader->setListFileSelectedToDownload({});
    m_downloader->setListFileFromFolder(files);
}

void PopupDownloadFolderUrl::getList()
{
    // The enabled check matters because this slot can be called without the button. busy() covers
    // only calls followed with the overlay, so a running download blocks a listing but another
    // listing does not.
    if (!m_downloader || !m_getList->isEnabled() || busy())
        return;
    const QString link = linkField()->text();
    // Another link is listed beside those still out; the same link is not asked for again
    // while its listing is out (a double-click, a held Return).
    m_listingsOut.removeIf([](const ListingsOut::iterator &out) { return !out.value() || !out.value()->busy(); });
    if (m_listingsOut.contains(link))
        return;
    OperationCall *call = m_downloader->getListFileFromFolderLinkCode(link);
    if (!call)
        return;
    // The map holds guarded pointers: a call deleted after it ends reads as null and is dropped at
    // the next request. The files themselves arrive through the model's listFileFromFolderChanged
    // signal.
    m_listingsOut.insert(link, call);
    // No overlay while a listing runs; only its failure opens the sheet.
    follow(call, false, false);
}

// Passes the links in the order ticked. Unlike a listing, this call is followed with the overlay,
// and its success is shown too.
void PopupDownloadFolderUrl::download()
{
    if (prepareDownload())
        follow(m_downloader->getStorageDownloadMultiLink(m_selected, downloadTarget()));
}

void PopupDownloadFolderUrl::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Showing the dialog again, or restoring it from minimized, must not reach the lines below,
    // which would throw away the user's ticks.
    if (!firstAppearance(event) || !m_downloader)
        return;
    prefillSaveFolder(m_downloader);
    // The model may still hold a listing with ticks; with the selection emptied first,
    // rebuildList() below unticks those files.
    m_selected.clear();
    m_downloader->setListFileSelectedToDownload({});
    diag(QStringLiteral("popup onAppear"));
    rebuildList();
    updateLoading();
}

void PopupDownloadFolderUrl::disappear()
{
    // Both closing and destruction lead here, and leaving() lets only the first through, so the
    // model's listing is not reset a second time when a later dialog may be using it.
    if (!leaving())
        return;
    m_countSelectedFile = 0;
    if (m_downloader)
        m_downloader->resetFolderListing();
    diag(QStringLiteral("popup onDisappear"));
}

}  // namespace nuvexa::gui
