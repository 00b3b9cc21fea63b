#include "core/store/persistencecontroller.h"

#include "core/app/diagnostics.h"
#include "core/app/settings.h"
#include "core/fs/ownfolder.h"
#include "core/fs/privatefile.h"
#include "core/store/historyconnection.h"
#include "core/store/historyworker.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QSqlDatabase>

#include <functional>
#include <future>
#include <mutex>
#include <type_traits>
#include <utility>

Q_LOGGING_CATEGORY(lcStore, "nuvexa.store", QtWarningMsg)

namespace nuvexa {

namespace {
QSqlDatabase db(const QString &name) { return QSqlDatabase::database(name, false); }

std::mutex &writeHookMutex()
{
    static std::mutex m;
    return m;
}

std::function<void(PersistenceController::History, PersistenceController::Write)> &writeHookSlot()
{
    static std::function<void(PersistenceController::History, PersistenceController::Write)> hook;
    return hook;
}

template <typename Record>
constexpr PersistenceController::History tableOf()
{
    return std::is_same_v<Record, DownloadedFileEntity> ? PersistenceController::History::Downloaded
                                                        : PersistenceController::History::Uploaded;
}

// Tells the hook, if any, on the thread that writes.
template <typename Record>
std::function<void()> toldAs(PersistenceController::Write write)
{
    std::function<void(PersistenceController::History, PersistenceController::Write)> hook;
    {
        std::lock_guard lock(writeHookMutex());
        hook = writeHookSlot();
    }
    if (!hook)
        return {};
    return [hook, write] { hook(tableOf<Record>(), write); };
}

}  // namespace

void PersistenceController::setWriteHook(std::function<void(History, Write)> hook)
{
    std::lock_guard lock(writeHookMutex());
    writeHookSlot() = std::move(hook);
}

PersistenceController &PersistenceController::shared()
{
    static PersistenceController *p = [] {
        auto *created = new PersistenceController(false);
        // It lives to the end of the process; its thread ends with the application object,
        // before the globals that the SQL connections use go, and writes what is still asked of
        // it (the records of transfers finished just before the quit, a deletion) first.
        qAddPostRoutine([] { shared().m_worker.reset(); });
        return created;
    }();
    return *p;
}

std::unique_ptr<PersistenceController> PersistenceController::preview()
{
    auto store = std::make_unique<PersistenceController>(true);
    if (!store->isOpen())
        return store;  // the open failure is reported already
    QList<DownloadedFileEntity> records;
    for (int i = 0; i < 10; ++i)
        records.append({QUuid::createUuid(), QStringLiteral("4"), QStringLiteral("Margherita"),
                        QStringLiteral("pending"), QStringLiteral("12"), std::nullopt});
    if (!store->insertDownloaded(records))
        diag(QStringLiteral("Unresolved error %1, {}").arg(store->m_lastError));
    return store;
}

PersistenceController::~PersistenceController()
{
    m_worker.reset();  // what was asked of it is written first
    if (m_own)
        m_own->clearStatements();
    {
        QSqlDatabase d = db(m_connection);
        if (d.isValid())
            d.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool PersistenceController::exec(const QString &sql)
{
    if (m_own->exec(sql))
        return true;
    m_lastError = m_own->lastError();
    return false;
}

template <typename Job>
auto PersistenceController::call(Job job) -> decltype(job(std::declval<HistoryConnection &>()))
{
    using Result = decltype(job(std::declval<HistoryConnection &>()));
    if (!m_worker)
        return job(*m_own);
    std::promise<Result> promise;
    std::future<Result> result = promise.get_future();
    m_worker->post([&job, &promise](HistoryConnection &c) { promise.set_value(job(c)); }, true);
    return result.get();
}

template <typename Result>
void PersistenceController::later(std::function<Result(HistoryConnection &)> job, std::function<void(Result)> done,
                                  bool write)
{
    if (!m_worker) {
        done(job(*m_own));
        return;
    }
    ++m_jobsOut;
    m_worker->post(
        [this, job = std::move(job), done = std::move(done)](HistoryConnection &c) mutable {
            // Ends come back in the order the jobs ran, which is the order they were asked in.
            QMetaObject::invokeMethod(
                this,
                [this, done = std::move(done), result = job(c)]() mutable {
                    --m_jobsOut;
                    done(std::move(result));
                },
                Qt::QueuedConnection);
        },
        write);
}

void PersistenceController::waitForWrites()
{
    if (!m_worker || m_jobsOut == 0)
        return;
    // Behind everything asked before: when it is done, so are they, and their ends are posted.
    call([](HistoryConnection &) { return true; });
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

std::optional<QList<UserEntity>> PersistenceController::fetchUsers(const QString &email)
{
    if (const auto it = m_users.constFind(email); it != m_users.constEnd())
        return *it;
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return std::nullopt;
    }
    const auto [out, error] = call([&email](HistoryConnection &c) { return std::pair(c.users(email), c.lastError()); });
    if (!out) {
        m_lastError = error;
        return std::nullopt;
    }
    if (!out->isEmpty())
        m_users.insert(email, *out);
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
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return false;
    }
    const auto [ok, error] =
        call([&user](HistoryConnection &c) { return std::pair(c.insertUser(user), c.lastError()); });
    if (!ok)
        m_lastError = error;
    return ok;
}

template <typename Record>
bool PersistenceController::insertNow(const QList<Record> &records)
{
    CachedHistory<Record> &cache = cacheOf<Record>();
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        forget(cache);
        return false;
    }
    const auto told = toldAs<Record>(Write::Insert);
    const auto [ok, error] = call(
        [&records, &told](HistoryConnection &c) { return std::pair(c.insertRecords(records, told), c.lastError()); });
    if (ok) {
        cacheInserted(cache, records);
    } else {
        m_lastError = error;
        forget(cache);
    }
    return ok;
}

template <typename Record>
void PersistenceController::recordLater(const QList<Record> &records, const QString &email, QObject *context,
                                        std::function<void(Recorded, const QString &)> done)
{
    struct Outcome {
        Recorded recorded = Recorded::Failed;
        QList<Record> records;  // with their owner
        QString error;
    };
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        done(Recorded::Failed, m_lastError);
        return;
    }
    const auto told = toldAs<Record>(Write::Insert);
    later<Outcome>(
        [records, email, told](HistoryConnection &c) {
            Outcome out;
            const auto users = c.users(email);
            if (!users) {
                out.error = c.lastError();
                return out;
            }
            if (users->isEmpty()) {
                out.recorded = Recorded::NoUser;
                return out;
            }
            out.records = records;
            for (Record &r : out.records)
                r.ofUser = users->first().rowId;
            if (c.insertRecords(out.records, told))
                out.recorded = Recorded::Stored;
            else
                out.error = c.lastError();
            return out;
        },
        [this, context = QPointer<QObject>(context), done = std::move(done)](Outcome out) {
            CachedHistory<Record> &cache = cacheOf<Record>();
            if (out.recorded == Recorded::Stored)
                cacheInserted(cache, out.records);
            else if (out.recorded == Recorded::Failed)
                forget(cache);
            if (out.recorded == Recorded::Failed)
                m_lastError = out.error;
            if (context)
                done(out.recorded, out.error);
        },
        true);
}

