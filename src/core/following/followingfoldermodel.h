#pragma once
// Followed folders, the service's top folders, favourite files and, page by page, the files of
// one followed folder; following, unfollowing and favourite changes. One instance lives for
// the whole run and is cleared at sign-out.
//
// Outcomes: the three listings and the folder's pages raise their alert only on failure
// ("Connection error" without a reply, "Server error" for a reply of another shape), leaving
// their lists as they were. Follow, unfollow and favourite changes raise their alert on every
// outcome: the service's message (follow) or "Success" (favourite) when the reply's "code" is
// 200, "Something went wrong. Please try again." for another code, "Server error" for a reply
// without an integer code, "Connection error" without a reply; only a success changes a list.
// Messages are stored in the language current when the reply is handled.
#include "core/app/localization.h"
#include "core/common/published.h"
#include "core/following/followingrecords.h"
#include "core/operations/operationreport.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace nuvexa {

struct ApiOutcome;

// An alert flag: the setter announces every assignment of true, so a second outcome raises
// the alert again even when the view has not lowered it yet.
#define NVX_FOLLOW_ALERT(name, Setter)                                                                                 \
    Q_PROPERTY(bool name READ name WRITE Setter NOTIFY name##Changed)                                                  \
public:                                                                                                                \
    bool name() const { return m_##name; }                                                                             \
    void Setter(bool value)                                                                                            \
    {                                                                                                                  \
        if (m_##name == value && !value)                                                                               \
            return;                                                                                                    \
        m_##name = value;                                                                                              \
        emit name##Changed();                                                                                          \
    }                                                                                                                  \
    Q_SIGNAL void name##Changed();                                                                                     \
                                                                                                                       \
private:                                                                                                               \
    bool m_##name = false;

// One request's outcome, published as its message, alert flag and busy flag, all thin reads of
// its OperationReport. The alert's setter announces every assignment of true, so a second
// outcome raises the alert again even when the view has not lowered it yet.
#define NVX_FOLLOW_REPORT(MsgName, SetMsgName, AlertName, SetAlertName, BusyName, Report)                              \
    Q_PROPERTY(QString MsgName READ MsgName WRITE SetMsgName NOTIFY MsgName##Changed)                                  \
    Q_PROPERTY(bool AlertName READ AlertName WRITE SetAlertName NOTIFY AlertName##Changed)                             \
    Q_PROPERTY(bool BusyName READ BusyName NOTIFY BusyName##Changed)                                                   \
public:                                                                                                                \
    QString MsgName() const { return Report->message(); }                                                              \
    void SetMsgName(const QString &value) { Report->setMessage(value); }                                               \
    bool AlertName() const { return Report->alert(); }                                                                 \
    void SetAlertName(bool value)                                                                                      \
    {                                                                                                                  \
        if (value && Report->alert())                                                                                  \
            emit Report->alertChanged();                                                                               \
        else                                                                                                           \
            Report->setAlert(value);                                                                                   \
    }                                                                                                                  \
    bool BusyName() const { return Report->busy(); }                                                                   \
    Q_SIGNAL void MsgName##Changed();                                                                                  \
    Q_SIGNAL void AlertName##Changed();                                                                                \
    Q_SIGNAL void BusyName##Changed();                                                                                 \
                                                                                                                       \
private:

class FollowingFolderModel : public QObject {
    Q_OBJECT
public:
    static constexpr int ADD_TO_FAVORITE = 1;
    static constexpr int REMOVE_FROM_FAVORITE = 0;
    static constexpr int PageSize = 500;

    explicit FollowingFolderModel(QObject *parent = nullptr);
    ~FollowingFolderModel() override;

    // Settings-backed, read at every use.
    QString logApiUrl() const;
    QString logToken() const;
    QString logSessionId() const;
    QString logWebClientUrl() const;
    Language language() const;

    // "dd/MM/yyyy" in the local time zone.
    static QString convertDate(double secondsSince1970);

    // The folder whose files are listed; the views set it when a folder row is opened.
    const std::optional<SelectedFolder> &selectedFolder() const { return m_selectedFolder; }
    void setSelectedFolder(const std::optional<SelectedFolder> &folder);
    Q_SIGNAL void selectedFolderChanged();

    NVX_PUBLISHED(nuvexa::FollowFolderList, listFollowFolder, setListFollowFolder)
    NVX_PUBLISHED(nuvexa::FileFollowFolderList, listFileFromFolder, setListFileFromFolder)
    NVX_PUBLISHED(nuvexa::TopFollowFolderList, listTopFollowFolder, setListTopFollowFolder)
    NVX_PUBLISHED(QStringList, listFollowFolderLinkcode, setListFollowFolderLinkcode)
    NVX_PUBLISHED(nuvexa::FavoriteFileList, listFavoriteFile, setListFavoriteFile)
    NVX_PUBLISHED(QStringList, listFavoriteFileLinkcode, setListFavoriteFileLinkcode)

    NVX_FOLLOW_REPORT(alertGetListFollowFolderMsg, setAlertGetListFollowFolderMsg, isShowGetListFollowFolderAlert,
                      setIsShowGetListFollowFolderAlert, isLoadingGetListFollowFolderData, m_listFollowReport)
    NVX_FOLLOW_REPORT(alertGetFileFromFolderMsg, setAlertGetFileFromFolderMsg, isShowGetFileFromFolderAlert,
                      setIsShowGetFileFromFolderAlert, isLoadingGetFileFromFolderData, m_fileReport)
    NVX_FOLLOW_REPORT(alertGetTopFollowFolderMsg, setAlertGetTopFollowFolderMsg, isShowGetTopFollowFolderAlert,
                      setIsShowGetTopFollowFolderAlert, isLoadingGetTopFollowFolderData, m_topReport)
    NVX_FOLLOW_REPORT(alertActionFollowFolderMsg, setAlertActionFollowFolderMsg, isActionFollowFolderAlert,
                      setIsActionFollowFolderAlert, isLoadingActionFollowFolderData, m_followReport)
    NVX_FOLLOW_REPORT(alertActionFavoriteMsg, setAlertActionFavoriteMsg, isActionFavoriteAlert,
                      setIsActionFavoriteAlert, isLoadingActionFavoriteData, m_favouriteReport)
    NVX_FOLLOW_ALERT(isSuccessRemoveFavoriteData, setIsSuccessRemoveFavoriteData)
    NVX_FOLLOW_REPORT(alertGetFavoriteListMsg, setAlertGetFavoriteListMsg, isShowGetFavoriteListAlert,
                      setIsShowGetFavoriteListAlert, isLoadingGetFavoriteListData, m_favouriteListReport)

    Q_PROPERTY(int currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    Q_PROPERTY(bool canLoadMore READ canLoadMore WRITE setCanLoadMore NOTIFY canLoadMoreChanged)
public:
    // The last outcomes of follow/unfollow and of a favourite change, for result boxes that
    // show whether the outcome was an error.
    const OperationReport *followReport() const { return m_followReport; }
    const OperationReport *favouriteReport() const { return m_favouriteReport; }

    int currentPage() const { return m_currentPage; }
    void setCurrentPage(int v);
    bool canLoadMore() const { return m_canLoadMore; }
    void setCanLoadMore(bool v);

    // --- Followed and top folders ---
    Q_INVOKABLE void getListFollowFolder();
    Q_INVOKABLE void getTopFollowFolder();
    // `linkCode`: the folder's web link. Each gives back its call, for the view that started it
    // to follow; the call announces the outcome the model raises (see OperationReport).
    Q_INVOKABLE nuvexa::OperationCall *followFolder(const QString &linkCode);
    Q_INVOKABLE nuvexa::OperationCall *unfollowFolder(const QString &linkCode);

    // --- Files of a followed folder ---
    // Asks for the next page of the folder. A call while a page is out, or after the last
    // page, sends nothing. A call for another folder than the one listed starts that folder
    // afresh (first page), dropping the other folder's page still out.
    Q_INVOKABLE void getListFileFromFolderLinkCode(const QString &linkCode);
    Q_INVOKABLE void loadMoreContentIfNeeded(const QString &linkCode);
    // The file list's reset (Reload, leaving the folder): page 0, more pages allowed, the list
    // emptied; a page still out is dropped, so the next call is always sent.
    Q_INVOKABLE void resetList();

    // --- Favourites ---
    Q_INVOKABLE void getFavoriteList();
    // `code`: bare link codes; `status`: ADD_TO_FAVORITE or REMOVE_FROM_FAVORITE.
    // Gives back its call, as follow and unfollow do.
    Q_INVOKABLE nuvexa::OperationCall *addRemoveToFavorite(const QStringList &code = {}, int status = ADD_TO_FAVORITE);

    // Back to the state of a new model, dropping every reply still out, so that no other
    // account's lists show after a sign-out.
    Q_INVOKABLE void clear();

signals:
    void currentPageChanged();
    void canLoadMoreChanged();
    void cleared();

private:
    // A failed request's diagnostic line on standard output.
    static void reportFailure(const char *path, const ApiOutcome &o, const OperationResult &result);
    // A failed request: its diagnostic line, then its outcome raised.
    static void raiseFailure(OperationReport *report, const char *path, const ApiOutcome &o,
                             const OperationResult &result);
    // A new listing: its message emptied and its alert lowered.
    static void startListing(OperationReport *report);
    // Top rows are marked followed exactly when their link is among the followed links.
    void markTopFolders();
    OperationCall *sendFollow(const QString &linkCode, bool on);
    void applyFollow(const QString &linkCode, bool on);
    void applyPage(const QString &linkCode, const QJsonArray &entries);

    Operation *m_listFollowOp;
    Operation *m_topOp;
    Operation *m_followOp;
    Operation *m_fileOp;
    Operation *m_favouriteListOp;
    Operation *m_favouriteOp;
    OperationReport *m_listFollowReport;
    OperationReport *m_topReport;
    OperationReport *m_followReport;
    OperationReport *m_fileReport;
    OperationReport *m_favouriteListReport;
    OperationReport *m_favouriteReport;

    std::optional<SelectedFolder> m_selectedFolder;
    QString m_listingLink;  // the folder whose pages `listFileFromFolder` holds
    int m_currentPage = 0;
    bool m_canLoadMore = true;
};

}  // namespace nuvexa
