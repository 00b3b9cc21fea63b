/*
 * Builds SQLite history files from plain lists of SQL statements. The list builders stack on one
 * another: the schema comes first, records follow, and variants drop or replace single entries.
 * writeHistory() runs such a list on a file, and historyStamp() reads the version number back.
 * Both open a connection of their own under a fresh name and remove it before returning.
 */
#include "historyfiles.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace nuvexa::test {

namespace {
// Numbers the connection names of writer and reader alike, since addDatabase() with a name already
// in use replaces that connection.
QAtomicInt g_connections;
}

QStringList unstampedSchema()
{
    // No statement sets user_version, so a file made from this list keeps SQLite's default stamp
    // of 0.
    return {
        QStringLiteral("PRAGMA journal_mode = WAL"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS UserEntity ("
                       " rowid INTEGER PRIMARY KEY,"
                       " email TEXT NOT NULL, password TEXT NOT NULL DEFAULT '',"
                       " userId TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS DownloadedFileEntity ("
                       " id TEXT PRIMARY KEY, linkCode TEXT, location TEXT, name TEXT,"
                       " size TEXT, ofUser INTEGER REFERENCES UserEntity(rowid) ON DELETE SET NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS UploadedEntity ("
                       " id TEXT PRIMARY KEY, linkCode TEXT, locationUpload TEXT, name TEXT,"
                       " size TEXT, ofUser INTEGER REFERENCES UserEntity(rowid) ON DELETE SET NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS UserEntity_email ON UserEntity(email)"),
    };
}

QStringList unstampedSchemaWithout(const QString &table)
{
    QStringList statements;
    // The space after the name makes the match exact, so a longer table name with the same
    // beginning stays. The index on UserEntity is kept whatever table is left out.
    for (const QString &s : unstampedSchema())
        if (!s.startsWith(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table + QLatin1Char(' ')))
            statements.append(s);
    return statements;
}

QStringList oneRecordEach(const QString &email)
{
    // The order is user, download, upload: stampedByAnother() picks entries by position, and both
    // records point at rowid 1 from the first.
    return {
        QStringLiteral("INSERT INTO UserEntity (rowid, email, password, userId)"
                       " VALUES (1, '%1', '', '0b5e8a52-6f1e-4c55-9a4e-3c2d1e0f9a87')")
            .arg(email),
        QStringLiteral("INSERT INTO DownloadedFileEntity (id, linkCode, location, name, size, ofUser)"
                       " VALUES ('6c1f0e2a-1b7d-4f3e-8a9c-2d4b6e8f0a13', 'DLOLD1', '/tmp', 'old.bin', '1 KB', 1)"),
        QStringLiteral("INSERT INTO UploadedEntity (id, linkCode, locationUpload, name, size, ofUser)"
                       " VALUES ('9e3d5b71-2c4a-4d8f-b6e0-7a1c3f5d9b24', 'https://x/file/UPOLD1', 'Docs',"
                       " 'old-up.bin', '2 KB', 1)"),
    };
}

QStringList largeHistory(const QString &email, int fillers)
{
    QStringList statements = unstampedSchema();
    statements.append(oneRecordEach(email));
    // The recursive query counts i from 1 up to fillers, so 3 gives the ids z00000001 to
    // z00000003. The 40 zero bytes become 80 hex digits that pad each name. arg() replaces just
    // the lowest-numbered marker, %1, and leaves the printf formats alone.
    statements.append(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                                     " INSERT INTO DownloadedFileEntity (id, linkCode, location, name, size, ofUser)"
                                     " SELECT printf('z%08d', i), 'FILL', '/tmp', printf('filler-%06d-%s.bin', i,"
                                     " hex(zeroblob(40))), '1 KB', NULL FROM n")
                          .arg(fillers));
    return statements;
}

QStringList stampedByAnother(int stamp, const QString &email)
{
    QStringList statements = unstampedSchemaWithout(QStringLiteral("DownloadedFileEntity"));
    statements.append(QStringLiteral("CREATE TABLE DownloadedFileEntity ("
                                     " id TEXT PRIMARY KEY, linkCode TEXT, location TEXT, name TEXT,"
                                     " size TEXT, ofUser INTEGER REFERENCES UserEntity(rowid) ON DELETE SET NULL,"
                                     " finishedAt INTEGER NOT NULL)"));
    statements.append(QStringLiteral("PRAGMA user_version = %1").arg(stamp));
    const QStringList records = oneRecordEach(email);
    statements.append(records.at(0));
    // Stands in for records.at(1), which gives no finishedAt and would be refused by the NOT NULL
    // column.
    statements.append(QStringLiteral("INSERT INTO DownloadedFileEntity (id, linkCode, location, name, size, ofUser,"
                                     " finishedAt) VALUES ('6c1f0e2a-1b7d-4f3e-8a9c-2d4b6e8f0a13', 'DLNEW1', '/tmp',"
                                     " 'new.bin', '1 KB', 1, 1765000000)"));
    statements.append(records.at(2));
    return statements;
}

bool writeHistory(const QString &path, const QStringList &statements)
{
    const QString name = QStringLiteral("test-history-writer-%1").arg(g_connections.fetchAndAddRelaxed(1));
    bool ok = true;
    {
        // The inner block ends the life of the query and the database handle before
        // removeDatabase(), which warns when a connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        // The first failure ends the run, and statements already executed stay in the file because
        // no transaction surrounds them.
        for (const QString &s : statements) {
            if (!ok)
                break;
            ok = q.exec(s);
            if (!ok)
                qWarning("%s: %s", qPrintable(s), qPrintable(q.lastError().text()));
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

int historyStamp(const QString &path)
{
    const QString name = QStringLiteral("test-history-reader-%1").arg(g_connections.fetchAndAddRelaxed(1));
    int stamp = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // Must be set before open(). Read-only mode also keeps a missing file from being created:
        // open() fails and the result stays -1, distinct from the 0 of an unstamped file.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
                stamp = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return stamp;
}

}  // namespace nuvexa::test
