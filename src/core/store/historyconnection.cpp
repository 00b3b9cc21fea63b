/*
 * Reads and writes the history tables over a named SQLite connection. run() prepares a statement
 * once per SQL text and keeps it for reuse; its callers finish the query when done, so no open
 * read lingers. Bulk inserts and deletes work in chunks inside one transaction and roll back whole
 * at the first failure. Errors pass through failed(), which keeps the text and code, and callers
 * get false or nullopt, so a failed read is never mistaken for an empty one.
 */
#include "core/store/historyconnection.h"

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QVariant>

#include <initializer_list>
#include <type_traits>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace nuvexa {

namespace {

// The two history tables have the same shape; only the table and its location column differ
// (both fixed names, never input).
template <typename Record>
struct TableOf;
template <>
struct TableOf<DownloadedFileEntity> {
    static constexpr const char *name = "DownloadedFileEntity";
    static constexpr const char *location = "location";
    // Pointer to the field that matches the location column, so that one insertRecords() serves
    // both record types.
    static constexpr QString DownloadedFileEntity::*member = &DownloadedFileEntity::location;
};
template <>
struct TableOf<UploadedEntity> {
    static constexpr const char *name = "UploadedEntity";
    static constexpr const char *location = "locationUpload";
    static constexpr QString UploadedEntity::*member = &UploadedEntity::locationUpload;
};

std::optional<qint64> ownerFrom(const QVariant &v)
{
    // Checked first because toLongLong() turns NULL into 0, which would read as an owner.
    if (v.isNull())
        return std::nullopt;
    return v.toLongLong();
}

// The typed null variant is bound as SQL NULL, the counterpart of ownerFrom().
QVariant ownerTo(const std::optional<qint64> &o) { return o ? QVariant(*o) : QVariant(QMetaType(QMetaType::LongLong)); }

// The largest of `sizes` (largest first) that `left` still fills, else 1: a few fixed statement
// sizes keep the prepared statements few.
qsizetype chunkFor(qsizetype left, std::initializer_list<qsizetype> sizes)
{
    for (const qsizetype size : sizes)
        if (left >= size)
            return size;
    // Falling back to 1 keeps the callers' loops moving until nothing is left.
    return 1;
}

// `rows` rows of values in one statement.
QString historyInsert(const char *table, const char *locationColumn, qsizetype rows)
{
    // insertRecords() binds its values by position, so this column order and its own must change
    // together. Table and column names cannot be bound, hence the arg().
    QString sql = QStringLiteral("INSERT INTO %1 (id, linkCode, %2, name, size, ofUser) VALUES ")
                      .arg(QLatin1String(table), QLatin1String(locationColumn));
    for (qsizetype i = 0; i < rows; ++i)
        sql += i == 0 ? QStringLiteral("(?, ?, ?, ?, ?, ?)") : QStringLiteral(", (?, ?, ?, ?, ?, ?)");
    return sql;
}

QString historySelect(const char *table, const char *locationColumn, bool ofEmail)
{
    // selectRecords() reads these columns by number, in this order.
    const QString columns = QStringLiteral("SELECT d.id, d.linkCode, d.%2, d.name, d.size, d.ofUser FROM %1 d")
                                .arg(QLatin1String(table), QLatin1String(locationColumn));
    // The inner join leaves out records without an owner, or whose owner has no row in UserEntity;
    // the other form returns them too.
    return ofEmail ? columns
            + QStringLiteral(" JOIN UserEntity u ON d.ofUser = u.rowid"
                             " WHERE u.email = ? ORDER BY d.rowid")
                   : columns + QStringLiteral(" ORDER BY d.rowid");
}

// Deletes the records of `ids` (of the users with `email` alone, when given) by sets of ids: a
// selection of a hundred thousand records is a few hundred statements, not one per record.
QString historyDelete(const char *table, bool ofEmail, qsizetype ids)
{
    QString sql = QStringLiteral("DELETE FROM %1 WHERE ").arg(QLatin1String(table));
    // This placeholder comes before those of the ids, so the email has to be bound first.
    if (ofEmail)
        sql += QStringLiteral("ofUser IN (SELECT rowid FROM UserEntity WHERE email = ?) AND ");
    // The first placeholder is always written, so `ids` must be at least 1; three ids give "IN (?,
    // ?, ?)".
    sql += QStringLiteral("id IN (?");
    for (qsizetype i = 1; i < ids; ++i)
        sql += QStringLiteral(", ?");
    return sql + QLatin1Char(')');
}

}  // namespace

