// A finished transfer's record that the history refuses (another program holds the file past the
// wait, the disk under it is full) is kept and written once the file can be written again, in the
// same run; the user is told once each time records begin to wait, in their language, how many
// wait and why; the end of the history tries once more and counts in the log what it still could
// not write. A record the history can never take is told as not recorded and never waits. A record
// carries its account: the account's row, which the sign-in could not write, is written with it. The
// full disk and read-only cases run this program again under a private mount namespace, the history
// on a small disk or a read-only mount of its own, which only root can make.
#include "emulatorfixture.h"
#include "historyfiles.h"
#include "ownmounts.h"
#include "shownboxes.h"
#include "stdoutcapture.h"
#include "testenv.h"

#include "core/account/loginmodel.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/store/historyrecords.h"
#include "core/store/persistencecontroller.h"
#include "core/transfers/finishedtablemodel.h"
#include "core/uploads/uploadmodel.h"
#include "gui/app/historynotice.h"
#include "gui/download/tabdownloaded.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;

namespace {

constexpr char kChild[] = "NUVEXA_RECORDS_WAITING_CHILD";

// Finished downloads or uploads through their model, against the emulator, recorded in `store`.
class Transfers {
public:
    Transfers(bool uploads, EmulatorFixture &emu, PersistenceController *store)
        : m_uploads(uploads),
          m_emu(emu),
          m_store(store)
    {
        if (uploads) {
            m_up = std::make_unique<UploadModel>();
        } else {
            m_down = std::make_unique<DownloadModel>();
            m_down->setCurrentPopupSystemSavingLocation(m_folder.path());
            m_down->setContext(store);
        }
    }

    // Transfers a new small file named `name` and waits until it has finished: its key.
    QString finish(const QString &name)
    {
        const QStringList before = keys();
        if (m_uploads) {
            const QString path = m_local.filePath(name);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(2000, 'u')) != 2000)
                return {};
            f.close();
            m_up->clearSelectedFileToUpload();
            m_up->getDropFile({path});
            m_up->getUploadUrl(m_store);
        } else {
            const auto node = m_emu.state().createFile("1001", "0", name.toStdString(), {3000, ""});
            if (!node)
                return {};
            m_down->getStorageDownloadLink(
                m_emu.baseUrl() + QStringLiteral("file/") + QString::fromStdString(node->code), QString());
        }
        QString key;
        const bool ended = QTest::qWaitFor(
            [&] {
                for (const QString &k : keys())
                    if (!before.contains(k) && isFinished(k))
                        key = k;
                return !key.isEmpty();
            },
            test::kWaitMs);
        return ended ? key : QString();
    }

    bool listed(const QString &key) const { return keys().contains(key); }

    // A finished upload that stays listed for the run since its record is not stored: it shows
    // its link.
    bool shownWithItsLink(const QString &key) const
    {
        const Uploading entry = m_up->listUploadingFile().value(key);
        return isFinished(key) && entry.recordNotStored && !entry.linkCode.isEmpty();
    }

    // Listed as finished and shown so: a download's row tells "Download completed" (it draws
    // nothing only while its record is on its way).
    bool shownFinished(const QString &key) const
    {
        if (m_uploads)
            return isFinished(key);
        const Downloading entry = m_down->listDownloadingFile().value(key);
        return isFinished(key) && !entry.isSuccessDownload;
    }

    // The names of the demo account's records in `store`, in the order they were written.
    static QStringList recorded(PersistenceController &store, bool uploads)
    {
        QStringList names;
        if (uploads) {
            for (const UploadedEntity &r :
                 store.fetchUploaded(EmulatorFixture::demoEmail()).value_or(QList<UploadedEntity>()))
                names.append(QFileInfo(r.name).fileName());
        } else {
            for (const DownloadedFileEntity &r :
                 store.fetchDownloaded(EmulatorFixture::demoEmail()).value_or(QList<DownloadedFileEntity>()))
                names.append(r.name);
        }
        return names;
    }

private:
    QStringList keys() const
    {
        return m_uploads ? m_up->listUploadingFile().keys() : m_down->listDownloadingFile().keys();
    }
    bool isFinished(const QString &key) const
    {
        if (m_uploads)
            return m_up->listUploadingFile().value(key).status == UploadState::finished;
        return m_down->listDownloadingFile().value(key).state == DownloadState::finished;
    }

    bool m_uploads;
    EmulatorFixture &m_emu;
    PersistenceController *m_store;
    QTemporaryDir m_folder;  // downloads go here
    QTemporaryDir m_local;  // uploads come from here
    std::unique_ptr<DownloadModel> m_down;
    std::unique_ptr<UploadModel> m_up;
};

// What keeps the history from being written: another program's exclusive transaction on it, or
// a full disk under it (its log emptied first, so that a write needs new room).
class Refusal {
public:
    Refusal(const QString &kind, const QString &path, const QString &folder)
        : m_full(kind == QLatin1String("full disk")),
          m_folder(folder)
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kHolder);
        other.setDatabaseName(path);
        if (!other.open())
            return;
        QSqlQuery q(other);
        if (m_full) {
            m_ok = q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && q.next() && q.value(0).toInt() == 0;
            q.finish();
            test::fillDisk(folder);
            return;
        }
        m_ok = q.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    ~Refusal()
    {
        end();
        QSqlDatabase::removeDatabase(kHolder);
    }
    bool ok() const { return m_ok; }
    // The lock released, or the room given back.
    void end()
    {
        QSqlDatabase other = QSqlDatabase::database(kHolder, false);
        if (!other.isOpen())
            return;
        if (m_full) {
            QFile::remove(m_folder + QStringLiteral("/filler"));
        } else {
            QSqlQuery q(other);
            q.exec(QStringLiteral("ROLLBACK"));
        }
        other.close();
    }

private:
    static inline const QString kHolder = QStringLiteral("another program");
    bool m_full;
    QString m_folder;
    bool m_ok = false;
};

}  // namespace

