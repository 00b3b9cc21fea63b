#include "persistencecontroller.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <cstdio>

Q_LOGGING_CATEGORY(lcStore, "nuvexa.store", QtWarningMsg)

namespace nuvexa {

namespace {
QAtomicInt g_counter;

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
    static PersistenceController *p = new PersistenceController(false);
    return *p;
}

QString PersistenceController::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
           + QStringLiteral("/DownloadFile.sqlite");
}

PersistenceController::PersistenceController(bool inMemory, const QString &path)
{
    m_connection = QStringLiteral("nuvexa-store-%1").arg(g_counter.fetchAndAddRelaxed(1));
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (inMemory) {
        m_path = QStringLiteral(":memory:");
    } else {
        m_path = path.isEmpty() ? defaultPath() : path;
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        // Owner-only from the first byte; SQLite's side files copy the mode.
        QFile f(m_path);
        if (!f.exists() && f.open(QIODevice::WriteOnly))
            f.close();
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    d.setDatabaseName(m_path);
    if (!d.open()) {
        m_lastError = d.lastError().text();
        std::printf("Unresolved error %s, {}\n", qPrintable(m_lastError));
        std::fflush(stdout);
        return;
    }
    m_open = exec(QStringLiteral("PRAGMA foreign_keys = ON"))
             && (inMemory || exec(QStringLiteral("PRAGMA journal_mode = WAL")))
             && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS UserEntity ("
                                    " rowid INTEGER PRIMARY KEY,"
                                    " email TEXT NOT NULL, password TEXT NOT NULL DEFAULT '',"
                                    " userId TEXT)"))
             && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS DownloadedFileEntity ("
                                    " id TEXT PRIMARY KEY, linkCode TEXT, location TEXT, name TEXT,"
                                    " size TEXT, ofUser INTEGER REFERENCES UserEntity(rowid) ON DELETE SET NULL)"))
             && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS UploadedEntity ("
                                    " id TEXT PRIMARY KEY, linkCode TEXT, locationUpload TEXT, name TEXT,"
                                    " size TEXT, ofUser INTEGER REFERENCES UserEntity(rowid) ON DELETE SET NULL)"))
             && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS UserEntity_email ON UserEntity(email)"));
    if (!m_open) {
        std::printf("Unresolved error %s, {}\n", qPrintable(m_lastError));
        std::fflush(stdout);
    }
}

PersistenceController::~PersistenceController()
{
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

std::optional<QList<UserEntity>> PersistenceController::fetchUsers(const QString &email)
{
    QSqlQuery q(db(m_connection));
    q.prepare(QStringLiteral("SELECT rowid, email, password, userId FROM UserEntity WHERE email = ?"));
    q.addBindValue(email);
    if (!m_open || !q.exec()) {
        m_lastError = m_open ? q.lastError().text() : QStringLiteral("store not open");
        return std::nullopt;
    }
    QList<UserEntity> out;
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                    QUuid(q.value(3).toString())});
    return out;
}

bool PersistenceController::insertUser(const UserEntity &user)
{
    QSqlQuery q(db(m_connection));
    q.prepare(QStringLiteral("INSERT INTO UserEntity (email, password, userId) VALUES (?, ?, ?)"));
    q.addBindValue(user.email);
    q.addBindValue(user.password.isNull() ? QStringLiteral("") : user.password);
    q.addBindValue(user.userId.toString(QUuid::WithoutBraces));
    if (!m_open || !q.exec()) {
        m_lastError = m_open ? q.lastError().text() : QStringLiteral("store not open");
        return false;
    }
    return true;
}

