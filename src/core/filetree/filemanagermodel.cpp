#include "filetree/filemanagermodel.h"

#include "app/diagnostics.h"
#include "app/localization.h"
#include "app/settings.h"
#include "browser/fileoperations.h"
#include "browser/listfiletablemodel.h"
#include "folders/folderlisting.h"

#include <QJsonArray>
#include <QPointer>

namespace nuvexa {

namespace {

// Every folder of a tree listing at once: the tree has no paging.
constexpr int kWholeFolder = 0;

const char *const kKeys[FileManagerModel::OpCount] = {
    "create-folder", "rename", "delete", "move", "duplicate", "set-pass", "on-off-secure", "set-directlink",
};

QString token() { return Settings::instance().logToken(); }

}  // namespace

FileManagerModel::FileManagerModel(QObject *parent)
    : QObject(parent),
      m_treeListing(new Operation(this)),
      m_targetTop(new Operation(this, Operation::LatestWins)),
      m_targetListing(new Operation(this))
{
    for (int i = 0; i < OpCount; ++i) {
        const Op op = Op(i);
        m_ops[op] = new Operation(this, Operation::Concurrent,
                                  op == DuplicateOp ? fileops::readDuplicate : outcome::byCode);
        connect(m_ops[op], &Operation::busyChanged, this, [this, op] { emitOp(op, 0); });
    }
    connect(m_treeListing, &Operation::busyChanged, this, &FileManagerModel::isLoadingGetFileChanged);
}

FileManagerModel::~FileManagerModel() = default;

QString FileManagerModel::key(Op op) { return QString::fromLatin1(kKeys[op]); }

std::optional<FileManagerModel::Op> FileManagerModel::opOfKey(const QString &k)
{
    for (int i = 0; i < OpCount; ++i)
        if (k == QLatin1String(kKeys[i]))
            return Op(i);
    return std::nullopt;
}

bool FileManagerModel::isLoadingGetFile() const { return m_treeListing->busy(); }
bool FileManagerModel::isBusy(Op op) const { return m_ops[op]->busy(); }

void FileManagerModel::emitOp(Op op, int which)
{
    // A switch rather than a table of member pointers: the sanitizer build misreads such tables.
#define NUVEXA_OP_SIGNALS(Busy, Error, Alert, Message) \
    switch (which) {                                   \
    case 0: emit Busy(); break;                        \
    case 1: emit Error(); break;                       \
    case 2: emit Alert(); break;                       \
    default: emit Message(); break;                    \
    }
    switch (op) {
    case CreateFolderOp:
        NUVEXA_OP_SIGNALS(isLoadingCreateNewFolderChanged, isCreateNewFolderErrorChanged,
                          isShowAlertCreateFolderMsgChanged, alertCreateFolderMsgChanged)
        break;
    case RenameOp:
        NUVEXA_OP_SIGNALS(isLoadingRenameChanged, isRenameErrorChanged, isShowAlertRenameMsgChanged,
                          alertRenameMsgChanged)
        break;
    case DeleteOp:
        NUVEXA_OP_SIGNALS(isLoadingDeleteChanged, isDeleteErrorChanged, isShowAlertDeleteMsgChanged,
                          alertDeleteMsgChanged)
        break;
    case MoveOp:
        NUVEXA_OP_SIGNALS(isLoadingMoveChanged, isMoveErrorChanged, isShowAlertMoveMsgChanged, alertMoveMsgChanged)
        break;
    case DuplicateOp:
        NUVEXA_OP_SIGNALS(isLoadingDuplicateFileChanged, isDuplicateFileErrorChanged,
                          isShowAlertDuplicateFileMsgChanged, alertDuplicateFileMsgChanged)
        break;
    case SetPassOp:
        NUVEXA_OP_SIGNALS(isLoadingSetPassFileChanged, isSetPassFileErrorChanged, isShowAlertSetPassFileMsgChanged,
                          alertSetPassFileMsgChanged)
        break;
    case ChangeSecureOp:
        NUVEXA_OP_SIGNALS(isLoadingChangeSecureFileChanged, isChangeSecureFileErrorChanged,
                          isShowAlertChangeSecureFileMsgChanged, alertChangeSecureFileMsgChanged)
        break;
    case SetDirectLinkOp:
        NUVEXA_OP_SIGNALS(isLoadingSetDirectLinkFileChanged, isSetDirectLinkFileErrorChanged,
                          isShowAlertSetDirectLinkFileMsgChanged, alertSetDirectLinkFileMsgChanged)
        break;
    case OpCount:
        return;
    }
#undef NUVEXA_OP_SIGNALS
    emit operationChanged(op);
}

void FileManagerModel::setAlert(Op op, bool v)
{
    if (m_state[op].alert == v)
        return;
    m_state[op].alert = v;
    emitOp(op, 2);
}

void FileManagerModel::setMessage(Op op, const QString &v)
{
    if (m_state[op].message == v)
        return;
    m_state[op].message = v;
    emitOp(op, 3);
}

QString FileManagerModel::translated(const QString &text) const
{
    // Fixed texts are looked up; the service's own message is not in the tables and stays.
    return localized(text, LocalizationService::shared().language());
}

void FileManagerModel::report(Op op, const OperationResult &result)
{
    setMessage(op, translated(result.message));
    if (m_state[op].error != !result.ok) {
        m_state[op].error = !result.ok;
        emitOp(op, 1);
    }
    // Raised on every outcome, also while an earlier alert is still up.
    m_state[op].alert = true;
    emitOp(op, 2);
}

bool FileManagerModel::acknowledge(Op op)
{
    setMessage(op, QString());
    setAlert(op, false);
    return !m_state[op].error;
}

void FileManagerModel::runItemOp(Op op, const RequestSpec &request, std::function<void()> onSuccess,
                                 const QString &successText)
{
    m_ops[op]->run(request, [this, op, onSuccess = std::move(onSuccess), successText](
                                const ApiOutcome &o, const OperationResult &r) {
        if (!r.ok && o.kind != ApiOutcome::Reply)
            diag(o.errorString);
        OperationResult shown = r;
        if (r.ok) {
            if (!successText.isEmpty())
                shown.message = successText;
            else if (shown.message.isEmpty())
                shown.message = QString::fromLatin1(fileops::Success);
        }
        if (r.ok && onSuccess)
            onSuccess();
        report(op, shown);
    });
}

// ---------------------------------------------------------------------------------------------
// The item tree

void FileManagerModel::getFolderList(int, int, int, const QString &, const std::optional<File> &)
{
    m_treeListing->reset();
    setListFile(FileList{File::root()});
}

std::optional<File> FileManagerModel::nodeOf(const QUuid &uuid) const
{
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
            f = node;
            return true;
        }
        if (f.subFile && replaceNode(*f.subFile, node))
            return true;
    }
    return false;
}

