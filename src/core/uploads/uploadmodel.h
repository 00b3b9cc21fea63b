#pragma once
// The upload engine, as its views and the rest of the client see it: the published state of
// the upload dialogs, the upload-address requests (one per picked file) and the upload-location
// tree are its own; picking local items (`UploadPicker`), streaming and controlling the
// running uploads (`UploadTransfers`) and recording the finished ones (`UploadRecords`) are
// done by its parts, whose members it publishes under their usual names.
#include "core/app/localization.h"
#include "core/folders/foldernode.h"
#include "core/fs/folderwalk.h"
#include "core/net/transferengine.h"
#include "core/operations/operation.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/fileupload.h"
#include "core/uploads/refusallines.h"
#include "core/uploads/uploading.h"
#include "core/uploads/uploaditemchooser.h"
#include "core/uploads/uploadpicker.h"
#include "core/uploads/uploadtransfers.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace nuvexa {

class BackgroundRequests;
class Operation;
class UploadRecords;
struct ApiOutcome;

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
    // The picked local items, keyed by local path.
    const QMap<QString, FileUpload> &selectedFileToUpload() const { return m_picker->selection(); }
    void setSelectedFileToUpload(const QMap<QString, FileUpload> &selection);
    // Also forgets the items the last picks could not take.
    void clearSelectedFileToUpload();
    // The picked or dropped items that got no entry (not a regular file or folder, a link
    // inside a folder, a folder that could not be listed, an item that is not there), by
    // path: the choice of the picker replaces them, a drop adds to them.
    const QStringList &skippedItems() const { return m_picker->skipped(); }
    void setSkippedItems(const QStringList &paths);
    // Rows of files that were never given an upload address (a name the client cannot send,
    // a refused address) are keyed by the file's own address: they cannot be sent or paused.
    static QString unsentKey(const QString &localPath);
    static bool isUnsentKey(const QString &key);
    // The upload-location tree: empty, or one root "Home" with the first level below it.
    const QList<UploadListFolder> &listFolder() const { return m_listFolder; }

    // The message sheet's OK: lowers the alert, clears the message, the busy overlay and the
    // refusal flag. Returns whether the upload dialog should close (addresses were requested).
    bool acknowledgeAlert();

    // --- local item selection
    void setChooser(UploadItemChooser *chooser) { m_picker->setChooser(chooser); }
    // Runs the chooser; on OK replaces the selection by the chosen items (folders walked).
    void getFile();
    // Adds dropped local items (files and folders) to the selection.
    void getDropFile(const QStringList &localPaths);
    // The same for dropped URLs, each read by the bytes of its path (a name that is not valid
    // UTF-8 gets its failed row when sent); anything but a local file URL is ignored.
    void getDropUrls(const QList<QUrl> &urls);
    // Adds every item below the folder record to the selection. Items are walked by the rules
    // of `FolderWalker`, with bundles refused (all those of one pick named in one message);
    // every child's path is printed before it is read.
    void getFileInFolder(const FileUpload &folder);

    // --- upload-address request: one per picked file, then each accepted file streams.
    // `context` records finished uploads (nullptr: the application's store). Returns the call of
    // this start, which its starter follows: busy until every file's request is answered; each
    // refusal is reported on it (OperationCall::report) with the text naming this start's
    // refused files so far, and announced by `addressRefused` with this call; it finishes ok
    // when no file was refused. Null when nothing could be sent.
    OperationCall *getUploadUrl(PersistenceController *context = nullptr);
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
    // whatever its entries' state. Finished uploads are recorded in batches (within a twentieth
    // of a second), each exactly once; the model's end writes those still waiting.
    void cancelAll();
    void cancelUpload(const QString &key, bool isError = false);
    void pauseUpload(const QString &key, bool isError = false);
    void resumeUpload(const QString &key);
    // The running-upload list's delete: aborts the key's upload first, then drops the entry.
    void deleteUpload(const QString &key);

    // --- upload-location tree
    void getFolderList(int index = 0, int isDirOnly = 1, int limit = 0, const QString &path = {},
                       const std::optional<UploadListFolder> &parentFolder = std::nullopt);
    // Lists the folders inside `parentFolder`; `completion` gets the node with its children,
    // unless the listing fails, no top listing has succeeded, or `context` is gone.
    void getSubFolderList(int index, int isDirOnly, int limit, const QString &path,
                          const UploadListFolder &parentFolder,
                          std::function<void(const UploadListFolder &)> completion, QObject *context = nullptr);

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
    // be used), in the start of uploads `call`; `message` is the reason as shown (the alert is
    // raised just before).
    void addressRefused(const QString &path, const QString &message, nuvexa::OperationCall *call);
    // Picked or dropped items were refused (bundles); `message` names them (the alert is raised
    // with it just before).
    void picksRefused(const QString &message);

private:
    // One start of uploads: its call and the files whose answers it still waits for.
    struct Burst {
        QPointer<OperationCall> call;
        int left = 0;
        RefusalLines refusals;
    };
    struct AddressJob {
        FileUpload file;
        QString remotePath;
        PersistenceController *context = nullptr;
        std::shared_ptr<Burst> burst;
    };

public:
    // An upload-address reply as read on the request thread.
    struct AddressAnswer {
        OperationResult result;  // a refusal's text may be the service's own (`fromService`)
        QString key;  // the upload address; empty when none could be used
    };

private:
    // Address requests.
    void handleAddressAnswer(quint64 generation, const AddressJob &job, const AddressAnswer &answer);
    void applyAddressAnswer(const AddressJob &job, const AddressAnswer &answer);
    // Ends the start's call: a failure when one of its files was refused.
    void endBurst(Burst &burst);
    // The file gets a failed row, the message sheet names it, and `addressRefused` is emitted.
    void refuseFile(const AddressJob &job, const OperationResult &refusal);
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

    // The refusals of the current upload, as the message names them.
    RefusalLines m_refusalLines;
    QList<UploadListFolder> m_listFolder;
    Operation *m_treeOp;  // top listing of the location tree: the latest call wins
    Operation *m_subTreeOp;  // its sub-folder listings

    // Each file whose address is asked for holds one count of the operation until its answer
    // is handled; the requests themselves run on the request thread.
    Operation *m_addressRequests;
    int m_openBursts = 0;  // starts whose call is still out (each holds a count of the above)
    BackgroundRequests *m_addressBatch;

    UploadPicker *m_picker;
    UploadRecords *m_records;
    UploadTransfers *m_transfers;
};

}  // namespace nuvexa