void PersistenceController::recordInBackground(const QList<DownloadedFileEntity> &records, const QString &email,
                                               QObject *context, std::function<void(Recorded, const QString &)> done)
{
    recordLater(records, email, context, std::move(done));
}

void PersistenceController::recordInBackground(const QList<UploadedEntity> &records, const QString &email,
                                               QObject *context, std::function<void(Recorded, const QString &)> done)
{
    recordLater(records, email, context, std::move(done));
}

void PersistenceController::forgetOthersWrites()
{
    if (!m_worker || !m_open)
        return;  // in memory: no other connection
    const auto look = [](HistoryConnection &c) { return c.othersWrote(); };
    // Nothing under way on the history's thread: the look costs no wait.
    if (m_jobsOut == 0) {
        othersWrote(call(look));
        return;
    }
    // Taken behind what is under way; until then what is kept is shown.
    if (std::exchange(m_lookOut, true))
        return;
    later<std::optional<bool>>(
        look,
        [this](std::optional<bool> wrote) {
            m_lookOut = false;
            othersWrote(wrote);
        },
        false);
}

void PersistenceController::othersWrote(std::optional<bool> wrote, std::optional<History> except)
{
    if (!wrote.value_or(true))
        return;
    if (except != History::Downloaded)
        forget(m_cachedDownloaded);
    if (except != History::Uploaded)
        forget(m_cachedUploaded);
    // A user another start added is looked up again.
    m_users.clear();
}

