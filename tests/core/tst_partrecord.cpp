// The partial files of a run that ended without its quit: another process of this program
// makes and notes them as a download does, and is killed with SIGKILL or kept alive; a later
// start removes only those of the dead run that are still the files it made.
#include "processend.h"
#include "testenv.h"

#include "core/app/settings.h"
#include "core/fs/filenames.h"
#include "core/fs/ownfolder.h"
#include "core/fs/partrecord.h"
#include "core/net/apiclient.h"
#include "core/net/transferengine.h"
#include "emulatorfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nuvexa;

namespace {

// The other run: notes a partial file for each name in `folder`, says so, then waits to be
// killed.
int otherRun(const QString &records, const QString &folder, const QStringList &names)
{
    if (!fs::PartRecord::begin(records))
        return 2;
    for (const QString &name : names) {
        int fd = -1;
        const fs::Created made = fs::createFreeFile(folder, name, QStringLiteral(".part"), &fd);
        if (made.path.isEmpty())
            return 3;
        fs::PartRecord::noteMade(fd, made.path);
        if (::write(fd, "body", 4) != 4)
            return 4;
        ::close(fd);
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// The other run as a download makes its partial files: each address is fetched into `folder`
// by the transfer engine, which makes and notes its file; once every one has received bytes it
// says so, then waits to be killed in the middle of its downloads.
int downloadingRun(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (!fs::PartRecord::begin(QString::fromLocal8Bit(argv[2])))
        return 2;
    TransferEngine engine;
    QSet<TransferId> receiving;
    QList<TransferId> ids;
    QObject::connect(&engine, &TransferEngine::progress, &app, [&](TransferId id, qint64 done, qint64) {
        if (done > 0 && !receiving.contains(id)) {
            receiving.insert(id);
            if (receiving.size() == ids.size()) {
                std::puts("ready");
                std::fflush(stdout);
            }
        }
    });
    QObject::connect(&engine, &TransferEngine::finished, &app, [](TransferId, const TransferResult &r) {
        std::printf("ended early: %s\n", qPrintable(r.error));
        std::fflush(stdout);
    });
    for (int i = 4; i < argc; ++i) {
        TransferRequest req;
        req.kind = TransferRequest::Download;
        req.url = QUrl(QString::fromLocal8Bit(argv[i]));
        req.reserveFolder = QString::fromLocal8Bit(argv[3]);
        req.reserveName = req.url.fileName();
        ids.append(engine.start(req));
    }
    return app.exec();
}

// A run that quits while the start's sweep and its own quit's check are still out: both are
// held (NUVEXA_TEST_HOLD_SWEEP) until the process is ending, which then waits for them, so that
// they run after main has returned.
int quittingRun(int argc, char *argv[])
{
    {
        QCoreApplication app(argc, argv);
        const QString records = QString::fromLocal8Bit(argv[2]);
        if (!fs::PartRecord::begin(records))
            return 2;
        int fd = -1;
        const fs::Created made = fs::createFreeFile(QString::fromLocal8Bit(argv[3]), QStringLiteral("mine.bin"),
                                                    QStringLiteral(".part"), &fd);
        if (made.path.isEmpty())
            return 3;
        fs::PartRecord::noteMade(fd, made.path);
        ::close(fd);
        // Once the sweep has met its first record it is held there, and the quit goes on.
        auto met = std::make_shared<std::atomic<bool>>(false);
        fs::PartRecord::setCheckHook([met](const QString &) { met->store(true); });
        fs::PartRecord::sweepLater(records);
        while (!met->load())
            ::usleep(1000);
        fs::PartRecord::end(std::chrono::milliseconds(50));
    }
    return 0;
}

}  // namespace

class TestPartRecord : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_records;
    std::unique_ptr<QTemporaryDir> m_folder;

    QString inFolder(const QString &name) const { return m_folder->filePath(name); }
    QStringList folderFiles() const
    {
        return QDir(m_folder->path())
            .entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList records() const
    {
        return QDir(m_records->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Another run of this program that made `names`' partial files; null when it failed.
    std::unique_ptr<QProcess> startRun(const QStringList &names)
    {
        auto run = std::make_unique<QProcess>();
        run->start(QCoreApplication::applicationFilePath(),
                   QStringList{QStringLiteral("--other-run"), m_records->path(), m_folder->path()} + names);
        if (!run->waitForReadyRead(30000) || !run->readAllStandardOutput().startsWith("ready"))
            return nullptr;
        return run;
    }

    static void kill(QProcess &run)
    {
        run.kill();  // SIGKILL: no quit step runs
        QVERIFY(test::waitForEnd(run, 30000));
        QCOMPARE(run.exitStatus(), QProcess::CrashExit);
    }

    static void write(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(data), data.size());
    }

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    static fs::FileIdentity identityOfPath(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        const fs::FileIdentity id = fd >= 0 ? fs::identityOf(fd) : fs::FileIdentity{};
        if (fd >= 0)
            ::close(fd);
        return id;
    }

    // A record line as a run writes it, naming `path` as the file `id`, after one of the shape
    // without a birth time that earlier runs wrote.
    static QByteArray recordLine(const fs::FileIdentity &id, const QString &path)
    {
        const QByteArray birth = id.hasBirth ? QByteArray::number(id.birthSec) + '.' + QByteArray::number(id.birthNsec)
                                             : QByteArrayLiteral("-");
        const QByteArray ids = QByteArray::number(id.device) + ' ' + QByteArray::number(id.inode) + ' ';
        const QByteArray name = QUrl::toPercentEncoding(path);
        return ids + name + '\n' + ids + birth + ' ' + name + '\n';
    }

    // A run that is gone, as the client names it, noting `path`.
    QString deadRecord(const QString &path, const QString &name = QStringLiteral("77-00000000000000aa"))
    {
        const QString record = QDir(m_records->path()).filePath(name);
        write(record, recordLine(identityOfPath(path), path));
        return record;
    }

private slots:
    void init()
    {
        m_records = std::make_unique<QTemporaryDir>();
        m_folder = std::make_unique<QTemporaryDir>();
    }

    void cleanup() { fs::PartRecord::setCheckHook({}); }

    // Files in the records' folder that the client did not write there, each naming a file of
    // the user's with its real identity: none of them is read. Beside them a dead run's own
    // record shows the sweep ran.
    void plantedRecordsAreNotRead_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("a record of the client's form naming no partial file") << QStringLiteral("thesis.docx");
        QTest::newRow("a junk name") << QStringLiteral("junk");
        QTest::newRow("a link to a record") << QStringLiteral("link");
        QTest::newRow("another user's record") << QStringLiteral("other-user");
        QTest::newRow("a record over the size cap") << QStringLiteral("large");
        QTest::newRow("a hard link to a file elsewhere") << QStringLiteral("hard-link");
        QTest::newRow("a record its group may write") << QStringLiteral("group-write");
        QTest::newRow("a record others may write") << QStringLiteral("other-write");
    }
    void plantedRecordsAreNotRead()
    {
        QFETCH(QString, planted);
        const QString document =
            inFolder(planted == QLatin1String("thesis.docx") ? planted : QStringLiteral("mine.part"));
        write(document, "the user's own");
        const QString left = inFolder(QStringLiteral("left.bin.part"));
        write(left, "partial");
        deadRecord(left);

        const QString name = QStringLiteral("78-00000000000000bb");
        if (planted == QLatin1String("thesis.docx")) {
            deadRecord(document, name);
        } else if (planted == QLatin1String("junk")) {
            deadRecord(document, QStringLiteral("junk"));
        } else if (planted == QLatin1String("link")) {
            QTemporaryDir elsewhere;
            const QString target = elsewhere.filePath(name);
            write(target, recordLine(identityOfPath(document), document));
            QVERIFY(QFile::link(target, QDir(m_records->path()).filePath(name)));
            QCOMPARE(fs::PartRecord::sweep(m_records->path()), 1);
            QCOMPARE(read(document), QByteArray("the user's own"));
            return;
        } else if (planted == QLatin1String("hard-link")) {
            // Its other name is in a folder another user could write through.
            QTemporaryDir elsewhere;
            const QString target = elsewhere.filePath(QStringLiteral("shared"));
            write(target, recordLine(identityOfPath(document), document));
            QCOMPARE(::link(QFile::encodeName(target).constData(),
                            QFile::encodeName(QDir(m_records->path()).filePath(name)).constData()),
                     0);
            QCOMPARE(fs::PartRecord::sweep(m_records->path()), 1);
            QVERIFY(!QFile::exists(left));
            QCOMPARE(read(document), QByteArray("the user's own"));
            return;
        } else if (planted.endsWith(QLatin1String("-write"))) {
            const QString record = deadRecord(document, name);
            const mode_t mode = planted == QLatin1String("group-write") ? 0620 : 0602;
            QCOMPARE(::chmod(QFile::encodeName(record).constData(), mode), 0);
        } else if (planted == QLatin1String("other-user")) {
            if (::geteuid() != 0)
                QSKIP("needs to give a file to another user");
            const QString record = deadRecord(document, name);
            QCOMPARE(::chown(QFile::encodeName(record).constData(), 4242, 4242), 0);
        } else {
            const QString record = deadRecord(document, name);
            QVERIFY(QFile::resize(record, fs::PartRecord::kMaxRecordBytes + 1));
        }
        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 1);
        QVERIFY(!QFile::exists(left));
        QCOMPARE(read(document), QByteArray("the user's own"));
    }

    // The client's folders under a user's folder: made owner-only with the parents made for
    // them, made owner-only when found open to others; a link or another user's folder in
    // their place is refused and left as it is. Under another user's folder (their home, the
    // client run as root) nothing is made, however far up the first folder found is.
    void clientFoldersAreOwnerOnly_data()
    {
        QTest::addColumn<QString>("found");
        QTest::addColumn<fs::OwnFolder>("result");
        QTest::addColumn<int>("modeAfter");  // of what stands at the client's last folder
        QTest::newRow("nothing there") << QString() << fs::OwnFolder::Ready << 0700;
        QTest::newRow("open to others") << QStringLiteral("open") << fs::OwnFolder::Ready << 0700;
        QTest::newRow("a link to an open folder") << QStringLiteral("link") << fs::OwnFolder::Failed << 0777;
        QTest::newRow("another user's open folder")
            << QStringLiteral("other-user") << fs::OwnFolder::OtherUsers << 0777;
        QTest::newRow("another user's empty home") << QStringLiteral("other-home") << fs::OwnFolder::OtherUsers << -1;
        QTest::newRow("another user's data folder") << QStringLiteral("other-base") << fs::OwnFolder::OtherUsers << -1;
    }
    void clientFoldersAreOwnerOnly()
    {
        QFETCH(QString, found);
        QFETCH(fs::OwnFolder, result);
        QFETCH(int, modeAfter);
        const QString base = inFolder(QStringLiteral("made/data"));
        const QString own = base + QStringLiteral("/Nuvexa/nuvexa");
        const auto modeOf = [](const QString &path) {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        const QString elsewhere = inFolder(QStringLiteral("elsewhere"));
        // The first folder found, given to another user.
        const QString othersFolder = found == QLatin1String("other-home") ? inFolder(QStringLiteral("made"))
            : found == QLatin1String("other-base")                        ? base
                                                                          : QString();
        if (!othersFolder.isEmpty()) {
            if (::geteuid() != 0)
                QSKIP("needs to give a folder to another user");
            QVERIFY(QDir().mkpath(othersFolder));
            QCOMPARE(::chown(QFile::encodeName(othersFolder).constData(), 4242, 4242), 0);
        } else if (!found.isEmpty()) {
            QVERIFY(QDir().mkpath(base + QStringLiteral("/Nuvexa")));
            if (found == QLatin1String("link")) {
                QVERIFY(QDir().mkpath(elsewhere));
                QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0777), 0);
                QVERIFY(QFile::link(elsewhere, own));
            } else {
                QVERIFY(QDir().mkpath(own));
                QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0777), 0);
                if (found == QLatin1String("other-user")) {
                    if (::geteuid() != 0)
                        QSKIP("needs to give a folder to another user");
                    QCOMPARE(::chown(QFile::encodeName(own).constData(), 4242, 4242), 0);
                }
            }
        }
        const mode_t umaskBefore = ::umask(0);
        const fs::OwnFolder made = fs::makeOwnFolder(base, QStringLiteral("Nuvexa/nuvexa"));
        ::umask(umaskBefore);
        QCOMPARE(made, result);
        QCOMPARE(modeOf(own), modeAfter);
        if (!othersFolder.isEmpty())
            QCOMPARE(QDir(othersFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
        if (found.isEmpty()) {
            // The parents made for it too.
            for (const QString &made : {inFolder(QStringLiteral("made")), base, base + QStringLiteral("/Nuvexa")})
                QCOMPARE(modeOf(made), 0700);
        }
    }

    // A records' folder that others may write into holds nothing to trust; once this run's
    // record is made there, the folder is owner-only and is read again.
    void recordsFolderOpenToOthers()
    {
        const QString left = inFolder(QStringLiteral("left.bin.part"));
        write(left, "partial");
        deadRecord(left);
        QVERIFY(::chmod(QFile::encodeName(m_records->path()).constData(), 0777) == 0);
        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 0);
        QVERIFY(QFile::exists(left));

        QVERIFY(fs::PartRecord::begin(m_records->path()));
        QCOMPARE(QFileInfo(m_records->path()).permissions() & 0x0077, QFileDevice::Permissions{});
        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 1);
        QVERIFY(!QFile::exists(left));
        fs::PartRecord::end();
    }

    // A run killed with SIGKILL in the middle of two downloads; the user then removes one
    // partial file and makes another file at its name (ext4 gives it the same inode at once):
    // it is not the file the run made, and stays. The killed run's untouched partial file
    // still goes.
    void newFileAtAKilledRunsPartStays()
    {
        test::EmulatorFixture emu;
        QVERIFY(emu.ok());
        QStringList urls;
        for (const char *name : {"replaced.bin", "untouched.bin"}) {
            const auto node = emu.state().createFile("1001", "0", name, {8 << 20, ""});
            QVERIFY(node);
            urls << emu.baseUrl() + QStringLiteral("storage/%1/%2").arg(QString::fromStdString(node->code), name);
        }
        // Slow enough that neither ends before the kill.
        emu.pace("/storage/", 64 * 1024, -1);
        QProcess killed;
        killed.start(QCoreApplication::applicationFilePath(),
                     QStringList{QStringLiteral("--downloading-run"), m_records->path(), m_folder->path()} + urls);
        QVERIFY(killed.waitForReadyRead(30000));
        const QByteArray said = killed.readAllStandardOutput();
        QVERIFY2(said.startsWith("ready"), said.constData());
        kill(killed);
        QCOMPARE(folderFiles(),
                 (QStringList{QStringLiteral("replaced.bin.part"), QStringLiteral("untouched.bin.part")}));
        const QString replaced = inFolder(QStringLiteral("replaced.bin.part"));
        const fs::FileIdentity made = identityOfPath(replaced);
        if (!made.hasBirth)
            QSKIP("the file system keeps no birth time");
        QVERIFY(QFile::remove(replaced));
        write(replaced, "the user's new file");
        const fs::FileIdentity now = identityOfPath(replaced);
        if (now.device != made.device || now.inode != made.inode) {
            // Not handed the same inode here: the record is made to name it, as ext4 would.
            const QStringList names = records();
            QCOMPARE(names.size(), 1);
            const QString record = QDir(m_records->path()).filePath(names.first());
            QByteArray data = read(record);
            const QByteArray oldIds = QByteArray::number(made.device) + ' ' + QByteArray::number(made.inode) + ' ';
            QVERIFY(data.contains(oldIds));
            data.replace(oldIds, QByteArray::number(now.device) + ' ' + QByteArray::number(now.inode) + ' ');
            write(record, data);
        }
        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 1);
        QCOMPARE(folderFiles(), QStringList{QStringLiteral("replaced.bin.part")});
        QCOMPARE(read(replaced), QByteArray("the user's new file"));
        QVERIFY(records().isEmpty());
    }

    // A noted file's folder that does not answer (a hung mount, held here) holds neither the
    // start's sweep, which runs on a thread of its own, nor the quit, which leaves its record
    // to a later start.
    void heldCheckHoldsNeitherTheStartNorTheQuit()
    {
        auto killed = startRun({QStringLiteral("held.bin")});
        QVERIFY(killed);
        kill(*killed);
        auto released = std::make_shared<std::atomic<bool>>(false);
        // Whatever happens below, the held threads end.
        const auto release = qScopeGuard([released] { released->store(true); });
        fs::PartRecord::setCheckHook([released](const QString &) {
            while (!released->load())
                ::usleep(1000);
        });
        QVERIFY(fs::PartRecord::begin(m_records->path()));
        int fd = -1;
        const fs::Created mine =
            fs::createFreeFile(m_folder->path(), QStringLiteral("mine.bin"), QStringLiteral(".part"), &fd);
        QVERIFY(!mine.path.isEmpty());
        fs::PartRecord::noteMade(fd, mine.path);
        ::close(fd);

        const std::shared_future<int> swept = fs::PartRecord::sweepLater(m_records->path());
        QVERIFY(swept.wait_for(std::chrono::seconds(0)) == std::future_status::timeout);
        const QString own = fs::PartRecord::currentRecord();
        fs::PartRecord::end(std::chrono::milliseconds(50));
        QVERIFY(fs::PartRecord::currentRecord().isEmpty());
        // Its file was not looked at in time: the record stays for a later start.
        QVERIFY(QFile::exists(own));

        released->store(true);
        QCOMPARE(swept.get(), 1);
        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 1);
        QVERIFY(folderFiles().isEmpty());
        QVERIFY(records().isEmpty());
    }

    // A quit while the start's sweep over thousands of records and the quit's own check are
    // out: they go on after main has returned (held until then here), and the process still
    // ends cleanly with their work done: the dead runs' records are gone, the quitting run's
    // own stays for a later start, which removes its file.
    void checksLeftToTheProcessEnd()
    {
        constexpr int kRecords = 3000;
        for (int i = 0; i < kRecords; ++i) {
            const QString noted = inFolder(QStringLiteral("gone-%1.bin.part").arg(i));
            const QByteArray line =
                "2049 " + QByteArray::number(100000 + i) + " 1700000000.5 " + QUrl::toPercentEncoding(noted) + '\n';
            write(QDir(m_records->path())
                      .filePath(QStringLiteral("%1-%2").arg(20000 + i).arg(i, 16, 16, QLatin1Char('0'))),
                  line);
        }
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NUVEXA_TEST_HOLD_SWEEP"), QStringLiteral("1"));
        run.setProcessEnvironment(env);
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--quitting-run"), m_records->path(), m_folder->path()});
        QVERIFY(test::waitForEnd(run, 60000));
        const QByteArray said = run.readAllStandardError();
        QVERIFY2(!said.contains("Sanitizer") && !said.contains("runtime error"), said.constData());
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(records().size(), 1);
        QCOMPARE(folderFiles(), QStringList{QStringLiteral("mine.bin.part")});
        if (!identityOfPath(inFolder(QStringLiteral("mine.bin.part"))).hasBirth)
            QSKIP("the file system keeps no birth time");
        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 1);
        QVERIFY(records().isEmpty());
    }

    // More records of gone runs than the process may hold descriptors: the start's sweep
    // finishes every one of them, and while it removes their files a request to the service
    // (a new connection, its certificates read) goes out and is answered.
    void sweepOverMoreRecordsThanDescriptors()
    {
        test::EmulatorFixture emu;
        QVERIFY(emu.ok());
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
        const auto restore = qScopeGuard([before] { ::setrlimit(RLIMIT_NOFILE, &before); });
        const rlim_t open = rlim_t(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size());
        rlimit lowered = before;
        lowered.rlim_cur = std::min<rlim_t>(before.rlim_cur, open + 128);
        const int count = int(lowered.rlim_cur) + 100;
        for (int i = 0; i < count; ++i) {
            int fd = -1;
            const fs::Created made = fs::createFreeFile(m_folder->path(), QStringLiteral("gone-%1.bin").arg(i),
                                                        QStringLiteral(".part"), &fd);
            QVERIFY(!made.path.isEmpty());
            ::close(fd);
            if (i == 0 && !identityOfPath(made.path).hasBirth)
                QSKIP("the file system keeps no birth time");
            deadRecord(made.path, QStringLiteral("%1-%2").arg(30000 + i).arg(i, 16, 16, QLatin1Char('0')));
        }
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

        // Held at its first removal, when every record has been looked at once.
        auto atRemovals = std::make_shared<std::atomic<bool>>(false);
        auto released = std::make_shared<std::atomic<bool>>(false);
        const auto release = qScopeGuard([released] { released->store(true); });
        fs::PartRecord::setCheckHook([atRemovals, released](const QString &path) {
            if (!path.endsWith(QLatin1String(".part")) || atRemovals->exchange(true))
                return;
            while (!released->load())
                ::usleep(1000);
        });
        const std::shared_future<int> swept = fs::PartRecord::sweepLater(m_records->path());
        QTRY_VERIFY_WITH_TIMEOUT(atRemovals->load(), 60000);

        ApiClient fresh;  // a connection of its own
        std::optional<ApiOutcome> outcome;
        fresh.post(ApiClient::apiUrl(QStringLiteral("api/user/login")), ApiClient::jsonAndUserAgent("Nuvexa"),
                   QJsonObject{{QStringLiteral("password"), test::EmulatorFixture::demoPassword()},
                               {QStringLiteral("user_email"), test::EmulatorFixture::demoEmail()},
                               {QStringLiteral("app_key"), Settings::instance().appKey()}},
                   nullptr, [&outcome](const ApiOutcome &o) { outcome = o; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
        QVERIFY2(outcome->isReply(), qPrintable(outcome->errorString));
        QCOMPARE(outcome->code(), 200);
        QVERIFY(!outcome->object().value(QStringLiteral("session_id")).toString().isEmpty());

        released->store(true);
        QCOMPARE(swept.get(), count);
        QVERIFY(records().isEmpty());
        QVERIFY(folderFiles().isEmpty());
    }

    void killedRunsPartialFilesGoAtTheNextStart()
    {
        auto killed = startRun({QStringLiteral("a.bin"), QStringLiteral("swapped.bin"), QStringLiteral("linked.bin")});
        QVERIFY(killed);
        auto live = startRun({QStringLiteral("b.bin")});
        QVERIFY(live);
        // The user's own file of that shape, beside them.
        write(inFolder(QStringLiteral("x.part")), "mine");
        kill(*killed);

        // After the kill, one partial file was replaced by another file of the same name, one
        // by a link to a file outside: neither is what the run made.
        write(inFolder(QStringLiteral("new")), "other");
        QVERIFY(::rename(QFile::encodeName(inFolder(QStringLiteral("new"))).constData(),
                         QFile::encodeName(inFolder(QStringLiteral("swapped.bin.part"))).constData())
                == 0);
        QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("target"));
        write(target, "outside");
        QVERIFY(QFile::remove(inFolder(QStringLiteral("linked.bin.part"))));
        QVERIFY(QFile::link(target, inFolder(QStringLiteral("linked.bin.part"))));
        QCOMPARE(records().size(), 2);

        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 1);
        QCOMPARE(folderFiles(),
                 (QStringList{QStringLiteral("b.bin.part"), QStringLiteral("linked.bin.part"),
                              QStringLiteral("swapped.bin.part"), QStringLiteral("x.part")}));
        QCOMPARE(QFileInfo(inFolder(QStringLiteral("linked.bin.part"))).symLinkTarget(), target);
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("outside"));
        // The dead run's record went; the live one's stays, and a second start changes nothing.
        QCOMPARE(records().size(), 1);
        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 0);
        QVERIFY(QFile::exists(inFolder(QStringLiteral("b.bin.part"))));

        // Once the other run is killed too, its file goes at the next start.
        kill(*live);
        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 1);
        QCOMPARE(folderFiles(),
                 (QStringList{QStringLiteral("linked.bin.part"), QStringLiteral("swapped.bin.part"),
                              QStringLiteral("x.part")}));
        QVERIFY(records().isEmpty());
    }

    // A run that quits ends its record; a file its quit could not remove is left to the next
    // start, and one renamed into place (a finished download) is never touched.
    void quitLeavesTheRestToTheNextStart()
    {
        QVERIFY(fs::PartRecord::begin(m_records->path()));
        QVERIFY(!fs::PartRecord::currentRecord().isEmpty());
        QStringList made;
        for (const char *name : {"left.bin", "done.bin"}) {
            int fd = -1;
            const fs::Created part =
                fs::createFreeFile(m_folder->path(), QString::fromLatin1(name), QStringLiteral(".part"), &fd);
            QVERIFY(!part.path.isEmpty());
            fs::PartRecord::noteMade(fd, part.path);
            ::close(fd);
            made << part.path;
        }
        QVERIFY(QFile::rename(made[1], inFolder(QStringLiteral("done.bin"))));
        // Its own record is a live run's: a sweep of this run leaves its files.
        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 0);
        fs::PartRecord::end();
        QVERIFY(fs::PartRecord::currentRecord().isEmpty());
        QCOMPARE(records().size(), 1);
        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 1);
        QCOMPARE(folderFiles(), QStringList{QStringLiteral("done.bin")});
        QVERIFY(records().isEmpty());

        // With nothing left at the quit, the record goes with it.
        QVERIFY(fs::PartRecord::begin(m_records->path()));
        int fd = -1;
        const fs::Created part =
            fs::createFreeFile(m_folder->path(), QStringLiteral("gone.bin"), QStringLiteral(".part"), &fd);
        fs::PartRecord::noteMade(fd, part.path);
        ::close(fd);
        QVERIFY(QFile::remove(part.path));
        fs::PartRecord::end();
        QVERIFY(records().isEmpty());
    }
};

int main(int argc, char *argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], "--quitting-run") == 0)
        return quittingRun(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], "--downloading-run") == 0)
        return downloadingRun(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], "--other-run") == 0) {
        QStringList names;
        for (int i = 4; i < argc; ++i)
            names << QString::fromLocal8Bit(argv[i]);
        return otherRun(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), names);
    }
    nuvexa::test::prepareEnvironment();
    QCoreApplication app(argc, argv);
    nuvexa::test::prepareApplication();
    TestPartRecord tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_partrecord.moc"
