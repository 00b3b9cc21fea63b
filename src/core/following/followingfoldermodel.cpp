/*
 * Holds the followed folders, the most followed folders, the files of one followed folder and the
 * favourite files, and keeps their marks in step. Each service call runs through an operation
 * whose reader judges the reply; the callback then turns the JSON into rows and publishes them
 * through setters, or logs the failure and raises it on the paired report. The lists of followed
 * links and favourite codes are shared state: marks on the other lists are computed from them, so
 * they must be updated before the marks are refreshed.
 */
#include "core/following/followingfoldermodel.h"

#include "core/app/diagnostics.h"
#include "core/app/settings.h"
#include "core/browser/listingrows.h"
#include "core/common/bytecount.h"
#include "core/net/apiclient.h"
#include "core/net/jsonvalues.h"
#include "core/net/urls.h"
#include "core/operations/operation.h"
#include "core/transfers/linkcode.h"

#include <QJsonArray>
#include <QUrl>

namespace nuvexa {

namespace {

// Each path is used twice: as the request's target and as the name under which reportFailure logs
// a failed call.
const char *const kListFollowPath = "api/fileops/getListFollow";
const char *const kTopFollowPath = "api/fileops/getTopFollowMovie";
const char *const kFollowPath = "api/fileops/followFolder";
const char *const kUnfollowPath = "api/fileops/unFollowFolder";
const char *const kFolderListPath = "api/fileops/getFolderList";
const char *const kFavouriteListPath = "api/fileops/listFavorite";
const char *const kChangeFavouritePath = "api/fileops/ChangeFavorite";

const char *const kSuccess = N_NOOP("Success");
const char *const kSomethingWrong = N_NOOP("Something went wrong. Please try again.");
// Listed so that the table holds them; the operation helper stores them in English.
[[maybe_unused]] const char *const kConnectionError = N_NOOP("Connection error");
[[maybe_unused]] const char *const kServerError = N_NOOP("Server error");

// A listing: any reply that is a JSON array; anything else is "Server error".
OperationResult listingReader(const ApiOutcome &o)
{
    // Tested before the body, so a call that failed keeps its own message instead of being
    // reported as a malformed listing.
    if (auto f = outcome::failureOf(o))
        return *f;
    if (!o.json.isArray())
        return OperationResult::failure(QString::fromLatin1(outcome::ServerError));
    return OperationResult::success();
}

// An action: "code" 200 succeeds with "msg" when it is a text; another integer code is a
// refusal; a reply without an integer code is "Server error".
OperationResult actionReader(const ApiOutcome &o)
{
    if (auto f = outcome::failureOf(o))
        return *f;
    // The object test comes first because only an object can hold a code. A reply of {"code":200}
    // succeeds, {"code":403} is a refusal, and an array or an object without the key has no code
    // at all and ends as a server error.
    const auto code = o.json.isObject() ? jsonInteger(o.object().value(QStringLiteral("code"))) : std::nullopt;
    if (!code)
        return OperationResult::failure(QString::fromLatin1(outcome::ServerError));
    // A refusal gets the general text; the service's own message is not passed on here.
    if (*code != 200)
        return OperationResult::failure(QString::fromLatin1(kSomethingWrong));
    return OperationResult::success();
}

// A missing or unreadable value becomes an empty string, so an incomplete element still gives a
// row with a blank field.
QString textOf(const QJsonObject &o, const char *key)
{
    return jsonText(o.value(QLatin1String(key))).value_or(QString());
}

// Seconds since 1970 sent as text (or a number); 0 when it is neither.
double secondsOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isDouble())
        return v.toDouble();
    // A value that is neither number nor text converts to an empty string, which fails to parse
    // and gives 0. The text "1500" gives 1500.
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    return ok ? d : 0;
}

// A byte count sent as decimal text (or an integral number); a negative or unreadable count
// shows as 0 bytes.
QString sizeOf(const QJsonObject &o, const char *key)
{
    bool ok = false;
    // The text "2048" is formatted as 2048 bytes; "-5", "12.5", a missing key and a number too
    // large for 64 bits are all formatted as 0.
    const qint64 n = textOf(o, key).toLongLong(&ok);
    return formatFileByteCount(ok && n >= 0 ? n : 0);
}

