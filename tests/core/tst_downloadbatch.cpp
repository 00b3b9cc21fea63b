// Many downloads at once against the emulator: a folder link picked whole runs a limited number
// of downloads at a time, every file arrives whole, and a download waiting for its turn can be
// paused, resumed, cancelled and deleted at once without ever reaching the host.
#include "emulatorfixture.h"
#include "filehash.h"
#include "ownmounts.h"
#include "stdoutcapture.h"
#include "testenv.h"

#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/operations/operationcall.h"
#include "core/store/persistencecontroller.h"
#include "state.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nuvexa;

namespace {

using test::sha;

// Set in a run of this program again in a private mount namespace: the case it names.
constexpr char kOwnMounts[] = "NUVEXA_BATCH_OWN_MOUNTS";

}  // namespace

class TestDownloadBatch : public QObject {
    Q_OBJECT

    std::unique_ptr<test::EmulatorFixture> m_emu;
    std::unique_ptr<PersistenceController> m_store;
    std::unique_ptr<QTemporaryDir> m_folder;

    emu::Emulator &emu() { return m_emu->emulator(); }

    std::unique_ptr<DownloadModel> newModel()
    {
        auto m = std::make_unique<DownloadModel>();
        m->setCurrentPopupSystemSavingLocation(m_folder->path());
        m->setContext(m_store.get());
        return m;
    }

    int recordCount()
    {
        const auto rows = m_store->fetchDownloaded(test::EmulatorFixture::demoEmail());
        return rows ? int(rows->size()) : -1;
    }

    int storageRequests(const QString &code)
    {
        int n = 0;
        for (const auto &r : emu().requests())
            n += r.path.rfind("/storage/" + code.toStdString() + "/", 0) == 0;
        return n;
    }

    // Lists a folder link, ticks every file and downloads them, as the folder dialog does.
    void downloadWholeFolder(DownloadModel &m, const QString &folderLink)
    {
        QSignalSpy listed(&m, &DownloadModel::listFileFromFolderChanged);
        m.getListFileFromFolderLinkCode(folderLink);
        QVERIFY(listed.wait(20000));
        m.setListFileSelectedToDownload(m.listFileFromFolder().keys());
        m.getStorageDownloadMultiLink(m.listFileSelectedToDownload());
    }

