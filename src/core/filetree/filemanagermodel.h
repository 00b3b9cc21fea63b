#pragma once
// The tree-shaped twin of the folder browser model: the tree of remote items with one selected
// item, the move and copy target trees, and the file operations on one item, each with a busy
// flag, an error flag, an alert flag and a message. The running application creates one and
// shows no view of it; the tree browser of the developer previews does.
//
// Outcomes. Every operation reports every outcome on its OperationReport: its message is set
// first, then its error flag, then its alert flag is raised (announced even when it was already
// up). Messages are the service's "msg" or a fixed text translated into the current language
// ("Connection error" for a transfer failure or a reply that is not JSON where the reply is
// read by status, "Server error" for a reply that cannot be read or a refusal without a
// message, "Success" where the service's message is not shown). A busy flag is true while at
// least one request of its operation is out. Each operation returns its call (null: an empty
// item list, nothing sent), which the dialog that started it follows.
//
// Items handed back. rename, deleteFile, move, setDirectLinkFile and changeSecureFile hand the
// changed item(s) to their completion after a success only: the item as it is when the reply
// lands, with only the fields that action changed changed (a late rename keeps a direct link
// turned on meanwhile). writeBackSelected() stores such an
// item as the selected one only while that same item is still selected. A moved or deleted item
// comes back with an empty link code: it offers no further operation. It also leaves the tree;
// a renamed item, or one whose direct link or secure storage changed, shows its new state in
// the tree's nodes too.
//
// The operations themselves are the shared FileOperations (the tree's column of it); this model
// publishes their members under its own names and keeps the tree.
#include "core/browser/fileoperations.h"
#include "core/common/published.h"
#include "core/filetree/file.h"
#include "core/operations/operation.h"
#include "core/operations/operationreport.h"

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

class FileManagerModel : public QObject, private FileOperations::Rows {
    Q_OBJECT
public:
    static constexpr int ON_DIRECTLINK = 1;
    static constexpr int OFF_DIRECTLINK = 0;
    static constexpr int ON_SECURE_FILE = 1;
    static constexpr int OFF_SECURE_FILE = 0;

    explicit FileManagerModel(QObject *parent = nullptr);
    ~FileManagerModel() override;

    NVX_PUBLISHED(nuvexa::OptionalFile, selectedFileDetail, setSelectedFileDetail)
    NVX_PUBLISHED(nuvexa::FileList, listFile, setListFile)
    NVX_PUBLISHED(nuvexa::MoveListFolderList, listFolder, setListFolder)
    NVX_PUBLISHED(QString, selectedFileMoveLocationLinkCode, setSelectedFileMoveLocationLinkCode)
    NVX_PUBLISHED(QString, selectedDuplicateToLocationLinkCode, setSelectedDuplicateToLocationLinkCode)

    // True while a listing of the item tree is out.
    Q_PROPERTY(bool isLoadingGetFile READ isLoadingGetFile NOTIFY isLoadingGetFileChanged)