// The element's link code and name, when it has both as texts. A link code sent as a number
// is no link code: the element is skipped.
bool readCodeAndName(const QJsonValue &item, QString *code, QString *name)
{
    if (!item.isObject())
        return false;
    const QJsonObject o = item.toObject();
    const QJsonValue linkcode = o.value(QStringLiteral("linkcode"));
    const auto c = linkcode.isString() ? std::optional<QString>(linkcode.toString()) : std::nullopt;
    const auto n = jsonText(o.value(QStringLiteral("name")));
    // Both outputs are written only after both values were accepted, so a false return leaves the
    // caller's strings untouched.
    if (!c || !n)
        return false;
    *code = *c;
    *name = *n;
    return true;
}

}  // namespace

// The four listings share the reader that expects an array, and the two changes share the one that
// expects a code. Each operation gets its own report, so loading state and alerts of one call do
// not mix with those of another.
FollowingFolderModel::FollowingFolderModel(QObject *parent)
    : QObject(parent),
      m_listFollowOp(new Operation(this, Operation::LatestWins, listingReader)),
      m_topOp(new Operation(this, Operation::LatestWins, listingReader)),
      m_followOp(new Operation(this, Operation::Concurrent, actionReader)),
      m_fileOp(new Operation(this, Operation::Single, listingReader)),
      m_favouriteListOp(new Operation(this, Operation::LatestWins, listingReader)),
      m_favouriteOp(new Operation(this, Operation::Concurrent, actionReader))
{
    // Handed over as a function, not a value, so a report can ask for the language in use at that
    // moment rather than the one at construction.
    const auto language = [this] { return this->language(); };
    m_listFollowReport = new OperationReport(this, m_listFollowOp, language);
    m_topReport = new OperationReport(this, m_topOp, language);
    m_followReport = new OperationReport(this, m_followOp, language);
    m_fileReport = new OperationReport(this, m_fileOp, language);
    m_favouriteListReport = new OperationReport(this, m_favouriteListOp, language);
    m_favouriteReport = new OperationReport(this, m_favouriteOp, language);
    using M = FollowingFolderModel;
    constexpr void (M::*noError)() = nullptr;  // the error flags are not published
    m_listFollowReport->forward(this, &M::isLoadingGetListFollowFolderDataChanged, noError,
                                &M::isShowGetListFollowFolderAlertChanged, &M::alertGetListFollowFolderMsgChanged);
    m_topReport->forward(this, &M::isLoadingGetTopFollowFolderDataChanged, noError,
                         &M::isShowGetTopFollowFolderAlertChanged, &M::alertGetTopFollowFolderMsgChanged);
    m_followReport->forward(this, &M::isLoadingActionFollowFolderDataChanged, noError,
                            &M::isActionFollowFolderAlertChanged, &M::alertActionFollowFolderMsgChanged);
    m_fileReport->forward(this, &M::isLoadingGetFileFromFolderDataChanged, noError,
                          &M::isShowGetFileFromFolderAlertChanged, &M::alertGetFileFromFolderMsgChanged);
    m_favouriteListReport->forward(this, &M::isLoadingGetFavoriteListDataChanged, noError,
                                   &M::isShowGetFavoriteListAlertChanged, &M::alertGetFavoriteListMsgChanged);
    m_favouriteReport->forward(this, &M::isLoadingActionFavoriteDataChanged, noError, &M::isActionFavoriteAlertChanged,
                               &M::alertActionFavoriteMsgChanged);
}

FollowingFolderModel::~FollowingFolderModel() = default;

// The settings are read at every call and not kept here, so a changed address or token applies
// from the next request on.
QString FollowingFolderModel::logApiUrl() const { return Settings::instance().text(keys::ApiUrl); }
QString FollowingFolderModel::logToken() const { return Settings::instance().text(keys::Token); }
QString FollowingFolderModel::logSessionId() const { return Settings::instance().text(keys::SessionId); }
QString FollowingFolderModel::logWebClientUrl() const { return Settings::instance().text(keys::WebClientUrl); }
Language FollowingFolderModel::language() const { return LocalizationService::shared().language(); }

QString FollowingFolderModel::convertDate(double secondsSince1970)
{
    return listingrows::convertDate(secondsSince1970);
}

