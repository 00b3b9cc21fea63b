// A finished transfer's record that the history refuses (another program holds the file past the
// wait, the disk under it is full) is kept and written once the file can be written again, in the
// same run; the user is told once, in their language, how many wait and why; the end of the
// history tries once more and counts in the log what it still could not write. The full disk
// cases run this program again under a private mount namespace, the history on a small disk of
// its own, which only root can make.
#include "emulatorfixture.h"
#include "ownmounts.h"
#include "shownboxes.h"
#include "stdoutcapture.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/downloads/downloadmodel.h"
#include "core/store/historyrecords.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadmodel.h"
#include "gui/app/historynotice.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <memory>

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

    // Sets `here` when the row runs in this process; a full disk's row, outside the child, runs
    // in the child under a private mount namespace.
    void placeRow(const QString &refusal, bool *here)
    {
        *here = refusal != QLatin1String("full disk") || qEnvironmentVariableIsSet(kChild);
        if (*here)
            return;
        if (::geteuid() != 0)
            QSKIP("needs root to give the history a small disk of its own");
        const test::SelfRun run = test::runSelf(kChild, QString::fromUtf8(QTest::currentDataTag()), true);
        QVERIFY2(run.passed && !run.skipped, run.said.constData());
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
        placeRow(refusal, &here);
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
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        gui::followRecordsWaiting(&window, store);
        {
            Transfers transfers(uploads, *m_emu, &store);
            QString first;
            QString second;
            {
                Refusal refused(refusal, path, folder);
                QVERIFY(refused.ok());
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
        placeRow(refusal, &here);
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
        // The row the parent ran this for, in whichever function holds it.
        const QString row = qEnvironmentVariable(kChild);
        const QString function = row.endsWith(QLatin1String(" the quit"))
            ? QStringLiteral("quitTriesOnceMoreAndCountsWhatIsLeft")
            : QStringLiteral("refusedRecordWaitsAndIsToldOnce");
        return QTest::qExec(&tc,
                            QStringList{QCoreApplication::applicationFilePath(), function + QLatin1Char(':') + row});
    }
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_recordswaiting.moc"