class TestRecordsWaiting : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;

    // The history's folder: on a small disk of its own in the child that runs the full disk
    // cases.
    QString historyFolder(QTemporaryDir &dir, bool smallDisk)
    {
        const QString folder = dir.filePath(QStringLiteral("history"));
        if (!QDir().mkpath(folder))
            return {};
        if (smallDisk && !test::mountSmallDisk(folder, "512k"))
            return {};
        return folder;
    }

    // Shows `window` and tells over it what becomes of the records `store` refuses.
    static bool showFollowing(QWidget &window, PersistenceController &store)
    {
        window.resize(800, 600);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        gui::followRecordsWaiting(*new gui::NoticesInTurn(&window), store);
        return true;
    }

    // Sets `here` when the row runs in this process; a row that needs mounts of its own (a small
    // disk, a read-only mount), outside the child, runs in the child under a private mount
    // namespace.
    void placeRow(bool ownMounts, bool *here)
    {
        *here = !ownMounts || qEnvironmentVariableIsSet(kChild);
        if (*here)
            return;
        if (::geteuid() != 0)
            QSKIP("needs root to give the history mounts of its own");
        const QString tag = QString::fromUtf8(QTest::currentDataTag());
        const QString row =
            QString::fromLatin1(QTest::currentTestFunction()) + (tag.isEmpty() ? QString() : QLatin1Char(':') + tag);
        const test::SelfRun run = test::runSelf(kChild, row, true);
        QVERIFY2(run.passed && !run.skipped, run.said.constData());
    }

    // A history made by an earlier start whose record tables ask for a column this client never
    // writes: every record it is given breaks a NOT NULL constraint.
    static bool makeHistoryWithExtraColumn(const QString &path)
    {
        bool ok = false;
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
            other.setDatabaseName(path);
            if (other.open()) {
                QSqlQuery q(other);
                ok = q.exec(QStringLiteral("CREATE TABLE UserEntity (rowid INTEGER PRIMARY KEY, email TEXT NOT NULL,"
                                           " password TEXT NOT NULL DEFAULT '', userId TEXT)"))
                    && q.exec(QStringLiteral("CREATE TABLE DownloadedFileEntity (id TEXT PRIMARY KEY, linkCode TEXT,"
                                             " location TEXT, name TEXT, size TEXT, ofUser INTEGER REFERENCES"
                                             " UserEntity(rowid) ON DELETE SET NULL, sharedWith TEXT NOT NULL)"))
                    && q.exec(QStringLiteral("CREATE TABLE UploadedEntity (id TEXT PRIMARY KEY, linkCode TEXT,"
                                             " locationUpload TEXT, name TEXT, size TEXT, ofUser INTEGER REFERENCES"
                                             " UserEntity(rowid) ON DELETE SET NULL, sharedWith TEXT NOT NULL)"));
                other.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("maker"));
        return ok;
    }

    // Signs in to the demo account through the sign-in model, the account's row recorded in
    // `store`.
    static bool signIn(PersistenceController &store)
    {
        LoginModel login;
        login.setStore(&store);
        login.setEmail(EmulatorFixture::demoEmail());
        login.setPassword(EmulatorFixture::demoPassword());
        if (!login.loginUser())
            return false;
        return QTest::qWaitFor([&] { return !login.isLoading(); }, test::kWaitMs)
            && Settings::instance().sessionUserEmail() == EmulatorFixture::demoEmail();
    }

    // The demo account's finished list of `table` as its page shows it once opened: its records'
    // names and links, in order.
    static QList<QPair<QString, QString>> listed(PersistenceController &store, PersistenceController::History table)
    {
        const bool uploads = table == PersistenceController::History::Uploaded;
        FinishedTableModel list(uploads ? FinishedTableModel::uploadTitles() : FinishedTableModel::downloadTitles());
        list.follow(&store, table, EmulatorFixture::demoEmail());
        QList<QPair<QString, QString>> rows;
        if (!list.refresh() || !QTest::qWaitFor([&] { return !list.loading(); }, test::kWaitMs))
            return rows;
        for (int row = 0; row < list.rowCount(); ++row)
            rows.append({QFileInfo(list.data(list.index(row, FinishedTableModel::NameColumn)).toString()).fileName(),
                         list.data(list.index(row, FinishedTableModel::LinkColumn)).toString()});
        return rows;
    }

    // A history made before the stamp whose users' table asks for a column this client never
    // writes: the account's row is refused however long it waits.
    static bool makeHistoryRefusingUsers(const QString &path)
    {
        QStringList statements = test::unstampedSchemaWithout(QStringLiteral("UserEntity"));
        statements.insert(1,
                          QStringLiteral("CREATE TABLE UserEntity (rowid INTEGER PRIMARY KEY, email TEXT NOT NULL,"
                                         " password TEXT NOT NULL DEFAULT '', userId TEXT, nick TEXT NOT NULL)"));
        return test::writeHistory(path, statements);
    }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        m_emu->signIn();
    }

    void cleanupTestCase() { m_emu.reset(); }

    void cleanup() { LocalizationService::shared().setLanguage(Language::english_us); }

    void refusedRecordWaitsAndIsToldOnce_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("uploads");
        QTest::addColumn<Language>("language");
        QTest::addColumn<bool>("nextWrite");  // written with the next record, or on its own
        QTest::addColumn<QString>("told");
        const QString held = QStringLiteral(
            "The download and upload history is held by another program and cannot be written now. Finished "
            "downloads and uploads waiting to be recorded: 1. They are recorded as soon as the history can be "
            "written again, while the application runs.");
        const QString heldVi =
            QStringLiteral("Lịch sử tải xuống và tải lên đang bị một chương trình khác giữ nên hiện không ghi được. "
                           "Số tệp tải xuống và tải lên đã hoàn tất đang chờ được ghi vào lịch sử: 1.");
        const QString full = QStringLiteral(
            "The download and upload history cannot be written now: the disk is full. Finished downloads and uploads "
            "waiting to be recorded: 1.");
        const QString fullVi =
            QStringLiteral("Hiện không ghi được lịch sử tải xuống và tải lên: ổ đĩa đã đầy. "
                           "Số tệp tải xuống và tải lên đã hoàn tất đang chờ được ghi vào lịch sử: 1.");
        QTest::newRow("held, a download, English") << "held" << false << Language::english_us << false << held;
        QTest::newRow("held, an upload, Vietnamese") << "held" << true << Language::vietnamese << true << heldVi;
        QTest::newRow("full disk, a download, Vietnamese")
            << "full disk" << false << Language::vietnamese << true << fullVi;
        QTest::newRow("full disk, an upload, English") << "full disk" << true << Language::english_us << false << full;
    }

    // A finished transfer whose record the history refuses stays listed as finished; the user is
    // told once, in their language, how many wait and why; once the file can be written again
    // every waiting record is written, in the order the transfers finished, and leaves the list.
    void refusedRecordWaitsAndIsToldOnce()
    {
        QFETCH(QString, refusal);
        QFETCH(bool, uploads);
        QFETCH(Language, language);
        QFETCH(bool, nextWrite);
        QFETCH(QString, told);
        bool here = false;
        placeRow(refusal == QLatin1String("full disk"), &here);
        if (!here)
            return;
        LocalizationService::shared().setLanguage(language);
        QTemporaryDir dir;
        const QString folder = historyFolder(dir, refusal == QLatin1String("full disk"));
        QVERIFY2(!folder.isEmpty(), strerror(errno));
        const QString path = folder + QStringLiteral("/DownloadFile.sqlite");
        PersistenceController store(false, path);
        QVERIFY(store.isOpen());
        QVERIFY(store.insertUser({0, EmulatorFixture::demoEmail(), QString(), QUuid::createUuid()}));
        QWidget window;
        QVERIFY(showFollowing(window, store));
        {
            Transfers transfers(uploads, *m_emu, &store);
            QString first;
            QString second;
            {
                Refusal refused(refusal, path, folder);
                QVERIFY(refused.ok());
                // A refused record changes nothing of the file: no list reads it again.
                QSignalSpy reloaded(&store, &PersistenceController::historyReloaded);
                first = transfers.finish(QStringLiteral("first.bin"));
                QVERIFY(!first.isEmpty());
                QTRY_COMPARE(store.recordsWaiting(), 1);
                QTRY_VERIFY(transfers.shownFinished(first));
                QTRY_COMPARE(test::shownBoxesOver(&window).size(), 1);
                QMessageBox *box = test::shownBoxesOver(&window).first();
                QVERIFY2(box->text().startsWith(told), qPrintable(box->text()));
                for (const char *sqlite : {"database", "locked", "(5)", "(13)"})
                    QVERIFY2(!box->text().contains(QLatin1String(sqlite)), qPrintable(box->text()));
                QAbstractButton *ok = box->buttons().first();
                QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
                QTRY_VERIFY(test::shownBoxesOver(&window).isEmpty());

                // Once: the next refused record is kept without a word more.
                second = transfers.finish(QStringLiteral("second.bin"));
                QVERIFY(!second.isEmpty());
                QTRY_COMPARE(store.recordsWaiting(), 2);
                QTRY_VERIFY(transfers.shownFinished(second));
                QVERIFY(transfers.shownFinished(first));
                QVERIFY(test::shownBoxesOver(&window).isEmpty());
                QCOMPARE(reloaded.size(), 0);
                refused.end();
            }
            QStringList expected{QStringLiteral("first.bin"), QStringLiteral("second.bin")};
            if (nextWrite) {
                QVERIFY(!transfers.finish(QStringLiteral("third.bin")).isEmpty());
                expected.append(QStringLiteral("third.bin"));
            }
            QTRY_COMPARE(store.recordsWaiting(), 0);
            QTRY_VERIFY(!transfers.listed(first) && !transfers.listed(second));
            QCOMPARE(Transfers::recorded(store, uploads), expected);
            QVERIFY(test::shownBoxesOver(&window).isEmpty());
            QVERIFY(!store.takeRecordsWaiting());
        }
        // In the file, for the next start.
        PersistenceController again(false, path);
        QCOMPARE(Transfers::recorded(again, uploads).size(), nextWrite ? 3 : 2);
    }

    void eachWaveOfWaitingRecordsIsTold_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("heldOne");
        QTest::addColumn<QString>("fullOne");
        QTest::addColumn<QString>("fullTwo");
        QTest::newRow("English")
            << Language::english_us
            << QStringLiteral("The download and upload history is held by another program and cannot be written "
                              "now. Finished downloads and uploads waiting to be recorded: 1.")
            << QStringLiteral("The download and upload history cannot be written now: the disk is full. Finished "
                              "downloads and uploads waiting to be recorded: 1.")
            << QStringLiteral("The download and upload history cannot be written now: the disk is full. Finished "
                              "downloads and uploads waiting to be recorded: 2.");
        QTest::newRow("Vietnamese")
            << Language::vietnamese
            << QStringLiteral("Lịch sử tải xuống và tải lên đang bị một chương trình khác giữ nên hiện không ghi "
                              "được. Số tệp tải xuống và tải lên đã hoàn tất đang chờ được ghi vào lịch sử: 1.")
            << QStringLiteral("Hiện không ghi được lịch sử tải xuống và tải lên: ổ đĩa đã đầy. Số tệp tải xuống và "
                              "tải lên đã hoàn tất đang chờ được ghi vào lịch sử: 1.")
            << QStringLiteral("Hiện không ghi được lịch sử tải xuống và tải lên: ổ đĩa đã đầy. Số tệp tải xuống và "
                              "tải lên đã hoàn tất đang chờ được ghi vào lịch sử: 2.");
    }

    // Records that begin to wait again after every earlier one was written are told again, once
    // for the wave: a lock held by another program, then, in the same run, a full disk. A box
    // still open follows the count and closes once every record is written.
    void eachWaveOfWaitingRecordsIsTold()
    {
        QFETCH(Language, language);
        QFETCH(QString, heldOne);
        QFETCH(QString, fullOne);
        QFETCH(QString, fullTwo);
        bool here = false;
        placeRow(true, &here);
        if (!here)
            return;
        LocalizationService::shared().setLanguage(language);
        QTemporaryDir dir;
        const QString folder = historyFolder(dir, true);
        QVERIFY2(!folder.isEmpty(), strerror(errno));
        const QString path = folder + QStringLiteral("/DownloadFile.sqlite");
        PersistenceController store(false, path);
        QVERIFY(store.isOpen());
        QVERIFY(store.insertUser({0, EmulatorFixture::demoEmail(), QString(), QUuid::createUuid()}));
        QWidget window;
        QVERIFY(showFollowing(window, store));
        Transfers transfers(false, *m_emu, &store);

        // The first wave: told, and the box closed by the user; the next record waits untold.
        {
            Refusal held(QStringLiteral("held"), path, folder);
            QVERIFY(held.ok());
            QVERIFY(!transfers.finish(QStringLiteral("a1.bin")).isEmpty());
            QTRY_COMPARE(store.recordsWaiting(), 1);
            QTRY_COMPARE(test::shownBoxesOver(&window).size(), 1);
            QMessageBox *box = test::shownBoxesOver(&window).first();
            QVERIFY2(box->text().startsWith(heldOne), qPrintable(box->text()));
            QAbstractButton *ok = box->buttons().first();
            QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
            QTRY_VERIFY(test::shownBoxesOver(&window).isEmpty());
            QVERIFY(!transfers.finish(QStringLiteral("a2.bin")).isEmpty());
            QTRY_COMPARE(store.recordsWaiting(), 2);
            QVERIFY(test::shownBoxesOver(&window).isEmpty());
        }
        QTRY_COMPARE(store.recordsWaiting(), 0);
        QCOMPARE(Transfers::recorded(store, false), (QStringList{QStringLiteral("a1.bin"), QStringLiteral("a2.bin")}));
        QVERIFY(test::shownBoxesOver(&window).isEmpty());

        // The second wave: told anew; the box left open follows the count, and closes once every
        // record is written.
        {
            Refusal full(QStringLiteral("full disk"), path, folder);
            QVERIFY(full.ok());
            QVERIFY(!transfers.finish(QStringLiteral("b1.bin")).isEmpty());
            QTRY_COMPARE(store.recordsWaiting(), 1);
            QTRY_COMPARE(test::shownBoxesOver(&window).size(), 1);
            const QPointer<QMessageBox> box = test::shownBoxesOver(&window).first();
            QVERIFY2(box->text().startsWith(fullOne), qPrintable(box->text()));
            QVERIFY(!transfers.finish(QStringLiteral("b2.bin")).isEmpty());
            QTRY_COMPARE(store.recordsWaiting(), 2);
            QTRY_VERIFY2(box->text().startsWith(fullTwo), qPrintable(box->text()));
            QCOMPARE(test::shownBoxesOver(&window).size(), 1);
        }
        QTRY_COMPARE(store.recordsWaiting(), 0);
        QTRY_VERIFY(test::shownBoxesOver(&window).isEmpty());
        QCOMPARE(Transfers::recorded(store, false),
                 (QStringList{QStringLiteral("a1.bin"), QStringLiteral("a2.bin"), QStringLiteral("b1.bin"),
                              QStringLiteral("b2.bin")}));
    }

    // A look for another start's writes, asked while the history's thread tries a kept record
    // again, is taken behind that try: the window's thread goes on while the try is still held.
    void lookDuringKeptRetryLeavesTheWindowFree()
    {
        bool here = false;
        placeRow(true, &here);
        if (!here)
            return;
        QTemporaryDir dir;
        const QString folder = historyFolder(dir, true);
        QVERIFY2(!folder.isEmpty(), strerror(errno));
        const QString path = folder + QStringLiteral("/DownloadFile.sqlite");
        const QString email = EmulatorFixture::demoEmail();
        PersistenceController store(false, path);
        QVERIFY(store.insertUser({0, email, QString(), QUuid::createUuid()}));
        Refusal full(QStringLiteral("full disk"), path, folder);
        QVERIFY(full.ok());
        // A record takes the hook of the moment it is asked; armed, the hook holds the history's
        // thread at the next try, once it has the file for writing.
        QSemaphore entered;
        QSemaphore letGo;
        std::atomic<bool> armed = false;
        std::atomic<QThread *> triedOn = nullptr;
        std::atomic<bool> leftTheTry = false;
        PersistenceController::setWriteHook([&](PersistenceController::History, PersistenceController::Write write) {
            if (write != PersistenceController::Write::Insert || !armed || triedOn.load() != nullptr)
                return;
            triedOn = QThread::currentThread();
            entered.release();
            letGo.tryAcquire(1, 20000);
            leftTheTry = true;
        });
        const auto noHook = qScopeGuard([&] {
            letGo.release();
            PersistenceController::setWriteHook({});
        });
        HistoryRecords records(HistoryRecords::Table::Downloaded);
        records.record(QStringLiteral("kept.bin"), QStringLiteral("kept.bin"), &store, email,
                       {QUuid::createUuid(), QStringLiteral("link"), dir.path(), QStringLiteral("kept.bin"),
                        QStringLiteral("1 KB")});
        records.flush();
        QTRY_COMPARE(store.recordsWaiting(), 1);
        armed = true;
        QTRY_COMPARE(entered.available(), 1);
        QVERIFY(triedOn != QThread::currentThread());

        store.lookForOthersWrites();
        QVERIFY2(!leftTheTry, "the look waited for the kept record's try");

        letGo.release();
        full.end();
        QTRY_COMPARE(store.recordsWaiting(), 0);
        QCOMPARE(store.fetchDownloaded(email).value_or(QList<DownloadedFileEntity>()).size(), 1);
    }

    void recordRefusedForGoodIsToldAsNotRecorded_data()
    {
        QTest::addColumn<bool>("uploads");
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("told");
        QTest::newRow("a download, English")
            << false << Language::english_us
            << QStringLiteral("The download and upload history refused the records of finished downloads and "
                              "uploads, and will not take them while the application runs. Finished downloads and "
                              "uploads not recorded: 1. They stay listed as finished until the application closes.");
        QTest::newRow("an upload, Vietnamese")
            << true << Language::vietnamese
            << QStringLiteral("Lịch sử tải xuống và tải lên đã từ chối ghi các tệp tải xuống và tải lên đã hoàn tất, "
                              "và sẽ không nhận chúng trong lúc ứng dụng còn chạy. Số tệp tải xuống và tải lên đã "
                              "hoàn tất không được ghi: 1. Chúng vẫn được liệt kê là đã hoàn tất cho đến khi ứng "
                              "dụng đóng.");
    }

    // A history whose record tables ask for a column this client never writes refuses every
    // record however long it waits: the user is told once that it is not recorded, never that it
    // waits; the finished transfer stays listed as finished, and nothing is kept for the quit.
    void recordRefusedForGoodIsToldAsNotRecorded()
    {
        QFETCH(bool, uploads);
        QFETCH(Language, language);
        QFETCH(QString, told);
        LocalizationService::shared().setLanguage(language);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        QVERIFY(makeHistoryWithExtraColumn(path));
        auto store = std::make_unique<PersistenceController>(false, path);
        QVERIFY(store->isOpen());
        QVERIFY(store->insertUser({0, EmulatorFixture::demoEmail(), QString(), QUuid::createUuid()}));
        QWidget window;
        QVERIFY(showFollowing(window, *store));
        QStringList said;
        {
            Transfers transfers(uploads, *m_emu, store.get());
            QSignalSpy reloaded(store.get(), &PersistenceController::historyReloaded);
            const QString first = transfers.finish(QStringLiteral("first.bin"));
            QVERIFY(!first.isEmpty());
            QTRY_COMPARE(store->recordsNotRecorded(), 1);
            QCOMPARE(store->recordsWaiting(), 0);
            QTRY_VERIFY(transfers.shownFinished(first));
            QTRY_COMPARE(test::shownBoxesOver(&window).size(), 1);
            QMessageBox *box = test::shownBoxesOver(&window).first();
            QCOMPARE(box->text(), told);
            QAbstractButton *ok = box->buttons().first();
            QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
            QTRY_VERIFY(test::shownBoxesOver(&window).isEmpty());

            // Told once: the next refused record stays listed without a word more.
            const QString second = transfers.finish(QStringLiteral("second.bin"));
            QVERIFY(!second.isEmpty());
            QTRY_COMPARE(store->recordsNotRecorded(), 2);
            QTRY_VERIFY(transfers.shownFinished(second));
            QVERIFY(transfers.shownFinished(first));
            QCOMPARE(store->recordsWaiting(), 0);
            QVERIFY(test::shownBoxesOver(&window).isEmpty());
            QVERIFY(Transfers::recorded(*store, uploads).isEmpty());
            QCOMPARE(reloaded.size(), 0);
        }
        {
            test::StdoutCapture capture;
            store.reset();
            said = capture.lines();
        }
        QVERIFY2(said.filter(QStringLiteral("could not be written and are lost")).isEmpty(),
                 qPrintable(said.join(QLatin1Char('\n'))));
    }

    // A sign-in while another program holds the history cannot write the account's row; once the
    // history is free, a download and an upload are recorded under the account all the same:
    // listed in Downloaded and Uploaded, the upload with its link, and nothing told or kept.
    void accountSignedInWhileTheHistoryWasHeldGetsItsRecords()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        PersistenceController store(false, path);
        QVERIFY(store.isOpen());
        QWidget window;
        QVERIFY(showFollowing(window, store));
        {
            Refusal held(QStringLiteral("held"), path, dir.path());
            QVERIFY(held.ok());
            QVERIFY(signIn(store));
        }
        // The sign-in could not write the account's row.
        const auto users = store.fetchUsers(EmulatorFixture::demoEmail());
        QVERIFY(users && users->isEmpty());
        Transfers downloads(false, *m_emu, &store);
        Transfers uploads(true, *m_emu, &store);
        const QString download = downloads.finish(QStringLiteral("after-held.bin"));
        QVERIFY(!download.isEmpty());
        const QString upload = uploads.finish(QStringLiteral("after-held-up.bin"));
        QVERIFY(!upload.isEmpty());
        // Stored, they leave the running lists.
        QTRY_VERIFY(!downloads.listed(download) && !uploads.listed(upload));
        QCOMPARE(store.recordsWaiting(), 0);
        QCOMPARE(store.recordsNotRecorded(), 0);
        QVERIFY(test::shownBoxesOver(&window).isEmpty());

        const auto downloaded = listed(store, PersistenceController::History::Downloaded);
        QCOMPARE(downloaded.size(), 1);
        QCOMPARE(downloaded.first().first, QStringLiteral("after-held.bin"));
        const auto uploaded = listed(store, PersistenceController::History::Uploaded);
        QCOMPARE(uploaded.size(), 1);
        QCOMPARE(uploaded.first().first, QStringLiteral("after-held-up.bin"));
        QVERIFY2(uploaded.first().second.startsWith(QLatin1String("http")), qPrintable(uploaded.first().second));
        QCOMPARE(store.fetchUsers(EmulatorFixture::demoEmail()).value_or(QList<UserEntity>()).size(), 1);
    }

    // The finished lists opened after a sign-in that could not write the account's row (another
    // program holds the history) read no record and no row of the account. A download and an
    // upload finish while it is still held; once it is free their records are written with the
    // account's row, and each shows in its open list, as every later one does, without the list
    // being shown again.
    void openListsTakeTheRecordsOnceTheAccountsRowIsWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        PersistenceController store(false, path);
        QVERIFY(store.isOpen());
        Refusal held(QStringLiteral("held"), path, dir.path());
        QVERIFY(held.ok());
        QVERIFY(signIn(store));
        const auto users = store.fetchUsers(EmulatorFixture::demoEmail());
        QVERIFY(users && users->isEmpty());

        FinishedTableModel downloaded(FinishedTableModel::downloadTitles());
        FinishedTableModel uploaded(FinishedTableModel::uploadTitles());
        downloaded.follow(&store, PersistenceController::History::Downloaded, EmulatorFixture::demoEmail());
        uploaded.follow(&store, PersistenceController::History::Uploaded, EmulatorFixture::demoEmail());
        QVERIFY(downloaded.refresh() && uploaded.refresh());
        QTRY_VERIFY(!downloaded.loading() && !uploaded.loading());
        QCOMPARE(downloaded.rowCount(), 0);
        QCOMPARE(uploaded.rowCount(), 0);
        const auto names = [](const FinishedTableModel &list) {
            QStringList out;
            for (int row = 0; row < list.rowCount(); ++row)
                out.append(
                    QFileInfo(list.data(list.index(row, FinishedTableModel::NameColumn), Qt::EditRole).toString())
                        .fileName());
            return out;
        };

        Transfers downloads(false, *m_emu, &store);
        Transfers uploads(true, *m_emu, &store);
        QVERIFY(!downloads.finish(QStringLiteral("while-held.bin")).isEmpty());
        QVERIFY(!uploads.finish(QStringLiteral("while-held-up.bin")).isEmpty());
        QTRY_COMPARE(store.recordsWaiting(), 2);
        held.end();
        QTRY_COMPARE(store.recordsWaiting(), 0);
        QCOMPARE(store.fetchUsers(EmulatorFixture::demoEmail()).value_or(QList<UserEntity>()).size(), 1);
        QTRY_COMPARE(names(downloaded), QStringList{QStringLiteral("while-held.bin")});
        QTRY_COMPARE(names(uploaded), QStringList{QStringLiteral("while-held-up.bin")});

        QVERIFY(!downloads.finish(QStringLiteral("after.bin")).isEmpty());
        QVERIFY(!uploads.finish(QStringLiteral("after-up.bin")).isEmpty());
        QTRY_COMPARE(names(downloaded), (QStringList{QStringLiteral("while-held.bin"), QStringLiteral("after.bin")}));
        QTRY_COMPARE(names(uploaded),
                     (QStringList{QStringLiteral("while-held-up.bin"), QStringLiteral("after-up.bin")}));
        QCOMPARE(store.recordsWaiting(), 0);
        QCOMPARE(store.recordsNotRecorded(), 0);
    }

    void accountTheHistoryRefusesIsToldAsNotRecorded_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("told");
        QTest::newRow("English")
            << Language::english_us
            << QStringLiteral("The download and upload history refused the records of finished downloads and "
                              "uploads, and will not take them while the application runs. Finished downloads and "
                              "uploads not recorded: 2. They stay listed as finished until the application closes.");
        QTest::newRow("Vietnamese")
            << Language::vietnamese
            << QStringLiteral("Lịch sử tải xuống và tải lên đã từ chối ghi các tệp tải xuống và tải lên đã hoàn tất, "
                              "và sẽ không nhận chúng trong lúc ứng dụng còn chạy. Số tệp tải xuống và tải lên đã "
                              "hoàn tất không được ghi: 2. Chúng vẫn được liệt kê là đã hoàn tất cho đến khi ứng "
                              "dụng đóng.");
    }

    // A history that refuses the account's row for good (its users' table asks for a column the
    // client never writes): a download and an upload are told as not recorded, never as waiting,
    // and stay listed as an unopened history leaves them, the upload with its link.
    void accountTheHistoryRefusesIsToldAsNotRecorded()
    {
        QFETCH(Language, language);
        QFETCH(QString, told);
        LocalizationService::shared().setLanguage(language);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        QVERIFY(makeHistoryRefusingUsers(path));
        PersistenceController store(false, path);
        QVERIFY(store.isOpen());
        QWidget window;
        QVERIFY(showFollowing(window, store));
        QVERIFY(signIn(store));
        Transfers downloads(false, *m_emu, &store);
        Transfers uploads(true, *m_emu, &store);
        const QString download = downloads.finish(QStringLiteral("refused.bin"));
        QVERIFY(!download.isEmpty());
        const QString upload = uploads.finish(QStringLiteral("refused-up.bin"));
        QVERIFY(!upload.isEmpty());
        QTRY_COMPARE(store.recordsNotRecorded(), 2);
        QTRY_VERIFY(downloads.shownFinished(download));
        QTRY_VERIFY(uploads.shownWithItsLink(upload));
        QCOMPARE(store.recordsWaiting(), 0);
        QTRY_COMPARE(test::shownBoxesOver(&window).size(), 1);
        QTRY_COMPARE(test::shownBoxesOver(&window).first()->text(), told);
        QVERIFY(Transfers::recorded(store, false).isEmpty());
        QVERIFY(Transfers::recorded(store, true).isEmpty());
    }

    void historyDamagedOrRemovedWhileRunning_data()
    {
        QTest::addColumn<QString>("harm");
        QTest::addColumn<bool>("beforeTheCopy");  // harmed after a record, before its log is copied into the file
        QTest::addColumn<bool>("written");  // the record is written (after a removal: into a new history)
        QTest::addColumn<bool>("setAside");  // the next start sets the file aside as it found it
        QTest::newRow("cut short") << "cut short" << false << false << true;
        QTest::newRow("random bytes over its first pages") << "first pages" << false << false << true;
        QTest::newRow("random bytes deeper in the file") << "deeper" << false << true << false;
        // A whole history of the client's shape in its place is used, as one put at its path is.
        QTest::newRow("another history copied over it") << "copied over" << false << true << false;
        QTest::newRow("cut short within a second of a record") << "cut short" << true << false << true;
        QTest::newRow("random bytes over its first pages within a second of a record")
            << "first pages" << true << false << true;
        QTest::newRow("another history copied over it within a second of a record")
            << "copied over" << true << false << true;
        QTest::newRow("removed with its side files") << "removed" << false << true << false;
        QTest::newRow("removed without its side files") << "removed alone" << false << true << false;
        QTest::newRow("removed, a folder put at its path") << "folder" << false << false << false;
    }

    // The history damaged or removed while the client runs, after a record's log was copied into
    // the file or within the second before that copy. A record the file will never take is told
    // with the refusal, which promises nothing, never as waiting; a removed history is made anew
    // at its path, as a first start makes it, owner-only, and the record is there for the next
    // start; the open list reads it again; the side files left at their names by the client's own
    // connection to the removed file are kept aside. A folder put at its path is refused, and
    // nothing is written anywhere else. The next start sets a damaged file aside as it found it.
    void historyDamagedOrRemovedWhileRunning()
    {
        QFETCH(QString, harm);
        QFETCH(bool, beforeTheCopy);
        QFETCH(bool, written);
        QFETCH(bool, setAside);
        const bool removed = harm == QLatin1String("removed") || harm == QLatin1String("removed alone")
            || harm == QLatin1String("folder");
        const QString refused = QStringLiteral(
            "The download and upload history refused the records of finished downloads and uploads, and will not "
            "take them while the application runs. Finished downloads and uploads not recorded: 1. They stay "
            "listed as finished until the application closes.");
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("history"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/DownloadFile.sqlite");
        const QString email = EmulatorFixture::demoEmail();
        QVERIFY(test::writeHistory(path, test::largeHistory(email, 6000)));
        QVERIFY(QFileInfo(path).size() > 700000);
        auto store = std::make_unique<PersistenceController>(false, path);
        QVERIFY(store->isOpen());
        QWidget window;
        QVERIFY(showFollowing(window, *store));
        auto transfers = std::make_unique<Transfers>(false, *m_emu, store.get());
        FinishedTableModel list(FinishedTableModel::downloadTitles());
        list.follow(store.get(), PersistenceController::History::Downloaded, email);
        const auto names = [&list] {
            QStringList out;
            for (int row = 0; row < list.rowCount(); ++row)
                out.append(list.data(list.index(row, FinishedTableModel::NameColumn), Qt::EditRole).toString());
            return out;
        };
        const auto modeOf = [](const QString &file) {
            struct stat st {};
            return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };

        // In use: a record written into it and copied from its log into the file, the list read.
        const QDateTime madeAt = QFileInfo(path).lastModified();
        const QString first = transfers->finish(QStringLiteral("before.bin"));
        QVERIFY(!first.isEmpty());
        QTRY_VERIFY(!transfers->listed(first));
        QTRY_VERIFY(QFileInfo(path).lastModified() != madeAt);
        QVERIFY(list.refresh());
        QTRY_VERIFY(!list.loading());
        QCOMPARE(names(), (QStringList{QStringLiteral("old.bin"), QStringLiteral("before.bin")}));

        // The removed file, kept by a link of its own: nothing is written into it once removed.
        const QString removedFile = dir.filePath(QStringLiteral("removed.sqlite"));
        QByteArray harmed;
        QByteArray logLeft;  // the log left at its name with the removed file
        // Another profile's history, to be copied over this one in place.
        const QString otherHistory = dir.filePath(QStringLiteral("other.sqlite"));
        QVERIFY(test::writeHistory(otherHistory, test::largeHistory(QStringLiteral("other@example.com"), 200)));
        const auto doHarm = [&]() -> bool {
            if (removed) {
                if (::link(QFile::encodeName(path).constData(), QFile::encodeName(removedFile).constData()) != 0)
                    return false;
                if (harm == QLatin1String("removed alone")) {
                    QFile log(path + QStringLiteral("-wal"));
                    if (!log.open(QIODevice::ReadOnly))
                        return false;
                    logLeft = log.readAll();
                    if (logLeft.isEmpty())
                        return false;
                    return QFile::remove(path);
                }
                for (const char *side : {"", "-wal", "-shm"})
                    QFile::remove(path + QLatin1String(side));
                return !QFileInfo::exists(path) && (harm != QLatin1String("folder") || QDir().mkdir(path));
            }
            if (harm == QLatin1String("cut short")) {
                if (::truncate(QFile::encodeName(path).constData(), 700000) != 0)
                    return false;
            } else if (harm == QLatin1String("copied over")) {
                QFile from(otherHistory);
                QFile to(path);
                if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly))  // in place: truncated
                    return false;
                const QByteArray other = from.readAll();
                if (to.write(other) != other.size())
                    return false;
            } else {
                QByteArray noise(harm == QLatin1String("first pages") ? 3 * 4096 : 16 * 4096, Qt::Uninitialized);
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()),
                                                      noise.size() / int(sizeof(quint32)));
                QFile file(path);
                if (!file.open(QIODevice::ReadWrite)
                    || !file.seek(harm == QLatin1String("first pages") ? 0 : 100 * 4096)
                    || file.write(noise) != noise.size())
                    return false;
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            harmed = file.readAll();
            return !harmed.isEmpty();
        };
        if (beforeTheCopy) {
            // Harmed once the record is in the log, before the log is copied into the file.
            std::atomic<int> done{0};  // 1: harmed, -1: the harm failed
            PersistenceController::setCopyHook([&] {
                QFile log(path + QStringLiteral("-wal"));
                if (done.load() == 0 && log.open(QIODevice::ReadOnly) && log.readAll().contains("during.bin"))
                    done.store(doHarm() ? 1 : -1);
            });
            const auto unhook = qScopeGuard([] { PersistenceController::setCopyHook({}); });
            const QString during = transfers->finish(QStringLiteral("during.bin"));
            QVERIFY(!during.isEmpty());
            QTRY_VERIFY(!transfers->listed(during));
            QTRY_VERIFY(done.load() != 0);
            QCOMPARE(done.load(), 1);
        } else {
            QVERIFY(doHarm());
        }

        const QString key = transfers->finish(QStringLiteral("after.bin"));
        QVERIFY(!key.isEmpty());
        if (written) {
            QTRY_VERIFY(!transfers->listed(key));
            QCOMPARE(store->recordsNotRecorded(), 0);
            QVERIFY(test::shownBoxesOver(&window).isEmpty());
        } else {
            QTRY_COMPARE(store->recordsNotRecorded(), 1);
            QTRY_VERIFY(transfers->shownFinished(key));
            QTRY_COMPARE(test::shownBoxesOver(&window).size(), 1);
            QCOMPARE(test::shownBoxesOver(&window).first()->text(), refused);
        }
        QCOMPARE(store->recordsWaiting(), 0);
        if (harm == QLatin1String("removed")) {
            // The new history, and its side files, are owner-only; the open list reads it again.
            for (const char *side : {"", "-wal", "-shm"})
                if (QFileInfo::exists(path + QLatin1String(side)))
                    QCOMPARE(modeOf(path + QLatin1String(side)), 0600);
            QVERIFY(list.refresh());
            QTRY_VERIFY(!list.loading());
            QCOMPARE(names(), QStringList{QStringLiteral("after.bin")});
        }
        transfers.reset();
        {
            test::StdoutCapture capture;
            store.reset();
            const QStringList said = capture.lines();
            QVERIFY2(said.filter(QStringLiteral("could not be written and are lost")).isEmpty(),
                     qPrintable(said.join(QLatin1Char('\n'))));
        }
        if (removed) {
            QFile old(removedFile);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QVERIFY(!old.readAll().contains("after.bin"));
        }
        if (harm == QLatin1String("removed alone")) {
            // The removed file's log kept aside as it was left, and its shared memory with it.
            const QStringList aside =
                QDir(folder).entryList({QStringLiteral("DownloadFile.sqlite.removed-*")}, QDir::Files | QDir::Hidden);
            QCOMPARE(aside.size(), 2);
            QVERIFY2(aside.first().endsWith(QLatin1String("-shm")) && aside.last().endsWith(QLatin1String("-wal")),
                     qPrintable(aside.join(QLatin1Char(' '))));
            QFile log(QDir(folder).filePath(aside.last()));
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY(log.readAll() == logLeft);
        }
        if (harm == QLatin1String("folder")) {
            QVERIFY(QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                     (QStringList{QStringLiteral("DownloadFile.sqlite"), QStringLiteral("DownloadFile.sqlite.lock")}));
        }

        // The next start.
        PersistenceController again(false, path);
        if (harm == QLatin1String("folder")) {
            QVERIFY(!again.isOpen());
            return;
        }
        QVERIFY(again.isOpen());
        const QString aside = again.takeMovedAside();
        QCOMPARE(!aside.isEmpty(), setAside);
        if (setAside) {
            QFile file(aside);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll() == harmed);
            // Its records are read no more: the new history holds none of them.
            QVERIFY(Transfers::recorded(again, false).isEmpty());
        }
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".found-damaged")));
        if (removed) {
            QCOMPARE(Transfers::recorded(again, false), QStringList{QStringLiteral("after.bin")});
            QCOMPARE(modeOf(path), 0600);
        }
    }

    // A list read over damaged pages of a large history (random bytes over some of the pages
    // holding its records) ends in an error part way through: the page tells that the history
    // could not be read and shows no part of the list as the whole of it. The next start sets the
    // file aside.
    void listReadOverDamagedPagesIsTold()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        const QString email = EmulatorFixture::demoEmail();
        QVERIFY(Settings::instance().sessionUserEmail() == email);
        QStringList statements = test::largeHistory(email, 6000);
        statements.append(QStringLiteral("UPDATE DownloadedFileEntity SET ofUser = 1"));
        QVERIFY(test::writeHistory(path, statements));
        QByteArray noise(16 * 4096, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()),
                                              noise.size() / int(sizeof(quint32)));
        {
            QFile file(path);
            QVERIFY(file.size() > 200 * 4096);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(100 * 4096));
            QCOMPARE(file.write(noise), noise.size());
        }
        // The damage is where the list's read meets it: reading every record ends in an error
        // after some rows.
        {
            int rows = 0;
            bool failed = false;
            {
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
                other.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
                other.setDatabaseName(path);
                QVERIFY(other.open());
                QSqlQuery q(other);
                QVERIFY(q.exec(QStringLiteral("SELECT name FROM DownloadedFileEntity ORDER BY rowid")));
                while (q.next())
                    ++rows;
                failed = q.lastError().isValid();
                q.finish();
                other.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("reader"));
            QVERIFY2(failed && rows > 0 && rows < 6001, qPrintable(QString::number(rows)));
        }
        QByteArray harmed;
        {
            PersistenceController store(false, path);
            QVERIFY(store.isOpen());
            // As the opening left it (it stamps the history): from here on nothing writes into it.
            {
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                harmed = file.readAll();
            }
            gui::TabDownloaded page(&store);
            page.resize(800, 600);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            auto *list = page.findChild<QAbstractItemView *>(QStringLiteral("downloadedList"));
            QVERIFY(list);
            QTRY_COMPARE(test::shownBoxesOver(&page).size(), 1);
            QCOMPARE(test::shownBoxesOver(&page).first()->text(), QString::fromLatin1(FinishedTableModel::kReadFailed));
            QCOMPARE(list->model()->rowCount(), 0);
        }
        PersistenceController again(false, path);
        QVERIFY(again.isOpen());
        const QString aside = again.takeMovedAside();
        QVERIFY(!aside.isEmpty());
        QFile file(aside);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == harmed);
    }

    void readOnlyHistoryWritesOnceWritable_data()
    {
        QTest::addColumn<bool>("othersKeepItOpen");
        QTest::newRow("left open by a run that was killed") << false;
        QTest::newRow("kept open by another program") << true;
    }

    // A history that opens for reading only (its folder mounted read-only, its log left beside it
    // so that it opens at all) keeps a finished transfer's record and says it waits; once the
    // folder is writable again the record is written in the same run and leaves the list.
    void readOnlyHistoryWritesOnceWritable()
    {
        QFETCH(bool, othersKeepItOpen);
        bool here = false;
        placeRow(true, &here);
        if (!here)
            return;
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("history"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/DownloadFile.sqlite");
        {
            PersistenceController made(false, path);
            QVERIFY(made.insertUser({0, EmulatorFixture::demoEmail(), QString(), QUuid::createUuid()}));
        }
        // Another connection reads it: its log and shared memory are made beside it.
        const QString other = QStringLiteral("other reader");
        const auto closeOther = qScopeGuard([&] {
            QSqlDatabase::database(other, false).close();
            QSqlDatabase::removeDatabase(other);
        });
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), other);
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM UserEntity")) && q.next());
        }
        QByteArray sides[2];
        const QString sideNames[2] = {path + QStringLiteral("-wal"), path + QStringLiteral("-shm")};
        if (!othersKeepItOpen) {
            // Closed as a killed run leaves it: its side files stay.
            for (int i = 0; i < 2; ++i) {
                QFile side(sideNames[i]);
                QVERIFY(side.open(QIODevice::ReadOnly));
                sides[i] = side.readAll();
            }
            QSqlDatabase::database(other, false).close();
            for (int i = 0; i < 2; ++i) {
                QFile side(sideNames[i]);
                QVERIFY(side.open(QIODevice::WriteOnly) && side.write(sides[i]) == sides[i].size());
            }
        }
        QVERIFY2(test::bindReadOnly(folder), strerror(errno));
        bool mounted = true;
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
        });
        {
            PersistenceController store(false, path);
            QVERIFY(store.isOpen());
            QWidget window;
            QVERIFY(showFollowing(window, store));
            Transfers transfers(false, *m_emu, &store);
            const QString key = transfers.finish(QStringLiteral("read-only.bin"));
            QVERIFY(!key.isEmpty());
            QTRY_COMPARE(store.recordsWaiting(), 1);
            QTRY_VERIFY(transfers.shownFinished(key));
            QTRY_COMPARE(test::shownBoxesOver(&window).size(), 1);

            // Writable again: the record is written in this run, and its box closes.
            QVERIFY2(::umount2(QFile::encodeName(folder).constData(), MNT_DETACH) == 0, strerror(errno));
            mounted = false;
            QTRY_COMPARE(store.recordsWaiting(), 0);
            QTRY_VERIFY(!transfers.listed(key));
            QCOMPARE(Transfers::recorded(store, false), QStringList{QStringLiteral("read-only.bin")});
            QTRY_VERIFY(test::shownBoxesOver(&window).isEmpty());
        }
        PersistenceController again(false, path);
        QCOMPARE(Transfers::recorded(again, false), QStringList{QStringLiteral("read-only.bin")});
    }

    void quitTriesOnceMoreAndCountsWhatIsLeft_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("endsBeforeTheQuit");
        QTest::newRow("held through the quit") << "held" << false;
        QTest::newRow("held until the quit") << "held" << true;
        QTest::newRow("full disk through the quit") << "full disk" << false;
        QTest::newRow("full disk until the quit") << "full disk" << true;
    }

    // The history's end makes one more try at what it keeps: what is still refused is counted in
    // the log, what it can write is in the file.
    void quitTriesOnceMoreAndCountsWhatIsLeft()
    {
        QFETCH(QString, refusal);
        QFETCH(bool, endsBeforeTheQuit);
        bool here = false;
        placeRow(refusal == QLatin1String("full disk"), &here);
        if (!here)
            return;
        QTemporaryDir dir;
        const QString folder = historyFolder(dir, refusal == QLatin1String("full disk"));
        QVERIFY2(!folder.isEmpty(), strerror(errno));
        const QString path = folder + QStringLiteral("/DownloadFile.sqlite");
        const QString email = EmulatorFixture::demoEmail();
        QStringList said;
        {
            auto store = std::make_unique<PersistenceController>(false, path);
            QVERIFY(store->insertUser({0, email, QString(), QUuid::createUuid()}));
            Refusal refused(refusal, path, folder);
            QVERIFY(refused.ok());
            {
                HistoryRecords records(HistoryRecords::Table::Downloaded);
                for (const QString &name : {QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin")})
                    records.record(
                        name, name, store.get(), email,
                        {QUuid::createUuid(), QStringLiteral("link"), dir.path(), name, QStringLiteral("1 KB")});
                records.writeNow();
                QTRY_COMPARE(store->recordsWaiting(), 3);
            }
            if (endsBeforeTheQuit)
                refused.end();
            test::StdoutCapture capture;
            store.reset();
            said = capture.lines();
        }
        const QStringList counted =
            said.filter(QStringLiteral("history: records of 3 finished transfers could not be written"));
        QCOMPARE(counted.size(), endsBeforeTheQuit ? 0 : 1);
        PersistenceController again(false, path);
        QCOMPARE(again.fetchDownloaded(email).value_or(QList<DownloadedFileEntity>()).size(),
                 endsBeforeTheQuit ? 3 : 0);
    }
};

int main(int argc, char *argv[])
{
    nuvexa::test::prepareEnvironment();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    nuvexa::test::prepareApplication();
    TestRecordsWaiting tc;
    if (qEnvironmentVariableIsSet(kChild)) {
        // The function and row the parent ran this for.
        return QTest::qExec(&tc, QStringList{QCoreApplication::applicationFilePath(), qEnvironmentVariable(kChild)});
    }
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_recordswaiting.moc"