HistoryConnection::HistoryConnection(QString name) : m_name(std::move(name)) {}

void HistoryConnection::failed(const QSqlError &error)
{
    m_lastError = error.text();
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber);
    // SQLite's extended codes hold the primary code in their low byte: 264 becomes 8. A code that
    // is not a number counts as 0.
    m_lastCode = isNumber ? code & 0xff : 0;
    constexpr int kReadOnly = 8;  // SQLITE_READONLY
    if (m_lastCode == kReadOnly)
        m_readOnly = true;
    if (isDamage(m_lastCode))
        m_damageSeen = true;
}

bool HistoryConnection::readToEnd(QSqlQuery &q)
{
    // A step that fails ends the rows as the last one does: only the error tells the two apart,
    // and rows read before a damaged page are not the whole of them.
    const QSqlError error = q.lastError();
    // finish() clears the query's error, which is why it was copied before.
    q.finish();
    if (!error.isValid())
        return true;
    failed(error);
    qCWarning(lcStore) << "read failed:" << m_lastError;
    return false;
}

void HistoryConnection::waitBriefly(bool briefly)
{
    constexpr int kBriefWaitMs = 100;
    // A negative value means the usual wait is not known yet. It has to be read before the first
    // change, or the brief wait would be taken for the usual one; if it can't be read, the setting
    // stays as it is.
    if (m_usualWait < 0) {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.exec(QStringLiteral("PRAGMA busy_timeout")) || !q.next())
            return;
        m_usualWait = q.value(0).toInt();
    }
    // Brief never means longer: a usual wait of 5000 ms drops to 100, one of 50 stays 50.
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(briefly ? qMin(kBriefWaitMs, m_usualWait) : m_usualWait));
}

// The `false` here and in the other lookups keeps Qt from opening a closed connection as a side
// effect.
bool HistoryConnection::isOpen() const { return QSqlDatabase::database(m_name, false).isOpen(); }

bool HistoryConnection::exec(const QString &sql)
{
    // For statements without values; the query is not cached and ends with this function.
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    if (!q.exec(sql)) {
        failed(q.lastError());
        qCWarning(lcStore) << "statement failed:" << m_lastError;
        return false;
    }
    return true;
}

// Returns the cached query itself, or null on failure. Running the same SQL again executes that
// query anew, so its rows must be read before then.
QSqlQuery *HistoryConnection::run(const QString &sql, const QVariantList &binds)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        q.setForwardOnly(true);  // rows are read once, in order: none is kept for going back
        // A statement that fails to prepare is not cached, so the next call tries again.
        if (!q.prepare(sql)) {
            failed(q.lastError());
            return nullptr;
        }
        it = m_statements.insert(sql, q);
    }
    QSqlQuery &q = *it;
    // Values go in by position; `binds` must fill every placeholder, as a cached query was used
    // with other values before.
    for (qsizetype i = 0; i < binds.size(); ++i)
        q.bindValue(int(i), binds.at(i));
    if (!q.exec()) {
        failed(q.lastError());
        // Resets the failed statement, which stays cached for the next run.
        q.finish();
        return nullptr;
    }
    return &q;
}

bool HistoryConnection::execute(const QString &sql, const QVariantList &binds)
{
    QSqlQuery *q = run(sql, binds);
    if (!q)
        return false;
    q->finish();
    return true;
}

