#pragma once
// The download engine: resolves links to storage addresses, runs the downloads on the
// transfer thread with pause, resume and cancel, saves finished files into the chosen folder
// and records them. One instance lives for the whole run. It holds the dialogs' published
// members; the address requests and the running downloads are its parts (DownloadLinks,
// DownloadRuns): the running downloads own their table, which the model publishes as it is
// (listDownloadingFile), and the requests hand the flags of their newest call up as signals.
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/app/localization.h"
#include "core/downloads/downloading.h"
#include "core/net/transferengine.h"

namespace nuvexa {

class DownloadLinks;
class DownloadRuns;
class FolderChooser;
class LateOutcomes;
class OperationCall;
class PersistenceController;

class DownloadModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShowAlert READ isShowAlert WRITE setIsShowAlert NOTIFY isShowAlertChanged)
    Q_PROPERTY(QString alertMsg READ alertMsg WRITE setAlertMsg NOTIFY alertMsgChanged)
    Q_PROPERTY(QString currentPopupLinkCodeDownloadUrl READ currentPopupLinkCodeDownloadUrl WRITE
                   setCurrentPopupLinkCodeDownloadUrl NOTIFY currentPopupLinkCodeDownloadUrlChanged)
    Q_PROPERTY(QString currentPopupSystemSavingLocation READ currentPopupSystemSavingLocation WRITE
                   setCurrentPopupSystemSavingLocation NOTIFY currentPopupSystemSavingLocationChanged)
    Q_PROPERTY(bool defaultSystemSavingLocation READ defaultSystemSavingLocation WRITE setDefaultSystemSavingLocation
                   NOTIFY defaultSystemSavingLocationChanged)
    Q_PROPERTY(bool successGetLinkStorage READ successGetLinkStorage WRITE setSuccessGetLinkStorage NOTIFY
                   successGetLinkStorageChanged)
    Q_PROPERTY(bool isLoadingData READ isLoadingData WRITE setIsLoadingData NOTIFY isLoadingDataChanged)
    Q_PROPERTY(bool isShowAlertPopupDownloadFileInFolder READ isShowAlertPopupDownloadFileInFolder WRITE
                   setIsShowAlertPopupDownloadFileInFolder NOTIFY isShowAlertPopupDownloadFileInFolderChanged)
    Q_PROPERTY(QString alertPopupDownloadFileInFolderMsg READ alertPopupDownloadFileInFolderMsg WRITE
                   setAlertPopupDownloadFileInFolderMsg NOTIFY alertPopupDownloadFileInFolderMsgChanged)
    Q_PROPERTY(bool isLoadingFileInFolderData READ isLoadingFileInFolderData WRITE setIsLoadingFileInFolderData NOTIFY
                   isLoadingFileInFolderDataChanged)
    Q_PROPERTY(QStringList listFileSelectedToDownload READ listFileSelectedToDownload WRITE
                   setListFileSelectedToDownload NOTIFY listFileSelectedToDownloadChanged)