    // The operations' published members, read through each one's outcome report.
    Q_PROPERTY(bool isLoadingCreateNewFolder READ isLoadingCreateNewFolder NOTIFY isLoadingCreateNewFolderChanged)
    Q_PROPERTY(bool isCreateNewFolderError READ isCreateNewFolderError NOTIFY isCreateNewFolderErrorChanged)
    Q_PROPERTY(bool isShowAlertCreateFolderMsg READ isShowAlertCreateFolderMsg WRITE setIsShowAlertCreateFolderMsg
                   NOTIFY isShowAlertCreateFolderMsgChanged)
    Q_PROPERTY(QString alertCreateFolderMsg READ alertCreateFolderMsg WRITE setAlertCreateFolderMsg NOTIFY
                   alertCreateFolderMsgChanged)
    Q_PROPERTY(bool isLoadingRename READ isLoadingRename NOTIFY isLoadingRenameChanged)
    Q_PROPERTY(bool isRenameError READ isRenameError NOTIFY isRenameErrorChanged)
    Q_PROPERTY(bool isShowAlertRenameMsg READ isShowAlertRenameMsg WRITE setIsShowAlertRenameMsg NOTIFY
                   isShowAlertRenameMsgChanged)
    Q_PROPERTY(QString alertRenameMsg READ alertRenameMsg WRITE setAlertRenameMsg NOTIFY alertRenameMsgChanged)
    Q_PROPERTY(bool isLoadingDelete READ isLoadingDelete NOTIFY isLoadingDeleteChanged)
    Q_PROPERTY(bool isDeleteError READ isDeleteError NOTIFY isDeleteErrorChanged)
    Q_PROPERTY(bool isShowAlertDeleteMsg READ isShowAlertDeleteMsg WRITE setIsShowAlertDeleteMsg NOTIFY
                   isShowAlertDeleteMsgChanged)
    Q_PROPERTY(QString alertDeleteMsg READ alertDeleteMsg WRITE setAlertDeleteMsg NOTIFY alertDeleteMsgChanged)
    Q_PROPERTY(bool isLoadingMove READ isLoadingMove NOTIFY isLoadingMoveChanged)
    Q_PROPERTY(bool isMoveError READ isMoveError NOTIFY isMoveErrorChanged)
    Q_PROPERTY(
        bool isShowAlertMoveMsg READ isShowAlertMoveMsg WRITE setIsShowAlertMoveMsg NOTIFY isShowAlertMoveMsgChanged)
    Q_PROPERTY(QString alertMoveMsg READ alertMoveMsg WRITE setAlertMoveMsg NOTIFY alertMoveMsgChanged)
    Q_PROPERTY(bool isLoadingDuplicateFile READ isLoadingDuplicateFile NOTIFY isLoadingDuplicateFileChanged)
    Q_PROPERTY(bool isDuplicateFileError READ isDuplicateFileError NOTIFY isDuplicateFileErrorChanged)
    Q_PROPERTY(bool isShowAlertDuplicateFileMsg READ isShowAlertDuplicateFileMsg WRITE setIsShowAlertDuplicateFileMsg
                   NOTIFY isShowAlertDuplicateFileMsgChanged)
    Q_PROPERTY(QString alertDuplicateFileMsg READ alertDuplicateFileMsg WRITE setAlertDuplicateFileMsg NOTIFY
                   alertDuplicateFileMsgChanged)
    Q_PROPERTY(bool isLoadingSetPassFile READ isLoadingSetPassFile NOTIFY isLoadingSetPassFileChanged)
    Q_PROPERTY(bool isSetPassFileError READ isSetPassFileError NOTIFY isSetPassFileErrorChanged)
    Q_PROPERTY(bool isShowAlertSetPassFileMsg READ isShowAlertSetPassFileMsg WRITE setIsShowAlertSetPassFileMsg NOTIFY
                   isShowAlertSetPassFileMsgChanged)
    Q_PROPERTY(QString alertSetPassFileMsg READ alertSetPassFileMsg WRITE setAlertSetPassFileMsg NOTIFY
                   alertSetPassFileMsgChanged)
    Q_PROPERTY(bool isLoadingChangeSecureFile READ isLoadingChangeSecureFile NOTIFY isLoadingChangeSecureFileChanged)
    Q_PROPERTY(bool isChangeSecureFileError READ isChangeSecureFileError NOTIFY isChangeSecureFileErrorChanged)
    Q_PROPERTY(bool isShowAlertChangeSecureFileMsg READ isShowAlertChangeSecureFileMsg WRITE
                   setIsShowAlertChangeSecureFileMsg NOTIFY isShowAlertChangeSecureFileMsgChanged)
    Q_PROPERTY(QString alertChangeSecureFileMsg READ alertChangeSecureFileMsg WRITE setAlertChangeSecureFileMsg NOTIFY
                   alertChangeSecureFileMsgChanged)
    Q_PROPERTY(bool isLoadingSetDirectLinkFile READ isLoadingSetDirectLinkFile NOTIFY isLoadingSetDirectLinkFileChanged)
    Q_PROPERTY(bool isSetDirectLinkFileError READ isSetDirectLinkFileError NOTIFY isSetDirectLinkFileErrorChanged)
    Q_PROPERTY(bool isShowAlertSetDirectLinkFileMsg READ isShowAlertSetDirectLinkFileMsg WRITE
                   setIsShowAlertSetDirectLinkFileMsg NOTIFY isShowAlertSetDirectLinkFileMsgChanged)
    Q_PROPERTY(QString alertSetDirectLinkFileMsg READ alertSetDirectLinkFileMsg WRITE setAlertSetDirectLinkFileMsg
                   NOTIFY alertSetDirectLinkFileMsgChanged)

public:
    bool isLoadingGetFile() const;
    bool isLoadingCreateNewFolder() const { return report(FileOperations::CreateFolder)->busy(); }
    bool isCreateNewFolderError() const { return report(FileOperations::CreateFolder)->error(); }
    bool isShowAlertCreateFolderMsg() const { return report(FileOperations::CreateFolder)->alert(); }
    void setIsShowAlertCreateFolderMsg(bool v) { report(FileOperations::CreateFolder)->setAlert(v); }
    const QString &alertCreateFolderMsg() const { return report(FileOperations::CreateFolder)->message(); }
    void setAlertCreateFolderMsg(const QString &v) { report(FileOperations::CreateFolder)->setMessage(v); }
    bool isLoadingRename() const { return report(FileOperations::Rename)->busy(); }
    bool isRenameError() const { return report(FileOperations::Rename)->error(); }
    bool isShowAlertRenameMsg() const { return report(FileOperations::Rename)->alert(); }
    void setIsShowAlertRenameMsg(bool v) { report(FileOperations::Rename)->setAlert(v); }
    const QString &alertRenameMsg() const { return report(FileOperations::Rename)->message(); }
    void setAlertRenameMsg(const QString &v) { report(FileOperations::Rename)->setMessage(v); }
    bool isLoadingDelete() const { return report(FileOperations::Delete)->busy(); }
    bool isDeleteError() const { return report(FileOperations::Delete)->error(); }
    bool isShowAlertDeleteMsg() const { return report(FileOperations::Delete)->alert(); }
    void setIsShowAlertDeleteMsg(bool v) { report(FileOperations::Delete)->setAlert(v); }
    const QString &alertDeleteMsg() const { return report(FileOperations::Delete)->message(); }
    void setAlertDeleteMsg(const QString &v) { report(FileOperations::Delete)->setMessage(v); }
    bool isLoadingMove() const { return report(FileOperations::Move)->busy(); }
    bool isMoveError() const { return report(FileOperations::Move)->error(); }
    bool isShowAlertMoveMsg() const { return report(FileOperations::Move)->alert(); }
    void setIsShowAlertMoveMsg(bool v) { report(FileOperations::Move)->setAlert(v); }
    const QString &alertMoveMsg() const { return report(FileOperations::Move)->message(); }
    void setAlertMoveMsg(const QString &v) { report(FileOperations::Move)->setMessage(v); }
    bool isLoadingDuplicateFile() const { return report(FileOperations::Duplicate)->busy(); }
    bool isDuplicateFileError() const { return report(FileOperations::Duplicate)->error(); }
    bool isShowAlertDuplicateFileMsg() const { return report(FileOperations::Duplicate)->alert(); }
    void setIsShowAlertDuplicateFileMsg(bool v) { report(FileOperations::Duplicate)->setAlert(v); }
    const QString &alertDuplicateFileMsg() const { return report(FileOperations::Duplicate)->message(); }
    void setAlertDuplicateFileMsg(const QString &v) { report(FileOperations::Duplicate)->setMessage(v); }
    bool isLoadingSetPassFile() const { return report(FileOperations::SetPass)->busy(); }
    bool isSetPassFileError() const { return report(FileOperations::SetPass)->error(); }
    bool isShowAlertSetPassFileMsg() const { return report(FileOperations::SetPass)->alert(); }
    void setIsShowAlertSetPassFileMsg(bool v) { report(FileOperations::SetPass)->setAlert(v); }
    const QString &alertSetPassFileMsg() const { return report(FileOperations::SetPass)->message(); }
    void setAlertSetPassFileMsg(const QString &v) { report(FileOperations::SetPass)->setMessage(v); }
    bool isLoadingChangeSecureFile() const { return report(FileOperations::ChangeSecure)->busy(); }
    bool isChangeSecureFileError() const { return report(FileOperations::ChangeSecure)->error(); }
    bool isShowAlertChangeSecureFileMsg() const { return report(FileOperations::ChangeSecure)->alert(); }
    void setIsShowAlertChangeSecureFileMsg(bool v) { report(FileOperations::ChangeSecure)->setAlert(v); }
    const QString &alertChangeSecureFileMsg() const { return report(FileOperations::ChangeSecure)->message(); }
    void setAlertChangeSecureFileMsg(const QString &v) { report(FileOperations::ChangeSecure)->setMessage(v); }
    bool isLoadingSetDirectLinkFile() const { return report(FileOperations::SetDirectLink)->busy(); }
    bool isSetDirectLinkFileError() const { return report(FileOperations::SetDirectLink)->error(); }
    bool isShowAlertSetDirectLinkFileMsg() const { return report(FileOperations::SetDirectLink)->alert(); }
    void setIsShowAlertSetDirectLinkFileMsg(bool v) { report(FileOperations::SetDirectLink)->setAlert(v); }
    const QString &alertSetDirectLinkFileMsg() const { return report(FileOperations::SetDirectLink)->message(); }
    void setAlertSetDirectLinkFileMsg(const QString &v) { report(FileOperations::SetDirectLink)->setMessage(v); }

