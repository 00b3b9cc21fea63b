#include "core/store/persistencecontroller.h"

#include "core/app/diagnostics.h"
#include "core/app/settings.h"
#include "core/fs/ownfolder.h"
#include "core/fs/privatefile.h"
#include "core/store/historyworker.h"
#include "core/store/walcheckpointer.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStore, "nuvexa.store", QtWarningMsg)

namespace nuvexa {

namespace {
QSqlDatabase db(const QString &name) { return QSqlDatabase::database(name, false); }

std::optional<qint64> ownerFrom(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toLongLong();
}

QVariant ownerTo(const std::optional<qint64> &o) { return o ? QVariant(*o) : QVariant(QMetaType(QMetaType::LongLong)); }

}  // namespace

PersistenceController &PersistenceController::shared()
{
    static PersistenceController *p = [] {
        auto *created = new PersistenceController(false);
        // It lives to the end of the process; its copying thread ends with the application
        // object, before the globals that the SQL connections use go.
        qAddPostRoutine([] {
            shared().m_worker.reset();  // ends a deletion under way first
            shared().m_checkpoints.reset();
        });
        return created;
    }();
    return *p;
}

void PersistenceController::written()
{
    if (m_checkpoints)
        m_checkpoints->soon();
}

std::unique_ptr<PersistenceController> PersistenceController::preview()
{
    auto store = std::make_unique<PersistenceController>(true);
    if (!store->isOpen())
        return store;  // the open failure is reported already
    QSqlDatabase d = db(store->m_connection);
    d.transaction();
    for (int i = 0; i < 10; ++i) {
        DownloadedFileEntity e;
        e.id = QUuid::createUuid();
        e.name = QStringLiteral("pending");
        e.size = QStringLiteral("12");
        e.location = QStringLiteral("Margherita");
        e.linkCode = QStringLiteral("4");
        if (!store->insertDownloaded(e)) {
            d.rollback();
            diag(QStringLiteral("Unresolved error %1, {}").arg(store->m_lastError));
            return store;
        }
    }
    if (!d.commit()) {
        store->m_lastError = d.lastError().text();
        diag(QStringLiteral("Unresolved error %1, {}").arg(store->m_lastError));
    }
    return store;
}

PersistenceController::~PersistenceController()
{
    m_worker.reset();  // a deletion under way ends first
    m_checkpoints.reset();
    m_statements.clear();
    {
        QSqlDatabase d = db(m_connection);
        if (d.isValid())
            d.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool PersistenceController::exec(const QString &sql)
{
    QSqlQuery q(db(m_connection));
    if (!q.exec(sql)) {
        m_lastError = q.lastError().text();
        qCWarning(lcStore) << "statement failed:" << m_lastError;
        return false;
    }
    return true;
}

QSqlQuery *PersistenceController::run(const QString &sql, const QVariantList &binds)
{
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return nullptr;
    }
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery q(db(m_connection));
        q.setForwardOnly(true);  // rows are read once, in order: none is kept for going back
        if (!q.prepare(sql)) {
            m_lastError = q.lastError().text();
            return nullptr;
        }
        it = m_statements.insert(sql, q);
    }
    QSqlQuery &q = *it;
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        q.finish();
        return nullptr;
    }
    return &q;
}

bool PersistenceController::execute(const QString &sql, const QVariantList &binds)
{
    QSqlQuery *q = run(sql, binds);
    if (!q)
        return false;
    q->finish();
    written();
    return true;
}

std::optional<QList<UserEntity>> PersistenceController::fetchUsers(const QString &email)
{
    if (const auto it = m_users.constFind(email); it != m_users.constEnd())
        return *it;
    QSqlQuery *q =
        run(QStringLiteral("SELECT rowid, email, password, userId FROM UserEntity WHERE email = ?"), {email});
    if (!q)
        return std::nullopt;
    QList<UserEntity> out;
    while (q->next())
        out.append(
            {q->value(0).toLongLong(), q->value(1).toString(), q->value(2).toString(), QUuid(q->value(3).toString())});
    q->finish();
    if (!out.isEmpty())
        m_users.insert(email, out);
    return out;
}

