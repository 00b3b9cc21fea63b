#pragma once
// The model behind the remote file table: the rows of the folder on screen with their paging
// state, the table's file operations (run by the shared FileOperations, each with a busy flag,
// an error flag, an alert flag and a message published here), the move and copy target tree,
// and local files dropped for upload. One class in three units: listing
// (listfiletablemodel.cpp), operations and the target tree (listfiletableoperations.cpp), the
// drop (listfiletabledrop.cpp).
#include "core/app/localization.h"
#include "core/browser/fileoperations.h"
#include "core/browser/filetable.h"
#include "core/browser/filetablelist.h"
#include "core/common/published.h"
#include "core/fs/folderwalk.h"
#include "core/operations/operationreport.h"
#include "core/uploads/fileupload.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace nuvexa {

struct ApiOutcome;

// Sorted by path, as the upload engine's picks are: handing the whole of it over copies nothing.
using FileUploadMap = QMap<QString, FileUpload>;
using MoveListFolderList = QList<MoveListFolderTable>;

// What became of one page of a listing that was not dropped: the service answered it (with
// rows or with anything else, the end of the session included), or the request failed.
struct ListingPageOutcome {
    QString path;  // the folder listed
    bool firstPage = false;
    bool answered = false;
    bool sessionGone = false;  // answered with a reply object whose "code" is 201
    QString message;  // that reply's "msg"
    // Not answered: "Connection error" or "Server error", in English (looked up when shown).
    QString failure;
};

class ListFileTableModel : public QObject, private FileOperations::Rows {
    Q_OBJECT

public:
    static constexpr int PageSize = 500;

    explicit ListFileTableModel(QObject *parent = nullptr);
    ~ListFileTableModel() override;

    // Settings-backed members: read from the settings at every use.
    Q_PROPERTY(QString logApiUrl READ logApiUrl WRITE setLogApiUrl NOTIFY logApiUrlChanged)
    Q_PROPERTY(QString logWebClientUrl READ logWebClientUrl WRITE setLogWebClientUrl NOTIFY logWebClientUrlChanged)
    Q_PROPERTY(QString logSessionId READ logSessionId WRITE setLogSessionId NOTIFY logSessionIdChanged)
    Q_PROPERTY(QString logToken READ logToken WRITE setLogToken NOTIFY logTokenChanged)
    Q_PROPERTY(bool logIsLogin READ logIsLogin WRITE setLogIsLogin NOTIFY logIsLoginChanged)
    QString logApiUrl() const;
    void setLogApiUrl(const QString &v);
    QString logWebClientUrl() const;
    void setLogWebClientUrl(const QString &v);
    QString logSessionId() const;
    void setLogSessionId(const QString &v);
    QString logToken() const;
    void setLogToken(const QString &v);
    bool logIsLogin() const;
    void setLogIsLogin(bool v);

    // The server path of the folder on screen (empty: the root). Entering another folder
    // makes replies for the previous one stale.
    Q_PROPERTY(
        QString currentPathFolder READ currentPathFolder WRITE setCurrentPathFolder NOTIFY currentPathFolderChanged)
    const QString &currentPathFolder() const { return m_currentPathFolder; }
    void setCurrentPathFolder(const QString &path);

    // The loaded rows. Assigning from outside (the view empties it before listing another
    // folder) starts a new listing: replies still in flight are dropped.
    Q_PROPERTY(
        nuvexa::FileTableList listFileTable READ listFileTable WRITE setListFileTable NOTIFY listFileTableChanged)
    const FileTableList &listFileTable() const { return m_listFileTable; }
    void setListFileTable(const FileTableList &rows);

    Q_PROPERTY(bool isLoadingGetFile READ isLoadingGetFile NOTIFY isLoadingGetFileChanged)
    bool isLoadingGetFile() const;

    // Local files dropped on the table, as upload entries keyed by local path.
    Q_PROPERTY(nuvexa::FileUploadMap selectedFileFolderToUpload READ selectedFileFolderToUpload WRITE
                   setSelectedFileFolderToUpload NOTIFY selectedFileFolderToUploadChanged)
    const FileUploadMap &selectedFileFolderToUpload() const { return m_selectedFileFolderToUpload; }
    void setSelectedFileFolderToUpload(const FileUploadMap &entries)
    {
        m_selectedFileFolderToUpload = entries;
        emit selectedFileFolderToUploadChanged();
    }
    Q_SIGNAL void selectedFileFolderToUploadChanged();

