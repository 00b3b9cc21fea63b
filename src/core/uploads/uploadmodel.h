#pragma once
// The upload engine, as its views and the rest of the client see it: the published state of
// the upload dialogs, the starts of uploads (one call each, one part per picked file) and the
// upload-location tree are its own; picking local items (`UploadPicker`, one per dialog, which
// writes the published selection as a mirror), streaming and controlling the running uploads
// (`UploadTransfers`) and recording the finished ones (`HistoryRecords`) are done by its parts,
// whose members it publishes under their usual names.
#include "core/app/localization.h"
#include "core/folders/foldernode.h"
#include "core/fs/folderwalk.h"
#include "core/net/transferengine.h"
#include "core/operations/backgroundrequests.h"
#include "core/operations/newestcall.h"
#include "core/operations/operation.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/fileupload.h"
#include "core/uploads/refusallines.h"
#include "core/uploads/uploading.h"
#include "core/uploads/uploadtransfers.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace nuvexa {

class BackgroundRequests;
class LateOutcomes;
class Operation;
class HistoryRecords;
struct ApiOutcome;

// Where a start of uploads sends its files: the remote folder (a path without a leading "/",
// empty for the home folder) and whether they go to the secure storage area.
struct UploadTarget {
    QString location;
    bool secured = true;
};

class UploadModel : public QObject {
    Q_OBJECT
    // Settings-backed: read from the settings at every use, no change signal.
    Q_PROPERTY(QString logApiUrl READ logApiUrl WRITE setLogApiUrl)
    Q_PROPERTY(QString logWebClientUrl READ logWebClientUrl WRITE setLogWebClientUrl)
    Q_PROPERTY(QString logToken READ logToken WRITE setLogToken)
    Q_PROPERTY(QString logSessionId READ logSessionId WRITE setLogSessionId)
    Q_PROPERTY(QString logUserEmail READ logUserEmail WRITE setLogUserEmail)
    // Published.
    Q_PROPERTY(bool isShowAlert READ isShowAlert WRITE setIsShowAlert NOTIFY isShowAlertChanged)
    Q_PROPERTY(QString alertMsg READ alertMsg WRITE setAlertMsg NOTIFY alertMsgChanged)
    Q_PROPERTY(
        QString fileUploadLocation READ fileUploadLocation WRITE setFileUploadLocation NOTIFY fileUploadLocationChanged)
    Q_PROPERTY(
        bool isSaveToSecureArea READ isSaveToSecureArea WRITE setIsSaveToSecureArea NOTIFY isSaveToSecureAreaChanged)
    Q_PROPERTY(bool isAgreeToUploadTerm READ isAgreeToUploadTerm WRITE setIsAgreeToUploadTerm NOTIFY
                   isAgreeToUploadTermChanged)
    Q_PROPERTY(QString selectedFileUploadLocation READ selectedFileUploadLocation WRITE setSelectedFileUploadLocation
                   NOTIFY selectedFileUploadLocationChanged)
    Q_PROPERTY(QString selectedFileUploadLocationLinkCode READ selectedFileUploadLocationLinkCode WRITE
                   setSelectedFileUploadLocationLinkCode NOTIFY selectedFileUploadLocationLinkCodeChanged)
    Q_PROPERTY(bool isLoadingData READ isLoadingData NOTIFY isLoadingDataChanged)
    Q_PROPERTY(bool isValidUploadFile READ isValidUploadFile WRITE setIsValidUploadFile NOTIFY isValidUploadFileChanged)
    Q_PROPERTY(bool successGetUploadLinkStorage READ successGetUploadLinkStorage WRITE setSuccessGetUploadLinkStorage
                   NOTIFY successGetUploadLinkStorageChanged)
    Q_PROPERTY(bool invalidSessionUpload READ invalidSessionUpload WRITE setInvalidSessionUpload NOTIFY
                   invalidSessionUploadChanged)

public:
    // `engine` defaults to the process-wide one. Upload addresses are asked for on a request
    // thread of the model's own; the location tree goes through the shared client.
    explicit UploadModel(QObject *parent = nullptr, TransferEngine *engine = nullptr);
    ~UploadModel() override;

    // --- settings-backed members
    QString logApiUrl() const;
    void setLogApiUrl(const QString &v);
    QString logWebClientUrl() const;
    void setLogWebClientUrl(const QString &v);
    QString logToken() const;
    void setLogToken(const QString &v);
    QString logSessionId() const;
    void setLogSessionId(const QString &v);
    QString logUserEmail() const;
    void setLogUserEmail(const QString &v);
    // "language"; an absent or unknown value reads as the language at the model's creation.
    Language language() const;

