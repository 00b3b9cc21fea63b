// The file table's operations on rows and its move and copy target tree.
#include "core/browser/listfiletablemodel.h"

#include "core/browser/fileoperations.h"
#include "core/folders/folderlisting.h"
#include "core/net/apiclient.h"

#include <QPointer>
#include <QSet>

namespace nuvexa {

// ---------------------------------------------------------------------------------------------
// File operations: run by the shared unit; the table's rows change here.

void ListFileTableModel::removeRows(const QStringList &codes)
{
    const QSet<QString> gone(codes.begin(), codes.end());
    bool removed = false;
    // Remove each run of matching rows from the end, so that indexes stay valid.
    int row = int(m_listFileTable.size()) - 1;
    const auto isGone = [&](int r) { return gone.contains(m_listFileTable.text(r, &FileTable::code)); };
    while (row >= 0) {
        if (!isGone(row)) {
            --row;
            continue;
        }
        const int last = row;
        while (row >= 0 && isGone(row))
            --row;
        const int first = row + 1;
        emit rowsAboutToBeRemoved(first, last);
        m_listFileTable.remove(first, last - first + 1);
        emit rowsRemoved();
        removed = true;
    }
    if (removed)
        emit listFileTableChanged();
}

void ListFileTableModel::writeRows(const QStringList &codes, FileOperations::Field field, const QString &value)
{
    QString FileTable::*member = FileOperations::member<FileTable>(field);
    const QSet<QString> wanted(codes.begin(), codes.end());
    bool changed = false;
    const int count = int(m_listFileTable.size());
    for (int i = 0; i < count; ++i) {
        if (!wanted.contains(m_listFileTable.text(i, &FileTable::code)))
            continue;
        m_listFileTable.setText(i, member, value);
        changed = true;
        emit rowChanged(i);
    }
    if (changed)
        emit listFileTableChanged();
}

void ListFileTableModel::relist() { getFiles(m_currentPathFolder, true); }

OperationCall *ListFileTableModel::deleteFile(const QStringList &code)
{
    return m_actions->deleteItems(code, [this, code] { emit itemsGone(code); });
}

OperationCall *ListFileTableModel::changeSecureFile(const QStringList &code, int status)
{
    return m_actions->changeSecure(code, status);
}

OperationCall *ListFileTableModel::setDirectLinkFile(const QStringList &code, int status)
{
    return m_actions->setDirectLink(code, status);
}

OperationCall *ListFileTableModel::move(const QStringList &codes, const QString &destination, bool isDrag)
{
    QStringList items;
    for (const QString &c : codes)
        if (c != destination && !c.isEmpty())
            items.append(c);
    // A drag's outcome raises no result box: the view that dropped the rows follows the call.
    OperationCall *call = items.isEmpty()
        ? nullptr
        : m_actions->move(items, destination, isDrag, [this, items] { emit itemsGone(items); });
    // The request now carries the busy flag a drag raised before the call (or, with nothing
    // sent, the hold ends).
    report(FileOperations::Move)->setBusy(false);
    return call;
}

OperationCall *ListFileTableModel::createFolder(const QString &name, const QString &folderLinkCode)
{
    return m_actions->createFolder(name, folderLinkCode);
}

OperationCall *ListFileTableModel::rename(const QString &newName, const QString &code)
{
    return m_actions->rename(newName, code);
}

OperationCall *ListFileTableModel::setPassFile(const QString &code, const QString &pass)
{
    return code.isEmpty() ? nullptr : m_actions->setPass({code}, pass);
}

OperationCall *ListFileTableModel::duplicateFile(const QString &fileLinkcode, const QString &folderLinkcode)
{
    return m_actions->duplicate(fileLinkcode, folderLinkcode);
}

// ---------------------------------------------------------------------------------------------
// Move and copy target tree

void ListFileTableModel::getFolderMoveToList(const QString &path, const std::optional<MoveListFolderTable> &)
{
    // Latest call wins: an older listing answering late does not replace a newer tree.
    m_treeOp->run(folderlisting::request(path), [this](const ApiOutcome &outcome, const OperationResult &) {
        const std::optional<QList<FolderNode>> nodes = folderlisting::read(outcome, std::nullopt);
        if (!nodes)
            return;
        setListFolder(MoveListFolderList{folderlisting::rootWith(*nodes)});
    });
}

OperationCall *ListFileTableModel::getSubFolderMoveToList(const QString &path, const MoveListFolderTable &parentFolder,
                                                          std::function<void(const MoveListFolderTable &)> completion)
{
    return folderlisting::listChildren(*m_subTreeOp, folderlisting::request(path), parentFolder, std::move(completion));
}

}  // namespace nuvexa