    Q_PROPERTY(int currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    int currentPage() const { return m_currentPage; }
    void setCurrentPage(int page);  // from the view: a reset, which starts a new listing
    NVX_PUBLISHED(bool, canLoadMore, setCanLoadMore)

    NVX_PUBLISHED(QString, selectedFileMoveLocationLinkCode, setSelectedFileMoveLocationLinkCode)
    NVX_PUBLISHED(QString, selectedFileMoveLocation, setSelectedFileMoveLocation)
    NVX_PUBLISHED(nuvexa::MoveListFolderList, listFolder, setListFolder)
    NVX_PUBLISHED(QString, selectedDuplicateToLocationLinkCode, setSelectedDuplicateToLocationLinkCode)
    NVX_PUBLISHED(QString, selectedFileDuplicateLocation, setSelectedFileDuplicateLocation)

public:
    // The operations' published members: busy, error, alert and message of each, read
    // through its outcome report. A view may raise a busy flag before its call (a drag of
    // rows); the call then carries it.
    Q_PROPERTY(bool isLoadingDelete READ isLoadingDelete WRITE setIsLoadingDelete NOTIFY isLoadingDeleteChanged)
    Q_PROPERTY(bool isDeleteError READ isDeleteError WRITE setIsDeleteError NOTIFY isDeleteErrorChanged)
    Q_PROPERTY(bool isShowAlertDeleteMsg READ isShowAlertDeleteMsg WRITE setIsShowAlertDeleteMsg NOTIFY
                   isShowAlertDeleteMsgChanged)
    Q_PROPERTY(QString alertDeleteMsg READ alertDeleteMsg WRITE setAlertDeleteMsg NOTIFY alertDeleteMsgChanged)
    Q_PROPERTY(bool isLoadingChangeSecureFile READ isLoadingChangeSecureFile WRITE setIsLoadingChangeSecureFile NOTIFY
                   isLoadingChangeSecureFileChanged)
    Q_PROPERTY(bool isChangeSecureFileError READ isChangeSecureFileError WRITE setIsChangeSecureFileError NOTIFY
                   isChangeSecureFileErrorChanged)
    Q_PROPERTY(bool isShowAlertChangeSecureFileMsg READ isShowAlertChangeSecureFileMsg WRITE
                   setIsShowAlertChangeSecureFileMsg NOTIFY isShowAlertChangeSecureFileMsgChanged)
    Q_PROPERTY(QString alertChangeSecureFileMsg READ alertChangeSecureFileMsg WRITE setAlertChangeSecureFileMsg NOTIFY
                   alertChangeSecureFileMsgChanged)
    Q_PROPERTY(bool isLoadingSetDirectLinkFile READ isLoadingSetDirectLinkFile WRITE setIsLoadingSetDirectLinkFile
                   NOTIFY isLoadingSetDirectLinkFileChanged)
    Q_PROPERTY(bool isSetDirectLinkFileError READ isSetDirectLinkFileError WRITE setIsSetDirectLinkFileError NOTIFY
                   isSetDirectLinkFileErrorChanged)
    Q_PROPERTY(bool isShowAlertSetDirectLinkFileMsg READ isShowAlertSetDirectLinkFileMsg WRITE
                   setIsShowAlertSetDirectLinkFileMsg NOTIFY isShowAlertSetDirectLinkFileMsgChanged)
    Q_PROPERTY(QString alertSetDirectLinkFileMsg READ alertSetDirectLinkFileMsg WRITE setAlertSetDirectLinkFileMsg
                   NOTIFY alertSetDirectLinkFileMsgChanged)
    Q_PROPERTY(bool isLoadingMove READ isLoadingMove WRITE setIsLoadingMove NOTIFY isLoadingMoveChanged)
    Q_PROPERTY(bool isMoveError READ isMoveError WRITE setIsMoveError NOTIFY isMoveErrorChanged)
    Q_PROPERTY(
        bool isShowAlertMoveMsg READ isShowAlertMoveMsg WRITE setIsShowAlertMoveMsg NOTIFY isShowAlertMoveMsgChanged)
    Q_PROPERTY(QString alertMoveMsg READ alertMoveMsg WRITE setAlertMoveMsg NOTIFY alertMoveMsgChanged)
    Q_PROPERTY(bool isLoadingCreateNewFolder READ isLoadingCreateNewFolder WRITE setIsLoadingCreateNewFolder NOTIFY
                   isLoadingCreateNewFolderChanged)
    Q_PROPERTY(bool isCreateNewFolderError READ isCreateNewFolderError WRITE setIsCreateNewFolderError NOTIFY
                   isCreateNewFolderErrorChanged)
    Q_PROPERTY(bool isShowAlertCreateFolderMsg READ isShowAlertCreateFolderMsg WRITE setIsShowAlertCreateFolderMsg
                   NOTIFY isShowAlertCreateFolderMsgChanged)
    Q_PROPERTY(QString alertCreateFolderMsg READ alertCreateFolderMsg WRITE setAlertCreateFolderMsg NOTIFY
                   alertCreateFolderMsgChanged)
    Q_PROPERTY(bool isLoadingRename READ isLoadingRename WRITE setIsLoadingRename NOTIFY isLoadingRenameChanged)
    Q_PROPERTY(bool isRenameError READ isRenameError WRITE setIsRenameError NOTIFY isRenameErrorChanged)
    Q_PROPERTY(bool isShowAlertRenameMsg READ isShowAlertRenameMsg WRITE setIsShowAlertRenameMsg NOTIFY
                   isShowAlertRenameMsgChanged)
    Q_PROPERTY(QString alertRenameMsg READ alertRenameMsg WRITE setAlertRenameMsg NOTIFY alertRenameMsgChanged)
    Q_PROPERTY(bool isLoadingSetPassFile READ isLoadingSetPassFile WRITE setIsLoadingSetPassFile NOTIFY
                   isLoadingSetPassFileChanged)
    Q_PROPERTY(
        bool isSetPassFileError READ isSetPassFileError WRITE setIsSetPassFileError NOTIFY isSetPassFileErrorChanged)
    Q_PROPERTY(bool isShowAlertSetPassFileMsg READ isShowAlertSetPassFileMsg WRITE setIsShowAlertSetPassFileMsg NOTIFY
                   isShowAlertSetPassFileMsgChanged)
    Q_PROPERTY(QString alertSetPassFileMsg READ alertSetPassFileMsg WRITE setAlertSetPassFileMsg NOTIFY
                   alertSetPassFileMsgChanged)
    Q_PROPERTY(bool isLoadingDuplicateFile READ isLoadingDuplicateFile WRITE setIsLoadingDuplicateFile NOTIFY
                   isLoadingDuplicateFileChanged)
    Q_PROPERTY(bool isDuplicateFileError READ isDuplicateFileError WRITE setIsDuplicateFileError NOTIFY
                   isDuplicateFileErrorChanged)
    Q_PROPERTY(bool isShowAlertDuplicateFileMsg READ isShowAlertDuplicateFileMsg WRITE setIsShowAlertDuplicateFileMsg
                   NOTIFY isShowAlertDuplicateFileMsgChanged)
    Q_PROPERTY(QString alertDuplicateFileMsg READ alertDuplicateFileMsg WRITE setAlertDuplicateFileMsg NOTIFY
                   alertDuplicateFileMsgChanged)
    bool isLoadingDelete() const { return report(FileOperations::Delete)->busy(); }
    void setIsLoadingDelete(bool v) { report(FileOperations::Delete)->setBusy(v); }
    bool isDeleteError() const { return report(FileOperations::Delete)->error(); }
    void setIsDeleteError(bool v) { report(FileOperations::Delete)->setError(v); }
    bool isShowAlertDeleteMsg() const { return report(FileOperations::Delete)->alert(); }
    void setIsShowAlertDeleteMsg(bool v) { report(FileOperations::Delete)->setAlert(v); }
    const QString &alertDeleteMsg() const { return report(FileOperations::Delete)->message(); }
    void setAlertDeleteMsg(const QString &v) { report(FileOperations::Delete)->setMessage(v); }
    bool isLoadingChangeSecureFile() const { return report(FileOperations::ChangeSecure)->busy(); }
    void setIsLoadingChangeSecureFile(bool v) { report(FileOperations::ChangeSecure)->setBusy(v); }
    bool isChangeSecureFileError() const { return report(FileOperations::ChangeSecure)->error(); }
    void setIsChangeSecureFileError(bool v) { report(FileOperations::ChangeSecure)->setError(v); }
    bool isShowAlertChangeSecureFileMsg() const { return report(FileOperations::ChangeSecure)->alert(); }
    void setIsShowAlertChangeSecureFileMsg(bool v) { report(FileOperations::ChangeSecure)->setAlert(v); }
    const QString &alertChangeSecureFileMsg() const { return report(FileOperations::ChangeSecure)->message(); }
    void setAlertChangeSecureFileMsg(const QString &v) { report(FileOperations::ChangeSecure)->setMessage(v); }
    bool isLoadingSetDirectLinkFile() const { return report(FileOperations::SetDirectLink)->busy(); }
    void setIsLoadingSetDirectLinkFile(bool v) { report(FileOperations::SetDirectLink)->setBusy(v); }
    bool isSetDirectLinkFileError() const { return report(FileOperations::SetDirectLink)->error(); }
    void setIsSetDirectLinkFileError(bool v) { report(FileOperations::SetDirectLink)->setError(v); }
    bool isShowAlertSetDirectLinkFileMsg() const { return report(FileOperations::SetDirectLink)->alert(); }
    void setIsShowAlertSetDirectLinkFileMsg(bool v) { report(FileOperations::SetDirectLink)->setAlert(v); }
    const QString &alertSetDirectLinkFileMsg() const { return report(FileOperations::SetDirectLink)->message(); }
    void setAlertSetDirectLinkFileMsg(const QString &v) { report(FileOperations::SetDirectLink)->setMessage(v); }
    bool isLoadingMove() const { return report(FileOperations::Move)->busy(); }
    void setIsLoadingMove(bool v) { report(FileOperations::Move)->setBusy(v); }
    bool isMoveError() const { return report(FileOperations::Move)->error(); }
    void setIsMoveError(bool v) { report(FileOperations::Move)->setError(v); }
    bool isShowAlertMoveMsg() const { return report(FileOperations::Move)->alert(); }
    void setIsShowAlertMoveMsg(bool v) { report(FileOperations::Move)->setAlert(v); }
    const QString &alertMoveMsg() const { return report(FileOperations::Move)->message(); }
    void setAlertMoveMsg(const QString &v) { report(FileOperations::Move)->setMessage(v); }
    bool isLoadingCreateNewFolder() const { return report(FileOperations::CreateFolder)->busy(); }
    void setIsLoadingCreateNewFolder(bool v) { report(FileOperations::CreateFolder)->setBusy(v); }
    bool isCreateNewFolderError() const { return report(FileOperations::CreateFolder)->error(); }
    void setIsCreateNewFolderError(bool v) { report(FileOperations::CreateFolder)->setError(v); }
    bool isShowAlertCreateFolderMsg() const { return report(FileOperations::CreateFolder)->alert(); }
    void setIsShowAlertCreateFolderMsg(bool v) { report(FileOperations::CreateFolder)->setAlert(v); }
    const QString &alertCreateFolderMsg() const { return report(FileOperations::CreateFolder)->message(); }
    void setAlertCreateFolderMsg(const QString &v) { report(FileOperations::CreateFolder)->setMessage(v); }
    bool isLoadingRename() const { return report(FileOperations::Rename)->busy(); }
    void setIsLoadingRename(bool v) { report(FileOperations::Rename)->setBusy(v); }
    bool isRenameError() const { return report(FileOperations::Rename)->error(); }
    void setIsRenameError(bool v) { report(FileOperations::Rename)->setError(v); }
    bool isShowAlertRenameMsg() const { return report(FileOperations::Rename)->alert(); }
    void setIsShowAlertRenameMsg(bool v) { report(FileOperations::Rename)->setAlert(v); }
    const QString &alertRenameMsg() const { return report(FileOperations::Rename)->message(); }
    void setAlertRenameMsg(const QString &v) { report(FileOperations::Rename)->setMessage(v); }
    bool isLoadingSetPassFile() const { return report(FileOperations::SetPass)->busy(); }
    void setIsLoadingSetPassFile(bool v) { report(FileOperations::SetPass)->setBusy(v); }
    bool isSetPassFileError() const { return report(FileOperations::SetPass)->error(); }
    void setIsSetPassFileError(bool v) { report(FileOperations::SetPass)->setError(v); }
    bool isShowAlertSetPassFileMsg() const { return report(FileOperations::SetPass)->alert(); }
    void setIsShowAlertSetPassFileMsg(bool v) { report(FileOperations::SetPass)->setAlert(v); }
    const QString &alertSetPassFileMsg() const { return report(FileOperations::SetPass)->message(); }
    void setAlertSetPassFileMsg(const QString &v) { report(FileOperations::SetPass)->setMessage(v); }
    bool isLoadingDuplicateFile() const { return report(FileOperations::Duplicate)->busy(); }
    void setIsLoadingDuplicateFile(bool v) { report(FileOperations::Duplicate)->setBusy(v); }
    bool isDuplicateFileError() const { return report(FileOperations::Duplicate)->error(); }
    void setIsDuplicateFileError(bool v) { report(FileOperations::Duplicate)->setError(v); }
    bool isShowAlertDuplicateFileMsg() const { return report(FileOperations::Duplicate)->alert(); }
    void setIsShowAlertDuplicateFileMsg(bool v) { report(FileOperations::Duplicate)->setAlert(v); }
    const QString &alertDuplicateFileMsg() const { return report(FileOperations::Duplicate)->message(); }
    void setAlertDuplicateFileMsg(const QString &v) { report(FileOperations::Duplicate)->setMessage(v); }

    // The outcome report of one operation, for views that follow it by type.
    OperationReport *report(FileOperations::Action action) const { return m_actions->report(action); }

    // --- Listing ---
    // The listing's rows and texts (see listingrows.h).
    static QString convertDate(double secondsSince1970);
    static QString formatByteCount(qint64 bytes);
    static std::optional<FileTable> rowFromItem(const QJsonValue &item, const QString &webClientUrl);

    // Lists the next page of the folder at `path`, or (isUpdate) its first page again. Every
    // page that is not dropped is announced by listingPageHandled once the rows show it.
    Q_INVOKABLE void getFiles(const QString &path, bool isUpdate = false);

    // --- File operations ---
    // Each returns its call, which its starter may follow (see OperationCall), or null when
    // nothing was sent: an empty item list (or a move of items onto themselves alone) is
    // refused without a request and without an outcome.
    Q_INVOKABLE OperationCall *deleteFile(const QStringList &code = {});
    Q_INVOKABLE OperationCall *changeSecureFile(const QStringList &code, int status);
    Q_INVOKABLE OperationCall *setDirectLinkFile(const QStringList &code, int status);
    Q_INVOKABLE OperationCall *move(const QStringList &codes, const QString &destination, bool isDrag = false);
    Q_INVOKABLE OperationCall *createFolder(const QString &name, const QString &folderLinkCode);
    Q_INVOKABLE OperationCall *rename(const QString &newName, const QString &code);
    Q_INVOKABLE OperationCall *setPassFile(const QString &code, const QString &pass);
    Q_INVOKABLE OperationCall *duplicateFile(const QString &fileLinkcode, const QString &folderLinkcode);

    // --- Move and copy target tree ---
    // Rebuilds `listFolder` as the root with the folders at `path` as its children. Only the
    // reply of the latest call is applied.
    void getFolderMoveToList(const QString &path = {},
                             const std::optional<MoveListFolderTable> &parentFolder = std::nullopt);
    // Lists the sub-folders at `path` as a call of its own and hands a copy of `parentFolder`
    // holding them to `completion` (not called after a failure, nor once the call was
    // abandoned: a collapsed node, a closed dialog).
    OperationCall *getSubFolderMoveToList(const QString &path, const MoveListFolderTable &parentFolder,
                                          std::function<void(const MoveListFolderTable &)> completion);

    // --- Dropped local files ---
    // Turns dropped local files and folders into upload entries of `selectedFileFolderToUpload`
    // (emptied first), by the rules of `FolderWalker` with bundles skipped silently and every
    // item that cannot be taken named (`dropItemSkipped`). The folders are walked on the thread
    // pool; entries arrive on this thread one by one, then `dropWalkFinished` is emitted. A new
    // drop abandons the walk of the previous one.
    Q_INVOKABLE void getDropFile(const QList<QUrl> &itemProviders = {});
    // Ends the drop walk still running (its dialog was cancelled or closed): nothing more of it
    // arrives, `dropWalkFinished` included, and the entries it stored are dropped.
    void cancelDropWalk();
    // Walks one local folder on the calling thread (this object's), storing its entries as it
    // goes.
    void getFileInFolder(const FileUpload &folders);

signals:
    void logApiUrlChanged();
    void logWebClientUrlChanged();
    void logSessionIdChanged();
    void logTokenChanged();
    void logIsLoginChanged();
    void currentPathFolderChanged();
    void listFileTableChanged();
    void listingPageHandled(const nuvexa::ListingPageOutcome &outcome);
    void isLoadingGetFileChanged();
    void currentPageChanged();
    void isLoadingDeleteChanged();
    void isDeleteErrorChanged();
    void isShowAlertDeleteMsgChanged();
    void alertDeleteMsgChanged();
    void isLoadingChangeSecureFileChanged();
    void isChangeSecureFileErrorChanged();
    void isShowAlertChangeSecureFileMsgChanged();
    void alertChangeSecureFileMsgChanged();
    void isLoadingSetDirectLinkFileChanged();
    void isSetDirectLinkFileErrorChanged();
    void isShowAlertSetDirectLinkFileMsgChanged();
    void alertSetDirectLinkFileMsgChanged();
    void isLoadingMoveChanged();
    void isMoveErrorChanged();
    void isShowAlertMoveMsgChanged();
    void alertMoveMsgChanged();
    void isLoadingCreateNewFolderChanged();
    void isCreateNewFolderErrorChanged();
    void isShowAlertCreateFolderMsgChanged();
    void alertCreateFolderMsgChanged();
    void isLoadingRenameChanged();
    void isRenameErrorChanged();
    void isShowAlertRenameMsgChanged();
    void alertRenameMsgChanged();
    void isLoadingSetPassFileChanged();
    void isSetPassFileErrorChanged();
    void isShowAlertSetPassFileMsgChanged();
    void alertSetPassFileMsgChanged();
    void isLoadingDuplicateFileChanged();
    void isDuplicateFileErrorChanged();
    void isShowAlertDuplicateFileMsgChanged();
    void alertDuplicateFileMsgChanged();

    // Fine-grained changes of `listFileTable`, for item-model adapters.
    void rowsAboutToBeAppended(int first, int last);
    void rowsAppended();
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved();
    void rowChanged(int row);
    void listAboutToBeReset();
    void listReset();

    // Rows known to be gone from the folder on screen: a delete or a move of them succeeded
    // (whoever started it). A relist that has not loaded a row's page yet says nothing of it.
    void itemsGone(const QStringList &codes);

    // A local item of a drop that cannot be uploaded (unreadable, not a regular file or
    // folder, a symbolic link inside a dropped folder); the walk went on with its siblings.
    void dropItemSkipped(const QString &path);
    // Every entry of the last drop has been stored.
    void dropWalkFinished();

private:
    // Listing internals.
    void startNewListing();
    void resetListingState();
    void appendRows(FileTableList rows);
    void replaceRows(FileTableList rows);
    void handleListing(const ApiOutcome &outcome, ListingPageOutcome page);
    // One page of a listing as the thread pool builds it from the reply: the number of items
    // the service sent and the rows made of them (the back row first on a folder's first page).
    struct ListingPage {
        qsizetype items = 0;
        FileTableList rows;
    };
    // Runs on the thread pool: only its arguments are used.
    static void prepareListing(ApiOutcome &outcome, const QString &webClientUrl, bool firstPage);

    // The rows as the file operations change them.
    void writeRows(const QStringList &codes, FileOperations::Field field, const QString &value) override;
    void removeRows(const QStringList &codes) override;
    void relist() override;

    // Drop internals.
    static FolderWalkOptions dropWalkOptions();
    void takeDropItem(const WalkItem &item);

    QString m_currentPathFolder;
    FileTableList m_listFileTable;
    int m_currentPage = 0;

    // The listing's replies are dropped when the view starts another listing or a newer
    // listing replaces the one out.
    Operation *m_listing;
    QString m_listingPath;

    Operation *m_treeOp;  // top level of the target tree: the latest call wins
    Operation *m_subTreeOp;  // sub-folder listings
    FileOperations *m_actions;

    FolderWalker *m_dropWalk;
    FileUploadMap m_selectedFileFolderToUpload;
};

}  // namespace nuvexa
