#pragma once
// The tree-shaped twin of the folder browser model: the tree of remote items with one selected
// item, the move and copy target trees, and the file operations on one item, each with a busy
// flag, an error flag, an alert flag and a message. The running application creates one and
// shows no view of it; the tree browser of the developer previews does.
//
// Outcomes. Every operation reports every outcome: its message is set first, then its error
// flag, then its alert flag is raised (announced even when it was already up). Messages are the
// service's "msg" or a fixed text translated into the current language ("Connection error" for
// a transfer failure, "Server error" for a reply that cannot be read or a refusal without a
// message, "Success" where the service's message is not shown). A busy flag is true while at
// least one request of its operation is out.
//
// Items handed back. rename, deleteFile, move, setDirectLinkFile and changeSecureFile hand the
// changed item(s) to their completion after a success only. writeBackSelected() stores such an
// item as the selected one only while that same item is still selected. A moved or deleted item
// comes back with an empty link code: it offers no further operation. It also leaves the tree.
#include "common/published.h"
#include "filetree/file.h"
#include "operations/operation.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

namespace nuvexa {

using FileList = QList<File>;
using MoveListFolderList = QList<MoveListFolder>;
using OptionalFile = std::optional<File>;


// The four members of one operation. The busy flag is read from the operation's request count.
#define NVX_TREE_OPERATION(OP, Busy, Err, Alert, SetAlert, Msg, SetMsg)                     \
    Q_PROPERTY(bool Busy READ Busy NOTIFY Busy##Changed)                                    \
    Q_PROPERTY(bool Err READ Err NOTIFY Err##Changed)                                       \
    Q_PROPERTY(bool Alert READ Alert WRITE SetAlert NOTIFY Alert##Changed)                  \
    Q_PROPERTY(QString Msg READ Msg WRITE SetMsg NOTIFY Msg##Changed)                       \
public:                                                                                     \
    bool Busy() const { return isBusy(OP); }                                                \
    bool Err() const { return isError(OP); }                                                \
    bool Alert() const { return isAlert(OP); }                                              \
    void SetAlert(bool v) { setAlert(OP, v); }                                              \
    const QString &Msg() const { return message(OP); }                                      \
    void SetMsg(const QString &v) { setMessage(OP, v); }                                    \
    Q_SIGNAL void Busy##Changed();                                                          \
    Q_SIGNAL void Err##Changed();                                                           \
    Q_SIGNAL void Alert##Changed();                                                         \
    Q_SIGNAL void Msg##Changed();                                                           \
                                                                                            \
private:

class FileManagerModel : public QObject {
    Q_OBJECT
public:
    // One per operation, in the order of the result box's keys.
    enum Op {
        CreateFolderOp,
        RenameOp,
        DeleteOp,
        MoveOp,
        DuplicateOp,
        SetPassOp,
        ChangeSecureOp,
        SetDirectLinkOp,
        OpCount
    };
    Q_ENUM(Op)

    static constexpr int ON_DIRECTLINK = 1;
    static constexpr int OFF_DIRECTLINK = 0;
    static constexpr int ON_SECURE_FILE = 1;
    static constexpr int OFF_SECURE_FILE = 0;

    explicit FileManagerModel(QObject *parent = nullptr);
    ~FileManagerModel() override;

    // The result box's key of an operation ("create-folder", "rename", ...), and back.
    static QString key(Op op);
    static std::optional<Op> opOfKey(const QString &key);

    NVX_PUBLISHED(nuvexa::OptionalFile, selectedFileDetail, setSelectedFileDetail)
    NVX_PUBLISHED(nuvexa::FileList, listFile, setListFile)
    NVX_PUBLISHED(nuvexa::MoveListFolderList, listFolder, setListFolder)
    NVX_PUBLISHED(QString, selectedFileMoveLocationLinkCode, setSelectedFileMoveLocationLinkCode)
    NVX_PUBLISHED(QString, selectedDuplicateToLocationLinkCode, setSelectedDuplicateToLocationLinkCode)

    NVX_TREE_OPERATION(CreateFolderOp, isLoadingCreateNewFolder, isCreateNewFolderError,
                       isShowAlertCreateFolderMsg, setIsShowAlertCreateFolderMsg, alertCreateFolderMsg,
                       setAlertCreateFolderMsg)
    NVX_TREE_OPERATION(RenameOp, isLoadingRename, isRenameError, isShowAlertRenameMsg, setIsShowAlertRenameMsg,
                       alertRenameMsg, setAlertRenameMsg)
    NVX_TREE_OPERATION(DeleteOp, isLoadingDelete, isDeleteError, isShowAlertDeleteMsg, setIsShowAlertDeleteMsg,
                       alertDeleteMsg, setAlertDeleteMsg)
    NVX_TREE_OPERATION(MoveOp, isLoadingMove, isMoveError, isShowAlertMoveMsg, setIsShowAlertMoveMsg,
                       alertMoveMsg, setAlertMoveMsg)
    NVX_TREE_OPERATION(DuplicateOp, isLoadingDuplicateFile, isDuplicateFileError, isShowAlertDuplicateFileMsg,
                       setIsShowAlertDuplicateFileMsg, alertDuplicateFileMsg, setAlertDuplicateFileMsg)
    NVX_TREE_OPERATION(SetPassOp, isLoadingSetPassFile, isSetPassFileError, isShowAlertSetPassFileMsg,
                       setIsShowAlertSetPassFileMsg, alertSetPassFileMsg, setAlertSetPassFileMsg)
    NVX_TREE_OPERATION(ChangeSecureOp, isLoadingChangeSecureFile, isChangeSecureFileError,
                       isShowAlertChangeSecureFileMsg, setIsShowAlertChangeSecureFileMsg, alertChangeSecureFileMsg,
                       setAlertChangeSecureFileMsg)
    NVX_TREE_OPERATION(SetDirectLinkOp, isLoadingSetDirectLinkFile, isSetDirectLinkFileError,
                       isShowAlertSetDirectLinkFileMsg, setIsShowAlertSetDirectLinkFileMsg,
                       alertSetDirectLinkFileMsg, setAlertSetDirectLinkFileMsg)

    // True while a listing of the item tree is out.
    Q_PROPERTY(bool isLoadingGetFile READ isLoadingGetFile NOTIFY isLoadingGetFileChanged)

public:
    bool isLoadingGetFile() const;

    // Members of one operation by its number (the result box and the sheets use these).
    bool isBusy(Op op) const;
    bool isError(Op op) const { return m_state[op].error; }
    bool isAlert(Op op) const { return m_state[op].alert; }
    const QString &message(Op op) const { return m_state[op].message; }
    void setAlert(Op op, bool v);
    void setMessage(Op op, const QString &v);
    // Emitted with every member signal of the operation, for views that follow one of them.
    Q_SIGNAL void operationChanged(nuvexa::FileManagerModel::Op op);

    // --- The item tree ---
    // Resets the tree to the collapsed root "Home"; sends nothing (the arguments are ignored)
    // and leaves the selected item alone. Listings still out for the old tree are dropped.
    void getFolderList(int index = 0, int isDirOnly = 0, int limit = 100, const QString &path = {},
                       const std::optional<File> &parentFolder = std::nullopt);
    // Lists the contents of a folder of the tree (files and folders) and stores them as that
    // node's `subFile`. A failure or an unreadable reply changes nothing (a diagnostic line);
    // the reply is dropped when the node has left the tree.
    void getFolderChildren(const File &folder);
    // The node of the tree with this uuid, if any.
    std::optional<File> nodeOf(const QUuid &uuid) const;

    // --- The move and copy target trees ---
    // Rebuilds `listFolder` as the root "Home" holding the top-level folders (only without a
    // parent folder; only the newest call's reply). Failures change nothing.
    void getFolderMoveToList(int index = 0, int isDirOnly = 1, int limit = 0, const QString &path = {},
                             const std::optional<MoveListFolder> &parentFolder = std::nullopt);
    // Lists the sub-folders at `path`; `completion` gets a copy of `parentFolder` holding them,
    // once, and never after a failure or once `context` (when given) is gone.
    void getSubFolderMoveToList(const QString &path, const MoveListFolder &parentFolder,
                                std::function<void(const MoveListFolder &)> completion,
                                QObject *context = nullptr, int index = 0, int isDirOnly = 1, int limit = 0);

    // --- Operations on items ---
    void createFolder(const QString &name, const QString &folderLinkCode);
    void rename(const QString &newName, const File &file, std::function<void(const File &)> completion = {});
    void deleteFile(const File &file, std::function<void(const File &)> completion = {});
    void move(const File &file, const QString &destination, std::function<void(const File &)> completion = {});
    void duplicateFile(const QString &fileLinkcode, const QString &folderLinkcode);
    void setPassFile(const QStringList &code, const QString &pass);
    void setDirectLinkFile(const QStringList &code, int status, const FileList &files,
                           std::function<void(const FileList &)> completion = {});
    void changeSecureFile(const QStringList &code, int status, const FileList &files,
                          std::function<void(const FileList &)> completion = {});

    // Stores an item handed back by an operation as the selected item, only while the selected
    // item is the same item (same uuid). Returns whether it did.
    bool writeBackSelected(const File &file);

    // The result box's OK: empties the message, lowers the alert; true when the sheet that
    // started the operation may close (its error flag is false).
    bool acknowledge(Op op);

signals:
    void isLoadingGetFileChanged();

private:
    struct OpState {
        bool error = false;
        bool alert = false;
        QString message;
    };
    void emitOp(Op op, int which);  // 0 busy, 1 error, 2 alert, 3 message
    void report(Op op, const OperationResult &result);
    QString translated(const QString &fixedOrService) const;
    void runItemOp(Op op, const RequestSpec &request, std::function<void()> onSuccess,
                   const QString &successText = {});
    bool replaceNode(FileList &list, const File &node);
    void removeNode(const QUuid &uuid);

    std::array<Operation *, OpCount> m_ops{};
    std::array<OpState, OpCount> m_state{};
    Operation *m_treeListing;
    Operation *m_targetTop;     // latest call wins
    Operation *m_targetListing;
};

}  // namespace nuvexa

Q_DECLARE_METATYPE(nuvexa::FileManagerModel::Op)