// IMMEDIATE takes the write lock at once, so a database busy with another writer fails here and
// not halfway through the rows.
bool HistoryConnection::begin() { return exec(QStringLiteral("BEGIN IMMEDIATE")); }

bool HistoryConnection::commit()
{
    if (exec(QStringLiteral("COMMIT")))
        return true;
    // A COMMIT that fails can leave the transaction open, and the next BEGIN would then fail.
    rollback();
    return false;
}

void HistoryConnection::rollback()
{
    // Its result does not go to failed(), so the error that led here stays the last one.
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.exec(QStringLiteral("ROLLBACK"));  // nothing to undo when the transaction is gone already
}

// An empty list means that no user has this email; nullopt means that the read failed. ownerOf()
// adds a user only in the first case.
std::optional<QList<UserEntity>> HistoryConnection::users(const QString &email)
{
    QSqlQuery *q =
        run(QStringLiteral("SELECT rowid, email, password, userId FROM UserEntity WHERE email = ?"), {email});
    if (!q)
        return std::nullopt;
    QList<UserEntity> out;
    while (q->next())
        out.append(
            {q->value(0).toLongLong(), q->value(1).toString(), q->value(2).toString(), QUuid(q->value(3).toString())});
    if (!readToEnd(*q))
        return std::nullopt;
    return out;
}

bool HistoryConnection::insertUser(const UserEntity &user, std::optional<qint64> *rowId)
{
    // Qt binds a null QString as SQL NULL, so a null password is replaced with a string that is
    // not null.
    QSqlQuery *q = run(QStringLiteral("INSERT INTO UserEntity (email, password, userId) VALUES (?, ?, ?)"),
                       {user.email, user.password.isNull() ? QStringLiteral("") : user.password,
                        user.userId.toString(QUuid::WithoutBraces)});
    if (!q)
        return false;
    if (rowId) {
        // Read before finish(), while the query still holds the result of the insert.
        const QVariant id = q->lastInsertId();
        *rowId = id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
    }
    q->finish();
    return true;
}

std::optional<qint64> HistoryConnection::ownerOf(const QString &email, bool *added)
{
    *added = false;
    auto found = users(email);
    if (found && found->isEmpty()) {
        // The 0 is only a filler: insertUser() does not write rowId, and the row's real number
        // comes from reading the user again below.
        if (!insertUser({0, email, QString(), QUuid::createUuid()}))
            return std::nullopt;
        *added = true;
        found = users(email);
    }
    if (!found || found->isEmpty())
        return std::nullopt;
    // Should several users share the email, the first row read is the owner.
    return found->first().rowId;
}

template <typename Record>
bool HistoryConnection::insertRecords(const QList<Record> &records, const std::function<void()> &begun)
{
    using T = TableOf<Record>;
    if (!begin())
        return false;
    // Called once the write lock is held and before any row is written. It also runs for an empty
    // list, which commits an empty transaction.
    if (begun)
        begun();
    // Several rows per statement: a burst of thousands of records costs a few hundred
    // statements. Chunks of fixed sizes keep the prepared statements few.
    qsizetype at = 0;
    // 150 records go as chunks of 64, 64, 16, 4, 1 and 1: six statements, but only four different
    // SQL texts to prepare.
    while (at < records.size()) {
        const qsizetype chunk = chunkFor(records.size() - at, {64, 16, 4});
        QVariantList binds;
        binds.reserve(chunk * 6);
        for (qsizetype i = 0; i < chunk; ++i) {
            const Record &e = records.at(at + i);
            // Six values per record, in the column order of historyInsert().
            binds << e.id.toString(QUuid::WithoutBraces) << e.linkCode << e.*T::member << e.name << e.size
                  << ownerTo(e.ofUser);
        }
        if (!execute(historyInsert(T::name, T::location, chunk), binds)) {
            // Takes back the earlier chunks too, so the table holds all the records or none of
            // them.
            rollback();
            return false;
        }
        at += chunk;
    }
    return commit();
}

