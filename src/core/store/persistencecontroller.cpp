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

void PersistenceController::setCopyHook(std::function<void()> hook) { HistoryWorker::setCopyHook(std::move(hook)); }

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
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return false;
    }
    std::optional<qint64> row;
    const auto [ok, error] =
        call([&user, &row](HistoryConnection &c) { return std::pair(c.insertUser(user, &row), c.lastError()); });
    if (!ok)
        m_lastError = error;
    tellInOrder([this, email = user.email, row = ok ? row : std::nullopt] { tellUserAdded(email, row); });
    return ok;
}

void PersistenceController::tellUserAdded(const QString &email, std::optional<qint64> rowId)
{
    // A list that read the e-mail's users before this row was written takes its records from now
    // on, as they come; what it read may also have missed other starts' rows, so it reads again
    // at its next showing.
    if (rowId)
        emit userAdded(email, *rowId);
    emit historyReloaded(History::Downloaded);
    emit historyReloaded(History::Uploaded);
}

void PersistenceController::fetchUsersInBackground(const QString &email, QObject *context, UsersFound done)
{
    if (const auto it = m_users.constFind(email); it != m_users.constEnd()) {
        done(*it, QString());
        return;
    }
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        done(std::nullopt, m_lastError);
        return;
    }
    using Found = std::pair<std::optional<QList<UserEntity>>, QString>;
    later<Found>(
        [email](HistoryConnection &c) {
            auto users = c.users(email);
            return Found(users, users ? QString() : c.lastError());
        },
        [this, email, context = QPointer<QObject>(context), done = std::move(done)](const Found &found) {
            if (!found.first)
                m_lastError = found.second;
            else if (!found.first->isEmpty())
                m_users.insert(email, *found.first);
            if (context)
                done(found.first, found.second);
        },
        false);
}

void PersistenceController::insertUserInBackground(const UserEntity &user, QObject *context,
                                                   std::function<void(bool, const QString &)> done)
{
    m_users.remove(user.email);
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        done(false, m_lastError);
        return;
    }
    struct Inserted {
        bool ok = false;
        QString error;
        std::optional<qint64> row;
    };
    later<Inserted>(
        [user](HistoryConnection &c) {
            Inserted inserted;
            inserted.ok = c.insertUser(user, &inserted.row);
            if (!inserted.ok)
                inserted.error = c.lastError();
            return inserted;
        },
        [this, email = user.email, context = QPointer<QObject>(context),
         done = std::move(done)](const Inserted &inserted) {
            if (!inserted.ok)
                m_lastError = inserted.error;
            tellUserAdded(email, inserted.ok ? inserted.row : std::nullopt);
            if (context)
                done(inserted.ok, inserted.error);
        },
        true);
}

void PersistenceController::tellInOrder(std::function<void()> tell)
{
    if (m_jobsOut == 0) {
        tell();
        return;
    }
    // The ends of the jobs that ran before this write are posted already: this comes after them.
    ++m_jobsOut;
    QMetaObject::invokeMethod(
        this,
        [this, tell = std::move(tell)] {
            --m_jobsOut;
            tell();
        },
        Qt::QueuedConnection);
}

template <typename Record>
void PersistenceController::tellAdded(const QList<Record> &records)
{
    if constexpr (std::is_same_v<Record, DownloadedFileEntity>)
        emit downloadedAdded(records);
    else
        emit uploadedAdded(records);
}