void FileManagerModel::removeNode(const QUuid &uuid)
{
    // An item gone from the service leaves the tree, so that its row cannot be chosen again.
    std::function<bool(FileList &)> drop = [&](FileList &list) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list[i].uuid == uuid) {
                list.removeAt(i);
                return true;
            }
            if (list[i].subFile && drop(*list[i].subFile))
                return true;
        }
        return false;
    };
    FileList tree = m_listFile;
    if (drop(tree))
        setListFile(tree);
}

void FileManagerModel::getFolderChildren(const File &folder)
{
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
                           std::optional<File> node = nodeOf(uuid);
                           if (!node)
                               return;  // the tree was reset meanwhile
                           FileList children;
                           const QString web = Settings::instance().logWebClientUrl();
                           for (const QJsonValue &item : o.json.toArray()) {
                               if (auto row = ListFileTableModel::rowFromItem(item, web)) {
                                   File child = File::fromRow(*row, int(children.size()));
                                   child.parentPath = childParentPath;
                                   // A re-listed child keeps its identity, so a selection of it stays.
                                   if (node->subFile)
                                       for (const File &old : *node->subFile)
                                           if (old.linkcode == child.linkcode) {
                                               child.uuid = old.uuid;
                                               child.subFile = old.subFile;
                                           }
                                   children.append(child);
                               }
                           }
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
                         if (!nodes || !topLevel)
                             return;
                         setListFolder(MoveListFolderList{folderlisting::rootWith(*nodes)});
                     });
}