template <typename Record>
std::optional<QList<Record>> HistoryConnection::selectRecords(const std::optional<QString> &email)
{
    using T = TableOf<Record>;
    // Without an email, the records of all owners are read, those with no owner included.
    QSqlQuery *q = email ? run(historySelect(T::name, T::location, true), {*email})
                         : run(historySelect(T::name, T::location, false), {});
    if (!q)
        return std::nullopt;
    QList<Record> out;
    while (q->next())
        out.append({QUuid(q->value(0).toString()), q->value(1).toString(), q->value(2).toString(),
                    q->value(3).toString(), q->value(4).toString(), ownerFrom(q->value(5))});
    // Rows gathered before a failed step are thrown away, so a partial history never passes for
    // the whole.
    if (!readToEnd(*q))
        return std::nullopt;
    return out;
}

template <typename Record>
bool HistoryConnection::deleteRecords(const QList<QUuid> &ids, const std::optional<QString> &email,
                                      const std::function<void()> &begun)
{
    if (!begin())
        return false;
    if (begun)
        begun();
    qsizetype at = 0;
    while (at < ids.size()) {
        // 1100 ids go as 500, 500, 64, four times 8 and four single ones: eleven statements.
        const qsizetype chunk = chunkFor(ids.size() - at, {500, 64, 8});
        QVariantList binds;
        // One more than the ids, for the email that precedes them.
        binds.reserve(chunk + 1);
        if (email)
            binds << *email;
        for (qsizetype i = 0; i < chunk; ++i)
            binds << ids.at(at + i).toString(QUuid::WithoutBraces);
        if (!execute(historyDelete(TableOf<Record>::name, email.has_value(), chunk), binds)) {
            rollback();
            return false;
        }
        at += chunk;
    }
    return commit();
}

template <typename Record>
bool HistoryConnection::deleteAll()
{
    // A single statement is a transaction of its own in SQLite, so it needs no begin() or
    // commit().
    return exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(TableOf<Record>::name)));
}

std::optional<bool> HistoryConnection::othersWrote()
{
    const std::optional<qint64> version = dataVersion();
    if (!version)
        return std::nullopt;
    // SQLite changes data_version when another connection commits, not for this connection's own
    // writes. With 3 stored and 4 read, this returns true and stores 4, so the next call returns
    // false unless there was another commit. A failed read returns earlier and leaves the stored
    // version alone.
    return std::exchange(m_version, *version) != *version;
}

std::optional<qint64> HistoryConnection::dataVersion()
{
    QSqlQuery *q = run(QStringLiteral("PRAGMA data_version"), {});
    if (!q)
        return std::nullopt;
    // -1 stands for a missing row and is turned into nullopt below.
    const qint64 version = q->next() ? q->value(0).toLongLong() : -1;
    if (!readToEnd(*q) || version < 0)
        return std::nullopt;
    return version;
}

// The template bodies are in this source file, so other units can link only to the instances named
// here. A new record type needs its own TableOf and a line for each of the four templates.
template bool HistoryConnection::insertRecords(const QList<DownloadedFileEntity> &, const std::function<void()> &);
template bool HistoryConnection::insertRecords(const QList<UploadedEntity> &, const std::function<void()> &);
template std::optional<QList<DownloadedFileEntity>> HistoryConnection::selectRecords(const std::optional<QString> &);
template std::optional<QList<UploadedEntity>> HistoryConnection::selectRecords(const std::optional<QString> &);
template bool HistoryConnection::deleteRecords<DownloadedFileEntity>(const QList<QUuid> &,
                                                                     const std::optional<QString> &,
                                                                     const std::function<void()> &);
template bool HistoryConnection::deleteRecords<UploadedEntity>(const QList<QUuid> &, const std::optional<QString> &,
                                                               const std::function<void()> &);
template bool HistoryConnection::deleteAll<DownloadedFileEntity>();
template bool HistoryConnection::deleteAll<UploadedEntity>();

}  // namespace nuvexa
