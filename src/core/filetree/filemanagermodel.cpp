/*
 * Keeps the tree of remote items, the separate tree of target folders for move and copy, and the
 * file operations started from them. The item tree is a nested value: a change is made on a copy
 * of m_listFile and published whole through setListFile. Nodes are found again by uuid when a
 * reply arrives, since the tree may have changed while the request ran. The operations themselves
 * run in FileOperations; completions built here hand the caller the item as it is by then, and
 * writeBackSelected puts such an item into the selection.
 */
#include "core/filetree/filemanagermodel.h"

#include "core/app/diagnostics.h"
#include "core/app/settings.h"
#include "core/browser/fileoperations.h"
#include "core/browser/listingrows.h"
#include "core/folders/folderlisting.h"

#include <QJsonArray>
#include <QPointer>

namespace nuvexa {

namespace {

// Every folder of a tree listing at once: the tree has no paging.
constexpr int kWholeFolder = 0;

}  // namespace

FileManagerModel::FileManagerModel(QObject *parent)
    : QObject(parent),
      m_treeListing(new Operation(this)),
      m_targetTop(new Operation(this, Operation::LatestWins)),
      m_targetListing(new Operation(this)),
      m_actions(new FileOperations(FileOperations::Browser::Tree, this, this))
{
    // isLoadingGetFile reads the operation's busy state directly, so the signal is passed on and
    // there is no flag to keep in step.
    connect(m_treeListing, &Operation::busyChanged, this, &FileManagerModel::isLoadingGetFileChanged);
    // Every forward below names its signals in the same order: loading, error, alert shown, alert
    // text. A new operation must keep that order, or a view would be told of the wrong property.
    report(FileOperations::CreateFolder)
        ->forward(this, &FileManagerModel::isLoadingCreateNewFolderChanged,
                  &FileManagerModel::isCreateNewFolderErrorChanged,
                  &FileManagerModel::isShowAlertCreateFolderMsgChanged, &FileManagerModel::alertCreateFolderMsgChanged);
    report(FileOperations::Rename)
        ->forward(this, &FileManagerModel::isLoadingRenameChanged, &FileManagerModel::isRenameErrorChanged,
                  &FileManagerModel::isShowAlertRenameMsgChanged, &FileManagerModel::alertRenameMsgChanged);
    report(FileOperations::Delete)
        ->forward(this, &FileManagerModel::isLoadingDeleteChanged, &FileManagerModel::isDeleteErrorChanged,
                  &FileManagerModel::isShowAlertDeleteMsgChanged, &FileManagerModel::alertDeleteMsgChanged);
    report(FileOperations::Move)
        ->forward(this, &FileManagerModel::isLoadingMoveChanged, &FileManagerModel::isMoveErrorChanged,
                  &FileManagerModel::isShowAlertMoveMsgChanged, &FileManagerModel::alertMoveMsgChanged);
    report(FileOperations::Duplicate)
        ->forward(this, &FileManagerModel::isLoadingDuplicateFileChanged,
                  &FileManagerModel::isDuplicateFileErrorChanged, &FileManagerModel::isShowAlertDuplicateFileMsgChanged,
                  &FileManagerModel::alertDuplicateFileMsgChanged);
    report(FileOperations::SetPass)
        ->forward(this, &FileManagerModel::isLoadingSetPassFileChanged, &FileManagerModel::isSetPassFileErrorChanged,
                  &FileManagerModel::isShowAlertSetPassFileMsgChanged, &FileManagerModel::alertSetPassFileMsgChanged);
    report(FileOperations::ChangeSecure)
        ->forward(this, &FileManagerModel::isLoadingChangeSecureFileChanged,
                  &FileManagerModel::isChangeSecureFileErrorChanged,
                  &FileManagerModel::isShowAlertChangeSecureFileMsgChanged,
                  &FileManagerModel::alertChangeSecureFileMsgChanged);
    report(FileOperations::SetDirectLink)
        ->forward(this, &FileManagerModel::isLoadingSetDirectLinkFileChanged,
                  &FileManagerModel::isSetDirectLinkFileErrorChanged,
                  &FileManagerModel::isShowAlertSetDirectLinkFileMsgChanged,
                  &FileManagerModel::alertSetDirectLinkFileMsgChanged);
}

FileManagerModel::~FileManagerModel() = default;

bool FileManagerModel::isLoadingGetFile() const { return m_treeListing->busy(); }

// ---------------------------------------------------------------------------------------------
// The item tree

void FileManagerModel::getFolderList(int, int, int, const QString &, const std::optional<File> &)
{
    // The arguments are ignored and nothing is listed here: the tree becomes a lone root, filled
    // by getFolderChildren. File::root makes a new uuid each time, so a reply meant for the former
    // root no longer finds its node.
    m_treeListing->reset();
    setListFile(FileList{File::root()});
}

std::optional<File> FileManagerModel::nodeOf(const QUuid &uuid) const
{
    // Depth first, each node before its children. The hit is a copy, so a change to it reaches the
    // tree only through replaceNode and setListFile. A std::function is used because the lambda
    // calls itself.
    std::function<std::optional<File>(const FileList &)> find = [&](const FileList &list) -> std::optional<File> {
        for (const File &f : list) {
            if (f.uuid == uuid)
                return f;
            if (f.subFile)
                if (auto hit = find(*f.subFile))
                    return hit;
        }
        return std::nullopt;
    };
    return find(m_listFile);
}

bool FileManagerModel::replaceNode(FileList &list, const File &node)
{
    for (File &f : list) {
        if (f.uuid == node.uuid) {
            // The node's whole subtree is replaced along with it, so the caller must pass a node
            // read just before; an older copy would bring back old children.
            f = node;
            return true;
        }
        if (f.subFile && replaceNode(*f.subFile, node))
            return true;
    }
    return false;
}

void FileManagerModel::removeRows(const QStringList &codes)
{
    // An item gone from the service leaves the tree, so that its row cannot be chosen again.
    std::function<bool(FileList &)> drop = [&](FileList &list) {
        const qsizetype before = list.size();
        // A removed folder takes its listed children with it. The remaining rows keep their index:
        // of 0, 1 and 2, removing the middle one leaves 0 and 2.
        list.removeIf([&](const File &f) { return codes.contains(f.linkcode); });
        bool dropped = list.size() != before;
        // The call to drop must run for every remaining folder, even after a hit, since the codes
        // may lie in different branches.
        for (File &f : list)
            if (f.subFile && drop(*f.subFile))
                dropped = true;
        return dropped;
    };
    FileList tree = m_listFile;
    if (drop(tree))
        setListFile(tree);
}

void FileManagerModel::writeRows(const QStringList &codes, FileOperations::Field field, const QString &value)
{
    // The tree's own nodes take the change too: choosing the row again reads its node.
    QString File::*member = FileOperations::member<File>(field);
    std::function<bool(FileList &)> write = [&](FileList &list) {
        bool changed = false;
        for (File &f : list) {
            // A node that already has the value does not count as changed, so a write that alters
            // nothing publishes no new tree.
            if (codes.contains(f.linkcode) && f.*member != value) {
                f.*member = value;
                changed = true;
            }
            if (f.subFile && write(*f.subFile))
                changed = true;
        }
        return changed;
    };
    FileList tree = m_listFile;
    if (write(tree))
        setListFile(tree);
}

void FileManagerModel::getFolderChildren(const File &folder)
{
    // Only the identity and the parent chain are kept for the reply, not the folder itself, which
    // may be renamed or switched while the request runs.
    const QUuid uuid = folder.uuid;
    const QStringList childParentPath = folder.parentPath + QStringList{folder.linkcode};
    m_treeListing->run(fileops::listFolder(folder.listingPath(), 0, kWholeFolder, 0),
                       [this, uuid, childParentPath](const ApiOutcome &o, const OperationResult &) {
                           if (!o.isReply()) {
                               diag(o.errorString);
                               return;
                           }
                           if (!o.json.isArray()) {
                               diag(QStringLiteral("bad json"));
                               return;
                           }
                           // Read from the tree now, so changes that landed during the request are
                           // not overwritten when the node is put back.
                           std::optional<File> node = nodeOf(uuid);
                           if (!node)
                               return;  // the tree was reset meanwhile
                           FileList children;
                           const QString web = Settings::instance().logWebClientUrl();
                           for (const QJsonValue &item : o.json.toArray()) {
                               if (auto row = listingrows::rowFromItem(item, web)) {
                                   // The index counts the rows accepted so far: when the second of
                                   // three items gives no row, the others get 0 and 1.
                                   File child = File::fromRow(*row, int(children.size()));
                                   child.parentPath = childParentPath;
                                   // A re-listed child keeps its identity, so a selection of it stays.
                                   if (node->subFile)
                                       for (const File &old : *node->subFile)
                                           if (old.linkcode == child.linkcode) {
                                               child.uuid = old.uuid;
                                               // Its listed children are kept too, but isOpen is
                                               // not carried over. Items absent from the reply drop
                                               // out of the folder.
                                               child.subFile = old.subFile;
                                           }
                                   children.append(child);
                               }
                           }
                           // An empty reply stores an empty list, which differs from an absent
                           // one: the folder then counts as listed. A failed reply returned
                           // earlier and left the old children in place.
                           node->subFile = children;
                           node->isOpen = true;
                           FileList tree = m_listFile;
                           replaceNode(tree, *node);
                           setListFile(tree);
                       });
}

// ---------------------------------------------------------------------------------------------
// Target trees

void FileManagerModel::getFolderMoveToList(int index, int isDirOnly, int limit, const QString &path,
                                           const std::optional<MoveListFolder> &parentFolder)
{
    const bool topLevel = !parentFolder.has_value();
    m_targetTop->run(folderlisting::request(path, index, isDirOnly, limit),
                     [this, topLevel](const ApiOutcome &o, const OperationResult &) {
                         const auto nodes = folderlisting::read(o, std::nullopt);
                         // A reply that cannot be read leaves the target tree as it was, and so
                         // does one to a call that named a parent folder: only a top-level call
                         // replaces the tree.
                         if (!nodes || !topLevel)
                             return;
                         setListFolder(MoveListFolderList{folderlisting::rootWith(*nodes)});
                     });
}

OperationCall *FileManagerModel::getSubFolderMoveToList(const QString &path, const MoveListFolder &parentFolder,
                                                        std::function<void(const MoveListFolder &)> completion,
                                                        int index, int isDirOnly, int limit)
{
    // This method does not write to m_listFolder; the completion is passed on for the result. The
    // last argument is a check evaluated when it is called, so it sees whether a target tree
    // exists at that moment.
    return folderlisting::listChildren(*m_targetListing, folderlisting::request(path, index, isDirOnly, limit),
                                       parentFolder, std::move(completion), [this] { return !m_listFolder.isEmpty(); });
}

// ---------------------------------------------------------------------------------------------
// Operations: the shared unit runs them; the tree's arguments and completions are kept here.

OperationCall *FileManagerModel::createFolder(const QString &name, const QString &folderLinkCode)
{
    return m_actions->createFolder(name, folderLinkCode);
}

OperationCall *FileManagerModel::rename(const QString &newName, const File &file,
                                        std::function<void(const File &)> completion)
{
    return m_actions->rename(newName, file.linkcode, [this, file, newName, completion] {
        File renamed = itemNow(file);
        // Set on the copy as well, so the completion gets the new name even when itemNow falls
        // back to the file captured at the start.
        renamed.name = newName;
        if (completion)
            completion(renamed);
    });
}

File FileManagerModel::itemNow(const File &file) const
{
    // The tree's node has every change that landed so far (this action's included); an item
    // that left the tree is read from the selection, and a copy taken at the start stands in
    // only when neither holds it any more.
    if (std::optional<File> node = nodeOf(file.uuid))
        return *node;
    // The uuid has to match, because another item may have been chosen while the action ran.
    if (m_selectedFileDetail && m_selectedFileDetail->uuid == file.uuid)
        return *m_selectedFileDetail;
    return file;
}

// A deleted or moved item comes back with no link code.
FileOperations::Then FileManagerModel::handBackGone(const File &file, std::function<void(const File &)> completion)
{
    // The item is looked up when the action completes, and itemNow copes with a node that has
    // already left the tree. Only the link code is cleared: the uuid stays, so writeBackSelected
    // still recognizes the item, and deleteFile or move called with it returns null.
    return [this, file, completion = std::move(completion)] {
        File gone = itemNow(file);
        gone.linkcode.clear();
        if (completion)
            completion(gone);
    };
}

// The items of a switch come back in their new state.
FileOperations::Then FileManagerModel::handBackSwitched(const FileList &files, QString File::*member, int status,
                                                        int on, std::function<void(const FileList &)> completion)
{
    return [this, files, member, status, on, completion = std::move(completion)] {
        FileList changed;
        // The result follows the order of files, one entry for each; the link codes sent in the
        // request are not consulted.
        for (const File &f : files) {
            changed.append(itemNow(f));
            // The value is written to the copy just appended. A status equal to on gives "1", and
            // any other status gives "0".
            changed.last().*member = status == on ? QStringLiteral("1") : QStringLiteral("0");
        }
        if (completion)
            completion(changed);
    };
}

OperationCall *FileManagerModel::deleteFile(const File &file, std::function<void(const File &)> completion)
{
    // With no link code there is nothing to send: the caller gets null and the completion is not
    // called.
    if (file.linkcode.isEmpty())
        return nullptr;
    return m_actions->deleteItems({file.linkcode}, handBackGone(file, std::move(completion)));
}

OperationCall *FileManagerModel::move(const File &file, const QString &destination,
                                      std::function<void(const File &)> completion)
{
    // It is listed again where it went when that folder is opened.
    if (file.linkcode.isEmpty())
        return nullptr;
    return m_actions->move({file.linkcode}, destination, false, handBackGone(file, std::move(completion)));
}

OperationCall *FileManagerModel::duplicateFile(const QString &fileLinkcode, const QString &folderLinkcode)
{
    return m_actions->duplicate(fileLinkcode, folderLinkcode);
}

OperationCall *FileManagerModel::setPassFile(const QStringList &code, const QString &pass)
{
    return m_actions->setPass(code, pass);
}

// The codes name the items in the request, and files supplies the items handed back. The caller
// must pass the same items in both, or the completion reports a switch for items that were not in
// the request.
OperationCall *FileManagerModel::setDirectLinkFile(const QStringList &code, int status, const FileList &files,
                                                   std::function<void(const FileList &)> completion)
{
    return m_actions->setDirectLink(
        code, status, handBackSwitched(files, &File::directlink, status, ON_DIRECTLINK, std::move(completion)));
}

OperationCall *FileManagerModel::changeSecureFile(const QStringList &code, int status, const FileList &files,
                                                  std::function<void(const FileList &)> completion)
{
    return m_actions->changeSecure(
        code, status, handBackSwitched(files, &File::secure, status, ON_SECURE_FILE, std::move(completion)));
}

// False means that nothing is selected or that another item is by now, and the selection is then
// left alone. A match replaces the whole selected item, so file should be the current state, as
// the completions above supply it; the tree is not touched.
bool FileManagerModel::writeBackSelected(const File &file)
{
    if (!m_selectedFileDetail || m_selectedFileDetail->uuid != file.uuid)
        return false;
    setSelectedFileDetail(file);
    return true;
}

}  // namespace nuvexa