template <typename Record>
bool PersistenceController::insertNow(const QList<Record> &records)
{
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return false;
    }
    const auto told = toldAs<Record>(Write::Insert);
    const auto [ok, error] = call(
        [&records, &told](HistoryConnection &c) { return std::pair(c.insertRecords(records, told), c.lastError()); });
    if (ok) {
        tellInOrder([this, records] { tellAdded(records); });
    } else {
        m_lastError = error;
        tellInOrder([this] { emit historyReloaded(tableOf<Record>()); });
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
        Refusal why = Refusal::Other;  // of records kept
        bool wasKept = false;  // kept before, written or refused for good now
        bool refused = false;  // refused for good: never recorded in this run
        bool userAdded = false;  // the account's row was written for them
        std::optional<qint64> owner;  // the account's row they are written for
    };
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        done(Recorded::Failed, m_lastError);
        return;
    }
    if (email.isEmpty()) {
        // Nobody to record them for: kept as the records of an unopened history are.
        done(Recorded::Failed, QStringLiteral("no account to record them for"));
        return;
    }
    const auto told = toldAs<Record>(Write::Insert);
    // True when nothing is left to write. The account's row comes with the first record that
    // needs it (the sign-in may not have been able to write it), under the same answers.
    const auto write = [records, email, told](HistoryConnection &c, Outcome &out) {
        const auto owner = c.ownerOf(email, &out.userAdded);
        if (!owner) {
            out.error = c.lastError();
            return false;
        }
        out.owner = owner;
        out.records = records;
        for (Record &r : out.records)
            r.ofUser = *owner;
        if (!c.insertRecords(out.records, told)) {
            out.error = c.lastError();
            return false;
        }
        out.recorded = Recorded::Stored;
        return true;
    };
    const int count = int(records.size());
    // A refused write changes nothing of the file: no list reads again for it.
    const auto ended = [this, count, email, context = QPointer<QObject>(context),
                        done = std::move(done)](const Outcome &out) {
        // A list read while the account had no row knew none of its records as its own.
        if (out.userAdded)
            tellUserAdded(email, out.owner);
        if (out.recorded == Recorded::Stored)
            tellAdded(out.records);
        else
            m_lastError = out.error;
        const int waiting = m_recordsWaiting;
        const int notRecorded = m_recordsNotRecorded;
        if (out.recorded == Recorded::Kept) {
            m_recordsWaiting += count;
            m_whyRecordsWait = out.why;
        } else if (out.wasKept) {
            m_recordsWaiting -= count;
        }
        if (out.refused)
            m_recordsNotRecorded += count;
        // Every earlier record written (or given up): the next to wait are told anew.
        if (m_recordsWaiting == 0)
            m_recordsWaitingTold = false;
        // The history took a record again: the next it refuses for good are told anew.
        if (out.recorded == Recorded::Stored)
            m_notRecordedTold = false;
        if (context)
            done(out.recorded, out.error);
        if (m_recordsWaiting != waiting || m_recordsNotRecorded != notRecorded)
            emit recordsWaitingChanged();
    };
    if (!m_worker) {
        Outcome out;
        write(*m_own, out);
        ended(out);
        return;
    }
    // The history's thread decides which answers wait; a record kept there stays counted among
    // the ends still out until it is written or refused for good, and its ends come back in the
    // order the writes ran.
    ++m_jobsOut;
    auto out = std::make_shared<Outcome>();
    m_worker->postKept(
        [write, out](HistoryConnection &c) { return write(c, *out); },
        [this, ended, out](HistoryWorker::Attempt attempt, HistoryWorker::Answer answer, const QString &error) {
            using Answer = HistoryWorker::Answer;
            Outcome told = *out;
            told.wasKept = attempt == HistoryWorker::Attempt::Again;
            told.error = error;
            switch (answer) {
            case Answer::Written: break;
            case Answer::Refused:
                told.recorded = Recorded::Failed;
                told.refused = true;
                break;
            case Answer::Held: told.why = Refusal::Held; break;
            case Answer::DiskFull: told.why = Refusal::DiskFull; break;
            case Answer::Waits: told.why = Refusal::Other; break;
            }
            const bool kept = HistoryWorker::waits(answer);
            if (kept)
                told.recorded = Recorded::Kept;
            QMetaObject::invokeMethod(
                this,
                [this, ended, told, kept] {
                    if (!kept)
                        --m_jobsOut;
                    ended(told);
                },
                Qt::QueuedConnection);
        },
        count);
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

void PersistenceController::lookForOthersWrites()
{
    if (!m_worker || !m_open)
        return;  // in memory: no other connection
    const auto look = [](HistoryConnection &c) { return c.othersWrote(); };
    // Nothing under way on the history's thread, nor kept there to be tried again: the look costs
    // no wait.
    if (m_jobsOut == 0) {
        othersWrote(call(look));
        return;
    }
    // Taken behind what is under way; until then what is shown stays. The look writes nothing and
    // this store's own writes never move what it reads, so the writes told in order do not wait
    // for its answer.
    if (std::exchange(m_lookOut, true))
        return;
    m_worker->post(
        [this, look](HistoryConnection &c) {
            QMetaObject::invokeMethod(
                this,
                [this, wrote = look(c)] {
                    m_lookOut = false;
                    othersWrote(wrote);
                },
                Qt::QueuedConnection);
        },
        false);
}

void PersistenceController::othersWrote(std::optional<bool> wrote)
{
    if (!wrote.value_or(true))
        return;
    emit historyReloaded(History::Downloaded);
    emit historyReloaded(History::Uploaded);
    // A user another start added is looked up again.
    m_users.clear();
}

template <typename Record>
std::optional<QList<Record>> PersistenceController::fetchNow(const QString &email)
{
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return std::nullopt;
    }
    // Behind every write asked before, deletions under way included.
    const auto [out, error] =
        call([&email](HistoryConnection &c) { return std::pair(c.selectRecords<Record>(email), c.lastError()); });
    if (!out) {
        m_lastError = error;
        return std::nullopt;
    }
    ++m_historyReads;
    return out;
}