    // --- published members
    bool isShowAlert() const { return m_isShowAlert; }
    void setIsShowAlert(bool v);
    QString alertMsg() const { return m_alertMsg; }
    void setAlertMsg(const QString &v);
    QString fileUploadLocation() const { return m_fileUploadLocation; }
    void setFileUploadLocation(const QString &v);
    bool isSaveToSecureArea() const { return m_isSaveToSecureArea; }
    void setIsSaveToSecureArea(bool v);
    bool isAgreeToUploadTerm() const { return m_isAgreeToUploadTerm; }
    void setIsAgreeToUploadTerm(bool v);
    QString selectedFileUploadLocation() const { return m_selectedFileUploadLocation; }
    void setSelectedFileUploadLocation(const QString &v);
    QString selectedFileUploadLocationLinkCode() const { return m_selectedLocationLinkCode; }
    void setSelectedFileUploadLocationLinkCode(const QString &v);
    // Busy while address requests are out or files wait for a request slot.
    bool isLoadingData() const;
    bool isValidUploadFile() const { return m_isValidUploadFile; }
    void setIsValidUploadFile(bool v);
    bool successGetUploadLinkStorage() const { return m_successGetUploadLinkStorage; }
    void setSuccessGetUploadLinkStorage(bool v);
    bool invalidSessionUpload() const { return m_invalidSessionUpload; }
    void setInvalidSessionUpload(bool v);

    // The running uploads, keyed by upload address.
    const QHash<QString, Uploading> &listUploadingFile() const { return m_transfers->entries(); }
    std::optional<Uploading> uploading(const QString &key) const;
    // The picked local items, keyed by local path: a mirror of the last picks (a dialog's
    // UploadPicker, or the model's own operations below). Starts of uploads do not read it.
    const QMap<QString, FileUpload> &selectedFileToUpload() const { return m_selectedFileToUpload; }
    void setSelectedFileToUpload(const QMap<QString, FileUpload> &selection);
    // Also forgets the items the last picks could not take.
    void clearSelectedFileToUpload();
    // The picked or dropped items that got no entry (not a regular file or folder, a link
    // inside a folder, a folder that could not be listed, an item that is not there), by
    // path, as the last picks left them.
    const QStringList &skippedItems() const { return m_skippedItems; }
    void setSkippedItems(const QStringList &paths);
    // Rows of files that were never given an upload address (a name the client cannot send,
    // a refused address) are keyed by the file's own address: they cannot be sent or paused.
    static QString unsentKey(const QString &localPath);
    static bool isUnsentKey(const QString &key);
    // The upload-location tree: empty, or one root "Home" with the first level below it.
    const QList<UploadListFolder> &listFolder() const { return m_listFolder; }

    // The message sheet's OK: lowers the alert, clears the message, the busy overlay and the
    // refusal flag. Returns whether the upload dialog should close (addresses were requested).
    // From then on the alert belongs to no start: refusals of the starts made before leave it
    // as it is.
    bool acknowledgeAlert();
    // Picked or dropped items were refused (bundles): raises the alert with `message`.
    void raisePickRefusal(const QString &message);

    // --- local item selection, going on from the published selection (UploadPicker does the
    // walks; the dialogs keep a picker of their own)
    // What the user accepted in the file picker replaces the selection (folders walked); an
    // empty list (the picker cancelled) changes nothing.
    void getFile(const QStringList &chosen);
    // Adds dropped local items (files and folders) to the selection.
    void getDropFile(const QStringList &localPaths);
    // The same for dropped URLs, each read by the bytes of its path (a name that is not valid
    // UTF-8 gets its failed row when sent); anything but a local file URL is ignored.
    void getDropUrls(const QList<QUrl> &urls);
    // Adds every item below the folder record to the selection. Items are walked by the rules
    // of `FolderWalker`, with bundles refused (all those of one pick named in one message);
    // every child's path is printed before it is read.
    void getFileInFolder(const FileUpload &folder);

