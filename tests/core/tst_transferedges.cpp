// Downloads and uploads at the edges against the emulator: a thousand waiting downloads
// deleted or signed out at once, the partial files of downloads waiting for their turn, and a
// sign-out with a thousand uploads waiting.
#include "emulatorfixture.h"
#include "testenv.h"

#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/net/transferengine.h"
#include "core/uploads/uploadmodel.h"
#include "state.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

using namespace nuvexa;

namespace {

// Every hand-back of memory, and those made on the main thread.
std::atomic<int> g_trims{0};
std::atomic<int> g_mainThreadTrims{0};
pthread_t g_mainThread;

}  // namespace

// Counts the calls the client makes, then does what was asked.
extern "C" int malloc_trim(size_t pad) noexcept
{
    ++g_trims;
    if (pthread_equal(pthread_self(), g_mainThread))
        ++g_mainThreadTrims;
    using Trim = int (*)(size_t);
    static const auto real = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
    return real ? real(pad) : 0;
}

class TestTransferEdges : public QObject {
    Q_OBJECT

    static constexpr int kFiles = 1000;
    static constexpr int kSlots = 6;

    std::unique_ptr<test::EmulatorFixture> m_emu;
    std::unique_ptr<QTemporaryDir> m_folder;
    QStringList m_addresses;  // storage addresses of kFiles files of 16 KiB

    emu::Emulator &emu() { return m_emu->emulator(); }

    int requestsTo(const std::string &prefix, const std::string &method = {})
    {
        int n = 0;
        for (const auto &r : emu().requests())
            n += r.path.rfind(prefix, 0) == 0 && (method.empty() || r.method == method);
        return n;
    }

    QStringList folderFiles() const { return QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden); }

    // The first `count` files listed into `m` and started, as a pick of that many does.
    void pick(DownloadModel &m, int count)
    {
        DownloadingMap entries;
        for (const QString &key : m_addresses.mid(0, count))
            entries.insert(key, Downloading(QUrl(key).fileName(), key, m_folder->path(), key));
        m.setListDownloadingFile(entries);
        m.downloadAll();
    }

    static void resetTrims()
    {
        g_trims = 0;
        g_mainThreadTrims = 0;
    }

    // Memory went back once for the burst, off the main thread.
    static void verifyTrimmedOnceOffTheMainThread()
    {
        QTRY_VERIFY_WITH_TIMEOUT(g_trims.load() >= 1, 10000);
        QTest::qWait(1000);  // a second hand-back would follow the first: no signal to wait on
        QCOMPARE(g_trims.load(), 1);
        QCOMPARE(g_mainThreadTrims.load(), 0);
    }

