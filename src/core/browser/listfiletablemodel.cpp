#include "core/browser/listfiletablemodel.h"

#include "core/app/diagnostics.h"
#include "core/app/settings.h"
#include "core/browser/fileoperations.h"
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

namespace {

// A required text member. The service sends texts; an integer is taken as its decimal text so
// that a number in place of a text does not lose the value. Anything else reads as empty.
QString requiredText(const QJsonObject &o, const char *key)
{
    return jsonText(o.value(QLatin1String(key))).value_or(QString());
}

std::optional<QString> optionalText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

// A decimal signed 64-bit integer, sign and digits only.
std::optional<qint64> parseInt64(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    int i = 0;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))
        i = 1;
    if (i == text.size())
        return std::nullopt;
    for (int k = i; k < text.size(); ++k)
        if (text[k] < QLatin1Char('0') || text[k] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// The listing's reading: anything but a JSON reply is a connection error.
OperationResult readListing(const ApiOutcome &o)
{
    if (!o.isReply())
        return OperationResult::failure(QString::fromLatin1(outcome::ConnectionError));
    return outcome::byCode(o);
}

// A listing text that repeats from row to row ("0", "1", the folder's path, the owner, ...);
// the rows' list keeps each such text once. An empty one is kept as a null text.
QString repeated(const QString &text)
{
    return text.isEmpty() ? QString() : text;
}

std::optional<QString> repeatedOptional(std::optional<QString> text)
{
    if (text)
        *text = repeated(*text);
    return text;
}

std::optional<FileTable> buildRow(const QJsonValue &item, const QString &webClientUrl);

struct DateTextCache {
    QHash<qint64, QString> texts;  // per quarter hour since 1970
    QByteArray zone;               // the time zone the texts were made in
};

DateTextCache &dateTextCache()
{
    thread_local DateTextCache cache;
    return cache;
}

// The cached date texts belong to one time zone: forget them when the zone has changed.
void checkDateTextZone()
{
    DateTextCache &cache = dateTextCache();
    const QByteArray zone = qgetenv("TZ") + '|'
        + QByteArray::number(QDateTime::currentDateTime().offsetFromUtc());
    if (zone != cache.zone) {
        cache.texts.clear();
        cache.zone = zone;
    }
}

std::optional<double> parseDouble(const QString &text)
{
    if (text.isEmpty() || text.trimmed().size() != text.size())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

FileTable FileTable::backRow()
{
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
template <typename T>
size_t hashOptional(const std::optional<T> &v, size_t seed)
{
    seed = qHashMulti(seed, v.has_value());
    return v ? qHashMulti(seed, *v) : seed;
}
}  // namespace

size_t qHash(const FileTable &r, size_t seed) noexcept
{
    seed = qHashMulti(seed, r.uuid, r.id, r.code, r.linkcode, r.name, r.secure, r.is_public, r.shared,
                      r.directlink, r.type, r.path, r.owner_id);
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
      m_listing(new nuvexa::Operation(this, nuvexa::Operation::LatestWins, readListing)),
      m_treeOp(new nuvexa::Operation(this, nuvexa::Operation::LatestWins)),
      m_subTreeOp(new nuvexa::Operation(this, nuvexa::Operation::Concurrent)),
      m_dropWalk(new FolderWalker(dropWalkOptions(), this))
{
    connect(m_dropWalk, &FolderWalker::itemFound, this, &ListFileTableModel::takeDropItem);
    connect(m_dropWalk, &FolderWalker::finished, this, &ListFileTableModel::dropWalkFinished);
    m_canLoadMore = true;
    for (int op = 0; op < OperationCount; ++op) {
        // The copy's reply has its own shape; the others are read by their "code".
        m_runs[size_t(op)] = new nuvexa::Operation(this, nuvexa::Operation::Concurrent,
                                                   op == DuplicateFileOp ? fileops::readDuplicate : readListing);
        m_reports[size_t(op)] = new OperationReport(this, m_runs[size_t(op)]);
    }
    connect(m_listing, &nuvexa::Operation::busyChanged, this, &ListFileTableModel::isLoadingGetFileChanged);
    m_reports[DeleteOp]->forward(
        this, &ListFileTableModel::isLoadingDeleteChanged, &ListFileTableModel::isDeleteErrorChanged,
        &ListFileTableModel::isShowAlertDeleteMsgChanged, &ListFileTableModel::alertDeleteMsgChanged);
    m_reports[ChangeSecureFileOp]->forward(this, &ListFileTableModel::isLoadingChangeSecureFileChanged,
                                           &ListFileTableModel::isChangeSecureFileErrorChanged,
                                           &ListFileTableModel::isShowAlertChangeSecureFileMsgChanged,
                                           &ListFileTableModel::alertChangeSecureFileMsgChanged);
    m_reports[SetDirectLinkFileOp]->forward(this, &ListFileTableModel::isLoadingSetDirectLinkFileChanged,
                                            &ListFileTableModel::isSetDirectLinkFileErrorChanged,
                                            &ListFileTableModel::isShowAlertSetDirectLinkFileMsgChanged,
                                            &ListFileTableModel::alertSetDirectLinkFileMsgChanged);
    m_reports[MoveOp]->forward(this, &ListFileTableModel::isLoadingMoveChanged, &ListFileTableModel::isMoveErrorChanged,
                               &ListFileTableModel::isShowAlertMoveMsgChanged,
                               &ListFileTableModel::alertMoveMsgChanged);
    m_reports[CreateNewFolderOp]->forward(
        this, &ListFileTableModel::isLoadingCreateNewFolderChanged, &ListFileTableModel::isCreateNewFolderErrorChanged,
        &ListFileTableModel::isShowAlertCreateFolderMsgChanged, &ListFileTableModel::alertCreateFolderMsgChanged);
    m_reports[RenameOp]->forward(
        this, &ListFileTableModel::isLoadingRenameChanged, &ListFileTableModel::isRenameErrorChanged,
        &ListFileTableModel::isShowAlertRenameMsgChanged, &ListFileTableModel::alertRenameMsgChanged);
    m_reports[SetPassFileOp]->forward(
        this, &ListFileTableModel::isLoadingSetPassFileChanged, &ListFileTableModel::isSetPassFileErrorChanged,
        &ListFileTableModel::isShowAlertSetPassFileMsgChanged, &ListFileTableModel::alertSetPassFileMsgChanged);
    m_reports[DuplicateFileOp]->forward(
        this, &ListFileTableModel::isLoadingDuplicateFileChanged, &ListFileTableModel::isDuplicateFileErrorChanged,
        &ListFileTableModel::isShowAlertDuplicateFileMsgChanged, &ListFileTableModel::alertDuplicateFileMsgChanged);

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
    startNewListing();
    if (m_currentPage == page)
        return;
    m_currentPage = page;
    emit currentPageChanged();
}

bool ListFileTableModel::isLoadingGetFile() const { return m_listing->busy(); }

void ListFileTableModel::startNewListing() { m_listing->reset(); }

void ListFileTableModel::resetListingState()
{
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
    emit listReset();
    emit listFileTableChanged();
}

void ListFileTableModel::appendRows(FileTableList rows)
{
    if (rows.isEmpty())
        return;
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
            startNewListing();
            m_listingPath = path;
        }
        if (m_listing->busy() || !m_canLoadMore)
            return;
    }
    const QueryItems query{{QStringLiteral("dirOnly"), 0},
                           {QStringLiteral("limit"), PageSize},
                           {QStringLiteral("pageIndex"), m_currentPage},
                           {QStringLiteral("path"), path}};
    // The page's rows are built on the thread pool from the reply; this thread only appends them.
    const QString web = logWebClientUrl();
    const bool firstPage = m_currentPage == 0;
    m_listing->run(RequestSpec::get(QStringLiteral("api/fileops/list"), ApiClient::jsonAndCookie(), query),
                   [this](const ApiOutcome &outcome, const OperationResult &) { handleListing(outcome); },
                   [web, firstPage](ApiOutcome &outcome) { prepareListing(outcome, web, firstPage); });
}

void ListFileTableModel::handleListing(const ApiOutcome &outcome)
{
    if (!outcome.isReply()) {
        diag(outcome.errorString);
    } else if (outcome.json.isObject()) {
        // The session is gone.
        if (outcome.code() == 201)
            setLogIsLogin(false);
    } else if (const auto *page = std::any_cast<std::shared_ptr<ListingPage>>(&outcome.prepared)) {
        if ((*page)->items < PageSize) {
            setCanLoadMore(false);
        } else {
            setCanLoadMore(true);
            ++m_currentPage;
            emit currentPageChanged();
        }
        appendRows(std::move((*page)->rows));
    }
}

void ListFileTableModel::prepareListing(ApiOutcome &outcome, const QString &webClientUrl, bool firstPage)
{
    if (!outcome.isReply() || !outcome.json.isArray())
        return;
    const QJsonArray items = outcome.json.toArray();
    auto page = std::make_shared<ListingPage>();
    page->items = items.size();
    page->rows.reserve(items.size() + 1);
    if (firstPage)
        page->rows.append(FileTable::backRow());
    checkDateTextZone();
    for (const QJsonValue &item : items) {
        if (std::optional<FileTable> row = buildRow(item, webClientUrl))
            page->rows.append(std::move(*row));
    }
    outcome.prepared = std::move(page);
    // The parsed reply is not needed once its rows are built: it is freed here, off the
    // caller's thread, and the outcome still reads as a list.
    outcome.json = QJsonArray();
}

namespace {

std::optional<FileTable> buildRow(const QJsonValue &item, const QString &webClientUrl)
{
    if (!item.isObject())
        return std::nullopt;
    const QJsonObject o = item.toObject();
    FileTable row;
    row.code = requiredText(o, "linkcode");
    // A row without a link code could not be named in any request.
    if (row.code.isEmpty())
        return std::nullopt;
    row.id = requiredText(o, "id");
    row.type = repeated(requiredText(o, "type"));
    row.linkcode = webLink(webClientUrl, row.type == QLatin1String("0"), row.code);
    row.name = requiredText(o, "name");
    row.secure = repeated(requiredText(o, "secure"));
    row.is_public = repeated(requiredText(o, "is_public"));
    row.shared = repeated(requiredText(o, "shared"));
    row.directlink = repeated(requiredText(o, "directlink"));
    row.path = repeated(requiredText(o, "path"));
    row.owner_id = repeated(requiredText(o, "owner_id"));
    row.pid = repeatedOptional(optionalText(o, "pid"));
    row.size = repeated(ListFileTableModel::formatByteCount(parseInt64(requiredText(o, "size")).value_or(0)));
    row.downloadcount = repeated(requiredText(o, "downloadcount"));
    row.deleted = repeated(requiredText(o, "deleted"));
    row.mimetype = repeatedOptional(optionalText(o, "mimetype"));
    row.created = optionalText(o, "created");
    row.modified2 = optionalText(o, "modified2");
    row.modified = QStringLiteral("undefined");
    if (const std::optional<QString> text = optionalText(o, "modified"))
        if (const std::optional<double> seconds = parseDouble(*text))
            row.modified = ListFileTableModel::convertDate(*seconds);
    row.file_type = repeated(requiredText(o, "file_type"));
    row.pwd = repeated(optionalText(o, "pwd").value_or(QString()));
    row.crc32 = repeatedOptional(optionalText(o, "crc32"));
    row.folder_path = optionalText(o, "folder_path");
    row.storage_id = repeatedOptional(optionalText(o, "storage_id"));
    row.realname = optionalText(o, "realname");
    row.lastdownload = repeatedOptional(optionalText(o, "lastdownload"));
    // Fields that repeat another field of the row share its buffer.
    if (row.realname && *row.realname == row.name)
        row.realname = row.name;
    if (row.modified2 && row.created && *row.modified2 == *row.created)
        row.modified2 = row.created;
    const QJsonValue follow = o.value(QLatin1String("allow_follow"));
    if (follow.isBool())
        row.allow_follow = follow.toBool();
    const QJsonValue followers = o.value(QLatin1String("num_follower"));
    row.num_follower = QStringLiteral("0");
    if (const auto n = jsonInteger(followers))
        row.num_follower = repeated(QString::number(*n));
    return row;
}

}  // namespace

std::optional<FileTable> ListFileTableModel::rowFromItem(const QJsonValue &item, const QString &webClientUrl)
{
    return buildRow(item, webClientUrl);
}

QString ListFileTableModel::convertDate(double secondsSince1970)
{
    // Calendar year ("yyyy"): the week-based year would show 30 December 2024 as 2025.
    if (!std::isfinite(secondsSince1970) || std::fabs(secondsSince1970) > 8.0e12)
        return QStringLiteral("undefined");
    // Every UTC offset and every offset change lies on a quarter hour, so one quarter hour
    // has one local date: remember the text per quarter hour (local time is slow to compute,
    // and a page of items often shares a few days).
    DateTextCache &cache = dateTextCache();
    const qint64 seconds = qint64(std::floor(secondsSince1970));
    const qint64 quarter = seconds >= 0 ? seconds / 900 : -((-seconds + 899) / 900);
    if (const auto it = cache.texts.constFind(quarter); it != cache.texts.constEnd())
        return *it;
    const QDateTime when = QDateTime::fromSecsSinceEpoch(quarter * 900, Qt::LocalTime);
    if (!when.isValid())
        return QStringLiteral("undefined");
    const QDate date = when.date();
    const QString text = QStringLiteral("%1/%2/%3")
                             .arg(date.day(), 2, 10, QLatin1Char('0'))
                             .arg(date.month(), 2, 10, QLatin1Char('0'))
                             .arg(date.year(), 4, 10, QLatin1Char('0'));
    if (cache.texts.size() > 4096)
        cache.texts.clear();
    cache.texts.insert(quarter, text);
    return text;
}

QString ListFileTableModel::formatByteCount(qint64 bytes)
{
    return formatDecimalByteCount(bytes, QString::fromLatin1(kZeroBytes));
}

}  // namespace nuvexa