    // --- a start of uploads: one upload-address request per picked file, then each accepted
    // file streams. `picks` are the dialog's picked items (folders send nothing); `context`
    // records finished uploads (nullptr: the application's store). Returns the call of this
    // start, which its starter follows: one part per request, so it is busy until every file's
    // request is answered; each refused file ends its part with the line "<path>: <reason>"
    // (reported to its starter as it comes, or, once the starter let it go, to the late-outcome
    // presenter), and the call ends ok when no file was refused. The alert is raised with
    // "Uploading" and belongs to this start until it is acknowledged or another start is made.
    // Null when nothing could be sent.
    OperationCall *startUploads(const QMap<QString, FileUpload> &picks, const UploadTarget &target,
                                PersistenceController *context = nullptr);
    // The same with the published picks and target (selectedFileToUpload,
    // selectedFileUploadLocation, isSaveToSecureArea).
    OperationCall *getUploadUrl(PersistenceController *context = nullptr);
    // Where what a start answers goes once its starter let it go (the box "uploadOutcomes" of
    // the window's presenter); given to every start made from now on.
    void setLateOutcomes(LateOutcomes *presenter);
    // What a start of uploads says ("Uploading", in the model's language).
    QString startedText() const;

    // --- streaming: starts (or queues) the entry's upload from its first byte. An entry that
    // is already sending is left alone, so a file is never sent twice at once; so is one that
    // has finished and waits for its record to be written. One waiting for its slot in the
    // engine starts at once, beyond the limit.
    void uploadFileToServer(const QString &key, PersistenceController *context = nullptr);

    // --- control of running uploads
    // Sign-out: writes the records of the uploads that have finished, drops every address
    // request still out (late replies start nothing), ends every upload and empties the list,
    // whatever its entries' state. The location tree is emptied too (its folders, its chosen
    // folder, its listings still out). Finished uploads are recorded in batches (within a
    // twentieth of a second), each exactly once; the model's end writes those still waiting.
    void cancelAll();
    // The application's quit step: the rows of the finished uploads are written while the
    // model is alive (its end writes them too when no quit did).
    void writeFinishedRecords();
    void cancelUpload(const QString &key, bool isError = false);
    void pauseUpload(const QString &key, bool isError = false);
    void resumeUpload(const QString &key);
    // The running-upload list's delete: aborts the key's upload first, then drops the entry.
    void deleteUpload(const QString &key);

    // --- upload-location tree
    void getFolderList(int index = 0, int isDirOnly = 1, int limit = 0, const QString &path = {},
                       const std::optional<UploadListFolder> &parentFolder = std::nullopt);
    // Lists the folders inside `parentFolder` as a call of its own: `completion` gets the node
    // with its children, unless the listing fails, no top listing has succeeded, or the call
    // was abandoned first.
    OperationCall *getSubFolderList(int index, int isDirOnly, int limit, const QString &path,
                                    const UploadListFolder &parentFolder,
                                    std::function<void(const UploadListFolder &)> completion);

