/*
 * Loads a remote folder into the table page by page and announces the changes of its rows.
 * getFiles sends the request for one page, prepareListing turns the reply into rows on the thread
 * pool, and handleListing then moves the paging state on and appends them. These steps share the
 * page number, the flag for more pages, the listed path and the row list, so replacing the folder
 * or the rows first drops the reply in flight. The remaining code builds the back row, hashes
 * records and republishes the signals of the settings and the file operations.
 */
#include "core/browser/listfiletablemodel.h"

#include "core/app/diagnostics.h"
#include "core/app/settings.h"
#include "core/browser/fileoperations.h"
#include "core/browser/listingrows.h"
#include "core/common/bytecount.h"
#include "core/fs/folderwalk.h"
#include "core/net/apiclient.h"
#include "core/net/jsonvalues.h"
#include "core/net/urls.h"
#include "core/operations/operation.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <memory>

namespace nuvexa {

// ---------------------------------------------------------------------------------------------
// Records

FileTable FileTable::backRow()
{
    // The optional fields are given an empty text instead of being left unset. The two are
    // different values, and the hash below tells them apart.
    FileTable row;
    row.code = QStringLiteral("back");
    row.linkcode = QStringLiteral("back");
    row.name = QStringLiteral("....");
    row.pid = QString();
    row.mimetype = QString();
    row.created = QString();
    row.modified2 = QString();
    row.modified = QString();
    row.crc32 = QString();
    row.folder_path = QString();
    row.storage_id = QString();
    row.realname = QString();
    row.lastdownload = QString();
    row.allow_follow = false;
    return row;
}

namespace {
// Whether a value is present is hashed before the value itself, so an unset field and one holding
// an empty text feed different input to the hash.
template <typename T>
size_t hashOptional(const std::optional<T> &v, size_t seed)
{
    seed = qHashMulti(seed, v.has_value());
    return v ? qHashMulti(seed, *v) : seed;
}
}  // namespace

// The seed runs through every step, so the same text in two different fields counts differently.
// Equal records must hash equal: a field belongs here only if the comparison of records looks at
// it too.
size_t qHash(const FileTable &r, size_t seed) noexcept
{
    seed = qHashMulti(seed, r.uuid, r.id, r.code, r.linkcode, r.name, r.secure, r.is_public, r.shared, r.directlink,
                      r.type, r.path, r.owner_id);
    seed = hashOptional(r.pid, seed);
    seed = qHashMulti(seed, r.size, r.downloadcount, r.deleted);
    seed = hashOptional(r.mimetype, seed);
    seed = hashOptional(r.created, seed);
    seed = hashOptional(r.modified2, seed);
    seed = hashOptional(r.modified, seed);
    seed = qHashMulti(seed, r.file_type, r.pwd);
    seed = hashOptional(r.crc32, seed);
    seed = hashOptional(r.folder_path, seed);
    seed = hashOptional(r.storage_id, seed);
    seed = hashOptional(r.realname, seed);
    seed = hashOptional(r.lastdownload, seed);
    seed = hashOptional(r.allow_follow, seed);
    return qHash(r.num_follower, seed);
}

// ---------------------------------------------------------------------------------------------
// Construction and members

ListFileTableModel::ListFileTableModel(QObject *parent)
    : QObject(parent),
      m_listing(new nuvexa::Operation(this, nuvexa::Operation::LatestWins, fileops::readTableReply)),
      m_treeOp(new nuvexa::Operation(this, nuvexa::Operation::LatestWins)),
      m_subTreeOp(new nuvexa::Operation(this, nuvexa::Operation::Concurrent)),
      m_actions(new FileOperations(FileOperations::Browser::Table, this, this)),
      m_dropWalk(new FolderWalker(dropWalkOptions(), this))
{
    connect(m_dropWalk, &FolderWalker::itemFound, this, &ListFileTableModel::takeDropItem);
    connect(m_dropWalk, &FolderWalker::finished, this, &ListFileTableModel::dropWalkFinished);
    // Without this the first getFiles call would return before sending anything. The field is
    // written directly because nobody can be connected to its signal during construction.
    m_canLoadMore = true;
    connect(m_listing, &nuvexa::Operation::busyChanged, this, &ListFileTableModel::isLoadingGetFileChanged);
    // Each operation's state lives in its report. The four signals are passed in the order busy,
    // error, alert, message, and swapping two of them would compile but notify the wrong property.
    report(FileOperations::Delete)
        ->forward(this, &ListFileTableModel::isLoadingDeleteChanged, &ListFileTableModel::isDeleteErrorChanged,
                  &ListFileTableModel::isShowAlertDeleteMsgChanged, &ListFileTableModel::alertDeleteMsgChanged);
    report(FileOperations::ChangeSecure)
        ->forward(this, &ListFileTableModel::isLoadingChangeSecureFileChanged,
                  &ListFileTableModel::isChangeSecureFileErrorChanged,
                  &ListFileTableModel::isShowAlertChangeSecureFileMsgChanged,
                  &ListFileTableModel::alertChangeSecureFileMsgChanged);
    report(FileOperations::SetDirectLink)
        ->forward(this, &ListFileTableModel::isLoadingSetDirectLinkFileChanged,
                  &ListFileTableModel::isSetDirectLinkFileErrorChanged,
                  &ListFileTableModel::isShowAlertSetDirectLinkFileMsgChanged,
                  &ListFileTableModel::alertSetDirectLinkFileMsgChanged);
    report(FileOperations::Move)
        ->forward(this, &ListFileTableModel::isLoadingMoveChanged, &ListFileTableModel::isMoveErrorChanged,
                  &ListFileTableModel::isShowAlertMoveMsgChanged, &ListFileTableModel::alertMoveMsgChanged);
    report(FileOperations::CreateFolder)
        ->forward(this, &ListFileTableModel::isLoadingCreateNewFolderChanged,
                  &ListFileTableModel::isCreateNewFolderErrorChanged,
                  &ListFileTableModel::isShowAlertCreateFolderMsgChanged,
                  &ListFileTableModel::alertCreateFolderMsgChanged);
    report(FileOperations::Rename)
        ->forward(this, &ListFileTableModel::isLoadingRenameChanged, &ListFileTableModel::isRenameErrorChanged,
                  &ListFileTableModel::isShowAlertRenameMsgChanged, &ListFileTableModel::alertRenameMsgChanged);
    report(FileOperations::SetPass)
        ->forward(this, &ListFileTableModel::isLoadingSetPassFileChanged,
                  &ListFileTableModel::isSetPassFileErrorChanged, &ListFileTableModel::isShowAlertSetPassFileMsgChanged,
                  &ListFileTableModel::alertSetPassFileMsgChanged);
    report(FileOperations::Duplicate)
        ->forward(
            this, &ListFileTableModel::isLoadingDuplicateFileChanged, &ListFileTableModel::isDuplicateFileErrorChanged,
            &ListFileTableModel::isShowAlertDuplicateFileMsgChanged, &ListFileTableModel::alertDuplicateFileMsgChanged);

    // The settings object is shared, so a value may change from elsewhere. The setters below
    // therefore emit nothing themselves, and this handler is where the model's five settings
    // signals come from.
    connect(&Settings::instance(), &Settings::changed, this, [this](const QString &key) {
        if (key == QLatin1String(keys::ApiUrl))
            emit logApiUrlChanged();
        else if (key == QLatin1String(keys::WebClientUrl))
            emit logWebClientUrlChanged();
        else if (key == QLatin1String(keys::SessionId))
            emit logSessionIdChanged();
        else if (key == QLatin1String(keys::Token))
            emit logTokenChanged();
        else if (key == QLatin1String(keys::IsLogin))
            emit logIsLoginChanged();
    });
}

ListFileTableModel::~ListFileTableModel() = default;

QString ListFileTableModel::logApiUrl() const { return Settings::instance().logApiUrl(); }
void ListFileTableModel::setLogApiUrl(const QString &v) { Settings::instance().setLogApiUrl(v); }
QString ListFileTableModel::logWebClientUrl() const { return Settings::instance().logWebClientUrl(); }
void ListFileTableModel::setLogWebClientUrl(const QString &v) { Settings::instance().setLogWebClientUrl(v); }
QString ListFileTableModel::logSessionId() const { return Settings::instance().logSessionId(); }
void ListFileTableModel::setLogSessionId(const QString &v) { Settings::instance().setLogSessionId(v); }
QString ListFileTableModel::logToken() const { return Settings::instance().logToken(); }
void ListFileTableModel::setLogToken(const QString &v) { Settings::instance().setLogToken(v); }
bool ListFileTableModel::logIsLogin() const { return Settings::instance().logIsLogin(); }
void ListFileTableModel::setLogIsLogin(bool v) { Settings::instance().setLogIsLogin(v); }

// ---------------------------------------------------------------------------------------------
// Listing

void ListFileTableModel::setCurrentPathFolder(const QString &path)
{
    if (m_currentPathFolder == path)
        return;
    m_currentPathFolder = path;
    // This comes before the signal: a slot that answers it by calling getFiles would otherwise
    // have its new request dropped here.
    startNewListing();
    emit currentPathFolderChanged();
}

void ListFileTableModel::setListFileTable(const FileTableList &rows)
{
    startNewListing();
    replaceRows(rows);
}

void ListFileTableModel::setCurrentPage(int page)
{
    // The reply in flight is dropped even when the number stays the same: setting page 0 while
    // page 0 is loading still abandons that request. Call this before getFiles, not after it.
    startNewListing();
    if (m_currentPage == page)
        return;
    m_currentPage = page;
    emit currentPageChanged();
}

bool ListFileTableModel::isLoadingGetFile() const { return m_listing->busy(); }

// getFiles relies on the operation being idle after this call; if it still read as busy, the page
// of a newly entered folder would be refused.
void ListFileTableModel::startNewListing() { m_listing->reset(); }

void ListFileTableModel::resetListingState()
{
    // The state is rewound before the request goes out. A folder whose last page was short has
    // left the flag for more pages false; setting it true lets a plain getFiles try again should
    // the refresh fail.
    if (m_currentPage != 0) {
        m_currentPage = 0;
        emit currentPageChanged();
    }
    setCanLoadMore(true);
    replaceRows({});
}

void ListFileTableModel::replaceRows(FileTableList rows)
{
    emit listAboutToBeReset();
    m_listFileTable = std::move(rows);
    // Adapters finish their reset before observers of the whole list are told, so both see the
    // same rows.
    emit listReset();
    emit listFileTableChanged();
}

void ListFileTableModel::appendRows(FileTableList rows)
{
    // An empty page must not be announced: its last row would come before its first, which is no
    // valid insertion range.
    if (rows.isEmpty())
        return;
    // Both bounds are inclusive and are taken before the rows are moved away. With 501 rows loaded
    // and 500 arriving, the range is 501 to 1000.
    const int first = int(m_listFileTable.size());
    emit rowsAboutToBeAppended(first, first + int(rows.size()) - 1);
    m_listFileTable.append(std::move(rows));
    emit rowsAppended();
    emit listFileTableChanged();
}

void ListFileTableModel::getFiles(const QString &path, bool isUpdate)
{
    if (isUpdate) {
        startNewListing();
        m_listingPath = path;
        resetListingState();
    } else {
        // Another folder: whatever is still in flight belongs to the one left behind, and the
        // new folder's page is sent regardless.
        if (path != m_listingPath) {
            // Only the reply in flight and the path are dealt with here. The page number and the
            // flag for more pages are used as they stand, so a caller entering another folder has
            // to rewind them first.
            startNewListing();
            m_listingPath = path;
        }
        // The page number advances only when a reply is handled, so a second call before that
        // would fetch the same page and append its rows twice.
        if (m_listing->busy() || !m_canLoadMore)
            return;
    }
    const QueryItems query{{QStringLiteral("dirOnly"), 0},
                           {QStringLiteral("limit"), PageSize},
                           {QStringLiteral("pageIndex"), m_currentPage},
                           {QStringLiteral("path"), path}};
    // The page's rows are built on the thread pool from the reply; this thread only appends them.
    const QString web = logWebClientUrl();
    // Settings and page number are read now and captured by value, since the function that builds
    // the rows runs on another thread and must not touch this object.
    const bool firstPage = m_currentPage == 0;
    ListingPageOutcome page;
    page.path = path;
    page.firstPage = firstPage;
    m_listing->run(
        RequestSpec::get(QStringLiteral("api/fileops/list"), ApiClient::jsonAndCookie(), query),
        [this, page](const ApiOutcome &outcome, const OperationResult &) { handleListing(outcome, page); },
        [web, firstPage](ApiOutcome &outcome) { prepareListing(outcome, web, firstPage); });
}

void ListFileTableModel::handleListing(const ApiOutcome &outcome, ListingPageOutcome page)
{
    // After a failure the rows, the page number and the flag are left alone, so the next getFiles
    // for this path asks for the same page again.
    if (!outcome.isReply()) {
        diag(outcome.errorString);
        page.failure = outcome::failureOf(outcome)
                           .value_or(OperationResult::failure(QString::fromLatin1(outcome::ServerError)))
                           .message;
        emit listingPageHandled(page);
        return;
    }
    const bool sessionGone = outcome.sessionGone();
    page.answered = true;
    page.sessionGone = sessionGone;
    page.message = sessionGone ? outcome.msg() : QString();
    if (sessionGone) {
        setLogIsLogin(false);
    } else if (const auto *rows = std::any_cast<std::shared_ptr<ListingPage>>(&outcome.prepared)) {
        // The number of items sent is compared, not the number of rows: 500 items of which 2 give
        // no row make 499 rows on a first page, back row included, yet more may follow. A folder
        // of exactly 500 items takes one further, empty page to end.
        if ((*rows)->items < PageSize) {
            setCanLoadMore(false);
        } else {
            setCanLoadMore(true);
            // The field is raised directly because setCurrentPage would reset the listing whose
            // reply is being handled.
            ++m_currentPage;
            emit currentPageChanged();
        }
        // The paging state is already up to date here, so a slot reacting to the new rows sees the
        // right next page. The rows can be moved out because only the pointer to the page is
        // const.
        appendRows(std::move((*rows)->rows));
    }
    // A reply that is neither a list nor the end of the session also gets here, marked as
    // answered, with no rows added and the page unchanged.
    emit listingPageHandled(page);
}

void ListFileTableModel::prepareListing(ApiOutcome &outcome, const QString &webClientUrl, bool firstPage)
{
    // Nothing is prepared for other replies; the cast in handleListing then gives null and the
    // rows are skipped.
    if (!outcome.isReply() || !outcome.json.isArray())
        return;
    const QJsonArray items = outcome.json.toArray();
    auto page = std::make_shared<ListingPage>();
    page->items = items.size();
    page->rows.reserve(items.size() + 1);
    if (firstPage)
        page->rows.append(FileTable::backRow());
    listingrows::checkDateTextZone();
    for (const QJsonValue &item : items) {
        // An item that gives no row is left out but stays counted in the page's items, which
        // decide whether another page is asked for.
        if (std::optional<FileTable> row = listingrows::rowFromItem(item, webClientUrl))
            page->rows.append(std::move(*row));
    }
    // The stored type must match the cast in handleListing exactly. If only one side changed, say
    // to a pointer to const, the cast would give null and the rows would be lost without an error.
    outcome.prepared = std::move(page);
    // The parsed reply is not needed once its rows are built: it is freed here, off the
    // caller's thread, and the outcome still reads as a list.
    outcome.json = QJsonArray();
}

// An empty result means the item makes no table row, as in a listed page.
std::optional<FileTable> ListFileTableModel::rowFromItem(const QJsonValue &item, const QString &webClientUrl)
{
    return listingrows::rowFromItem(item, webClientUrl);
}

QString ListFileTableModel::convertDate(double secondsSince1970) { return listingrows::convertDate(secondsSince1970); }

QString ListFileTableModel::formatByteCount(qint64 bytes) { return listingrows::formatByteCount(bytes); }

}  // namespace nuvexa