bool PersistenceController::insertUser(const UserEntity &user)
{
    m_users.remove(user.email);
    // Records of the new user would be that e-mail's too.
    if (m_cachedDownloaded.email == user.email)
        forget(m_cachedDownloaded);
    if (m_cachedUploaded.email == user.email)
        forget(m_cachedUploaded);
    return execute(QStringLiteral("INSERT INTO UserEntity (email, password, userId) VALUES (?, ?, ?)"),
                   {user.email, user.password.isNull() ? QStringLiteral("") : user.password,
                    user.userId.toString(QUuid::WithoutBraces)});
}

// The two history tables have the same shape; only the table and its location column differ
// (both fixed names, never input). `rows` rows of values in one statement.
// The largest of `sizes` (largest first) that `left` still fills, else 1: a few fixed statement
// sizes keep the prepared statements few.
static qsizetype chunkFor(qsizetype left, std::initializer_list<qsizetype> sizes)
{
    for (const qsizetype size : sizes)
        if (left >= size)
            return size;
    return 1;
}

static QString historyInsert(const char *table, const char *locationColumn, qsizetype rows)
{
    QString sql = QStringLiteral("INSERT INTO %1 (id, linkCode, %2, name, size, ofUser) VALUES ")
                      .arg(QLatin1String(table), QLatin1String(locationColumn));
    for (qsizetype i = 0; i < rows; ++i)
        sql += i == 0 ? QStringLiteral("(?, ?, ?, ?, ?, ?)") : QStringLiteral(", (?, ?, ?, ?, ?, ?)");
    return sql;
}

bool PersistenceController::insertHistory(const char *table, const char *locationColumn, const QUuid &id,
                                          const QString &linkCode, const QString &location, const QString &name,
                                          const QString &size, const std::optional<qint64> &owner)
{
    return execute(historyInsert(table, locationColumn, 1),
                   {id.toString(QUuid::WithoutBraces), linkCode, location, name, size, ownerTo(owner)});
}

template <typename Record>
bool PersistenceController::insertHistory(const char *table, const char *locationColumn, QString Record::*location,
                                          const QList<Record> &records)
{
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return false;
    }
    QSqlDatabase d = db(m_connection);
    if (!d.transaction()) {
        m_lastError = d.lastError().text();
        return false;
    }
    // Several rows per statement: a burst of thousands of records costs a few hundred
    // statements. Chunks of fixed sizes keep the prepared statements few.
    qsizetype at = 0;
    while (at < records.size()) {
        const qsizetype chunk = chunkFor(records.size() - at, {64, 16, 4});
        QVariantList binds;
        binds.reserve(chunk * 6);
        for (qsizetype i = 0; i < chunk; ++i) {
            const Record &e = records.at(at + i);
            binds << e.id.toString(QUuid::WithoutBraces) << e.linkCode << e.*location << e.name << e.size
                  << ownerTo(e.ofUser);
        }
        if (!execute(historyInsert(table, locationColumn, chunk), binds)) {
            d.rollback();
            return false;
        }
        at += chunk;
    }
    if (!d.commit()) {
        m_lastError = d.lastError().text();
        d.rollback();
        return false;
    }
    return true;
}

static QString historySelect(const char *table, const char *locationColumn, bool ofEmail)
{
    const QString columns = QStringLiteral("SELECT d.id, d.linkCode, d.%2, d.name, d.size, d.ofUser FROM %1 d")
                                .arg(QLatin1String(table), QLatin1String(locationColumn));
    return ofEmail ? columns
            + QStringLiteral(" JOIN UserEntity u ON d.ofUser = u.rowid"
                             " WHERE u.email = ? ORDER BY d.rowid")
                   : columns + QStringLiteral(" ORDER BY d.rowid");
}

template <typename Record>
static QList<Record> recordsFrom(QSqlQuery &q)
{
    QList<Record> out;
    while (q.next())
        out.append({QUuid(q.value(0).toString()), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                    q.value(4).toString(), ownerFrom(q.value(5))});
    q.finish();
    return out;
}

template <typename Record>
std::optional<QList<Record>> PersistenceController::fetchHistory(const char *table, const char *locationColumn,
                                                                 const std::optional<QString> &email)
{
    QSqlQuery *q = email ? run(historySelect(table, locationColumn, true), {*email})
                         : run(historySelect(table, locationColumn, false), {});
    if (!q)
        return std::nullopt;
    ++m_historyReads;
    QList<Record> out = recordsFrom<Record>(*q);
    dropDeleting(cacheOf<Record>(), out);
    return out;
}

