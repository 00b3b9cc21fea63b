#pragma once
// One connection to the history and the statements made on it: every read and write of the
// records goes through one of these, used by one thread only (the history's own thread for a
// store on disk, the window's for a store in memory).
#include "core/store/persistencecontroller.h"

#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariantList>

#include <functional>
#include <optional>
#include <utility>

class QSqlError;

namespace nuvexa {

class HistoryConnection {
public:
    // `name`: a connection added to QSqlDatabase by the thread that uses this.
    explicit HistoryConnection(QString name);
    HistoryConnection(const HistoryConnection &) = delete;
    HistoryConnection &operator=(const HistoryConnection &) = delete;

    QString name() const { return m_name; }
    bool isOpen() const;
    // The last failure, as SQLite words it: for the log, never for the screen.
    QString lastError() const { return m_lastError; }
    // SQLite's primary code of that failure (0: none known): why a write was refused.
    int lastErrorCode() const { return m_lastCode; }
    void setLastError(const QString &error)
    {
        m_lastError = error;
        m_lastCode = 0;
    }
    // The history's path holds nothing that can be opened as the history any more (a folder put
    // where it was removed): the connection stays closed and every write is refused, `why` kept as
    // the last failure, until the path can be opened again.
    bool placeLost() const { return m_placeLost; }
    void setPlaceLost(const QString &why)
    {
        m_placeLost = true;
        setLastError(why);
    }
    void clearPlaceLost() { m_placeLost = false; }
    // The file was found damaged while in use: the connection stays closed and every write is
    // refused, `why` kept as the last failure, until another file stands at the path.
    bool damaged() const { return m_damaged; }
    void setDamaged(const QString &why)
    {
        m_damaged = true;
        m_lastError = why;
        m_lastCode = kCorrupt;
    }
    void clearDamaged() { m_damaged = false; }
    // A statement met a damaged file (SQLite's SQLITE_CORRUPT or SQLITE_NOTADB) since the last
    // call: true once for each.
    bool takeDamageSeen() { return std::exchange(m_damageSeen, false); }
    static bool isDamage(int code) { return code == kCorrupt || code == kNotADatabase; }
    // A write was refused because the connection has the file open for reading only (the file
    // could not be opened for writing when it was opened): true once for each such refusal.
    bool takeReadOnly() { return std::exchange(m_readOnly, false); }
    // How long a statement waits for the file while another connection holds it: the usual wait,
    // or, `briefly`, hardly at all (the tries again of writes the file refused, which must not
    // hold up this thread's other work for long).
    void waitBriefly(bool briefly);
    // Lets go of the statements kept (before the connection closes).
    void clearStatements() { m_statements.clear(); }

    // A statement with no values, not kept.
    bool exec(const QString &sql);
    // Runs a statement with its values; the statement is prepared once and kept (a finished
    // transfer writes a record: parsing the SQL every time dominated). The statement to read
    // from, or null after a failure; finish() it when read.
    QSqlQuery *run(const QString &sql, const QVariantList &binds);
    // run() for a statement that returns no rows.
    bool execute(const QString &sql, const QVariantList &binds);

    // "email == %@" on users; nullopt on a query error.
    std::optional<QList<UserEntity>> users(const QString &email);
    // The new row's rowid goes to `rowId`, when given (nullopt when the driver cannot tell it).
    bool insertUser(const UserEntity &user, std::optional<qint64> *rowId = nullptr);
    // The rowid of the first user with `email`, the user's row written first when there is none
    // (`added` tells); nullopt on a failure.
    std::optional<qint64> ownerOf(const QString &email, bool *added);
    // All of them in one transaction: all are stored, or none. `begun`, if any, is called once
    // the transaction holds the file for writing (the write hook of tests).
    template <typename Record>
    bool insertRecords(const QList<Record> &records, const std::function<void()> &begun = {});
    // The records of the users with `email`, or all with nullopt, in the order of the rows.
    template <typename Record>
    std::optional<QList<Record>> selectRecords(const std::optional<QString> &email);
    // The records of `ids` (of the users with `email` only, when given), in one transaction.
    template <typename Record>
    bool deleteRecords(const QList<QUuid> &ids, const std::optional<QString> &email,
                       const std::function<void()> &begun = {});
    template <typename Record>
    bool deleteAll();

    // Whether another connection committed since the last look (the first look: true). The
    // counter moves only with other connections' commits, never with this one's: with every
    // write of this store on this connection, a change is another start's.
    std::optional<bool> othersWrote();
    // The connection was opened again: what others wrote meanwhile is not known, so the next
    // look says they wrote.
    void forgetLook() { m_version = -1; }
    // SQLite's count that moves with every other connection's commit (PRAGMA data_version), read
    // apart from the looks above; nullopt on a failure.
    std::optional<qint64> dataVersion();

private:
    // A write transaction, taken for writing at once: it waits for another writer here, not
    // half way through.
    bool begin();
    bool commit();
    void rollback();

    const QString m_name;
    QHash<QString, QSqlQuery> m_statements;
    // Keeps `error` as the last failure.
    void failed(const QSqlError &error);
    // Ends the reading of `q`'s rows: false, its error kept, when they ended in an error.
    bool readToEnd(QSqlQuery &q);

    QString m_lastError;
    int m_lastCode = 0;
    int m_usualWait = -1;  // ms, read at the first change
    qint64 m_version = -1;
    bool m_readOnly = false;
    bool m_placeLost = false;
    bool m_damaged = false;
    bool m_damageSeen = false;
    static constexpr int kCorrupt = 11;  // SQLITE_CORRUPT
    static constexpr int kNotADatabase = 26;  // SQLITE_NOTADB
};

}  // namespace nuvexa