bool PersistenceController::insertDownloaded(const DownloadedFileEntity &e)
{
    QSqlQuery q(db(m_connection));
    q.prepare(QStringLiteral("INSERT INTO DownloadedFileEntity (id, linkCode, location, name, size, ofUser)"
                             " VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(e.id.toString(QUuid::WithoutBraces));
    q.addBindValue(e.linkCode);
    q.addBindValue(e.location);
    q.addBindValue(e.name);
    q.addBindValue(e.size);
    q.addBindValue(ownerTo(e.ofUser));
    if (!m_open || !q.exec()) {
        m_lastError = m_open ? q.lastError().text() : QStringLiteral("store not open");
        return false;
    }
    return true;
}

std::optional<QList<DownloadedFileEntity>> PersistenceController::fetchDownloaded(const QString &email)
{
    QSqlQuery q(db(m_connection));
    q.prepare(QStringLiteral("SELECT d.id, d.linkCode, d.location, d.name, d.size, d.ofUser"
                             " FROM DownloadedFileEntity d JOIN UserEntity u ON d.ofUser = u.rowid"
                             " WHERE u.email = ? ORDER BY d.rowid"));
    q.addBindValue(email);
    if (!m_open || !q.exec()) {
        m_lastError = m_open ? q.lastError().text() : QStringLiteral("store not open");
        return std::nullopt;
    }
    QList<DownloadedFileEntity> out;
    while (q.next())
        out.append({QUuid(q.value(0).toString()), q.value(1).toString(), q.value(2).toString(),
                    q.value(3).toString(), q.value(4).toString(), ownerFrom(q.value(5))});
    return out;
}

static bool deleteIds(const QString &connection, const QString &table, const QList<QUuid> &ids, QString &err)
{
    QSqlDatabase d = QSqlDatabase::database(connection, false);
    d.transaction();
    QSqlQuery q(d);
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(table));  // table: fixed names only
    for (const QUuid &id : ids) {
        q.addBindValue(id.toString(QUuid::WithoutBraces));
        if (!q.exec()) {
            err = q.lastError().text();
            d.rollback();
            return false;
        }
    }
    return d.commit();
}

bool PersistenceController::deleteDownloaded(const QList<QUuid> &ids)
{
    return m_open && deleteIds(m_connection, QStringLiteral("DownloadedFileEntity"), ids, m_lastError);
}

bool PersistenceController::deleteAllDownloaded()
{
    return m_open && exec(QStringLiteral("DELETE FROM DownloadedFileEntity"));
}

bool PersistenceController::insertUploaded(const UploadedEntity &e)
{
    QSqlQuery q(db(m_connection));
    q.prepare(QStringLiteral("INSERT INTO UploadedEntity (id, linkCode, locationUpload, name, size, ofUser)"
                             " VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(e.id.toString(QUuid::WithoutBraces));
    q.addBindValue(e.linkCode);
    q.addBindValue(e.locationUpload);
    q.addBindValue(e.name);
    q.addBindValue(e.size);
    q.addBindValue(ownerTo(e.ofUser));
    if (!m_open || !q.exec()) {
        m_lastError = m_open ? q.lastError().text() : QStringLiteral("store not open");
        return false;
    }
    return true;
}

std::optional<QList<UploadedEntity>> PersistenceController::fetchUploaded(const QString &email)
{
    QSqlQuery q(db(m_connection));
    q.prepare(QStringLiteral("SELECT d.id, d.linkCode, d.locationUpload, d.name, d.size, d.ofUser"
                             " FROM UploadedEntity d JOIN UserEntity u ON d.ofUser = u.rowid"
                             " WHERE u.email = ? ORDER BY d.rowid"));
    q.addBindValue(email);
    if (!m_open || !q.exec()) {
        m_lastError = m_open ? q.lastError().text() : QStringLiteral("store not open");
        return std::nullopt;
    }
    QList<UploadedEntity> out;
    while (q.next())
        out.append({QUuid(q.value(0).toString()), q.value(1).toString(), q.value(2).toString(),
                    q.value(3).toString(), q.value(4).toString(), ownerFrom(q.value(5))});
    return out;
}

bool PersistenceController::deleteUploaded(const QList<QUuid> &ids)
{
    return m_open && deleteIds(m_connection, QStringLiteral("UploadedEntity"), ids, m_lastError);
}

}  // namespace nuvexa