void PersistenceController::forgetOthersWrites()
{
    // While this store's own thread deletes, the counter changes with its commit too: the look is
    // taken again when the deletion has ended.
    if (m_deletionsOut > 0)
        return;
    // Changes only with commits of other connections, not with this one's.
    QSqlQuery *q = run(QStringLiteral("PRAGMA data_version"), {});
    qint64 version = -1;
    if (q && q->next())
        version = q->value(0).toLongLong();
    if (q)
        q->finish();
    if (version < 0 || version != m_dataVersion) {
        forget(m_cachedDownloaded);
        forget(m_cachedUploaded);
        // A user another start added is looked up again.
        m_users.clear();
    }
    m_dataVersion = version;
}

template <typename Record>
std::optional<QList<Record>> PersistenceController::fetchCached(CachedHistory<Record> &cache, const char *table,
                                                                const char *locationColumn, const QString &email)
{
    forgetOthersWrites();
    if (cache.valid && cache.email == email)
        return cache.records;
    forget(cache);
    cache.reading = email;  // a read out for another user is not kept when it ends
    const auto users = fetchUsers(email);
    auto out = fetchHistory<Record>(table, locationColumn, email);
    if (out && users) {
        cache.email = email;
        cache.owners.clear();
        for (const UserEntity &u : *users)
            cache.owners.insert(u.rowId);
        cache.records = *out;
        cache.valid = true;
    }
    return out;
}

template <typename Record>
void PersistenceController::cacheInserted(CachedHistory<Record> &cache, const QList<Record> &records)
{
    if (cache.readsOut > 0)
        cache.insertedSince.append(records);
    if (!cache.valid)
        return;
    // New rows come after every row there is, as the read orders them. A record of no user or
    // of another e-mail is not the cached user's.
    QList<Record> added;
    for (const Record &r : records)
        if (r.ofUser && cache.owners.contains(*r.ofUser))
            added.append(r);
    if (added.isEmpty())
        return;
    cache.records.append(added);
    if constexpr (std::is_same_v<Record, DownloadedFileEntity>)
        emit downloadedAdded(added);
    else
        emit uploadedAdded(added);
}

template <typename Record>
void PersistenceController::forget(CachedHistory<Record> &cache)
{
    ++cache.changes;
    if (!cache.valid)
        return;
    cache.valid = false;
    cache.records.clear();
    emit historyReloaded(cache.table);
}

bool PersistenceController::caches(History table, const QString &email) const
{
    const bool valid = table == History::Downloaded ? m_cachedDownloaded.valid : m_cachedUploaded.valid;
    const QString &cached = table == History::Downloaded ? m_cachedDownloaded.email : m_cachedUploaded.email;
    return valid && cached == email;
}

template <typename Record>
void PersistenceController::cacheDeleted(CachedHistory<Record> &cache, const QList<QUuid> &ids,
                                         const std::optional<QString> &ofEmail)
{
    if (cache.readsOut > 0)
        cache.deletedSince.append({ids, ofEmail});
    // A deletion kept to another e-mail's records left the cached user's as they were.
    if (!cache.valid || ids.isEmpty() || (ofEmail && *ofEmail != cache.email))
        return;
    const QSet<QUuid> gone(ids.cbegin(), ids.cend());
    if (cache.records.removeIf([&](const Record &r) { return gone.contains(r.id); }) > 0)
        emit historyRemoved(cache.table, ids);
}

// Deletes the records of `ids` (of the users with `email` alone, when given) by sets of ids: a
// selection of a hundred thousand records is a few hundred statements, not one per record.
// Chunks of fixed sizes keep the prepared statements few.
static QString historyDelete(const char *table, bool ofEmail, qsizetype ids)
{
    QString sql = QStringLiteral("DELETE FROM %1 WHERE ").arg(QLatin1String(table));
    if (ofEmail)
        sql += QStringLiteral("ofUser IN (SELECT rowid FROM UserEntity WHERE email = ?) AND ");
    sql += QStringLiteral("id IN (?");
    for (qsizetype i = 1; i < ids; ++i)
        sql += QStringLiteral(", ?");
    return sql + QLatin1Char(')');
}