public:
    // `engine` defaults to the shared transfer thread.
    explicit DownloadModel(QObject *parent = nullptr, TransferEngine *engine = nullptr);
    ~DownloadModel() override;

    // Settings-backed members: read from the settings store at every use.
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

    // Published members: every assignment notifies, also of an equal value.
    bool isShowAlert() const { return m_isShowAlert; }
    void setIsShowAlert(bool v);
    QString alertMsg() const { return m_alertMsg; }
    void setAlertMsg(const QString &v);
    // The running downloads, as DownloadRuns keeps them.
    const DownloadingMap &listDownloadingFile() const;
    void setListDownloadingFile(const DownloadingMap &v);
    QString currentPopupLinkCodeDownloadUrl() const { return m_currentPopupLinkCodeDownloadUrl; }
    void setCurrentPopupLinkCodeDownloadUrl(const QString &v);
    QString currentPopupSystemSavingLocation() const { return m_currentPopupSystemSavingLocation; }
    void setCurrentPopupSystemSavingLocation(const QString &v);
    bool defaultSystemSavingLocation() const { return m_defaultSystemSavingLocation; }
    void setDefaultSystemSavingLocation(bool v);
    bool successGetLinkStorage() const { return m_successGetLinkStorage; }
    void setSuccessGetLinkStorage(bool v);
    PersistenceController *context() const { return m_context; }
    void setContext(PersistenceController *v);
    bool isLoadingData() const { return m_isLoadingData; }
    void setIsLoadingData(bool v);
    const FileFromFolderMap &listFileFromFolder() const { return m_listFileFromFolder; }
    void setListFileFromFolder(const FileFromFolderMap &v);
    bool isShowAlertPopupDownloadFileInFolder() const { return m_isShowAlertPopupDownloadFileInFolder; }
    void setIsShowAlertPopupDownloadFileInFolder(bool v);
    QString alertPopupDownloadFileInFolderMsg() const { return m_alertPopupDownloadFileInFolderMsg; }
    void setAlertPopupDownloadFileInFolderMsg(const QString &v);
    bool isLoadingFileInFolderData() const { return m_isLoadingFileInFolderData; }
    void setIsLoadingFileInFolderData(bool v);
    QStringList listFileSelectedToDownload() const { return m_listFileSelectedToDownload; }
    void setListFileSelectedToDownload(const QStringList &v);
    // A folder listing merged since the listing was last emptied filled its one page (10,000
    // items): that folder may hold more than is listed.
    bool folderListingMayHoldMore() const { return m_folderListingMayHoldMore; }

    // The language of the engine's messages ("language", default taken at creation), and a
    // fixed text in it.
    Language language() const;
    QString localizedText(const char *text) const;

    // The transfer thread the downloads run on (the model's own "session").
    TransferEngine *urlSession() const;
    void setFolderChooser(FolderChooser *chooser) { m_chooser = chooser; }
    FolderChooser *folderChooser() const { return m_chooser; }
    // The folder the chooser opens in: the current save folder when it is one, else the
    // user's Downloads folder (the home folder when there is none).
    QString chooserStartFolder() const;
    // No data for this long fails a running download with `timeout` (never while paused, nor
    // while it waits for its turn).
    void setIdleTimeoutSec(int s);
    // At most this many downloads move data at once; the others read `downloading` and wait
    // their turn in the engine, in start order, holding no connection and no open file.
    void setMaxConcurrentDownloads(int n);
    int maxConcurrentDownloads() const;

    // Empties the folder listing; replies of listings sent before are then dropped.
    void resetFolderListing();
    // Where what a single-link or link-list call answers goes once its dialog let it go (a
    // window's presenter; null: nowhere). Given to every such call started from now on.
    void setLateOutcomes(LateOutcomes *presenter);
    // The lists' delete action: ends any transfer of the key (removing its partial file)
    // and removes the entry.
    void removeEntry(const QString &key);
    // The same for many at once: their transfers end as one step, so none of the waiting
    // ones starts while the running ones free their slots.
    void removeEntries(const QStringList &keys);
    // The transfer currently behind a key (0 when none is live).
    TransferId transferIdOf(const QString &key) const;

    // The requests of the dialogs. Each gives back its call, which the dialog that asked
    // follows (a refusal before anything is sent is a call too); its outcome carries the
    // message as the model shows it. A single link or a link list downloads into `target`, given
    // by its starter, and its downloads keep it: a folder or store chosen later for another
    // download changes nothing of them. The published flags of each kind tell the newest call of
    // that kind while its dialog follows it. The listing gives no call for a file link, which it
    // ignores. The link list is one call made of a part for each of `links` (what its dialog
    // picked; `listFileSelectedToDownload` mirrors the pick).
    OperationCall *getListFileFromFolderLinkCode(const QString &linkCode);
    OperationCall *getStorageDownloadMultiLink(const QStringList &links, const DownloadTarget &target);
    OperationCall *getStorageDownloadLink(const QString &linkCode, const QString &password,
                                          const DownloadTarget &target);
    // The same into downloadTarget(): the published save folder and store, and the signed-in
    // user, of this moment.
    OperationCall *getStorageDownloadMultiLink(const QStringList &links);
    OperationCall *getStorageDownloadLink(const QString &linkCode, const QString &password);
    DownloadTarget downloadTarget() const;

public slots:
    void setSavingSystemLocation();
    void downloadAll();
    void downloadFileAtUrl(const QString &key);
    // Sign-out: drops every address request and listing still out (their late replies start
    // nothing), ends the running downloads and empties the table, whatever its entries' state;
    // no partial file of them is left.
    void cancelAll();
    // The application's quit steps, run while every model is alive: the rows of the finished
    // downloads are written; then the unfinished downloads end and no partial file of them is
    // left. The model's end takes both steps when no quit did.
    void writeFinishedRecords();
    void removeUnfinishedFiles();
    void cancel(const QString &key);
    void pause(const QString &key, bool isError = false);
    void resume(const QString &key);

signals:
    void isShowAlertChanged(bool value);
    void alertMsgChanged(const QString &value);
    void listDownloadingFileChanged();
    void currentPopupLinkCodeDownloadUrlChanged(const QString &value);
    void currentPopupSystemSavingLocationChanged(const QString &value);
    void defaultSystemSavingLocationChanged(bool value);
    void successGetLinkStorageChanged(bool value);
    void contextChanged();
    void isLoadingDataChanged(bool value);
    void listFileFromFolderChanged();
    void isShowAlertPopupDownloadFileInFolderChanged(bool value);
    void alertPopupDownloadFileInFolderMsgChanged(const QString &value);
    void isLoadingFileInFolderDataChanged(bool value);
    void listFileSelectedToDownloadChanged(const QStringList &value);
    void folderListingMayHoldMoreChanged(bool value);

    // Row-level changes of the running downloads, for view adapters.
    void downloadInserted(const QString &key);
    void downloadChanged(const QString &key);
    void downloadRemoved(const QString &key);
    void downloadsReset();

private:
    // What the parts hand up.
    void raiseAlert(const QString &msg);
    void raisePopupAlert(const QString &msg);
    void addListedFiles(const std::shared_ptr<FileFromFolderMap> &files, bool fullPage);
    void setFolderListingMayHoldMore(bool v);

    FolderChooser *m_chooser = nullptr;
    Language m_defaultLanguage;

    bool m_isShowAlert = false;
    QString m_alertMsg;
    QString m_currentPopupLinkCodeDownloadUrl;
    QString m_currentPopupSystemSavingLocation;
    bool m_defaultSystemSavingLocation = false;
    bool m_successGetLinkStorage = false;
    PersistenceController *m_context = nullptr;
    bool m_isLoadingData = false;
    FileFromFolderMap m_listFileFromFolder;
    bool m_folderListingMayHoldMore = false;
    bool m_isShowAlertPopupDownloadFileInFolder = false;
    QString m_alertPopupDownloadFileInFolderMsg;
    bool m_isLoadingFileInFolderData = false;
    QStringList m_listFileSelectedToDownload;

    DownloadRuns *m_runs;
    DownloadLinks *m_links;
};

}  // namespace nuvexa