// Announces the change without comparing, so setting an equal folder still notifies; the two
// paging setters below stay silent for an equal value.
void FollowingFolderModel::setSelectedFolder(const std::optional<SelectedFolder> &folder)
{
    m_selectedFolder = folder;
    emit selectedFolderChanged();
}

void FollowingFolderModel::setCurrentPage(int v)
{
    if (m_currentPage == v)
        return;
    m_currentPage = v;
    emit currentPageChanged();
}

void FollowingFolderModel::setCanLoadMore(bool v)
{
    if (m_canLoadMore == v)
        return;
    m_canLoadMore = v;
    emit canLoadMoreChanged();
}

void FollowingFolderModel::reportFailure(const char *path, const ApiOutcome &o, const OperationResult &result)
{
    // The client's own description when it gave one (no reply, an unreadable body); otherwise
    // what was wrong with the reply, by its shape only (its values may carry links and names).
    const QString what = !o.errorString.isEmpty()
        ? o.errorString
        : QStringLiteral("%1 (HTTP %2, %3)").arg(result.message).arg(o.httpStatus).arg(jsonShape(o.json));
    diag(QStringLiteral("%1 failed: %2").arg(QLatin1String(path), what));
}

// Logs first, then shows the result to the user. The callbacks return right after this, so a
// failed call leaves the rows already published as they were.
void FollowingFolderModel::raiseFailure(OperationReport *report, const char *path, const ApiOutcome &o,
                                        const OperationResult &result)
{
    reportFailure(path, o, result);
    report->raise(result);
}

// Removes the message and alert left by an earlier attempt before a new request starts, so an old
// failure is not shown beside a running listing. The paged file listing does not pass through
// here.
void FollowingFolderModel::startListing(OperationReport *report)
{
    report->setMessage(QString());
    report->setAlert(false);
}

// ---- followed and top folders ----

void FollowingFolderModel::getListFollowFolder()
{
    startListing(m_listFollowReport);
    m_listFollowOp->run(RequestSpec::get(QString::fromLatin1(kListFollowPath), ApiClient::jsonAndCookie()),
                        [this](const ApiOutcome &o, const OperationResult &r) {
                            if (!r.ok)
                                return raiseFailure(m_listFollowReport, kListFollowPath, o, r);
                            const QString base = logWebClientUrl();
                            QStringList links;
                            FollowFolderList folders;
                            // The dates remembered belong to one time zone, as for a listing's page.
                            listingrows::checkDateTextZone();
                            for (const QJsonValue &item : o.json.toArray()) {
                                QString code, name;
                                if (!readCodeAndName(item, &code, &name))
                                    continue;  // an element without a link or a name cannot be a row
                                const QJsonObject e = item.toObject();
                                FollowFolder f;
                                // Folder rows keep the full web link, not the bare code. The same
                                // form goes into the list of followed links, and every later
                                // comparison of folders relies on it.
                                f.linkcode = webLink(base, true, code);
                                f.name = name;
                                f.path = textOf(e, "path");
                                f.modified = convertDate(secondsOf(e, "modified"));
                                f.numFile = textOf(e, "numFile");
                                f.followers = textOf(e, "followers");
                                // Being in this listing is what makes a folder followed, so the
                                // mark needs no value from the reply.
                                f.isFollowing = true;
                                links.append(f.linkcode);
                                folders.append(f);
                            }
                            // The links must be stored before markTopFolders runs, because it
                            // compares the top rows with the stored list and would otherwise mark
                            // them from the previous listing.
                            setListFollowFolderLinkcode(links);
                            markTopFolders();
                            setListFollowFolder(folders);
                        });
}