// The DELETE of `ids` (of the users with `email`, when given) in statements of a few fixed sizes,
// each run by `run`: false at the first that fails.
static bool deleteInChunks(const char *table, const QList<QUuid> &ids, const std::optional<QString> &email,
                           const std::function<bool(const QString &sql, const QVariantList &binds)> &run)
{
    qsizetype at = 0;
    while (at < ids.size()) {
        const qsizetype chunk = chunkFor(ids.size() - at, {500, 64, 8});
        QVariantList binds;
        binds.reserve(chunk + 1);
        if (email)
            binds << *email;
        for (qsizetype i = 0; i < chunk; ++i)
            binds << ids.at(at + i).toString(QUuid::WithoutBraces);
        if (!run(historyDelete(table, email.has_value(), chunk), binds))
            return false;
        at += chunk;
    }
    return true;
}

bool PersistenceController::deleteHistory(const char *table, const QList<QUuid> &ids,
                                          const std::optional<QString> &email)
{
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return false;
    }
    QSqlDatabase d = db(m_connection);
    if (!d.transaction()) {
        m_lastError = d.lastError().text();
        return false;
    }
    if (!deleteInChunks(table, ids, email,
                        [this](const QString &sql, const QVariantList &binds) { return execute(sql, binds); })) {
        d.rollback();
        return false;
    }
    if (!d.commit()) {
        m_lastError = d.lastError().text();
        d.rollback();
        return false;
    }
    return true;
}

bool PersistenceController::insertDownloaded(const DownloadedFileEntity &e)
{
    return insertDownloaded(QList<DownloadedFileEntity>{e});
}

bool PersistenceController::insertDownloaded(const QList<DownloadedFileEntity> &records)
{
    const bool ok = records.size() == 1
        ? insertHistory("DownloadedFileEntity", "location", records[0].id, records[0].linkCode, records[0].location,
                        records[0].name, records[0].size, records[0].ofUser)
        : insertHistory("DownloadedFileEntity", "location", &DownloadedFileEntity::location, records);
    if (ok)
        cacheInserted(m_cachedDownloaded, records);
    else
        forget(m_cachedDownloaded);
    return ok;
}

std::optional<QList<DownloadedFileEntity>> PersistenceController::fetchDownloaded(const QString &email)
{
    return fetchCached(m_cachedDownloaded, "DownloadedFileEntity", "location", email);
}

std::optional<QList<DownloadedFileEntity>> PersistenceController::fetchAllDownloaded()
{
    return fetchHistory<DownloadedFileEntity>("DownloadedFileEntity", "location", std::nullopt);
}

bool PersistenceController::deleteDownloaded(const QList<QUuid> &ids, const std::optional<QString> &ofEmail)
{
    const bool ok = deleteHistory("DownloadedFileEntity", ids, ofEmail);
    if (ok)
        cacheDeleted(m_cachedDownloaded, ids, ofEmail);
    else
        forget(m_cachedDownloaded);
    return ok;
}

bool PersistenceController::deleteAllDownloaded()
{
    const bool ok = m_open && exec(QStringLiteral("DELETE FROM DownloadedFileEntity"));
    // Whatever was cached is gone, or no longer known.
    forget(m_cachedDownloaded);
    if (ok)
        written();
    return ok;
}

bool PersistenceController::insertUploaded(const UploadedEntity &e) { return insertUploaded(QList<UploadedEntity>{e}); }

bool PersistenceController::insertUploaded(const QList<UploadedEntity> &records)
{
    const bool ok = records.size() == 1
        ? insertHistory("UploadedEntity", "locationUpload", records[0].id, records[0].linkCode,
                        records[0].locationUpload, records[0].name, records[0].size, records[0].ofUser)
        : insertHistory("UploadedEntity", "locationUpload", &UploadedEntity::locationUpload, records);
    if (ok)
        cacheInserted(m_cachedUploaded, records);
    else
        forget(m_cachedUploaded);
    return ok;
}

std::optional<QList<UploadedEntity>> PersistenceController::fetchUploaded(const QString &email)
{
    return fetchCached(m_cachedUploaded, "UploadedEntity", "locationUpload", email);
}

bool PersistenceController::deleteUploaded(const QList<QUuid> &ids, const std::optional<QString> &ofEmail)
{
    const bool ok = deleteHistory("UploadedEntity", ids, ofEmail);
    if (ok)
        cacheDeleted(m_cachedUploaded, ids, ofEmail);
    else
        forget(m_cachedUploaded);
    return ok;
}

template <>
PersistenceController::CachedHistory<DownloadedFileEntity> &PersistenceController::cacheOf<DownloadedFileEntity>()
{
    return m_cachedDownloaded;
}

