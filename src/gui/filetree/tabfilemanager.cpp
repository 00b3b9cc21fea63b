/*
 * Shows the model's items as a tree beside a detail panel, under a busy overlay that follows four
 * of the model's loading flags. Each row stores only its item's uuid, and the click and arrow
 * handlers use it to look the item up in the model again. A click makes the item the model's
 * selection and, for a folder, requests its contents; listFileChanged then rebuilds the whole
 * tree. A rebuild destroys the rows, so the set of open uuids carries the expansion over from one
 * build to the next.
 */
#include "gui/filetree/tabfilemanager.h"

#include "gui/components/loadingscreen.h"
#include "gui/components/servicename.h"
#include "gui/components/symbols.h"
#include "gui/filetree/filedetail.h"

#include "core/downloads/downloadmodel.h"
#include "core/uploads/uploadmodel.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QSplitter>

namespace nuvexa::gui {

namespace {
constexpr int kUuidRole = Qt::UserRole + 1;
}

FileItem::FileItem(FileManagerModel *model, QWidget *parent) : QTreeWidget(parent), m_model(model)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(20);
    // A click already opens a folder through choose(); the built-in double-click toggle would work
    // against that and close it again.
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *row) { choose(row); });
    // Forgetting the uuid here keeps a folder the user closed from springing open at the next
    // rebuild.
    connect(this, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem *row) { m_open.remove(row->data(0, kUuidRole).toUuid()); });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *row) {
        const QUuid id = row->data(0, kUuidRole).toUuid();
        // Recorded ahead of the quiet check, because rebuild() empties the set and relies on this
        // line to refill it as it re-expands rows.
        m_open.insert(id);
        // Opened by its arrow: a folder not listed yet is listed, as a click on its name does.
        if (m_quiet || !m_model)
            return;
        // An unset subFile means not listed yet; a listed folder without contents has a set but
        // empty one and is not requested again.
        if (const std::optional<File> node = m_model->nodeOf(id); node && node->isFolder() && !node->subFile)
            m_model->getFolderChildren(*node);
    });
    if (m_model)
        connect(m_model, &FileManagerModel::listFileChanged, this, &FileItem::rebuild);
    rebuild();
}

void FileItem::addRows(QTreeWidgetItem *parent, const FileList &items)
{
    for (const File &f : items) {
        auto *row = new QTreeWidgetItem(parent);
        showName(row, 0, f.name, this);
        row->setData(0, kUuidRole, f.uuid);
        row->setIcon(0, symbolIcon(f.isFolder() ? QStringLiteral("folder.fill") : QStringLiteral("doc"), Qt::gray, 16));
        // An unlisted folder has no child rows, and Qt would draw no arrow for it by default,
        // leaving nothing to open it by.
        if (f.isFolder())
            row->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        if (f.subFile) {
            addRows(row, *f.subFile);
            if (f.subFile->isEmpty())
                row->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
        }
    }
}

void FileItem::rebuild()
{
    // A copy, since m_open is emptied below and refilled during the loop. Uuids that no longer
    // have a row drop out that way.
    const QSet<QUuid> open = m_open;
    const QUuid chosen = m_model && m_model->selectedFileDetail() ? m_model->selectedFileDetail()->uuid : QUuid();
    // Expanding rows below fires itemExpanded; while quiet, its handler records the row but sends
    // no listing request from inside the rebuild.
    const QScopedValueRollback quiet(m_quiet, true);
    clear();
    if (!m_model)
        return;
    addRows(invisibleRootItem(), m_model->listFile());
    m_open.clear();
    QTreeWidgetItemIterator it(this);
    for (; *it; ++it) {
        const QUuid id = (*it)->data(0, kUuidRole).toUuid();
        if (open.contains(id))
            (*it)->setExpanded(true);
        // Selecting in code does not emit itemClicked, so choose() is not entered from here.
        if (id == chosen)
            (*it)->setSelected(true);
    }
}

QTreeWidgetItem *FileItem::rowOf(const QUuid &uuid) const
{
    // The iterator takes only a non-const tree; the rows are just read.
    QTreeWidgetItemIterator it(const_cast<FileItem *>(this));
    for (; *it; ++it)
        if ((*it)->data(0, kUuidRole).toUuid() == uuid)
            return *it;
    return nullptr;
}

void FileItem::choose(QTreeWidgetItem *row)
{
    if (!row || !m_model)
        return;
    const std::optional<File> node = m_model->nodeOf(row->data(0, kUuidRole).toUuid());
    if (!node)
        return;
    m_model->setSelectedFileDetail(*node);
    if (node->isFolder()) {
        m_open.insert(node->uuid);
        {
            // Without the quiet flag, a first click on an unlisted folder would request it twice:
            // once from the itemExpanded handler and once below.
            const QScopedValueRollback quiet(m_quiet, true);
            row->setExpanded(true);
        }
        // Comes last: a new listing leads to a rebuild that deletes the rows, and `row` is not
        // touched after this call.
        m_model->getFolderChildren(*node);
    }
}

// ---------------------------------------------------------------------------------------------

TabFileManager::TabFileManager(FileManagerModel *model, DownloadModel *downloader, UploadModel *uploader,
                               QWidget *parent)
    : QWidget(parent),
      m_model(model)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    m_tree = new FileItem(model, split);
    // The tree lies on the window's colour, not on the white of a list.
    QPalette windowColoured = m_tree->palette();
    windowColoured.setColor(QPalette::Base, windowColoured.color(QPalette::Window));
    m_tree->setPalette(windowColoured);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_detail = new FileDetail(model, downloader, uploader, split);
    split->addWidget(m_tree);
    split->addWidget(m_detail);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    m_split = split;
    layout->addWidget(split);
    m_loading = new LoadingScreen(this);
    if (m_model) {
        // The braced list compiles only while all four signals have the same type.
        for (auto signal : {&FileManagerModel::isLoadingCreateNewFolderChanged, &FileManagerModel::isLoadingMoveChanged,
                            &FileManagerModel::isLoadingRenameChanged, &FileManagerModel::isLoadingDeleteChanged})
            connect(m_model, signal, this, &TabFileManager::updateLoading);
    }
    updateLoading();
}

bool TabFileManager::loadingCondition() const
{
    return m_model
        && (m_model->isLoadingCreateNewFolder() || m_model->isLoadingMove() || m_model->isLoadingRename()
            || m_model->isLoadingDelete());
}

void TabFileManager::updateLoading() { m_loading->setActive(loadingCondition()); }

void TabFileManager::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_sized && width() > 0) {
        // The tree takes a third of the width, the panel the rest; the user may move the handle.
        m_sized = true;
        // Taking the rest by subtraction loses no pixel to rounding: a width of 1000 gives 333 and
        // 667.
        m_split->setSizes({width() / 3, width() - width() / 3});
    }
    // Spontaneous shows come from the window system, such as restoring a minimised window, and
    // leave the tree as it is.
    if (!event->spontaneous() && m_model)
        m_model->getFolderList();
}

}  // namespace nuvexa::gui