// May run before or after getListFollowFolder. Rows are marked from the links known when the reply
// arrives, and a followed listing that arrives later marks them again through markTopFolders.
void FollowingFolderModel::getTopFollowFolder()
{
    startListing(m_topReport);
    m_topOp->run(RequestSpec::get(QString::fromLatin1(kTopFollowPath), ApiClient::jsonAndCookie()),
                 [this](const ApiOutcome &o, const OperationResult &r) {
                     if (!r.ok)
                         return raiseFailure(m_topReport, kTopFollowPath, o, r);
                     const QString base = logWebClientUrl();
                     TopFollowFolderList top;
                     for (const QJsonValue &item : o.json.toArray()) {
                         QString code, name;
                         if (!readCodeAndName(item, &code, &name))
                             continue;
                         bool ok = false;
                         const qint64 followers = textOf(item.toObject(), "followers").toLongLong(&ok);
                         TopFollowFolder t;
                         t.name = name;
                         t.linkcode = webLink(base, true, code);
                         // A count of "1200" is kept as 1200; a negative or unreadable one becomes
                         // 0.
                         t.followers = ok && followers > 0 ? followers : 0;
                         t.isFollowing = m_listFollowFolderLinkcode.contains(t.linkcode);
                         top.append(t);
                     }
                     setListTopFollowFolder(top);
                 });
}

// Works on a copy and hands it to the setter, so the new marks are published like any other change
// of the list. Called whenever the followed links have been replaced by a listing or an accepted
// action.
void FollowingFolderModel::markTopFolders()
{
    TopFollowFolderList top = m_listTopFollowFolder;
    for (TopFollowFolder &t : top)
        t.isFollowing = m_listFollowFolderLinkcode.contains(t.linkcode);
    setListTopFollowFolder(top);
}

// Brings the local lists in line with an accepted action without listing again. The link is
// compared with stored full web links, so it must have the form webLink gives for folders.
// Following adds only the link; the folder's row, with its date and counts, comes from the next
// getListFollowFolder.
void FollowingFolderModel::applyFollow(const QString &linkCode, bool on)
{
    QStringList links = m_listFollowFolderLinkcode;
    if (on) {
        // The link may be there already, for instance when the folder is followed a second time;
        // it is stored once.
        if (!links.contains(linkCode))
            links.append(linkCode);
    } else {
        // Every copy goes: the folder is no longer followed, so no top row may stay marked.
        links.removeAll(linkCode);
        FollowFolderList folders;
        for (const FollowFolder &f : m_listFollowFolder)
            if (f.linkcode != linkCode)
                folders.append(f);
        setListFollowFolder(folders);
    }
    setListFollowFolderLinkcode(links);
    // Runs after the links are stored, since the top rows are marked from them.
    markTopFolders();
    // The open folder is announced only when its mark really turns, so repeating an action causes
    // no extra signal.
    if (m_selectedFolder && m_selectedFolder->linkcode == linkCode && m_selectedFolder->isFollowing != on) {
        m_selectedFolder->isFollowing = on;
        emit selectedFolderChanged();
    }
}

OperationCall *FollowingFolderModel::followFolder(const QString &linkCode) { return sendFollow(linkCode, true); }

OperationCall *FollowingFolderModel::unfollowFolder(const QString &linkCode) { return sendFollow(linkCode, false); }

// One path for both directions: the flag picks the service address and is applied locally only
// once the service has accepted. Nothing changes in the lists while the request runs, so a refusal
// needs no undoing.
OperationCall *FollowingFolderModel::sendFollow(const QString &linkCode, bool on)
{
    const FollowFolderActionParam body{logToken(), linkCode};
    // The link and the flag are captured by value because the reply comes after this method has
    // returned. The result is taken by reference so that the callback can replace it.
    return m_followOp->run(RequestSpec::post(QString::fromLatin1(on ? kFollowPath : kUnfollowPath),
                                             ApiClient::jsonAndCookie(), body.toJson()),
                           [this, linkCode, on](const ApiOutcome &o, OperationResult &r) {
                               if (!r.ok)
                                   return raiseFailure(m_followReport, on ? kFollowPath : kUnfollowPath, o, r);
                               applyFollow(linkCode, on);
                               // The service's own words, an empty text too: the call announces
                               // what the report shows.
                               const QJsonValue msg = o.object().value(QStringLiteral("msg"));
                               r = msg.isString() ? OperationResult::serviceAsSaid(true, msg.toString())
                                                  : OperationResult::success();
                               m_followReport->raise(r);
                           });
}

// ---- files of a followed folder ----

void FollowingFolderModel::resetList()
{
    // Comes before the rows are emptied: applyPage does not compare its link with the current one,
    // so keeping a previous folder's page out of the new list rests on this reset.
    m_fileOp->reset();
    setCurrentPage(0);
    // Without this, a previous folder that had reached its last page would block the first request
    // of the next one.
    setCanLoadMore(true);
    setListFileFromFolder({});
}