template <>
PersistenceController::CachedHistory<UploadedEntity> &PersistenceController::cacheOf<UploadedEntity>()
{
    return m_cachedUploaded;
}

template <typename Record>
void PersistenceController::dropDeleting(const CachedHistory<Record> &cache, QList<Record> &records)
{
    if (!cache.deleting.isEmpty())
        records.removeIf([&](const Record &r) { return cache.deleting.contains(r.id); });
}

PersistenceController::Readiness PersistenceController::prepare(History table, const QString &email)
{
    return table == History::Downloaded ? prepareCached(m_cachedDownloaded, "DownloadedFileEntity", "location", email)
                                        : prepareCached(m_cachedUploaded, "UploadedEntity", "locationUpload", email);
}

template <typename Record>
PersistenceController::Readiness PersistenceController::prepareCached(CachedHistory<Record> &cache, const char *table,
                                                                      const char *locationColumn, const QString &email)
{
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return Readiness::Failed;
    }
    if (!m_worker)
        return fetchCached(cache, table, locationColumn, email) ? Readiness::Cached : Readiness::Failed;
    forgetOthersWrites();
    if (cache.valid && cache.email == email)
        return Readiness::Cached;
    // A read of the same user already out brings what is asked now, unless something changed
    // since it started (it then reads again when it ends).
    if (cache.readsOut == 0 || cache.reading != email) {
        forget(cache);
        startRead(cache, table, locationColumn, email);
    }
    return Readiness::Reading;
}

template <typename Record>
void PersistenceController::startRead(CachedHistory<Record> &cache, const char *table, const char *locationColumn,
                                      const QString &email)
{
    cache.reading = email;
    ++cache.readsOut;
    const quint64 asked = cache.changes;
    m_worker->post(
        [this, table, locationColumn, email, asked](QSqlDatabase &connection) {
            std::optional<QList<Record>> records;
            QString error;
            if (connection.isOpen()) {
                QSqlQuery q(connection);
                q.setForwardOnly(true);
                if (q.prepare(historySelect(table, locationColumn, true))) {
                    q.addBindValue(email);
                    if (q.exec())
                        records = recordsFrom<Record>(q);
                }
                if (!records)
                    error = q.lastError().text();
            } else {
                error = connection.lastError().text();
            }
            QMetaObject::invokeMethod(
                this,
                [this, table, locationColumn, email, asked, records = std::move(records), error] {
                    readEnded(cacheOf<Record>(), table, locationColumn, email, asked, records, error);
                },
                Qt::QueuedConnection);
        },
        false);
}

template <typename Record>
void PersistenceController::readEnded(CachedHistory<Record> &cache, const char *table, const char *locationColumn,
                                      const QString &email, quint64 asked, const std::optional<QList<Record>> &records,
                                      const QString &error)
{
    --cache.readsOut;
    const bool latest = email == cache.reading;
    const auto users = records ? fetchUsers(email) : std::nullopt;
    if (records && users && latest && cache.changes != asked && !(cache.valid && cache.email == email)) {
        // The cache was forgotten while the read was out (another start wrote, a write failed):
        // what it read may be older than that.
        startRead(cache, table, locationColumn, email);
        return;
    }
    const auto done = [&cache] {
        if (cache.readsOut == 0) {
            cache.insertedSince.clear();
            cache.deletedSince.clear();
        }
    };
    if (!records || !users) {
        const QString why = records ? m_lastError : error;
        done();
        emit historyLoadFailed(cache.table, email, why);
        return;
    }
    ++m_historyReads;
    QList<Record> out = *records;
    QSet<qint64> owners;
    for (const UserEntity &u : *users)
        owners.insert(u.rowId);
    // This store's own writes since the read began, which it may or may not have seen.
    if (!cache.deletedSince.isEmpty()) {
        QSet<QUuid> gone;
        for (const auto &[ids, ofEmail] : std::as_const(cache.deletedSince))
            if (!ofEmail || *ofEmail == email)
                gone.unite(QSet<QUuid>(ids.cbegin(), ids.cend()));
        if (!gone.isEmpty())
            out.removeIf([&](const Record &r) { return gone.contains(r.id); });
    }
    if (!cache.insertedSince.isEmpty()) {
        QSet<QUuid> present;
        present.reserve(out.size());
        for (const Record &r : std::as_const(out))
            present.insert(r.id);
        for (const Record &r : std::as_const(cache.insertedSince))
            if (r.ofUser && owners.contains(*r.ofUser) && !present.contains(r.id))
                out.append(r);
    }
    dropDeleting(cache, out);
    done();
    if (latest) {
        if (cache.valid && cache.email == email) {
            out = cache.records;  // read again on this thread meanwhile, and kept in step since
        } else {
            forget(cache);
            cache.email = email;
            cache.owners = owners;
            cache.records = out;
            cache.valid = true;
        }
    }
    if constexpr (std::is_same_v<Record, DownloadedFileEntity>)
        emit downloadedLoaded(email, out);
    else
        emit uploadedLoaded(email, out);
}