template <typename Record>
std::optional<QList<Record>> PersistenceController::fetchCached(CachedHistory<Record> &cache, const QString &email)
{
    forgetOthersWrites();
    if (cache.valid && cache.email == email)
        return cache.records;
    forget(cache);
    cache.reading = email;  // a read out for another user is not kept when it ends
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return std::nullopt;
    }
    const auto users = fetchUsers(email);
    const auto [out, error] =
        call([&email](HistoryConnection &c) { return std::pair(c.selectRecords<Record>(email), c.lastError()); });
    if (!out) {
        m_lastError = error;
        return std::nullopt;
    }
    ++m_historyReads;
    QList<Record> records = *out;
    dropDeleting(cache, records);
    if (users) {
        cache.email = email;
        cache.owners.clear();
        for (const UserEntity &u : *users)
            cache.owners.insert(u.rowId);
        cache.records = records;
        cache.valid = true;
    }
    return records;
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
    if (ids.isEmpty())
        return;
    // A deletion kept to another e-mail's records left the cached user's as they were.
    if (cache.valid && (!ofEmail || *ofEmail == cache.email)) {
        const QSet<QUuid> gone(ids.cbegin(), ids.cend());
        cache.records.removeIf([&](const Record &r) { return gone.contains(r.id); });
    }
    // Whatever lists them lets them go, whether it follows what is kept or not.
    emit historyRemoved(cache.table, ids);
}

template <typename Record>
bool PersistenceController::deleteNow(const QList<QUuid> &ids, const std::optional<QString> &ofEmail)
{
    CachedHistory<Record> &cache = cacheOf<Record>();
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        forget(cache);
        return false;
    }
    const auto told = toldAs<Record>(Write::Delete);
    const auto [ok, error] = call([&ids, &ofEmail, &told](HistoryConnection &c) {
        return std::pair(c.deleteRecords<Record>(ids, ofEmail, told), c.lastError());
    });
    if (ok) {
        cacheDeleted(cache, ids, ofEmail);
    } else {
        m_lastError = error;
        forget(cache);
    }
    return ok;
}

bool PersistenceController::insertDownloaded(const DownloadedFileEntity &e)
{
    return insertDownloaded(QList<DownloadedFileEntity>{e});
}

bool PersistenceController::insertDownloaded(const QList<DownloadedFileEntity> &records) { return insertNow(records); }

std::optional<QList<DownloadedFileEntity>> PersistenceController::fetchDownloaded(const QString &email)
{
    return fetchCached(m_cachedDownloaded, email);
}

std::optional<QList<DownloadedFileEntity>> PersistenceController::fetchAllDownloaded()
{
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return std::nullopt;
    }
    const auto [out, error] = call([](HistoryConnection &c) {
        return std::pair(c.selectRecords<DownloadedFileEntity>(std::nullopt), c.lastError());
    });
    if (!out) {
        m_lastError = error;
        return std::nullopt;
    }
    ++m_historyReads;
    QList<DownloadedFileEntity> records = *out;
    dropDeleting(m_cachedDownloaded, records);
    return records;
}

bool PersistenceController::deleteDownloaded(const QList<QUuid> &ids, const std::optional<QString> &ofEmail)
{
    return deleteNow<DownloadedFileEntity>(ids, ofEmail);
}

bool PersistenceController::deleteAllDownloaded()
{
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return false;
    }
    const auto [ok, error] =
        call([](HistoryConnection &c) { return std::pair(c.deleteAll<DownloadedFileEntity>(), c.lastError()); });
    if (!ok)
        m_lastError = error;
    // Whatever was cached is gone, or no longer known.
    forget(m_cachedDownloaded);
    return ok;
}

bool PersistenceController::insertUploaded(const UploadedEntity &e) { return insertUploaded(QList<UploadedEntity>{e}); }

bool PersistenceController::insertUploaded(const QList<UploadedEntity> &records) { return insertNow(records); }

std::optional<QList<UploadedEntity>> PersistenceController::fetchUploaded(const QString &email)
{
    return fetchCached(m_cachedUploaded, email);
}

