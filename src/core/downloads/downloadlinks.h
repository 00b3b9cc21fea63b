#pragma once
// The download model's address requests: a single link (with its password), the links of a
// multi-link or folder pick, and the listing of a folder link. Each resolved address becomes
// a listed entry whose download starts at once.
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/downloads/downloading.h"
#include "core/operations/newestcall.h"
#include "core/operations/operationcall.h"

namespace nuvexa {

class BackgroundRequests;
class DownloadModel;
class LateOutcomes;
class DownloadRuns;
class Operation;

// Each request is given what it downloads into (DownloadTarget) when it is made, and carries it
// to the entries it lists: each resolved address goes down to the running downloads (`runs`) to
// be listed and started there. Every request is a call that its starter follows; the model's
// published flags of a request (busy, message, started) mirror the newest call of its kind
// (NewestCall) as one more receiver of it: a newer call takes them over, and a call whose
// starter let it go reaches them no more (what it answers then goes to the late-outcome
// presenter it was given).
class DownloadLinks : public QObject {
    Q_OBJECT
public:
    // `model` is also its parent.
    DownloadLinks(DownloadModel &model, DownloadRuns &runs);

    Operation *linkList() const { return m_linkList; }
    Operation *folderListing() const { return m_folderListing; }

    // Where the outcomes of single-link and link-list calls go once their starter let them go
    // (kinds "singleLink" and "linkList"), each naming its link; given to every call started
    // from now on.
    void setLateOutcomes(LateOutcomes *presenter);

    // Each request gives back its call (see DownloadModel); the listing gives none for a file
    // link, which it ignores. The downloads of a call go where `target` says.
    OperationCall *getStorageDownloadLink(const QString &linkCode, const QString &password,
                                          const DownloadTarget &target);
    // One call for the whole list, a part for each link: busy until every address has answered,
    // each failure reported as it comes.
    OperationCall *getStorageDownloadMultiLink(const QStringList &links, const DownloadTarget &target);
    OperationCall *getListFileFromFolderLinkCode(const QString &linkCode);
    // Every request still out is dropped: its late answer starts nothing.
    void dropAll();

signals:
    // The single-link dialog's published flags: its message, its busy state, a started download.
    void alert(const QString &message);
    void singleLinkBusy(bool busy);
    void singleLinkStarted();
    // The same for the multi-link and folder dialogs (the listing shares their message).
    void popupAlert(const QString &message);
    void linkListBusy(bool busy);
    // Files of a folder listing, to add to those listed (null or empty: none); `fullPage`: the
    // reply filled the one page asked for, so the folder may hold more.
    void folderListed(const std::shared_ptr<nuvexa::FileFromFolderMap> &files, bool fullPage);

private:
    // `target` with its folder noted as it is now (see DownloadTarget), unless noted already.
    static DownloadTarget noted(const DownloadTarget &target);
    // The text that tells why nothing can be saved into the noted `target`'s folder; empty when it can.
    QString saveFolderProblem(const DownloadTarget &target) const;
    // Lists and starts the download of a resolved address into `target`; empty when it started,
    // else the text that says what failed (nothing then stays listed).
    QString acceptLocation(const QString &location, const QString &linkCode, bool nameFromOriginal,
                           const DownloadTarget &target);
    QString shownText(const OperationResult &r) const;

    const DownloadModel &m;
    DownloadRuns &m_runs;
    Operation *m_singleLink;
    Operation *m_linkList;
    Operation *m_folderListing;
    BackgroundRequests *m_addressBatch;  // the link-list requests, sent off this thread
    NewestCall *m_newestSingle;
    NewestCall *m_newestList;
    NewestCall *m_newestListing;
};

}  // namespace nuvexa
