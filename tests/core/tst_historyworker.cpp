// The history's thread and the file it writes into. A record written into the log, then the file
// harmed before the log is copied into it (cut short, random bytes over its first pages, another
// history copied over it in place), then another record: that record is refused, the file is
// noted as damaged, and nothing of the client's is written over what was put there, not even as
// the thread ends. Another start's record and copy, or another program's copy of the log, in the
// same place are no damage: the next record is written.
#include "historyfiles.h"
#include "testenv.h"

#include "core/fs/fileidentity.h"
#include "core/store/historyconnection.h"
#include "core/store/historyworker.h"
#include "core/store/persistencecontroller.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <mutex>

#include <unistd.h>

using namespace nuvexa;

namespace {

const QString kEmail = QStringLiteral("someone@example.com");

// Records `name` through `worker` as a finished download does: what the file answered.
HistoryWorker::Answer record(HistoryWorker &worker, const QString &name)
{
    std::promise<HistoryWorker::Answer> answered;
    std::future<HistoryWorker::Answer> answer = answered.get_future();
    worker.postKept(
        [name](HistoryConnection &c) {
            bool added = false;
            const auto owner = c.ownerOf(kEmail, &added);
            return owner
                && c.insertRecords(
                    QList<DownloadedFileEntity>{{QUuid::createUuid(), QStringLiteral("link"), QStringLiteral("/tmp"),
                                                 name, QStringLiteral("1 KB"), *owner}});
        },
        [&answered, told = false](HistoryWorker::Attempt, HistoryWorker::Answer a, const QString &) mutable {
            if (!std::exchange(told, true))
                answered.set_value(a);
        },
        1);
    return answer.get();
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `statements` on another connection to `path`, as another start or program does.
bool asAnother(const QString &path, const QStringList &statements)
{
    bool ok = true;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("another"));
        other.setDatabaseName(path);
        ok = other.open();
        QSqlQuery q(other);
        for (const QString &statement : statements)
            ok = ok && q.exec(statement);
        q.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("another"));
    return ok;
}

}  // namespace

class TestHistoryWorker : public QObject {
    Q_OBJECT

private slots:
    void harmBetweenARecordAndItsCopy_data()
    {
        QTest::addColumn<QString>("harm");
        QTest::addColumn<bool>("damage");
        QTest::newRow("cut short") << "cut short" << true;
        QTest::newRow("random bytes over its first pages") << "first pages" << true;
        QTest::newRow("another history copied over it in place") << "copied over" << true;
        QTest::newRow("another start's record and copy") << "another start" << false;
        QTest::newRow("another program's copy of the log") << "another copy" << false;
    }

    void harmBetweenARecordAndItsCopy()
    {
        QFETCH(QString, harm);
        QFETCH(bool, damage);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        QVERIFY(test::writeHistory(path, test::largeHistory(kEmail, 6000)));
        {
            PersistenceController made(false, path);  // stamped as the client's
            QVERIFY(made.isOpen());
        }
        const QString other = dir.filePath(QStringLiteral("other.sqlite"));
        QVERIFY(test::writeHistory(other, test::largeHistory(QStringLiteral("other@example.com"), 300)));

        std::mutex noted;
        QList<fs::FileIdentity> marked;
        HistoryWorker::Renewal renewal;
        renewal.make = [](const HistoryWorker::SideFiles &, QString *why) {
            *why = QStringLiteral("not made again here");
            return false;
        };
        renewal.damaged = [&](const fs::FileIdentity &file) {
            std::lock_guard lock(noted);
            marked.append(file);
        };
        QByteArray harmed;
        {
            // No copy of the log comes while the test runs: the harm lands before it.
            HistoryWorker worker(path, renewal, std::chrono::hours(1), std::chrono::hours(1));
            QCOMPARE(record(worker, QStringLiteral("first.bin")), HistoryWorker::Answer::Written);
            if (harm == QLatin1String("cut short")) {
                QVERIFY(::truncate(QFile::encodeName(path).constData(), 700000) == 0);
            } else if (harm == QLatin1String("first pages")) {
                QByteArray noise(3 * 4096, Qt::Uninitialized);
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()),
                                                      noise.size() / int(sizeof(quint32)));
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadWrite));
                QCOMPARE(file.write(noise), noise.size());
            } else if (harm == QLatin1String("copied over")) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                const QByteArray bytes = contentOf(other);
                QCOMPARE(file.write(bytes), bytes.size());
            } else if (harm == QLatin1String("another start")) {
                QVERIFY(asAnother(path,
                                  {QStringLiteral("INSERT INTO DownloadedFileEntity (id, linkCode, location, name,"
                                                  " size, ofUser) VALUES ('x-another', 'L', '/tmp',"
                                                  " 'another.bin', '1 KB', 1)"),
                                   QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")}));
            } else {
                QVERIFY(asAnother(path, {QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")}));
            }
            harmed = contentOf(path);
            QVERIFY(!harmed.isEmpty());
            QCOMPARE(record(worker, QStringLiteral("second.bin")),
                     damage ? HistoryWorker::Answer::Refused : HistoryWorker::Answer::Written);
        }
        std::lock_guard lock(noted);
        if (!damage) {
            QVERIFY(marked.isEmpty());
            const QByteArray now = contentOf(path);
            QVERIFY(now.contains("first.bin") && now.contains("second.bin"));
            return;
        }
        // Noted once, as the file stands; nothing of the client's written over the harm.
        QCOMPARE(marked.size(), 1);
        QVERIFY(marked.first().isSameInode(fs::identityOfPath(path)));
        QVERIFY(contentOf(path) == harmed);
    }
};

NUVEXA_TEST_MAIN(TestHistoryWorker)

#include "tst_historyworker.moc"