// Serves both the first page and the following ones. A link different from the last one starts
// over at page 0; the same link asks for the next page, so repeating the call does not reload what
// is already shown.
void FollowingFolderModel::getListFileFromFolderLinkCode(const QString &linkCode)
{
    if (linkCode != m_listingLink) {
        // Another folder: its first page, whatever the previous folder's paging said.
        resetList();
        // Stored after the reset and before the request, so that the next call with this link
        // continues the paging instead of starting again.
        m_listingLink = linkCode;
    }
    // Views may ask repeatedly while scrolling; a request already running or a finished folder
    // makes the call do nothing.
    if (m_fileOp->busy() || !m_canLoadMore)
        return;
    const FileFromFolderRequestParameters body{logToken(), linkCode, 2, m_currentPage, PageSize};
    m_fileOp->run(RequestSpec::post(QString::fromLatin1(kFolderListPath), ApiClient::jsonAndCookie(), body.toJson()),
                  [this, linkCode](const ApiOutcome &o, const OperationResult &r) {
                      if (!r.ok)
                          return raiseFailure(m_fileReport, kFolderListPath, o, r);
                      applyPage(linkCode, o.json.toArray());
                  });
}

void FollowingFolderModel::applyPage(const QString &linkCode, const QJsonArray &entries)
{
    // Counts all entries received, not the rows made from them: a full page with three files adds
    // three rows and still promises more. If the total is an exact multiple of PageSize, one
    // further request returns an empty page and ends the paging.
    const bool full = entries.size() >= PageSize;
    setCanLoadMore(full);
    // The page moves on before the rows are read, so the request at the end of this method asks
    // for the next page and not the same one again. After a failure this code is not reached, and
    // a retry asks for the page that failed.
    if (full)
        setCurrentPage(m_currentPage + 1);
    const QString base = logWebClientUrl();
    FileFollowFolderList rows;
    listingrows::checkDateTextZone();
    for (const QJsonValue &item : entries) {
        QString code, name;
        if (!readCodeAndName(item, &code, &name))
            continue;
        const QJsonObject e = item.toObject();
        // Only the text "1" marks a file: folders, and a type sent as a number, are not listed.
        const QJsonValue type = e.value(QStringLiteral("file_type"));
        if (!type.isString() || type.toString() != QLatin1String("1"))
            continue;
        FileFollowFolder f;
        // The link is for opening the file, the bare code for matching it with favourites, which
        // are kept by code.
        f.linkcode = webLink(base, false, code);
        f.code = code;
        f.name = name;
        f.modified = convertDate(secondsOf(e, "modified"));
        f.size = sizeOf(e, "size");
        // The mark reflects the favourite codes held at this moment; a later getFavoriteList does
        // not revisit rows already listed.
        f.isFavorite = m_listFavoriteFileLinkcode.contains(code);
        rows.append(f);
    }
    // Pages are appended in the order they arrive, and a page without files does not republish the
    // unchanged list.
    if (!rows.isEmpty())
        setListFileFromFolder(m_listFileFromFolder + rows);
    // A full page of folders only adds no row, so no row could ask for the next page: ask now.
    if (full && rows.isEmpty())
        getListFileFromFolderLinkCode(linkCode);
}

// Expects the link of the folder, not of the row that came into view: any other link would count
// as a new folder and empty the list.
void FollowingFolderModel::loadMoreContentIfNeeded(const QString &linkCode) { getListFileFromFolderLinkCode(linkCode); }

// ---- favourites ----

void FollowingFolderModel::getFavoriteList()
{
    startListing(m_favouriteListReport);
    m_favouriteListOp->run(RequestSpec::get(QString::fromLatin1(kFavouriteListPath), ApiClient::jsonAndCookie()),
                           [this](const ApiOutcome &o, const OperationResult &r) {
                               if (!r.ok)
                                   return raiseFailure(m_favouriteListReport, kFavouriteListPath, o, r);
                               const QString base = logWebClientUrl();
                               QStringList codes;
                               FavoriteFileList files;
                               listingrows::checkDateTextZone();
                               for (const QJsonValue &item : o.json.toArray()) {
                                   QString code, name;
                                   if (!readCodeAndName(item, &code, &name))
                                       continue;
                                   const QJsonObject e = item.toObject();
                                   FavoriteFile f;
                                   f.name = name;
                                   f.size = sizeOf(e, "size");
                                   f.modified = convertDate(secondsOf(e, "modified"));
                                   f.linkcode = webLink(base, false, code);
                                   f.code = code;
                                   codes.append(code);
                                   files.append(f);
                               }
                               // Both lists are built in the same pass and replaced together, so
                               // each file shown has its code in the list that marks the folder
                               // rows.
                               setListFavoriteFileLinkcode(codes);
                               setListFavoriteFile(files);
                           });
}