    // --- tuning and inspection (benchmarks, tests)
    // At most this many files are sending at once; the others wait their turn (in the
    // engine: they are live, and can be paused or cancelled while they wait).
    void setMaxConcurrentUploads(int n) { m_transfers->setMaxConcurrentUploads(n); }
    int maxConcurrentUploads() const { return m_transfers->maxConcurrentUploads(); }
    // At most this many upload-address requests are in flight at once.
    void setMaxAddressRequests(int n);
    // An upload that moves no data for this long ends as timed out (not while paused).
    void setIdleTimeout(int seconds) { m_transfers->setIdleTimeout(seconds); }
    int liveUploadCount() const { return m_transfers->liveUploadCount(); }
    int queuedUploadCount() const { return m_transfers->queuedUploadCount(); }
    int pendingAddressRequests() const;
    // Address answers read on the request thread, waiting for this thread to handle them.
    int addressAnswersWaiting() const;
    TransferEngine *engine() const { return m_transfers->engine(); }

signals:
    void isShowAlertChanged();
    void alertMsgChanged();
    void fileUploadLocationChanged();
    void isSaveToSecureAreaChanged();
    void isAgreeToUploadTermChanged();
    void selectedFileUploadLocationChanged();
    void selectedFileUploadLocationLinkCodeChanged();
    void isLoadingDataChanged();
    void isValidUploadFileChanged();
    void successGetUploadLinkStorageChanged();
    void invalidSessionUploadChanged();
    void selectedFileToUploadChanged();
    void skippedItemsChanged();
    void listFolderChanged();
    // Any change of the running uploads, and the fine-grained ones for views.
    void listUploadingFileChanged();
    void uploadingAdded(const QString &key);
    void uploadingUpdated(const QString &key);
    void uploadingRemoved(const QString &key);
    void uploadingReset();
    // The service refused the upload address of the local file `path` (or sent one that cannot
    // be used); `message` is the reason as shown.
    void addressRefused(const QString &path, const QString &message);

private:
    // A start's files that got no upload because the service said the session was gone: the
    // ones it answered so and the ones then left unsent. Its words are told once, with the count.
    struct SessionEnd {
        QString message;  // as shown
        int notStarted = 0;
    };
    // One file of a start of uploads: its request is a part of the start's call.
    struct AddressJob {
        FileUpload file;
        fs::FileIdentity source;  // the file as its address was asked (see Uploading::source)
        QString remotePath;
        bool secured = true;
        PersistenceController *context = nullptr;
        OperationCall::Part part;
        QPointer<OperationCall> start;  // the start it belongs to (see m_alertOwner)
        std::shared_ptr<SessionEnd> sessionEnd;  // shared by the start's files
        // A re-upload's new address: the row it replaces (its key and entry).
        QString replaces;
        QUuid replacesEntry;
    };

public:
    // An upload-address reply as read on the request thread.
    struct AddressAnswer {
        OperationResult result;  // a refusal's text may be the service's own (`fromService`)
        QString key;  // the upload address; empty when none could be used
    };

private:
    // Address requests.
    QPair<BackgroundRequests::Make, BackgroundRequests::Read> addressRequest(const std::shared_ptr<AddressJob> &job,
                                                                             const QString &address,
                                                                             const Headers &headers,
                                                                             const QString &token);
    // A re-upload of a file whose size changed since its address was given, or whose address
    // the host may have spent on an earlier body, asks for a new address, whose row replaces
    // this one; false when the row is sent to its address as it is.
    bool askAddressAgain(const QString &key, PersistenceController *context);
    // A re-upload's answer: the row it replaces leaves; false when that row is gone or another
    // now, and the answer is dropped (its part ended).
    bool leaveReplacedRow(const AddressJob &job);
    void handleAddressAnswer(const AddressJob &job, const AddressAnswer &answer);
    // The file gets a failed row, the alert names it while its start owns the alert,
    // `addressRefused` is emitted, and its part ends with the refusal's line.
    void refuseFile(const AddressJob &job, const OperationResult &refusal);
    // The files of a start that the session's end left without an upload (`said`: the
    // service's words): each a failed row with them, and the count in the start's outcome and
    // alert, told once.
    void endedBySession(const QList<AddressJob> &jobs, const OperationResult &said);
    // The alert's text: the refusals' lines, then the session's end once with its count.
    QString alertText() const;
    // `reason` is one of this program's fixed English texts, looked up when shown, unless
    // `asSent` (the service's own words, or a reason that names the file).
    void listFailed(const FileUpload &file, const QString &remotePath, const QString &reason, bool asSent);
    void raiseAlert(const QString &msg);
    // "Server error" in the interface language.
    QString serverErrorText() const;

    Language m_languageAtCreation;

    bool m_isShowAlert = false;
    QString m_alertMsg;
    QString m_fileUploadLocation;
    bool m_isSaveToSecureArea = true;
    bool m_isAgreeToUploadTerm = true;
    QString m_selectedFileUploadLocation;
    QString m_selectedLocationLinkCode;
    bool m_isValidUploadFile = true;
    bool m_successGetUploadLinkStorage = false;
    bool m_invalidSessionUpload = false;

    QMap<QString, FileUpload> m_selectedFileToUpload;
    QStringList m_skippedItems;
    // The start whose messages the alert carries (none once acknowledged), and its refusals as
    // the message names them.
    NewestCall m_alertOwner;
    RefusalLines m_refusalLines;
    std::shared_ptr<SessionEnd> m_alertSessionEnd;  // that of the start that owns the alert
    QList<UploadListFolder> m_listFolder;
    Operation *m_treeOp;  // top listing of the location tree: the latest call wins
    Operation *m_subTreeOp;  // its sub-folder listings

    // Each start is a call of it, made of one part per file whose address is asked for; the
    // requests themselves run on the request thread.
    Operation *m_addressRequests;
    BackgroundRequests *m_addressBatch;
    QSet<QString> m_addressAgain;  // rows whose new address is being asked for

    HistoryRecords *m_records;
    UploadTransfers *m_transfers;
};

}  // namespace nuvexa