template <typename Record>
bool PersistenceController::deleteNow(const QList<QUuid> &ids, const std::optional<QString> &ofEmail)
{
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return false;
    }
    const auto told = toldAs<Record>(Write::Delete);
    const auto [ok, error] = call([&ids, &ofEmail, &told](HistoryConnection &c) {
        return std::pair(c.deleteRecords<Record>(ids, ofEmail, told), c.lastError());
    });
    if (ok) {
        if (!ids.isEmpty())
            tellInOrder([this, ids] { emit historyRemoved(tableOf<Record>(), ids); });
    } else {
        m_lastError = error;
        tellInOrder([this] { emit historyReloaded(tableOf<Record>()); });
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
    return fetchNow<DownloadedFileEntity>(email);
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
    return out;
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
    // Whatever was read is gone, or no longer known.
    tellInOrder([this] { emit historyReloaded(History::Downloaded); });
    return ok;
}

bool PersistenceController::insertUploaded(const UploadedEntity &e) { return insertUploaded(QList<UploadedEntity>{e}); }

bool PersistenceController::insertUploaded(const QList<UploadedEntity> &records) { return insertNow(records); }

std::optional<QList<UploadedEntity>> PersistenceController::fetchUploaded(const QString &email)
{
    return fetchNow<UploadedEntity>(email);
}

bool PersistenceController::deleteUploaded(const QList<QUuid> &ids, const std::optional<QString> &ofEmail)
{
    return deleteNow<UploadedEntity>(ids, ofEmail);
}

bool PersistenceController::read(History table, const QString &email)
{
    if (!m_open) {
        m_lastError = QStringLiteral("store not open");
        return false;
    }
    if (table == History::Downloaded)
        readLater<DownloadedFileEntity>(email);
    else
        readLater<UploadedEntity>(email);
    return true;
}

template <typename Record>
void PersistenceController::readLater(const QString &email)
{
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
        [this, email](Read<Record> read) { readEnded(email, read); }, false);
}

template <typename Record>
void PersistenceController::readEnded(const QString &email, const Read<Record> &read)
{
    constexpr History table = tableOf<Record>();
    // Told before the records: a list waiting for them takes them as in step.
    othersWrote(read.othersWrote);
    if (!read.records) {
        m_lastError = read.error;
        emit historyLoadFailed(table, email, read.error);
        return;
    }
    ++m_historyReads;
    QList<Record> out = *read.records;
    QSet<qint64> owners;
    for (const UserEntity &u : *read.users)
        owners.insert(u.rowId);
    if (!read.users->isEmpty() && !m_users.contains(email))
        m_users.insert(email, *read.users);
    // A deletion asked after the read ran after it: its records, already gone from the lists,
    // are left out. (Every other write asked after it is told after this end.)
    const QList<QList<QUuid>> &deleting = deletingOf(table);
    if (!deleting.isEmpty()) {
        QSet<QUuid> gone;
        for (const QList<QUuid> &ids : deleting)
            gone.unite(QSet<QUuid>(ids.cbegin(), ids.cend()));
        out.removeIf([&](const Record &r) { return gone.contains(r.id); });
    }
    if constexpr (table == History::Downloaded)
        emit downloadedLoaded(email, owners, out);
    else
        emit uploadedLoaded(email, owners, out);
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
    lookForOthersWrites();
    const auto start = [&](auto record) {
        using Record = decltype(record);
        deletingOf(table).append(ids);
        // The rows leave at once; a failure brings them back.
        emit historyRemoved(table, ids);
        const auto told = toldAs<Record>(Write::Delete);
        later<std::pair<bool, QString>>(
            [ids, ofEmail, told](HistoryConnection &c) {
                const bool ok = c.deleteRecords<Record>(ids, ofEmail, told);
                return std::pair(ok, ok ? QString() : c.lastError());
            },
            [this, table](std::pair<bool, QString> ended) { deletionEnded(table, ended.first, ended.second); }, true);
        emit deletionsChanged(table);
    };
    if (table == History::Downloaded)
        start(DownloadedFileEntity());
    else
        start(UploadedEntity());
    return true;
}

void PersistenceController::deletionEnded(History table, bool ok, const QString &error)
{
    // Ends come back in the order the deletions were asked.
    deletingOf(table).removeFirst();
    if (!ok) {
        m_lastError = error;
        qCWarning(lcStore) << "deletion failed:" << error;
        // What the list shows is read again, with the records that stayed.
        emit historyReloaded(table);
        emit historyDeleteFailed(table, error);
    }
    emit deletionsChanged(table);
}

}  // namespace nuvexa