// Takes bare codes, not web links, and may change several files at once. Any status other than
// REMOVE_FROM_FAVORITE is treated as an addition when the reply is applied.
OperationCall *FollowingFolderModel::addRemoveToFavorite(const QStringList &code, int status)
{
    const FavariteParam body{code, status, logToken()};
    return m_favouriteOp->run(
        RequestSpec::post(QString::fromLatin1(kChangeFavouritePath), ApiClient::jsonAndCookie(), body.toJson()),
        [this, code, status](const ApiOutcome &o, OperationResult &r) {
            if (!r.ok)
                return raiseFailure(m_favouriteReport, kChangeFavouritePath, o, r);
            const bool removal = status == REMOVE_FROM_FAVORITE;
            // A removal can be completed locally, since dropping rows needs nothing from the
            // service. An addition has only codes here, without name, size or date, so its rows
            // must come from a new listing.
            if (removal) {
                FavoriteFileList files;
                for (const FavoriteFile &f : m_listFavoriteFile)
                    if (!code.contains(f.code))
                        files.append(f);
                QStringList codes = m_listFavoriteFileLinkcode;
                codes.removeIf([&code](const QString &c) { return code.contains(c); });
                setListFavoriteFileLinkcode(codes);
                setListFavoriteFile(files);
            } else {
                // Stored at once so that marks are right before the new listing arrives; that
                // listing then replaces the whole list of codes.
                setListFavoriteFileLinkcode(m_listFavoriteFileLinkcode + code);
            }
            // Rows of the open folder are changed in place on a copy, which keeps their order and
            // the paging position; rows whose code is not in the request keep their mark.
            FileFollowFolderList rows = m_listFileFromFolder;
            for (FileFollowFolder &row : rows)
                if (code.contains(row.code))
                    row.isFavorite = !removal;
            setListFileFromFolder(rows);
            if (removal)
                setIsSuccessRemoveFavoriteData(true);
            else
                getFavoriteList();  // added files enter the list with the service's own record
            // The result carries this fixed text, whatever message the reply holds. It is raised
            // on the report of the change, which the listing started above does not clear, as that
            // one uses its own.
            r = OperationResult::success(QString::fromLatin1(kSuccess));
            m_favouriteReport->raise(r);
        });
}

// ---- sign-out ----

void FollowingFolderModel::clear()
{
    // Operations are reset before any list is emptied, so that the state cleared below is not
    // filled again by calls belonging to the old session.
    for (Operation *op : {m_listFollowOp, m_topOp, m_followOp, m_fileOp, m_favouriteListOp, m_favouriteOp})
        op->reset();
    // Forgetting the link makes the next request for the same folder count as a new one and start
    // at its first page.
    m_listingLink.clear();
    setSelectedFolder(std::nullopt);
    setListFollowFolder({});
    setListFileFromFolder({});
    setListTopFollowFolder({});
    setListFollowFolderLinkcode({});
    setListFavoriteFile({});
    setListFavoriteFileLinkcode({});
    // Messages, errors and alerts of all six calls go too, otherwise the next user could see a
    // failure from the previous session.
    for (OperationReport *report :
         {m_listFollowReport, m_topReport, m_followReport, m_fileReport, m_favouriteListReport, m_favouriteReport}) {
        report->setMessage(QString());
        report->setError(false);
        report->setAlert(false);
    }
    setIsSuccessRemoveFavoriteData(false);
    setCurrentPage(0);
    setCanLoadMore(true);
    // Sent last, so listeners that react to it find the lists, reports and paging already in their
    // initial state.
    emit cleared();
}

}  // namespace nuvexa