    // The outcome report of one operation, for views that follow it by type.
    OperationReport *report(FileOperations::Action action) const { return m_actions->report(action); }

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
    // Lists the sub-folders at `path` as a call of its own; `completion` gets a copy of
    // `parentFolder` holding them, once, and never after a failure or once the call was abandoned.
    OperationCall *getSubFolderMoveToList(const QString &path, const MoveListFolder &parentFolder,
                                          std::function<void(const MoveListFolder &)> completion, int index = 0,
                                          int isDirOnly = 1, int limit = 0);

    // --- Operations on items ---
    OperationCall *createFolder(const QString &name, const QString &folderLinkCode);
    OperationCall *rename(const QString &newName, const File &file, std::function<void(const File &)> completion = {});
    OperationCall *deleteFile(const File &file, std::function<void(const File &)> completion = {});
    OperationCall *move(const File &file, const QString &destination,
                        std::function<void(const File &)> completion = {});
    OperationCall *duplicateFile(const QString &fileLinkcode, const QString &folderLinkcode);
    OperationCall *setPassFile(const QStringList &code, const QString &pass);
    OperationCall *setDirectLinkFile(const QStringList &code, int status, const FileList &files,
                                     std::function<void(const FileList &)> completion = {});
    OperationCall *changeSecureFile(const QStringList &code, int status, const FileList &files,
                                    std::function<void(const FileList &)> completion = {});