bool PersistenceController::deleteUploaded(const QList<QUuid> &ids, const std::optional<QString> &ofEmail)
{
    return deleteNow<UploadedEntity>(ids, ofEmail);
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
    return table == History::Downloaded ? prepareCached(m_cachedDownloaded, email)
                                        : prepareCached(m_cachedUploaded, email);
}

template <typename Record>
PersistenceController::Readiness PersistenceController::prepareCached(CachedHistory<Record> &cache,
                                                                      const QString &email)
{
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return Readiness::Failed;
    }
    if (!m_worker)
        return fetchCached(cache, email) ? Readiness::Cached : Readiness::Failed;
    forgetOthersWrites();
    if (cache.valid && cache.email == email)
        return Readiness::Cached;
    // A read of the same user already out brings what is asked now, unless something changed
    // since it started (it then reads again when it ends).
    if (cache.readsOut == 0 || cache.reading != email) {
        forget(cache);
        startRead(cache, email);
    }
    return Readiness::Reading;
}

template <typename Record>
void PersistenceController::startRead(CachedHistory<Record> &cache, const QString &email)
{
    cache.reading = email;
    ++cache.readsOut;
    const quint64 asked = cache.changes;
    later<Read<Record>>(
        [email](HistoryConnection &c) {
            Read<Record> read;
            // What it reads takes in every other start's write so far.
            read.othersWrote = c.othersWrote();
            read.users = c.users(email);
            if (read.users)
                read.records = c.selectRecords<Record>(email);
            if (!read.records)
                read.error = c.lastError();
            return read;
        },
        [this, email, asked](Read<Record> read) { readEnded(cacheOf<Record>(), email, asked, read); }, false);
}

template <typename Record>
void PersistenceController::readEnded(CachedHistory<Record> &cache, const QString &email, quint64 asked,
                                      const Read<Record> &read)
{
    --cache.readsOut;
    othersWrote(read.othersWrote, cache.table);
    const bool latest = email == cache.reading;
    if (read.records && latest && cache.changes != asked && !(cache.valid && cache.email == email)) {
        // The cache was forgotten while the read was out (a write failed, another user was
        // read): what it read may be older than that.
        startRead(cache, email);
        return;
    }
    const auto done = [&cache] {
        if (cache.readsOut == 0) {
            cache.insertedSince.clear();
            cache.deletedSince.clear();
        }
    };
    if (!read.records) {
        done();
        emit historyLoadFailed(cache.table, email, read.error);
        return;
    }
    ++m_historyReads;
    QList<Record> out = *read.records;
    QSet<qint64> owners;
    for (const UserEntity &u : *read.users)
        owners.insert(u.rowId);
    if (!read.users->isEmpty() && !m_users.contains(email))
        m_users.insert(email, *read.users);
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

bool PersistenceController::deleteInBackground(History table, const QList<QUuid> &ids, const QString &ofEmail)
{
    if (!m_worker)
        return table == History::Downloaded ? deleteDownloaded(ids, ofEmail) : deleteUploaded(ids, ofEmail);
    if (ids.isEmpty())
        return true;
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return false;
    }
    // Another start's writes so far are noticed before this store's own thread writes.
    forgetOthersWrites();
    const auto start = [&](auto &cache) {
        using Record = typename std::remove_reference_t<decltype(cache)>::Record;
        ++cache.deletions;
        for (const QUuid &id : ids)
            ++cache.deleting[id];
        cacheDeleted(cache, ids, ofEmail);
        const auto told = toldAs<Record>(Write::Delete);
        later<std::pair<bool, QString>>(
            [ids, ofEmail, told](HistoryConnection &c) {
                const bool ok = c.deleteRecords<Record>(ids, ofEmail, told);
                return std::pair(ok, ok ? QString() : c.lastError());
            },
            [this, ids](std::pair<bool, QString> ended) {
                deletionEnded(cacheOf<Record>(), ids, ended.first, ended.second);
            },
            true);
        emit deletionsChanged(table);
    };
    if (table == History::Downloaded)
        start(m_cachedDownloaded);
    else
        start(m_cachedUploaded);
    return true;
}

template <typename Record>
void PersistenceController::deletionEnded(CachedHistory<Record> &cache, const QList<QUuid> &ids, bool ok,
                                          const QString &error)
{
    --cache.deletions;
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
    }
    emit deletionsChanged(cache.table);
}

}  // namespace nuvexa