// Deletes on the store's own thread, in one transaction taken at once for writing.
static bool deleteRecords(QSqlDatabase &connection, const char *table, const QList<QUuid> &ids, const QString &email,
                          QString *error)
{
    if (!connection.isOpen()) {
        *error = connection.lastError().text();
        return false;
    }
    QSqlQuery begin(connection);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        *error = begin.lastError().text();
        return false;
    }
    QHash<QString, QSqlQuery> statements;  // one per statement size
    bool ok = deleteInChunks(table, ids, email, [&](const QString &sql, const QVariantList &binds) {
        auto it = statements.find(sql);
        if (it == statements.end()) {
            QSqlQuery q(connection);
            if (!q.prepare(sql)) {
                *error = q.lastError().text();
                return false;
            }
            it = statements.insert(sql, q);
        }
        for (qsizetype i = 0; i < binds.size(); ++i)
            it->bindValue(int(i), binds.at(i));
        const bool done = it->exec();
        if (!done)
            *error = it->lastError().text();
        it->finish();
        return done;
    });
    statements.clear();
    QSqlQuery end(connection);
    if (ok && !end.exec(QStringLiteral("COMMIT"))) {
        *error = end.lastError().text();
        ok = false;
    }
    if (!ok)
        end.exec(QStringLiteral("ROLLBACK"));
    return ok;
}

bool PersistenceController::deleteInBackground(History table, const QList<QUuid> &ids, const QString &ofEmail)
{
    if (!m_worker)
        return table == History::Downloaded ? deleteDownloaded(ids, ofEmail) : deleteUploaded(ids, ofEmail);
    if (ids.isEmpty())
        return true;
    // Another start's writes so far are noticed before this store's own thread writes.
    forgetOthersWrites();
    ++m_deletionsOut;
    const char *name = table == History::Downloaded ? "DownloadedFileEntity" : "UploadedEntity";
    const auto leave = [&](auto &cache) {
        for (const QUuid &id : ids)
            ++cache.deleting[id];
        cacheDeleted(cache, ids, ofEmail);
    };
    if (table == History::Downloaded)
        leave(m_cachedDownloaded);
    else
        leave(m_cachedUploaded);
    m_worker->post(
        [this, table, name, ids, ofEmail](QSqlDatabase &connection) {
            QString error;
            const bool ok = deleteRecords(connection, name, ids, ofEmail, &error);
            QMetaObject::invokeMethod(
                this,
                [this, table, ids, ok, error] {
                    if (table == History::Downloaded)
                        deletionEnded(m_cachedDownloaded, ids, ok, error);
                    else
                        deletionEnded(m_cachedUploaded, ids, ok, error);
                },
                Qt::QueuedConnection);
        },
        true);
    return true;
}

template <typename Record>
void PersistenceController::deletionEnded(CachedHistory<Record> &cache, const QList<QUuid> &ids, bool ok,
                                          const QString &error)
{
    --m_deletionsOut;
    for (const QUuid &id : ids) {
        const auto it = cache.deleting.find(id);
        if (it != cache.deleting.end() && --*it <= 0)
            cache.deleting.erase(it);
    }
    if (!ok) {
        m_lastError = error;
        qCWarning(lcStore) << "deletion failed:" << error;
        // What the list shows is read again, with the records that stayed.
        forget(cache);
        emit historyDeleteFailed(cache.table, error);
        return;
    }
    written();
    if (m_deletionsOut > 0)
        return;
    // The file's counter moved with this store's own commit: that is no other start's write.
    // A start that wrote while the deletion held the file is taken for this store.
    if (QSqlQuery *q = run(QStringLiteral("PRAGMA data_version"), {})) {
        if (q->next())
            m_dataVersion = q->value(0).toLongLong();
        q->finish();
    }
}

}  // namespace nuvexa