    // Stores an item handed back by an operation as the selected item, only while the selected
    // item is the same item (same uuid). Returns whether it did.
    bool writeBackSelected(const File &file);

    // The result box's OK: empties the message, lowers the alert; true when the sheet that
    // started the operation may close (its error flag is false).
    bool acknowledge(FileOperations::Action action) { return report(action)->acknowledge(); }

signals:
    void isLoadingGetFileChanged();
    void isLoadingCreateNewFolderChanged();
    void isCreateNewFolderErrorChanged();
    void isShowAlertCreateFolderMsgChanged();
    void alertCreateFolderMsgChanged();
    void isLoadingRenameChanged();
    void isRenameErrorChanged();
    void isShowAlertRenameMsgChanged();
    void alertRenameMsgChanged();
    void isLoadingDeleteChanged();
    void isDeleteErrorChanged();
    void isShowAlertDeleteMsgChanged();
    void alertDeleteMsgChanged();
    void isLoadingMoveChanged();
    void isMoveErrorChanged();
    void isShowAlertMoveMsgChanged();
    void alertMoveMsgChanged();
    void isLoadingDuplicateFileChanged();
    void isDuplicateFileErrorChanged();
    void isShowAlertDuplicateFileMsgChanged();
    void alertDuplicateFileMsgChanged();
    void isLoadingSetPassFileChanged();
    void isSetPassFileErrorChanged();
    void isShowAlertSetPassFileMsgChanged();
    void alertSetPassFileMsgChanged();
    void isLoadingChangeSecureFileChanged();
    void isChangeSecureFileErrorChanged();
    void isShowAlertChangeSecureFileMsgChanged();
    void alertChangeSecureFileMsgChanged();
    void isLoadingSetDirectLinkFileChanged();
    void isSetDirectLinkFileErrorChanged();
    void isShowAlertSetDirectLinkFileMsgChanged();
    void alertSetDirectLinkFileMsgChanged();

private:
    // The tree's nodes as the file operations change them (found by link code).
    void writeRows(const QStringList &codes, FileOperations::Field field, const QString &value) override;
    void removeRows(const QStringList &codes) override;
    void relist() override {}
    bool replaceNode(FileList &list, const File &node);
    // An item as it is now (its tree node, else the selected item of its uuid, else `file`):
    // a completion changes only its own fields on it, never the rest back to an older copy.
    File itemNow(const File &file) const;
    FileOperations::Then handBackGone(const File &file, std::function<void(const File &)> completion);
    FileOperations::Then handBackSwitched(const FileList &files, QString File::*member, int status, int on,
                                          std::function<void(const FileList &)> completion);

    Operation *m_treeListing;
    Operation *m_targetTop;  // latest call wins
    Operation *m_targetListing;
    FileOperations *m_actions;
};

}  // namespace nuvexa