private slots:
    void initTestCase()
    {
        g_mainThread = pthread_self();
        m_emu = std::make_unique<test::EmulatorFixture>();
        QVERIFY(m_emu->ok());
        m_emu->signIn();
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "w-" + std::to_string(i) + ".bin";
            const auto node = emu().state().createFile("1001", "0", name, {16 * 1024, ""});
            QVERIFY(node);
            m_addresses << m_emu->baseUrl()
                    + QStringLiteral("storage/%1/%2")
                          .arg(QString::fromStdString(node->code), QString::fromStdString(name));
        }
    }

    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        emu().clearRequests();
    }

    void cleanup() { emu().clearFaults(); }

    // Select all + Delete, and a sign-out, with a thousand downloads waiting and six running:
    // nothing more reaches the host, no partial file stays, and the memory of the burst goes
    // back once, not on the main thread.
    void thousandWaitingDownloadsEnd_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("deleted") << false;
        QTest::newRow("signed out") << true;
    }
    void thousandWaitingDownloadsEnd()
    {
        QFETCH(bool, signOut);
        m_emu->stall("/storage/");
        TransferEngine engine;
        DownloadModel m(nullptr, &engine);
        m.setMaxConcurrentDownloads(kSlots);
        pick(m, kFiles);
        QTRY_COMPARE(requestsTo("/storage/"), kSlots);
        QCOMPARE(engine.liveCount(), kFiles);

        resetTrims();
        if (signOut)
            m.cancelAll();
        else
            m.removeEntries(m.listDownloadingFile().keys());
        QVERIFY(m.listDownloadingFile().isEmpty());
        QTRY_COMPARE(engine.liveCount(), 0);
        verifyTrimmedOnceOffTheMainThread();
        QCOMPARE(requestsTo("/storage/"), kSlots);
        QCOMPARE(folderFiles(), QStringList());
    }

    TransferRequest smallDownload(int i) const
    {
        TransferRequest r;
        r.kind = TransferRequest::Download;
        r.url = QUrl(m_addresses.at(i));
        r.targetPath = m_folder->filePath(QString::number(i));
        r.idleTimeoutSec = 60;
        return r;
    }

    // The memory goes back to the process's allocator. An engine done with its transfers while
    // another one's still runs does not hand it back: once both are quiet, one hand-back serves.
    // A paused transfer holds back only its own lane's, which goes once it ends.
    void oneTrimOnceEveryEngineIsQuiet_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("the other runs") << false;
        QTest::newRow("the other is paused") << true;
    }
    void oneTrimOnceEveryEngineIsQuiet()
    {
        QFETCH(bool, paused);
        m_emu->stall("/storage/", 1);
        TransferEngine other(nullptr, "nuvexa-transfer", 2);
        TransferEngine quick(nullptr, "nuvexa-req-net");
        resetTrims();
        const TransferId held = other.start(smallDownload(0));
        QTRY_COMPARE(requestsTo("/storage/"), 1);
        if (paused)
            other.pause(held);
        QSignalSpy quickEnded(&quick, &TransferEngine::finished);
        quick.start(smallDownload(1));
        QTRY_COMPARE(quickEnded.size(), 1);
        if (paused) {
            verifyTrimmedOnceOffTheMainThread();
        } else {
            QTest::qWait(1000);  // well past the quiet time: no signal to wait on
            QCOMPARE(g_trims.load(), 0);
        }
        other.cancel(held);
        const int trims = paused ? 2 : 1;
        QTRY_COMPARE_WITH_TIMEOUT(g_trims.load(), trims, 10000);
        QTest::qWait(1000);  // a further hand-back would follow: no signal to wait on
        QCOMPARE(g_trims.load(), trims);
        QCOMPARE(g_mainThreadTrims.load(), 0);
    }

    // A download holds a partial file only once its transfer has started; at quit none is left,
    // whether it received data or not (downloads do not carry over to the next run).
    void partialFilesOnlyOnceStarted_data()
    {
        QTest::addColumn<bool>("dataArrives");
        QTest::newRow("host answers nothing") << false;
        QTest::newRow("host sends slowly") << true;
    }
    void partialFilesOnlyOnceStarted()
    {
        QFETCH(bool, dataArrives);
        if (dataArrives) {
            m_emu->pace("/storage/", 2048, -1);
        } else {
            m_emu->stall("/storage/");
        }
        auto engine = std::make_unique<TransferEngine>();
        auto m = std::make_unique<DownloadModel>(nullptr, engine.get());
        m->setMaxConcurrentDownloads(2);
        pick(*m, 10);
        QTRY_COMPARE(requestsTo("/storage/"), 2);
        if (dataArrives) {
            QTRY_VERIFY(std::count_if(m->listDownloadingFile().cbegin(), m->listDownloadingFile().cend(),
                                      [](const Downloading &d) { return d.receivedBytes > 0; })
                        == 2);
        }
        QTRY_COMPARE(folderFiles().size(), 2);
        for (const QString &name : folderFiles())
            QVERIFY2(name.endsWith(QLatin1String(".part")), qPrintable(name));

        // Quit: the model goes, and its files with it, before the transfer thread goes.
        m.reset();
        QCOMPARE(folderFiles(), QStringList());
        engine.reset();
        QCOMPARE(folderFiles(), QStringList());
    }

    // A sign-out with a thousand uploads waiting for their turn and six sending starts no
    // other upload.
    void signOutWithThousandWaitingUploads()
    {
        QTemporaryDir local;
        QStringList paths;
        for (int i = 0; i < kFiles; ++i) {
            const QString path = local.filePath(QStringLiteral("u-%1.txt").arg(i));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("upload body") == 11);
            paths << path;
        }
        m_emu->stall("/upload/");
        TransferEngine engine;
        UploadModel m(nullptr, &engine);
        m.setMaxConcurrentUploads(kSlots);
        m.getDropFile(paths);
        m.getUploadUrl(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(engine.liveCount(), kFiles, 120000);
        QTRY_COMPARE(requestsTo("/upload/", "POST"), kSlots);
        // The six sending hold their files open; a waiting one that started now could not read
        // its file and would end with that failure instead of being cancelled.
        for (const QString &path : std::as_const(paths))
            QFile::remove(path);
        QList<TransferResult::Outcome> ends;
        connect(&engine, &TransferEngine::finished, this,
                [&](TransferId, const TransferResult &r) { ends << r.outcome; });

        m.cancelAll();
        QVERIFY(m.listUploadingFile().isEmpty());
        QTRY_COMPARE(engine.liveCount(), 0);
        QCOMPARE(ends.size(), kFiles);
        QCOMPARE(ends.count(TransferResult::Cancelled), kFiles);
        QTest::qWait(300);  // nothing more is sent: no signal to wait on
        QCOMPARE(requestsTo("/upload/", "POST"), kSlots);
    }
};

NUVEXA_TEST_MAIN(TestTransferEdges)
#include "tst_transferedges.moc"