    // Every file of the folder is in the save folder under its name, byte for byte.
    void verifyFolderCopied(const std::string &ownerId, const std::string &folderCode, int expected)
    {
        const auto files = emu().state().children(ownerId, folderCode, 0, -1);
        QCOMPARE(int(files.size()), expected);
        QCOMPARE(int(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden).size()), expected);
        for (const emu::Node &n : files) {
            const QString saved = m_folder->filePath(QString::fromStdString(n.name));
            QVERIFY2(sha(saved) == sha(QString::fromStdString(emu().state().blobPath(n.code))), qPrintable(saved));
        }
    }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<test::EmulatorFixture>();
        QVERIFY(m_emu->ok());
        m_store = std::make_unique<PersistenceController>(true);
        UserEntity user;
        user.email = test::EmulatorFixture::demoEmail();
        user.userId = QUuid::createUuid();
        QVERIFY(m_store->insertUser(user));
    }

    void init()
    {
        const emu::Session s = emu().state().createSession("1001");
        auto &settings = Settings::instance();
        settings.setText(keys::SessionId, QString::fromStdString(s.id));
        settings.setText(keys::Token, QString::fromStdString(s.token));
        settings.setText(keys::UserEmail, test::EmulatorFixture::demoEmail());
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_store->deleteAllDownloaded());
        emu().clearRequests();
        emu().resetStoragePeak();
    }

    void cleanup() { emu().clearFaults(); }

    void pickedFilesKeepTheLimit()
    {
        auto folder = emu().state().createFolder("1001", "0", "Two hundred");
        QVERIFY(folder);
        for (int i = 0; i < 200; ++i)
            QVERIFY(emu().state().createFile("1001", folder->code, "part-" + std::to_string(i) + ".bin",
                                             {4096 + i * 37, ""}));
        // Paced, so that downloads overlap and the limit is what holds them back.
        m_emu->pace("/storage/", 128 * 1024, -1);

        auto m = newModel();
        m->setMaxConcurrentDownloads(4);
        downloadWholeFolder(*m, m_emu->baseUrl() + QStringLiteral("folder/") + QString::fromStdString(folder->code));
        QTRY_VERIFY_WITH_TIMEOUT(recordCount() == 200 && m->listDownloadingFile().isEmpty(), 120000);
        QVERIFY2(emu().storageDownloadsPeak() <= 4, qPrintable(QString::number(emu().storageDownloadsPeak())));
        QVERIFY(emu().storageDownloadsPeak() >= 2);  // they did run side by side
        verifyFolderCopied("1001", folder->code, 200);
        QCOMPARE(m->urlSession()->liveCount(), 0);
    }

    void waitingDownloadIsControlledAtOnce()
    {
        // The first download holds the only slot for a few seconds, moving data all the while;
        // the others wait longer than the idle time-out without timing out.
        auto folder = emu().state().createFolder("1001", "0", "Waiting line");
        QVERIFY(folder);
        const auto slow = emu().state().createFile("1001", folder->code, "a-slow.bin", {96 * 1024, ""});
        QVERIFY(slow);
        std::vector<emu::Node> waiting;
        for (const char *name : {"b.bin", "c.bin", "d.bin", "e.bin"}) {
            const auto node = emu().state().createFile("1001", folder->code, name, {5000, ""});
            QVERIFY(node);
            waiting.push_back(*node);
        }
        m_emu->pace("/storage/" + slow->code + "/", 24 * 1024);

        auto m = newModel();
        m->setMaxConcurrentDownloads(1);
        m->setIdleTimeoutSec(1);
        // The slow one is asked for first and alone: the address replies of one pick may come
        // back in any order, and whichever comes first takes the slot.
        m->setListFileSelectedToDownload(
            {m_emu->baseUrl() + QStringLiteral("file/") + QString::fromStdString(slow->code)});
        m->getStorageDownloadMultiLink(m->listFileSelectedToDownload());
        QTRY_COMPARE_WITH_TIMEOUT(storageRequests(QString::fromStdString(slow->code)), 1, 30000);
        QStringList links;
        for (const emu::Node &n : waiting)
            links << m_emu->baseUrl() + QStringLiteral("file/") + QString::fromStdString(n.code);
        m->setListFileSelectedToDownload(links);
        m->getStorageDownloadMultiLink(m->listFileSelectedToDownload());
        QTRY_COMPARE_WITH_TIMEOUT(m->listDownloadingFile().size(), 5, 30000);
        const auto keyOf = [&](const emu::Node &n) {
            for (auto it = m->listDownloadingFile().cbegin(); it != m->listDownloadingFile().cend(); ++it)
                if (it.key().contains(QString::fromStdString(n.code)))
                    return it.key();
            return QString();
        };
        // Listed as downloading at once, though only one moves.
        for (const Downloading &d : m->listDownloadingFile())
            QCOMPARE(d.state, DownloadState::downloading);
        const QString b = keyOf(waiting[0]), c = keyOf(waiting[1]), d = keyOf(waiting[2]), e = keyOf(waiting[3]);

        m->pause(b);
        QCOMPARE(m->listDownloadingFile().value(b).state, DownloadState::paused);
        QVERIFY(m->urlSession()->isPaused(m->transferIdOf(b)));
        m->resume(b);
        QCOMPARE(m->listDownloadingFile().value(b).state, DownloadState::downloading);
        m->cancel(c);
        QCOMPARE(m->listDownloadingFile().value(c).state, DownloadState::waiting);
        QCOMPARE(m->transferIdOf(c), TransferId(0));
        m->removeEntry(d);
        QVERIFY(!m->listDownloadingFile().contains(d));
        m->pause(e);  // stays paused, passed over by the line

        // Still only the first one has reached the host; the waiting ones hold no file open.
        QCOMPARE(storageRequests(QString::fromStdString(waiting[0].code)), 0);
        QVERIFY(m->urlSession()->openFileCount() <= 1);

        // The slow one and the resumed one finish (waiting past the idle time-out did not
        // end it); the cancelled and deleted ones never went out, the paused one waits on.
        QTRY_VERIFY_WITH_TIMEOUT(recordCount() == 2, 30000);
        QVERIFY(!m->listDownloadingFile().contains(b));
        QCOMPARE(storageRequests(QString::fromStdString(waiting[1].code)), 0);
        QCOMPARE(storageRequests(QString::fromStdString(waiting[2].code)), 0);
        QCOMPARE(storageRequests(QString::fromStdString(waiting[3].code)), 0);
        QCOMPARE(m->listDownloadingFile().value(e).state, DownloadState::paused);
        QVERIFY(m->urlSession()->isLive(m->transferIdOf(e)));
        m->resume(e);
        QTRY_VERIFY_WITH_TIMEOUT(recordCount() == 3, 30000);
        QCOMPARE(sha(m_folder->filePath(QStringLiteral("e.bin"))),
                 sha(QString::fromStdString(emu().state().blobPath(waiting[3].code))));
    }

    // Finished downloads are recorded together, a moment later. A sign-out or the model's end
    // right after some have finished records exactly those, and those whose files were being
    // placed, at once, for the user who was signed in, none twice: every file placed is
    // recorded, and nothing is written afterwards.
    void finishedRowsAreWrittenAtOnceAtTheEnd_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("sign-out") << true;
        QTest::newRow("the model's end") << false;
    }
    void finishedRowsAreWrittenAtOnceAtTheEnd()
    {
        QFETCH(bool, signOut);
        auto folder = emu().state().createFolder("1001", "0", signOut ? "Left at sign-out" : "Left at the end");
        QVERIFY(folder);
        for (int i = 0; i < 60; ++i)
            QVERIFY(emu().state().createFile("1001", folder->code, "f-" + std::to_string(i) + ".bin", {3000 + i, ""}));
        auto m = newModel();
        QSet<QString> finished;
        bool ended = false;
        QStringList recordedAtTheEnd;
        connect(m.get(), &DownloadModel::downloadChanged, this, [&](const QString &key) {
            const Downloading d = m->listDownloadingFile().value(key);
            if (ended || d.state != DownloadState::finished)
                return;
            finished.insert(QFileInfo(d.savedPath).fileName());
            if (finished.size() != 5)
                return;
            // Right after this event, before the finished ones are written by themselves.
            QTimer::singleShot(0, this, [&] {
                ended = true;
                if (signOut)
                    m->cancelAll();
                else
                    m.reset();
                for (const DownloadedFileEntity &r : m_store->fetchDownloaded(test::EmulatorFixture::demoEmail())
                                                         .value_or(QList<DownloadedFileEntity>()))
                    recordedAtTheEnd << r.name;
            });
        });
        downloadWholeFolder(*m, m_emu->baseUrl() + QStringLiteral("folder/") + QString::fromStdString(folder->code));
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QVERIFY(finished.size() >= 5);
        QSet<QString> placed;
        for (const QString &name : QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden))
            if (!name.endsWith(QStringLiteral(".part")))
                placed.insert(name);
        QVERIFY(placed.contains(finished));
        QCOMPARE(recordedAtTheEnd.size(), placed.size());  // none twice
        QCOMPARE(QSet<QString>(recordedAtTheEnd.cbegin(), recordedAtTheEnd.cend()), placed);
        QTest::qWait(200);  // nothing more is written: no signal to wait on
        QCOMPARE(recordCount(), int(placed.size()));
        if (m)
            QVERIFY(m->listDownloadingFile().isEmpty());
    }

    // An address started again while the row of its finished download waits to be written stays
    // listed: the row belongs to the first download only. Both are recorded in the end.
    void startedAgainWhileItsRowWaitsStaysListed()
    {
        const auto node = emu().state().createFile("1001", "0", "twice.bin", {40 * 1024, ""});
        QVERIFY(node);
        // Each download takes a good part of a second: the second one runs well past the first
        // one's write.
        m_emu->pace("/storage/", 64 * 1024, 2);
        auto m = newModel();
        QString key;
        connect(m.get(), &DownloadModel::downloadChanged, this, [&](const QString &changed) {
            if (!key.isEmpty() || m->listDownloadingFile().value(changed).state != DownloadState::finished)
                return;
            key = changed;
            QTimer::singleShot(0, m.get(), [&] { m->downloadFileAtUrl(key); });
        });
        m->getStorageDownloadLink(m_emu->baseUrl() + QStringLiteral("file/") + QString::fromStdString(node->code),
                                  QString());
        QTRY_COMPARE_WITH_TIMEOUT(recordCount(), 1, 30000);
        QCOMPARE(m->listDownloadingFile().value(key).state, DownloadState::downloading);
        QTRY_VERIFY_WITH_TIMEOUT(recordCount() == 2 && m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files).size(), 2);
    }

    // Thousands of links whose address requests the service stops at the tenth, saying late
    // that the session is gone: the links left reach the model as one end of the list, not one
    // by one. Its message goes from "Downloading" straight to the service's words and the final
    // count, one line on standard output tells the list's end, and the user stays signed in.
    void sessionEndOfThousandsOfLinks()
    {
        constexpr int kLinks = 5000;
        constexpr int kAnswered = 9;
        const auto node = emu().state().createFile("1001", "0", "many-times.bin", {1000, ""});
        QVERIFY(node);
        const QString link = m_emu->baseUrl() + QStringLiteral("file/") + QString::fromStdString(node->code);
        emu::Fault asUsual;  // the first ones are answered as usual
        asUsual.times = kAnswered;
        emu().addFault("/api/session/download", asUsual);
        emu::Fault gone;
        gone.expireSession = true;
        gone.delayMs = 300;
        gone.times = -1;
        emu().addFault("/api/session/download", gone);
        auto m = newModel();
        QStringList messages;
        connect(m.get(), &DownloadModel::alertPopupDownloadFileInFolderMsgChanged, this,
                [&messages](const QString &message) { messages << message; });
        QStringList lines;
        {
            test::StdoutCapture out;
            QPointer<OperationCall> call = m->getStorageDownloadMultiLink(QStringList(kLinks, link));
            QVERIFY(call);
            QTRY_VERIFY_WITH_TIMEOUT(!call, 120000);
            lines = out.lines();
        }
        const int sent = int(test::requestsTo(emu(), "/api/session/download").size());
        QVERIFY2(sent > kAnswered && sent <= kAnswered + 6,  // six address requests out at once
                 qPrintable(QString::number(sent)));
        QStringList counts;
        for (const QString &message : messages)
            if (message.contains(QLatin1String("Files not started")))
                counts << message;
        QCOMPARE(counts, QStringList{QStringLiteral("Session expired\nFiles not started: %1").arg(kLinks - kAnswered)});
        QCOMPARE(m->alertPopupDownloadFileInFolderMsg(), counts.first());
        QStringList told;
        for (const QString &line : lines)
            if (line.contains(QLatin1String("not sent")))
                told << line;
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(QString::number(kLinks - sent)), qPrintable(told.first()));
        QVERIFY(Settings::instance().logIsLogin());
    }

    // A folder link picked whole into a folder that another program replaces by a link to another
    // folder once the first files have landed: no file goes into the other folder, each record
    // names a file of the folder chosen, and the downloads that start later fail saying that the
    // folder leads elsewhere now. A folder chosen through a link of the user's own is the folder
    // that link named when Download was pressed. The partial files of the downloads that were
    // running stay with their rows in the folder they were made in, and go with the rows (a
    // delete, the quit) through that folder; files of another program at their names never do.
    void savedFolderSwappedForALink_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<bool>("swapped");
        QTest::newRow("folder swapped for a link") << false << true;
        QTest::newRow("chosen through a link") << true << false;
        QTest::newRow("chosen through a link, then pointed elsewhere") << true << true;
    }
    void savedFolderSwappedForALink()
    {
        QFETCH(bool, throughLink);
        QFETCH(bool, swapped);
        constexpr int kFiles = 300;
        auto folder = emu().state().createFolder("1001", "0", QByteArray(QTest::currentDataTag()).toStdString());
        QVERIFY(folder);
        for (int i = 0; i < kFiles; ++i)
            QVERIFY(
                emu().state().createFile("1001", folder->code, "s-" + std::to_string(i) + ".bin", {6000 + i * 13, ""}));
        const QString real = m_folder->filePath(QStringLiteral("q1"));
        const QString other = m_folder->filePath(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QDir().mkpath(other));
        {
            QFile decoy(other + QStringLiteral("/decoy.txt"));
            QVERIFY(decoy.open(QIODevice::WriteOnly));
        }
        QString chosen = real;
        QString moved = real;  // where the chosen folder is once it was swapped
        if (throughLink) {
            chosen = m_folder->filePath(QStringLiteral("mine"));
            QVERIFY(QFile::link(real, chosen));
        }
        // Two at a time, each for a while: most of them wait for their turn when the folder goes.
        m_emu->pace("/storage/", 96 * 1024, -1);
        auto m = newModel();
        m->setCurrentPopupSystemSavingLocation(chosen);
        m->setMaxConcurrentDownloads(2);
        downloadWholeFolder(*m, m_emu->baseUrl() + QStringLiteral("folder/") + QString::fromStdString(folder->code));
        const auto failedRows = [&] {
            int n = 0;
            for (const Downloading &d : m->listDownloadingFile())
                n += !d.errorMessage.isEmpty() && d.state == DownloadState::waiting;
            return n;
        };
        if (swapped) {
            QTRY_VERIFY_WITH_TIMEOUT(recordCount() >= 3, 60000);
            // The link takes the folder's place in one step: a download that looked in between
            // would find nothing there, which is told otherwise ("does not exist").
            const QString staged = m_folder->filePath(QStringLiteral("staged"));
            QVERIFY(QFile::link(other, staged));
            if (throughLink) {
                QCOMPARE(::rename(QFile::encodeName(staged).constData(), QFile::encodeName(chosen).constData()), 0);
            } else {
                moved = real + QStringLiteral(".real");
                QCOMPARE(::renameat2(AT_FDCWD, QFile::encodeName(staged).constData(), AT_FDCWD,
                                     QFile::encodeName(chosen).constData(), RENAME_EXCHANGE),
                         0);
                QVERIFY(QDir().rename(staged, moved));
            }
            QTRY_VERIFY_WITH_TIMEOUT(
                recordCount() + failedRows() == kFiles && failedRows() == m->listDownloadingFile().size(), 120000);
            QVERIFY(recordCount() < kFiles);
            QCOMPARE(QDir(other).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("decoy.txt")});
            for (const Downloading &d : m->listDownloadingFile())
                QCOMPARE(d.errorMessage, QStringLiteral("The save folder now leads to another folder."));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(recordCount() == kFiles && m->listDownloadingFile().isEmpty(), 120000);
            QCOMPARE(QDir(other).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("decoy.txt")});
        }
        // Every record names a whole file of the folder chosen; that folder holds nothing else
        // but the partial files of the downloads that had started when it went.
        QStringList recorded;
        for (const DownloadedFileEntity &r :
             m_store->fetchDownloaded(test::EmulatorFixture::demoEmail()).value_or(QList<DownloadedFileEntity>())) {
            QCOMPARE(r.location, chosen);
            recorded << r.name;
            const auto node = emu().state().childByName("1001", folder->code, r.name.toStdString());
            QVERIFY(node);
            QVERIFY2(sha(moved + QLatin1Char('/') + r.name)
                         == sha(QString::fromStdString(emu().state().blobPath(node->code))),
                     qPrintable(r.name));
        }
        QStringList saved = QDir(moved).entryList(QDir::Files | QDir::Hidden);
        const QStringList parts = saved.filter(QRegularExpression(QStringLiteral("\\.part$")));
        // Each the file of a download that had started (or ended, not yet placed) when the
        // folder went, and failed.
        QSet<QString> failedNames;
        for (const Downloading &d : m->listDownloadingFile())
            failedNames.insert(d.name + QStringLiteral(".part"));
        for (const QString &part : parts) {
            QVERIFY2(failedNames.contains(part), qPrintable(part));
            saved.removeOne(part);
        }
        recorded.sort();
        saved.sort();
        QCOMPARE(saved, recorded);
        if (!swapped)
            return;
        // Another program's files at the names the kept files' paths lead to now, and one put in
        // the place of a kept file in the folder it was made in.
        const QByteArray theirs("another program's");
        const auto plant = [&](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(theirs) == theirs.size();
        };
        for (const QString &part : parts)
            QVERIFY(plant(other + QLatin1Char('/') + part));
        QStringList replaced;
        if (parts.size() >= 2) {
            QVERIFY(QFile::remove(moved + QLatin1Char('/') + parts.first()));
            QVERIFY(plant(moved + QLatin1Char('/') + parts.first()));
            replaced << parts.first();
        }
        // Half the rows deleted, the rest go at the quit.
        const QStringList keys = m->listDownloadingFile().keys();
        m->removeEntries(keys.mid(0, keys.size() / 2));
        m->removeUnfinishedFiles();
        QCOMPARE(QDir(moved).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden), replaced);
        for (const QString &path :
             QStringList(replaced).replaceInStrings(QRegularExpression(QStringLiteral("^")), moved + QLatin1Char('/'))
                 + QStringList(parts).replaceInStrings(QRegularExpression(QStringLiteral("^")),
                                                       other + QLatin1Char('/'))) {
            QFile f(path);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
            QCOMPARE(f.readAll(), theirs);
        }
    }

    // A folder link picked whole into a save folder whose file system is mounted again while the
    // first downloads run (a network share reconnected, a memory stick plugged in again: the same
    // path and files, another device number), or which is removed and made again at its path:
    // it is the user's folder still. Every download that had not started is placed whole, no row
    // says the folder does not exist, and a failed row's Download then completes. A folder of
    // another user's made at that path is not the user's: nothing is written there, and the rows
    // say that the folder leads elsewhere now.
    void saveFolderMountedAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("file system mounted again while its files are open") << "detached";
        QTest::newRow("folder removed and made again") << "made again";
        QTest::newRow("another user's folder made at its path") << "another user's";
    }
    void saveFolderMountedAgain()
    {
        QFETCH(QString, change);
        const bool mounted = change == QLatin1String("mounted again") || change == QLatin1String("detached");
        const bool others = change == QLatin1String("another user's");
        if ((mounted || others) && ::geteuid() != 0)
            QSKIP("needs root: a mount, or a folder of another user's");
        if (mounted && !qEnvironmentVariableIsSet(kOwnMounts)) {
            if (const QByteArray why = test::ForeignFolder::unavailable(); !why.isEmpty())
                QSKIP(why.constData());
            // A mount of its own needs a private mount namespace: this case runs again there.
            const test::SelfRun run = test::runSelf(
                kOwnMounts, QStringLiteral("saveFolderMountedAgain:") + QString::fromUtf8(QTest::currentDataTag()),
                true);
            if (run.skipped)
                QSKIP(run.said.constData());
            QVERIFY2(run.passed, run.said.constData());
            return;
        }
        constexpr int kFiles = 30;
        auto folder = emu().state().createFolder("1001", "0", QByteArray(QTest::currentDataTag()).toStdString());
        QVERIFY(folder);
        for (int i = 0; i < kFiles; ++i)
            QVERIFY(emu().state().createFile("1001", folder->code, "mid-" + std::to_string(i) + ".bin",
                                             {200 * 1000 + i * 17, ""}));
        const QString backing = m_folder->filePath(QStringLiteral("backing"));
        const QString stickPath = m_folder->filePath(QStringLiteral("stick"));
        QString chosen = m_folder->filePath(QStringLiteral("q"));
        std::unique_ptr<test::ForeignFolder> stick;
        std::unique_ptr<test::ForeignFolder> before;
        if (mounted) {
            QVERIFY(QDir().mkpath(backing + QStringLiteral("/dl")));
            QVERIFY(QDir().mkpath(stickPath));
            stick = std::make_unique<test::ForeignFolder>(backing, stickPath, 0755);
            QVERIFY2(stick->failure().isEmpty(), stick->failure().constData());
            chosen = stickPath + QStringLiteral("/dl");
        } else {
            QVERIFY(QDir().mkpath(chosen));
        }
        const auto deviceOf = [](const QString &path) {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
        };
        const dev_t firstDevice = deviceOf(chosen);
        // Six at a time, held by the host: the others wait for their turn at the change.
        m_emu->stall("/storage/");
        auto m = newModel();
        m->setCurrentPopupSystemSavingLocation(chosen);
        downloadWholeFolder(*m, m_emu->baseUrl() + QStringLiteral("folder/") + QString::fromStdString(folder->code));
        const QStringList partNames{QStringLiteral("*.part")};
        QTRY_COMPARE_WITH_TIMEOUT(QDir(chosen).entryList(partNames, QDir::Files | QDir::Hidden).size(),
                                  m->maxConcurrentDownloads(), 60000);
        // The downloads started by now, by their partial files' names.
        QSet<QString> started;
        for (const QString &part : QDir(chosen).entryList(partNames, QDir::Files | QDir::Hidden))
            started.insert(part.chopped(5));
        const QString away = m_folder->filePath(QStringLiteral("away"));
        if (change == QLatin1String("mounted again")) {
            stick.reset();  // it unmounts at its end
            stick = std::make_unique<test::ForeignFolder>(backing, stickPath, 0755);
            QVERIFY2(stick->failure().isEmpty(), stick->failure().constData());
        } else if (change == QLatin1String("detached")) {
            // Out of the tree at once, still serving the files open on it.
            QCOMPARE(::umount2(QFile::encodeName(stickPath).constData(), MNT_DETACH), 0);
            before = std::move(stick);
            stick = std::make_unique<test::ForeignFolder>(backing, stickPath, 0755);
            QVERIFY2(stick->failure().isEmpty(), stick->failure().constData());
        } else {
            QVERIFY(QDir().rename(chosen, away));
            QVERIFY(QDir().mkpath(chosen));
            if (others)
                QCOMPARE(::chown(QFile::encodeName(chosen).constData(), 4242, 4242), 0);
        }
        if (mounted)
            QVERIFY(deviceOf(chosen) != firstDevice);
        (*m_emu)->clearFaults();
        const auto failedRows = [&] {
            int n = 0;
            for (const Downloading &d : m->listDownloadingFile())
                n += !d.errorMessage.isEmpty() && d.state == DownloadState::waiting;
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            recordCount() + failedRows() == kFiles && failedRows() == m->listDownloadingFile().size(), 120000);
        for (auto it = m->listDownloadingFile().cbegin(); it != m->listDownloadingFile().cend(); ++it) {
            QVERIFY2(it->errorMessage != QLatin1String("The save folder does not exist."), qPrintable(it.key()));
            if (others)
                QCOMPARE(it->errorMessage, QStringLiteral("The save folder now leads to another folder."));
            else
                QVERIFY2(started.contains(it->name), qPrintable(it->name + QStringLiteral(": ") + it->errorMessage));
        }
        if (others) {
            QVERIFY(QDir(chosen).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
            return;
        }
        // Each failed row's Download, as the list's button: they complete.
        for (const QString &key : m->listDownloadingFile().keys())
            m->downloadFileAtUrl(key);
        QTRY_VERIFY_WITH_TIMEOUT(recordCount() == kFiles && m->listDownloadingFile().isEmpty(), 120000);
        // Every file whole in the folder chosen (those placed before the folder was moved away
        // went with it).
        for (const DownloadedFileEntity &r :
             m_store->fetchDownloaded(test::EmulatorFixture::demoEmail()).value_or(QList<DownloadedFileEntity>())) {
            QCOMPARE(r.location, chosen);
            const auto node = emu().state().childByName("1001", folder->code, r.name.toStdString());
            QVERIFY(node);
            const QString here = chosen + QLatin1Char('/') + r.name;
            const QString saved = QFileInfo::exists(here) ? here : away + QLatin1Char('/') + r.name;
            QVERIFY2(sha(saved) == sha(QString::fromStdString(emu().state().blobPath(node->code))), qPrintable(r.name));
        }
        // The partial files written through the file system as it was mounted before went with
        // their rows' new start, through that file system.
        if (change == QLatin1String("detached"))
            QCOMPARE(QDir(chosen).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden), QStringList());
    }

    void demoFolderLinkWhole()
    {
        // The demo seed's shared folder of 1,250 small files, picked whole.
        const std::string code = "ThirdMovie01";
        const auto folder = emu().state().node(code);
        QVERIFY(folder);
        auto m = newModel();
        downloadWholeFolder(*m, m_emu->baseUrl() + QStringLiteral("folder/") + QString::fromStdString(code));
        QCOMPARE(m->listFileSelectedToDownload().size(), 1250);
        QTRY_VERIFY_WITH_TIMEOUT(recordCount() == 1250 && m->listDownloadingFile().isEmpty(), 300000);
        QVERIFY(emu().storageDownloadsPeak() <= m->maxConcurrentDownloads());
        verifyFolderCopied(folder->ownerId, code, 1250);
    }
};

int main(int argc, char *argv[])
{
    nuvexa::test::prepareEnvironment();
    QCoreApplication app(argc, argv);
    nuvexa::test::prepareApplication();
    TestDownloadBatch tc;
    QTEST_SET_MAIN_SOURCE_PATH
    if (qEnvironmentVariableIsSet(kOwnMounts))
        return QTest::qExec(&tc, {app.applicationFilePath(), qEnvironmentVariable(kOwnMounts)});
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_downloadbatch.moc"
