#pragma once
// The model behind the remote file table: the rows of the folder on screen with their paging
// state, the table's file operations (each with a busy flag, an error flag, an alert flag and
// a message), the move and copy target tree, and local files dropped for upload.
#include "common/published.h"
#include "app/localization.h"
#include "fs/folderwalk.h"
#include "transfers/fileupload.h"
#include "browser/filetable.h"
#include "browser/filetablelist.h"

#include <QHash>
#include <QList>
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
struct OperationResult;
class Operation;

using FileUploadMap = QHash<QString, FileUpload>;
using MoveListFolderList = QList<MoveListFolderTable>;


// The four members of one file operation. The busy flag counts requests in flight; the alert
// flag is raised (and announced) on every outcome, its message set first.
#define NVX_OPERATION(OP, Busy, SetBusy, Err, SetErr, Alert, SetAlert, Msg, SetMsg)          \
    Q_PROPERTY(bool Busy READ Busy WRITE SetBusy NOTIFY Busy##Changed)                       \
    Q_PROPERTY(bool Err READ Err WRITE SetErr NOTIFY Err##Changed)                           \
    Q_PROPERTY(bool Alert READ Alert WRITE SetAlert NOTIFY Alert##Changed)                   \
    Q_PROPERTY(QString Msg READ Msg WRITE SetMsg NOTIFY Msg##Changed)                        \
public:                                                                                      \
    bool Busy() const { return isBusy(OP); }                                         \
    void SetBusy(bool v) { assignBusy(OP, v); }                                              \
    bool Err() const { return m_ops[OP].error; }                                             \
    void SetErr(bool v) { assignError(OP, v); }                                              \
    bool Alert() const { return m_ops[OP].alert; }                                           \
    void SetAlert(bool v) { assignAlert(OP, v); }                                            \
    const QString &Msg() const { return m_ops[OP].message; }                                 \
    void SetMsg(const QString &v) { assignMessage(OP, v); }                                  \
    Q_SIGNAL void Busy##Changed();                                                           \
    Q_SIGNAL void Err##Changed();                                                            \
    Q_SIGNAL void Alert##Changed();                                                          \
    Q_SIGNAL void Msg##Changed();                                                            \
                                                                                             \
private:

class ListFileTableModel : public QObject {
    Q_OBJECT

public:
    static constexpr int PageSize = 500;

    enum Operation {
        DeleteOp,
        ChangeSecureFileOp,
        SetDirectLinkFileOp,
        MoveOp,
        CreateNewFolderOp,
        RenameOp,
        SetPassFileOp,
        DuplicateFileOp,
        OperationCount
    };
    Q_ENUM(Operation)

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
    // The language in which the fixed result texts are looked up.
    Language language() const;

    // The server path of the folder on screen (empty: the root). Entering another folder
    // makes replies for the previous one stale.
    Q_PROPERTY(QString currentPathFolder READ currentPathFolder WRITE setCurrentPathFolder NOTIFY currentPathFolderChanged)
    const QString &currentPathFolder() const { return m_currentPathFolder; }
    void setCurrentPathFolder(const QString &path);

    // The loaded rows. Assigning from outside (the view empties it before listing another
    // folder) starts a new listing: replies still in flight are dropped.
    Q_PROPERTY(nuvexa::FileTableList listFileTable READ listFileTable WRITE setListFileTable NOTIFY listFileTableChanged)
    const FileTableList &listFileTable() const { return m_listFileTable; }
    void setListFileTable(const FileTableList &rows);

    Q_PROPERTY(bool isLoadingGetFile READ isLoadingGetFile NOTIFY isLoadingGetFileChanged)
    bool isLoadingGetFile() const;

    // Local files dropped on the table, as upload entries keyed by local path.
    Q_PROPERTY(nuvexa::FileUploadMap selectedFileFolderToUpload READ selectedFileFolderToUpload
                   WRITE setSelectedFileFolderToUpload NOTIFY selectedFileFolderToUploadChanged)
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

    NVX_OPERATION(DeleteOp, isLoadingDelete, setIsLoadingDelete, isDeleteError, setIsDeleteError,
                  isShowAlertDeleteMsg, setIsShowAlertDeleteMsg, alertDeleteMsg, setAlertDeleteMsg)
    NVX_OPERATION(ChangeSecureFileOp, isLoadingChangeSecureFile, setIsLoadingChangeSecureFile,
                  isChangeSecureFileError, setIsChangeSecureFileError, isShowAlertChangeSecureFileMsg,
                  setIsShowAlertChangeSecureFileMsg, alertChangeSecureFileMsg, setAlertChangeSecureFileMsg)
    NVX_OPERATION(SetDirectLinkFileOp, isLoadingSetDirectLinkFile, setIsLoadingSetDirectLinkFile,
                  isSetDirectLinkFileError, setIsSetDirectLinkFileError, isShowAlertSetDirectLinkFileMsg,
                  setIsShowAlertSetDirectLinkFileMsg, alertSetDirectLinkFileMsg, setAlertSetDirectLinkFileMsg)
    NVX_OPERATION(MoveOp, isLoadingMove, setIsLoadingMove, isMoveError, setIsMoveError, isShowAlertMoveMsg,
                  setIsShowAlertMoveMsg, alertMoveMsg, setAlertMoveMsg)
    NVX_PUBLISHED(QString, selectedFileMoveLocationLinkCode, setSelectedFileMoveLocationLinkCode)
    NVX_PUBLISHED(QString, selectedFileMoveLocation, setSelectedFileMoveLocation)
    NVX_PUBLISHED(nuvexa::MoveListFolderList, listFolder, setListFolder)
    NVX_OPERATION(CreateNewFolderOp, isLoadingCreateNewFolder, setIsLoadingCreateNewFolder,
                  isCreateNewFolderError, setIsCreateNewFolderError, isShowAlertCreateFolderMsg,
                  setIsShowAlertCreateFolderMsg, alertCreateFolderMsg, setAlertCreateFolderMsg)
    NVX_OPERATION(RenameOp, isLoadingRename, setIsLoadingRename, isRenameError, setIsRenameError,
                  isShowAlertRenameMsg, setIsShowAlertRenameMsg, alertRenameMsg, setAlertRenameMsg)
    NVX_OPERATION(SetPassFileOp, isLoadingSetPassFile, setIsLoadingSetPassFile, isSetPassFileError,
                  setIsSetPassFileError, isShowAlertSetPassFileMsg, setIsShowAlertSetPassFileMsg,
                  alertSetPassFileMsg, setAlertSetPassFileMsg)
    NVX_OPERATION(DuplicateFileOp, isLoadingDuplicateFile, setIsLoadingDuplicateFile, isDuplicateFileError,
                  setIsDuplicateFileError, isShowAlertDuplicateFileMsg, setIsShowAlertDuplicateFileMsg,
                  alertDuplicateFileMsg, setAlertDuplicateFileMsg)
    NVX_PUBLISHED(QString, selectedDuplicateToLocationLinkCode, setSelectedDuplicateToLocationLinkCode)
    NVX_PUBLISHED(QString, selectedFileDuplicateLocation, setSelectedFileDuplicateLocation)

public:
    // --- Listing ---
    // The date text of a listed item: "dd/MM/yyyy" in the local time zone; "undefined" for a
    // time that cannot be shown.
    static QString convertDate(double secondsSince1970);
    // The display text of a byte count (decimal units).
    static QString formatByteCount(qint64 bytes);
    // One row from one listed item; nullopt for an element that cannot be a row.
    static std::optional<FileTable> rowFromItem(const QJsonValue &item, const QString &webClientUrl);

    // Lists the next page of the folder at `path`, or (isUpdate) its first page again.
    Q_INVOKABLE void getFiles(const QString &path, bool isUpdate = false);

    // --- File operations ---
    Q_INVOKABLE void deleteFile(const QStringList &code = {});
    Q_INVOKABLE void changeSecureFile(const QStringList &code, int status);
    Q_INVOKABLE void setDirectLinkFile(const QStringList &code, int status);
    Q_INVOKABLE void move(const QStringList &codes, const QString &destination, bool isDrag = false);
    Q_INVOKABLE void createFolder(const QString &name, const QString &folderLinkCode);
    Q_INVOKABLE void rename(const QString &newName, const QString &code);
    Q_INVOKABLE void setPassFile(const QString &code, const QString &pass);
    Q_INVOKABLE void duplicateFile(const QString &fileLinkcode, const QString &folderLinkcode);

    // --- Move and copy target tree ---
    // Rebuilds `listFolder` as the root with the folders at `path` as its children. Only the
    // reply of the latest call is applied.
    void getFolderMoveToList(const QString &path = {},
                             const std::optional<MoveListFolderTable> &parentFolder = std::nullopt);
    // Lists the sub-folders at `path` and hands a copy of `parentFolder` holding them to
    // `completion` (not called after a failure, after cancelSubFolderMoveToList with the
    // returned ticket, or once `receiver`, when given, is gone).
    quint64 getSubFolderMoveToList(const QString &path, const MoveListFolderTable &parentFolder,
                                   std::function<void(const MoveListFolderTable &)> completion,
                                   QObject *receiver = nullptr);
    // The node was collapsed: its late reply is dropped.
    void cancelSubFolderMoveToList(quint64 ticket);

    // --- Dropped local files ---
    // Turns dropped local files and folders into upload entries of `selectedFileFolderToUpload`
    // (emptied first), by the rules of `FolderWalker` with bundles skipped silently and every
    // item that cannot be taken named (`dropItemSkipped`). The folders are walked on the thread
    // pool; entries arrive on this thread one by one, then `dropWalkFinished` is emitted. A new
    // drop abandons the walk of the previous one.
    Q_INVOKABLE void getDropFile(const QList<QUrl> &itemProviders = {});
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
    void isLoadingGetFileChanged();
    void currentPageChanged();

    // Fine-grained changes of `listFileTable`, for item-model adapters.
    void rowsAboutToBeAppended(int first, int last);
    void rowsAppended();
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved();
    void rowChanged(int row);
    void listAboutToBeReset();
    void listReset();

    // A move started by dropping rows was refused or failed (no result box watches it).
    void dragMoveFailed(const QString &message);

    // A local item of a drop that cannot be uploaded (unreadable, not a regular file or
    // folder, a symbolic link inside a dropped folder); the walk went on with its siblings.
    void dropItemSkipped(const QString &path);
    // Every entry of the last drop has been stored.
    void dropWalkFinished();

private:
    struct OperationState {
        bool error = false;
        bool alert = false;
        QString message;
    };
    struct OperationSignals {
        void (ListFileTableModel::*busy)();
        void (ListFileTableModel::*error)();
        void (ListFileTableModel::*alert)();
        void (ListFileTableModel::*message)();
    };

    bool isBusy(Operation op) const;
    void assignBusy(Operation op, bool v);
    void releaseHold(Operation op);
    void assignError(Operation op, bool v);
    void assignAlert(Operation op, bool v);
    void assignMessage(Operation op, const QString &v);
    // Sets the message and the error flag, then raises the alert.
    void report(Operation op, bool error, const QString &message);
    QString tr_(const char *text) const;

    // Sends a POST of an operation with the JSON and cookie headers.
    void runOperation(Operation op, const char *path, const QJsonObject &body,
                      std::function<void(const ApiOutcome &, const OperationResult &)> handle);
    // A result's text as shown: fixed texts in the user's language.
    QString resultText(const OperationResult &result) const;

    // Listing internals.
    void startNewListing();
    void resetListingState();
    void appendRows(FileTableList rows);
    void replaceRows(FileTableList rows);
    void handleListing(const ApiOutcome &outcome);
    // One page of a listing as the thread pool builds it from the reply: the number of items
    // the service sent and the rows made of them (the back row first on a folder's first page).
    struct ListingPage {
        qsizetype items = 0;
        FileTableList rows;
    };
    // Runs on the thread pool: only its arguments are used.
    static void prepareListing(ApiOutcome &outcome, const QString &webClientUrl, bool firstPage);

    void handleAction(Operation op, const ApiOutcome &outcome, const OperationResult &result,
                      const QString &successText, const std::function<void()> &onSuccess);
    void writeRowField(const QStringList &codes, QString FileTable::*field, const QString &value);
    // The row holding the link code; -1 for none.
    int rowOfCode(const QString &code) const;

    // Drop internals.
    void takeDropItem(const WalkItem &item);

    std::array<OperationState, OperationCount> m_ops{};
    std::array<OperationSignals, OperationCount> m_opSignals{};

    QString m_currentPathFolder;
    FileTableList m_listFileTable;
    int m_currentPage = 0;

    // Each operation's requests: its busy flag, and replies dropped when the view starts
    // another listing (reset) or a newer listing replaces the one out.
    std::array<nuvexa::Operation *, OperationCount> m_runs{};
    std::array<std::optional<quint64>, OperationCount> m_holds{};  // flags raised by a view
    nuvexa::Operation *m_listing;
    QString m_listingPath;

    nuvexa::Operation *m_treeOp;     // top level of the target tree: the latest call wins
    nuvexa::Operation *m_subTreeOp;  // sub-folder listings
    quint64 m_nextSubFolderTicket = 1;
    QSet<quint64> m_subFolderTickets;  // sub-folder listings not cancelled

    FolderWalker *m_dropWalk;
    FileUploadMap m_selectedFileFolderToUpload;
};

}  // namespace nuvexa