void FileManagerModel::getSubFolderMoveToList(const QString &path, const MoveListFolder &parentFolder,
                                              std::function<void(const MoveListFolder &)> completion,
                                              QObject *context, int index, int isDirOnly, int limit)
{
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    m_targetListing->run(folderlisting::request(path, index, isDirOnly, limit),
                         [this, guard, guarded, parentFolder, completion = std::move(completion)](
                             const ApiOutcome &o, const OperationResult &) {
                             if (guarded && !guard)
                                 return;
                             const auto nodes = folderlisting::read(o, folderlisting::childParentPath(parentFolder));
                             if (!nodes || m_listFolder.isEmpty())
                                 return;
                             MoveListFolder node = parentFolder;
                             node.subFolders = *nodes;
                             if (completion)
                                 completion(node);
                         });
}

// ---------------------------------------------------------------------------------------------
// Operations

void FileManagerModel::createFolder(const QString &name, const QString &folderLinkCode)
{
    runItemOp(CreateFolderOp, fileops::createFolder(token(), name, folderLinkCode), {});
}

void FileManagerModel::rename(const QString &newName, const File &file, std::function<void(const File &)> completion)
{
    runItemOp(RenameOp, fileops::rename(token(), newName, file.linkcode), [file, newName, completion] {
        File renamed = file;
        renamed.name = newName;
        if (completion)
            completion(renamed);
    });
}

void FileManagerModel::deleteFile(const File &file, std::function<void(const File &)> completion)
{
    runItemOp(DeleteOp, fileops::deleteItems(token(), {file.linkcode}), [this, file, completion] {
        removeNode(file.uuid);
        File gone = file;
        gone.linkcode.clear();
        if (completion)
            completion(gone);
    });
}

void FileManagerModel::move(const File &file, const QString &destination, std::function<void(const File &)> completion)
{
    runItemOp(MoveOp, fileops::move(token(), {file.linkcode}, destination), [this, file, completion] {
        // It is listed again where it went when that folder is opened.
        removeNode(file.uuid);
        File moved = file;
        moved.linkcode.clear();
        if (completion)
            completion(moved);
    });
}

void FileManagerModel::duplicateFile(const QString &fileLinkcode, const QString &folderLinkcode)
{
    runItemOp(DuplicateOp, fileops::duplicate(token(), fileLinkcode, folderLinkcode), {});
}

void FileManagerModel::setPassFile(const QStringList &code, const QString &pass)
{
    runItemOp(SetPassOp, fileops::setPass(token(), code, pass), {}, QString::fromLatin1(fileops::Success));
}

void FileManagerModel::setDirectLinkFile(const QStringList &code, int status, const FileList &files,
                                         std::function<void(const FileList &)> completion)
{
    runItemOp(SetDirectLinkOp, fileops::setDirectLink(token(), code, status), [files, status, completion] {
        FileList changed = files;
        for (File &f : changed)
            f.directlink = status == ON_DIRECTLINK ? QStringLiteral("1") : QStringLiteral("0");
        if (completion)
            completion(changed);
    });
}

void FileManagerModel::changeSecureFile(const QStringList &code, int status, const FileList &files,
                                        std::function<void(const FileList &)> completion)
{
    runItemOp(
        ChangeSecureOp, fileops::changeSecure(token(), code, status),
        [files, status, completion] {
            FileList changed = files;
            for (File &f : changed)
                f.secure = status == ON_SECURE_FILE ? QStringLiteral("1") : QStringLiteral("0");
            if (completion)
                completion(changed);
        },
        QString::fromLatin1(fileops::Success));
}

bool FileManagerModel::writeBackSelected(const File &file)
{
    if (!m_selectedFileDetail || m_selectedFileDetail->uuid != file.uuid)
        return false;
    setSelectedFileDetail(file);
    return true;
}

}  // namespace nuvexa
