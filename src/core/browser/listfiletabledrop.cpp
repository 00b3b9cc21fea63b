// Local files dropped on the file table, turned into upload entries.
#include "core/browser/listfiletablemodel.h"

#include "core/fs/folderwalk.h"

namespace nuvexa {

FolderWalkOptions ListFileTableModel::dropWalkOptions()
{
    // Application bundles are left out silently; every item that cannot be taken is named.
    return {FolderWalkOptions::Bundles::Skip, FolderWalkOptions::Unreadable::SkipItem, false};
}

void ListFileTableModel::takeDropItem(const WalkItem &item)
{
    switch (item.kind) {
    case WalkItem::Entry:
        m_selectedFileFolderToUpload.insert(item.entry.path, item.entry);
        emit selectedFileFolderToUploadChanged();
        break;
    case WalkItem::Skipped: emit dropItemSkipped(item.path); break;
    case WalkItem::Refused: break;  // bundles are skipped without a word
    }
}

void ListFileTableModel::getDropFile(const QList<QUrl> &itemProviders)
{
    if (itemProviders.isEmpty())
        return;
    setSelectedFileFolderToUpload({});
    // Only local files can be uploaded; each is read by the bytes of its name, valid UTF-8 or
    // not. A walk still running belongs to the previous drop: it is abandoned.
    m_dropWalk->start(folderwalk::localItemBytes(itemProviders));
}

void ListFileTableModel::cancelDropWalk()
{
    if (!m_dropWalk->isRunning())
        return;
    m_dropWalk->stop();
    setSelectedFileFolderToUpload({});
}

void ListFileTableModel::getFileInFolder(const FileUpload &folders)
{
    folderwalk::walkFolder(folders, dropWalkOptions(), [this](const WalkItem &item) { takeDropItem(item); });
}

}  // namespace nuvexa
