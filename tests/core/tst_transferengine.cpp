// The transfer thread against the emulator's storage host: whole and resumed downloads,
// pause, cancel, time-out, refused statuses and certificate checks.
#include "emulatorfixture.h"
#include "filehash.h"
#include "processend.h"
#include "testenv.h"
#include "tlsrecorder.h"

#include "core/net/curlapi.h"
#include "core/net/transferengine.h"
#include "state.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using namespace nuvexa;

namespace {

using test::sha;

const char *outcomeName(TransferResult::Outcome o)
{
    static const char *names[] = {"Finished",  "HttpError",  "NetworkLost", "TimedOut",
                                  "Cancelled", "LocalError", "Refused"};
    return names[o];
}

// The child run of quitEndsWithALaneStuckInOpen, in the folder named by this variable: an upload
// of a FIFO, then a transfer whose lane stays stuck in an open (of an extra CA file that is a
// FIFO, as a file on a hung mount would), and the program's end, as the application's.
constexpr const char *kQuitChildDir = "NUVEXA_TEST_QUIT_CHILD";

int quitChild(const QString &dir)
{
    TransferEngine &engine = TransferEngine::shared();
    TransferRequest upload;
    upload.kind = TransferRequest::Upload;
    upload.url = QUrl(QStringLiteral("https://127.0.0.1:1/upload/x"));
    upload.sourcePath = dir + QStringLiteral("/source-pipe");
    bool ended = false;
    QObject::connect(&engine, &TransferEngine::finished, [&](TransferId, const TransferResult &r) {
        std::printf("upload: %s: %s\n", outcomeName(r.outcome), qPrintable(r.error));
        std::fflush(stdout);
        ended = true;
    });
    engine.start(upload);
    if (!QTest::qWaitFor([&] { return ended; }, 10000))
        std::printf("upload: no end\n");
    qputenv("NUVEXA_CA_CERTS", QFile::encodeName(dir + QStringLiteral("/ca-pipe")));
    TransferRequest download;
    download.url = QUrl(QStringLiteral("https://127.0.0.1:1/storage/x/y"));
    download.targetPath = dir + QStringLiteral("/out.part");
    engine.start(download);
    std::fflush(stdout);
    return 0;  // the engine ends with the program's statics, as in the application
}

// The child run of anOldLibcurlIsRefusedAtLoad: libcurl reports a version older than the
// oldest the engine runs on; a download and an upload are started, and their ends printed.
constexpr const char *kOldCurlChild = "NUVEXA_TEST_OLD_LIBCURL_CHILD";

int oldCurlChild()
{
    curlapi::reportVersionForTests(0x075400, "7.84.0");
    TransferEngine &engine = TransferEngine::shared();
    int ended = 0;
    QObject::connect(&engine, &TransferEngine::finished, [&](TransferId, const TransferResult &r) {
        std::printf("ended: %s: %s\n", outcomeName(r.outcome), qPrintable(r.error));
        std::fflush(stdout);
        ++ended;
    });
    TransferRequest download;
    download.url = QUrl(QStringLiteral("https://127.0.0.1:1/storage/x/y"));
    download.targetPath = QDir::temp().filePath(QStringLiteral("never-made.part"));
    TransferRequest upload;
    upload.kind = TransferRequest::Upload;
    upload.url = QUrl(QStringLiteral("https://127.0.0.1:1/upload/x"));
    upload.body = "x";
    engine.start(QList<TransferRequest>{download, upload});
    if (!QTest::qWaitFor([&] { return ended == 2; }, 10000))
        std::printf("no end\n");
    return 0;
}

// The child run of aRefusedOptionFailsItsTransfer: libcurl refuses the option numbered in this
// variable; a download of the address in kRefusedOptionUrl is made, and its end printed.
constexpr const char *kRefusedOptionChild = "NUVEXA_TEST_REFUSED_OPTION_CHILD";
constexpr const char *kRefusedOptionUrl = "NUVEXA_TEST_REFUSED_OPTION_URL";

int refusedOptionChild(int option)
{
    curlapi::refuseOptionForTests(CURLoption(option));
    QTemporaryDir dir;
    TransferEngine &engine = TransferEngine::shared();
    bool ended = false;
    QObject::connect(&engine, &TransferEngine::finished, [&](TransferId, const TransferResult &r) {
        std::printf("ended: %s: %s\n", outcomeName(r.outcome), qPrintable(r.error));
        std::fflush(stdout);
        ended = true;
    });
    TransferRequest download;
    download.url = QUrl(qEnvironmentVariable(kRefusedOptionUrl));
    download.targetPath = dir.filePath(QStringLiteral("out.part"));
    engine.start(download);
    if (!QTest::qWaitFor([&] { return ended; }, 30000))
        std::printf("no end\n");
    return 0;
}

}  // namespace

class TestTransferEngine : public QObject {
    Q_OBJECT

public:
    // Every case runs on one transfer thread and again on two lanes sharing one line.
    explicit TestTransferEngine(int lanes) : m_lanes(lanes) {}

private:
    const int m_lanes;
    std::unique_ptr<test::EmulatorFixture> m_emu;
    QTemporaryDir m_dir;
    QString m_small;  // 300 KB
    QString m_smallBlob;
    QString m_big;  // 24 MiB
    QString m_bigBlob;
    QString m_empty;
    int m_n = 0;
    // Each test function's storage addresses carry a query of its own, which the storage host
    // ignores: a request that an earlier function wrote and the emulator parsed only after that
    // function's clean-up is not counted as this one's.
    int m_runs = 0;
    QString m_tag;

    QString addFile(const QString &name, long long size, QString *blob)
    {
        auto node = m_emu->emulator().state().createFile("1001", "0", name.toStdString(), {size, ""});
        if (!node)
            return {};
        *blob = QString::fromStdString(m_emu->emulator().state().blobPath(node->code));
        return m_emu->baseUrl() + QStringLiteral("storage/%1/%2").arg(QString::fromStdString(node->code), name);
    }

    QString target() { return m_dir.filePath(QStringLiteral("out-%1.part").arg(++m_n)); }

    // The address as this test function asks for it.
    QString tagged(const QString &url) const { return url + QStringLiteral("?") + m_tag; }

    // Waits for the end of `id`; the result, or a failed QVERIFY.
    TransferResult waitFor(TransferEngine &engine, TransferId id, int timeoutMs = 20000)
    {
        TransferResult result;
        result.error = QStringLiteral("no end within the test's limit");
        bool done = false;
        auto conn = connect(&engine, &TransferEngine::finished, this, [&](TransferId got, const TransferResult &r) {
            if (got == id) {
                result = r;
                done = true;
            }
        });
        (void)QTest::qWaitFor([&] { return done; }, timeoutMs);  // the caller judges the result
        disconnect(conn);
        return result;
    }

    TransferRequest download(const QString &url, const QString &path, qint64 from = 0, const QByteArray &ifRange = {})
    {
        TransferRequest r;
        r.kind = TransferRequest::Download;
        r.url = QUrl(tagged(url));
        r.targetPath = path;
        r.resumeFrom = from;
        r.ifRange = ifRange;
        r.idleTimeoutSec = 5;
        return r;
    }

    // Gives `path` the modification time `seconds` from now.
    static bool setModified(const QString &path, int seconds)
    {
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + seconds, 0}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    }

    // The file's modification time as the storage host gives it in Last-Modified.
    static QByteArray lastModifiedOf(const QString &path)
    {
        const QDateTime modified = QFileInfo(path).lastModified().toUTC();
        return QLocale::c().toString(modified, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
    }

    // The storage requests of this test function.
    std::vector<emu::RecordedRequest> storageRequests()
    {
        std::vector<emu::RecordedRequest> out;
        const std::string tag = m_tag.toStdString();
        for (const auto &r : m_emu->emulator().requests())
            if (r.path.rfind("/storage/", 0) == 0 && r.rawQuery == tag)
                out.push_back(r);
        return out;
    }

    void stallEveryStorageRequest() { m_emu->stall("/storage/"); }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<test::EmulatorFixture>();
        QVERIFY(m_emu->ok());
        m_small = addFile(QStringLiteral("small.bin"), 300 * 1000, &m_smallBlob);
        m_big = addFile(QStringLiteral("big file.bin"), 24LL << 20, &m_bigBlob);
        QString emptyBlob;
        m_empty = addFile(QStringLiteral("empty.bin"), 0, &emptyBlob);
        QVERIFY(!m_small.isEmpty() && !m_big.isEmpty() && !m_empty.isEmpty());
    }

    void init() { m_tag = QStringLiteral("run=%1").arg(++m_runs); }

    void cleanup()
    {
        m_emu->emulator().clearFaults();
        m_emu->emulator().clearRequests();
    }

    void downloadsWholeFile_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("madeAtStart");
        QTest::newRow("small") << 0 << false;
        QTest::newRow("big, name with a space") << 1 << false;
        QTest::newRow("empty") << 2 << false;
        // The file made when the transfer starts is the one the body goes into.
        QTest::newRow("small, file made at its start") << 0 << true;
        QTest::newRow("big, file made at its start") << 1 << true;
        QTest::newRow("empty, file made at its start") << 2 << true;
    }
    void downloadsWholeFile()
    {
        QFETCH(int, which);
        QFETCH(bool, madeAtStart);
        const QString url = which == 0 ? m_small : which == 1 ? m_big : m_empty;
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        QSignalSpy progress(&engine, &TransferEngine::progress);
        QSignalSpy reserved(&engine, &TransferEngine::reserved);
        TransferRequest request = download(url, madeAtStart ? QString() : target());
        if (madeAtStart) {
            request.reserveFolder = m_dir.path();
            request.reserveName = QStringLiteral("made-%1.bin").arg(++m_n);
        }
        const TransferId id = engine.start(request);
        QVERIFY(engine.isLive(id));
        const TransferResult r = waitFor(engine, id);
        QCOMPARE(outcomeName(r.outcome), "Finished");
        const QString path = madeAtStart ? r.targetPath : request.targetPath;
        if (madeAtStart) {
            QCOMPARE(reserved.size(), 1);
            QCOMPARE(reserved.at(0).at(1).toString(), path);
            QCOMPARE(QFileInfo(path).fileName(), request.reserveName + QStringLiteral(".part"));
        }
        QCOMPARE(r.httpStatus, 200);
        QVERIFY(!r.etag.isEmpty());
        QVERIFY(!engine.isLive(id));
        const qint64 size = QFileInfo(path).size();
        QCOMPARE(r.bytes, size);
        QCOMPARE(r.total, size);
        if (which == 2) {
            QVERIFY(QFile::exists(path));
            QCOMPARE(size, 0);
        } else {
            QCOMPARE(sha(path), sha(which == 0 ? m_smallBlob : m_bigBlob));
        }
        // Progress only grows, never beyond the total, and ends at the whole file.
        qint64 last = -1;
        for (const auto &args : progress) {
            const qint64 done = args.at(1).toLongLong();
            QVERIFY(done >= last);
            QCOMPARE(args.at(2).toLongLong(), size);
            last = done;
        }
        QCOMPARE(last, size);
        QCOMPARE(engine.openFileCount(), 0);
    }

    void cutConnectionThenRangeResume()
    {
        m_emu->dropAfter("/storage/", 5 << 20);
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        const QString path = target();
        const TransferResult first = waitFor(engine, engine.start(download(m_big, path)));
        QCOMPARE(outcomeName(first.outcome), "NetworkLost");
        const qint64 have = QFileInfo(path).size();
        QVERIFY(have > 0);
        QVERIFY(have <= (5 << 20));
        QCOMPARE(first.bytes, have);  // every received byte is in the file
        QVERIFY(!first.etag.isEmpty());

        m_emu->emulator().clearRequests();
        const TransferResult second = waitFor(engine, engine.start(download(m_big, path, have, first.etag)));
        QCOMPARE(outcomeName(second.outcome), "Finished");
        QCOMPARE(second.httpStatus, 206);
        QVERIFY(!second.restarted);
        QCOMPARE(second.bytes, (24LL << 20) - have);
        QCOMPARE(second.total, 24LL << 20);
        QCOMPARE(sha(path), sha(m_bigBlob));
        const auto sent = storageRequests();
        QCOMPARE(sent.size(), size_t(1));
        const auto range = sent[0].headers.find("Range");
        QVERIFY(range != sent[0].headers.end());
        QCOMPARE(QString::fromStdString(range->second), QStringLiteral("bytes=%1-").arg(have));
        const auto ifRange = sent[0].headers.find("If-Range");
        QVERIFY(ifRange != sent[0].headers.end());
        QCOMPARE(QByteArray::fromStdString(ifRange->second), first.etag);
    }

    // A resume's 206 is written only while it continues the file resumed: from its offset, of
    // the total its first answer gave, of the version asked for, by the validator that answer
    // gave (its ETag, or without one its Last-Modified). Another writes nothing; one that stops
    // short of its total is a cut, what came of it kept; one that runs past its range writes
    // up to the range's end and is a cut there.
    void resumeKeepsOnlyTheSameFile_data()
    {
        QTest::addColumn<bool>("ignoreIfRange");
        QTest::addColumn<QByteArray>("hostEtag");
        QTest::addColumn<qlonglong>("rangeBytes");
        QTest::addColumn<qlonglong>("pastRange");  // bytes the 206 sends past its range, in chunks
        // "etag": the file's own ETag; "no etag": the 206 comes without one; "date": the host
        // gives Last-Modified only; "other date": and the file's time changed before the resume.
        QTest::addColumn<QString>("validation");
        QTest::addColumn<qlonglong>("expectedTotal");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("otherVersion");
        QTest::addColumn<qlonglong>("held");
        const qlonglong size = 300 * 1000, from = 100 * 1000;
        QTest::newRow("same file") << false << QByteArray() << 0LL << 0LL << "etag" << size << "Finished" << false
                                   << size;
        QTest::newRow("total not known") << false << QByteArray() << 0LL << 0LL << "etag" << -1LL << "Finished" << false
                                         << size;
        QTest::newRow("another ETag, If-Range ignored")
            << true << QByteArray("\"changed\"") << 0LL << 0LL << "etag" << size << "HttpError" << true << from;
        QTest::newRow("another total") << false << QByteArray() << 0LL << 0LL << "etag" << size + 1 << "HttpError"
                                       << true << from;
        QTest::newRow("less than the rest") << false << QByteArray() << 50LL * 1000 << 0LL << "etag" << size
                                            << "NetworkLost" << false << from + 50 * 1000;
        QTest::newRow("chunked, past its range to the end")
            << false << QByteArray() << 0LL << 100LL * 1000 << "etag" << size << "NetworkLost" << false << size;
        QTest::newRow("chunked, past a range short of the rest")
            << false << QByteArray() << 50LL * 1000 << 100LL * 1000 << "etag" << size << "NetworkLost" << false
            << from + 50 * 1000;
        QTest::newRow("206 without the ETag, If-Range ignored")
            << true << QByteArray() << 0LL << 0LL << "no etag" << size << "HttpError" << true << from;
        QTest::newRow("Last-Modified only")
            << false << QByteArray() << 0LL << 0LL << "date" << size << "Finished" << false << size;
        QTest::newRow("Last-Modified only, another date, If-Range ignored")
            << true << QByteArray() << 0LL << 0LL << "other date" << size << "HttpError" << true << from;
    }
    void resumeKeepsOnlyTheSameFile()
    {
        QFETCH(bool, ignoreIfRange);
        QFETCH(QByteArray, hostEtag);
        QFETCH(qlonglong, rangeBytes);
        QFETCH(qlonglong, pastRange);
        QFETCH(QString, validation);
        QFETCH(qlonglong, expectedTotal);
        QFETCH(QString, outcome);
        QFETCH(bool, otherVersion);
        QFETCH(qlonglong, held);
        const bool byDate = validation.endsWith(QLatin1String("date"));
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        if (byDate) {
            QVERIFY(setModified(m_smallBlob, -3600));
            emu::Fault dated;
            dated.lastModifiedOnly = true;
            m_emu->addFault("/storage/", dated);
        }
        const TransferResult whole = waitFor(engine, engine.start(download(m_small, target())));
        QCOMPARE(outcomeName(whole.outcome), "Finished");
        QCOMPARE(whole.etag.isEmpty(), byDate);
        QVERIFY(!whole.validator.isEmpty());
        QFile blob(m_smallBlob);
        QVERIFY(blob.open(QIODevice::ReadOnly));
        const QByteArray content = blob.readAll();
        const qint64 from = 100 * 1000;
        const QString path = target();
        {
            QFile part(path);
            QVERIFY(part.open(QIODevice::WriteOnly) && part.write(content.left(from)) == from);
        }
        if (validation == QLatin1String("other date"))
            QVERIFY(setModified(m_smallBlob, -7200));  // the same bytes, though the host cannot say so
        emu::Fault fault;
        fault.ignoreIfRange = ignoreIfRange;
        fault.etag = hostEtag.toStdString();
        fault.rangeBytes = rangeBytes;
        fault.pastRangeBytes = pastRange;
        fault.noEtag = validation == QLatin1String("no etag");
        fault.lastModifiedOnly = byDate;
        m_emu->addFault("/storage/", fault);
        TransferRequest request = download(m_small, path, from, whole.validator);
        request.expectedTotal = expectedTotal;
        const TransferResult r = waitFor(engine, engine.start(request));
        QCOMPARE(outcomeName(r.outcome), qPrintable(outcome));
        QCOMPARE(r.httpStatus, 206);
        QCOMPARE(r.otherVersion, otherVersion);
        QFile part(path);
        QVERIFY(part.open(QIODevice::ReadOnly));
        QCOMPARE(part.size(), held);
        QVERIFY(part.readAll() == content.left(held));
        const auto sent = storageRequests();
        QCOMPARE(sent.size(), size_t(2));
        const auto ifRange = sent[1].headers.find("If-Range");
        QVERIFY(ifRange != sent[1].headers.end());
        QCOMPARE(QByteArray::fromStdString(ifRange->second), whole.validator);
    }

    // What a whole answer leaves to resume by: its ETag where strong; without any ETag, its
    // Last-Modified when at least a second older than its Date; else nothing, and a resume
    // asked with a weak tag sends no If-Range and keeps no 206.
    void wholeAnswerGivesItsValidator_data()
    {
        QTest::addColumn<QByteArray>("hostEtag");
        QTest::addColumn<bool>("lastModifiedOnly");
        QTest::addColumn<int>("modifiedAgo");  // seconds before now of the file's modification time
        QTest::addColumn<QString>("validator");  // "etag", "date" or empty
        QTest::newRow("strong ETag") << QByteArray("\"v1\"") << false << 0 << "etag";
        QTest::newRow("weak ETag") << QByteArray("W/\"v1\"") << false << 0 << "";
        QTest::newRow("Last-Modified before its Date") << QByteArray() << true << 3600 << "date";
        QTest::newRow("Last-Modified after its Date") << QByteArray() << true << -3600 << "";
    }
    void wholeAnswerGivesItsValidator()
    {
        QFETCH(QByteArray, hostEtag);
        QFETCH(bool, lastModifiedOnly);
        QFETCH(int, modifiedAgo);
        QFETCH(QString, validator);
        QVERIFY(setModified(m_smallBlob, -modifiedAgo));
        emu::Fault fault;
        fault.etag = hostEtag.toStdString();
        fault.lastModifiedOnly = lastModifiedOnly;
        fault.times = 2;
        m_emu->addFault("/storage/", fault);
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        const TransferResult whole = waitFor(engine, engine.start(download(m_small, target())));
        QCOMPARE(outcomeName(whole.outcome), "Finished");
        QCOMPARE(whole.etag, hostEtag);
        const auto sent = storageRequests();
        QCOMPARE(sent.size(), size_t(1));
        if (validator == QLatin1String("etag"))
            QCOMPARE(whole.validator, hostEtag);
        else if (validator == QLatin1String("date"))
            QCOMPARE(whole.validator, lastModifiedOf(m_smallBlob));
        else
            QVERIFY(whole.validator.isEmpty());
        if (!hostEtag.startsWith("W/"))
            return;
        // Asked with the weak tag all the same: no If-Range goes out, and the 206 is not kept.
        const QString path = target();
        {
            QFile part(path);
            QVERIFY(part.open(QIODevice::WriteOnly) && part.write(QByteArray(1000, 'x')) == 1000);
        }
        const TransferResult r = waitFor(engine, engine.start(download(m_small, path, 1000, hostEtag)));
        QCOMPARE(outcomeName(r.outcome), "HttpError");
        QVERIFY(r.otherVersion);
        QCOMPARE(QFileInfo(path).size(), 1000);
        const auto resumed = storageRequests();
        QCOMPARE(resumed.size(), size_t(2));
        QCOMPARE(resumed[1].headers.count("Range"), size_t(1));
        QCOMPARE(resumed[1].headers.count("If-Range"), size_t(0));
    }

    void staleValidatorRestartsWholeFile()
    {
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        const QString path = target();
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1000, 'x'));  // bytes of some older version of the file
        }
        const TransferResult r = waitFor(engine, engine.start(download(m_small, path, 1000, "\"old\"")));
        QCOMPARE(outcomeName(r.outcome), "Finished");
        QCOMPARE(r.httpStatus, 200);
        QVERIFY(r.restarted);
        QCOMPARE(sha(path), sha(m_smallBlob));
    }

    void refusedStatusKeepsNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fromEmulatorFault");
        QTest::newRow("403 html") << 403 << true;
        QTest::newRow("404 html") << 404 << true;
        QTest::newRow("500") << 500 << true;
        QTest::newRow("unknown file") << 404 << false;
    }
    void refusedStatusKeepsNothing()
    {
        QFETCH(int, status);
        QFETCH(bool, fromEmulatorFault);
        QString url = m_small;
        if (fromEmulatorFault) {
            m_emu->replyAs("/storage/", status, "<html><body><h1>Forbidden</h1></body></html>", "text/html");
        } else {
            url = m_emu->baseUrl() + QStringLiteral("storage/NoSuchCode1/x.bin");
        }
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        const QString path = target();
        const TransferResult r = waitFor(engine, engine.start(download(url, path)));
        QCOMPARE(outcomeName(r.outcome), "HttpError");
        QCOMPARE(r.httpStatus, status);
        QVERIFY(!QFile::exists(path));
    }

    void refusedStatusOnResumeLeavesPartialFile()
    {
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        const QString path = target();
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        m_emu->replyAs("/storage/", 404, "<html>gone</html>", "text/html");
        const TransferResult r = waitFor(engine, engine.start(download(m_small, path, 7, "\"x\"")));
        QCOMPARE(outcomeName(r.outcome), "HttpError");
        QFile check(path);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("keep me"));
    }

    // A host sends bytes past the Content-Length of a resume's 206, and they stay on the kept
    // connection: the next transfer sent on it reads them as its answer. That is a lost
    // connection (its partial file kept for a resume), never a refusal, and the resume after it
    // runs on a new connection.
    void bytesLeftOnAKeptConnectionAreALostConnection()
    {
        TransferEngine engine(nullptr, "nuvexa-transfer", 1);
        engine.setConcurrencyLimit(TransferRequest::Download, 1);
        const QString first = target(), second = target();
        for (const QString &path : {first, second}) {
            QFile blob(m_smallBlob);
            QFile part(path);
            QVERIFY(blob.open(QIODevice::ReadOnly) && part.open(QIODevice::WriteOnly));
            QCOMPARE(part.write(blob.read(100000)), 100000);
        }
        const QByteArray tag = waitFor(engine, engine.start(download(m_small, target()))).etag;
        QVERIFY(!tag.isEmpty());
        emu::Fault trailing;
        trailing.trailingBytes = 100000;
        m_emu->emulator().addFault("/storage/", trailing);
        // The second waits for the first's end, and goes on the connection it leaves. Both ends
        // may come in one delivery.
        QMap<TransferId, TransferResult> ends;
        connect(&engine, &TransferEngine::finished, this,
                [&](TransferId id, const TransferResult &r) { ends.insert(id, r); });
        const TransferId a = engine.start(download(m_small, first, 100000, tag));
        const TransferId b = engine.start(download(m_small, second, 100000, tag));
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 2, 20000);
        QCOMPARE(outcomeName(ends.value(a).outcome), "Finished");
        QCOMPARE(sha(first), sha(m_smallBlob));
        const TransferResult rb = ends.value(b);
        QVERIFY2(rb.outcome == TransferResult::NetworkLost,
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(outcomeName(rb.outcome)), rb.error)));
        QCOMPARE(QFileInfo(second).size(), 100000);
        const int connections = engine.connectionsMade();
        const TransferResult again = waitFor(engine, engine.start(download(m_small, second, 100000, tag)));
        QCOMPARE(outcomeName(again.outcome), "Finished");
        QCOMPARE(sha(second), sha(m_smallBlob));
        QCOMPARE(engine.connectionsMade(), connections + 1);
    }

    void pausedTransferNeverTimesOut()
    {
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        // A first transfer leaves a connection in the engine's pool, so the one under test
        // starts without a TLS handshake that a loaded machine might stretch past its short
        // idle limit.
        QCOMPARE(outcomeName(waitFor(engine, engine.start(download(m_small, target()))).outcome), "Finished");
        const QString path = target();
        TransferRequest req = download(m_big, path);
        req.idleTimeoutSec = 2;
        // Paced, so that the pause asked at the first progress comes before the end.
        m_emu->pace("/storage/", 256LL << 20);
        const TransferId id = engine.start(req);
        // Pause mid-body, at the first progress.
        bool paused = false;
        connect(&engine, &TransferEngine::progress, this, [&](TransferId got, qint64, qint64) {
            if (got == id && !paused) {
                engine.pause(id);
                paused = true;
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(paused, 30000);
        QVERIFY(engine.isPaused(id));
        QSignalSpy finished(&engine, &TransferEngine::finished);
        // Well past the idle time-out while paused: still live.
        QTest::qWait(4500);
        if (!finished.isEmpty())
            qWarning() << outcomeName(finished.first().at(1).value<TransferResult>().outcome)
                       << finished.first().at(1).value<TransferResult>().error;
        QCOMPARE(finished.count(), 0);
        QVERIFY(engine.isLive(id));
        // When the body's bytes last came, for a failure to tell a stall after the resume (none
        // came) from a machine too loaded to keep the time limit (they came until shortly before).
        QElapsedTimer clock;
        clock.start();
        qint64 lastBytes = -1;
        qint64 lastBytesAt = -1;
        connect(&engine, &TransferEngine::progress, this, [&](TransferId got, qint64 done, qint64) {
            if (got == id && done > lastBytes) {
                lastBytes = done;
                lastBytesAt = clock.elapsed();
            }
        });
        engine.resume(id);
        QVERIFY(!engine.isPaused(id));
        const TransferResult r = waitFor(engine, id);
        QVERIFY2(r.outcome == TransferResult::Finished,
                 qPrintable(QStringLiteral("%1 (%2) %3 ms after the resume; body bytes last came %4 ms after it "
                                           "(%5 of %6 bytes)")
                                .arg(QLatin1String(outcomeName(r.outcome)), r.error)
                                .arg(clock.elapsed())
                                .arg(lastBytesAt)
                                .arg(lastBytes)
                                .arg(r.total)));
        QCOMPARE(sha(path), sha(m_bigBlob));
    }

    void pauseMidBodyKeepsReceivedBytesOnDisk()
    {
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        const QString path = target();
        // Paced, so that the pause asked at the first progress comes before the end (unpaced,
        // the whole file can arrive before the pause crosses to the transfer thread).
        m_emu->pace("/storage/", 256LL << 20);
        const TransferId id = engine.start(download(m_big, path));
        bool paused = false;
        connect(&engine, &TransferEngine::progress, this, [&](TransferId got, qint64, qint64) {
            if (got == id && !paused) {
                engine.pause(id);
                paused = true;
            }
        });
        QTRY_VERIFY(paused);
        // A paused transfer shows only as nothing happening. The transfer thread applies the
        // pause at its next turn, which a loaded machine may delay: the file is sampled until
        // it holds still, then must stay so, short of the whole file.
        qint64 a = -1;
        QDeadlineTimer settle(20000);
        while (!settle.hasExpired() && engine.isLive(id)) {
            const qint64 before = QFileInfo(path).size();
            QTest::qWait(300);
            a = QFileInfo(path).size();
            if (a == before)
                break;
        }
        // Paused at its first progress report of a paced body, it has not finished: it waits, live.
        QVERIFY(engine.isLive(id));
        // While paused the partial file holds everything received so far and stops growing.
        QTest::qWait(300);
        QCOMPARE(QFileInfo(path).size(), a);
        QVERIFY2(a < (24LL << 20), qPrintable(QString::number(a)));
        engine.resume(id);
        const TransferResult r = waitFor(engine, id);
        QCOMPARE(outcomeName(r.outcome), "Finished");
        QCOMPARE(sha(path), sha(m_bigBlob));
    }

    void idleTimeout()
    {
        m_emu->stall("/storage/", 1);
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        TransferRequest req = download(m_small, target());
        req.idleTimeoutSec = 1;
        const TransferResult r = waitFor(engine, engine.start(req));
        QCOMPARE(outcomeName(r.outcome), "TimedOut");
    }

    void cancel()
    {
        stallEveryStorageRequest();
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        const TransferId a = engine.start(download(m_small, target()));
        const TransferId b = engine.start(download(m_small, target()));
        QCOMPARE(engine.liveCount(), 2);
        engine.cancel(a);
        QCOMPARE(outcomeName(waitFor(engine, a).outcome), "Cancelled");
        engine.cancelAll();
        QCOMPARE(outcomeName(waitFor(engine, b).outcome), "Cancelled");
        QCOMPARE(engine.liveCount(), 0);
        QCOMPARE(engine.openFileCount(), 0);
    }

    // An id given twice, of a running and of a waiting transfer: each ends once, cancelled.
    void cancelTakesEachIdOnce()
    {
        stallEveryStorageRequest();
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        engine.setConcurrencyLimit(TransferRequest::Download, 1);
        QMap<TransferId, int> ends;
        connect(&engine, &TransferEngine::finished, this, [&](TransferId id, const TransferResult &r) {
            if (r.outcome == TransferResult::Cancelled)
                ++ends[id];
        });
        const TransferId running = engine.start(download(m_small, target()));
        const TransferId waiting = engine.start(download(m_small, target()));
        QTRY_COMPARE(storageRequests().size(), size_t(1));
        engine.cancel(QList<TransferId>{running, waiting, running, waiting}, true);
        QTRY_COMPARE(ends.size(), 2);
        QTRY_COMPARE(engine.liveCount(), 0);
        QCOMPARE(ends.value(running), 1);
        QCOMPARE(ends.value(waiting), 1);
        QCOMPARE(engine.openFileCount(), 0);
    }

    // With a limit, the others wait their turn unopened and unrequested; a paused one is passed
    // over until resumed; a cancelled one ends without ever being requested.
    void limitedKindWaitsItsTurn()
    {
        stallEveryStorageRequest();
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        engine.setConcurrencyLimit(TransferRequest::Download, 1);
        const QString pathA = QUrl(m_small).path(), pathC = QUrl(m_empty).path();
        const TransferId a = engine.start(download(m_small, target()));
        const TransferId b = engine.start(download(m_big, target()));
        const TransferId c = engine.start(download(m_empty, target()));
        const TransferId d = engine.start(download(m_small, target()));
        QCOMPARE(engine.liveCount(), 4);
        QTRY_COMPARE(storageRequests().size(), size_t(1));
        QCOMPARE(QString::fromStdString(storageRequests().front().path), pathA);
        engine.pause(b);
        engine.cancel(d);
        QCOMPARE(outcomeName(waitFor(engine, d).outcome), "Cancelled");
        QTest::qWait(200);  // the engine starts nothing: no signal to wait on
        QCOMPARE(storageRequests().size(), size_t(1));  // still one at a time
        // A's end frees the slot: B is paused, so C goes first.
        engine.cancel(a);
        QCOMPARE(outcomeName(waitFor(engine, a).outcome), "Cancelled");
        QTRY_COMPARE(storageRequests().size(), size_t(2));
        QCOMPARE(QString::fromStdString(storageRequests().back().path), pathC);
        // Resumed, B waits for C.
        engine.resume(b);
        QTest::qWait(200);  // the engine starts nothing: no signal to wait on
        QCOMPARE(storageRequests().size(), size_t(2));
        QVERIFY(engine.isLive(b));
        engine.cancel(c);
        QCOMPARE(outcomeName(waitFor(engine, c).outcome), "Cancelled");
        QTRY_COMPARE(storageRequests().size(), size_t(3));
        QCOMPARE(QString::fromStdString(storageRequests().back().path), QUrl(m_big).path());
        engine.cancelAll();
        QCOMPARE(outcomeName(waitFor(engine, b).outcome), "Cancelled");
        QCOMPARE(engine.liveCount(), 0);
        QCOMPARE(engine.peakOpenFileCount(), 0);  // stalled before any body: nothing written
    }

    // Pausing a running transfer of a limited kind frees its slot; lifting the limit starts
    // everyone left waiting.
    void limitCountsOnlyUnpausedRunners()
    {
        stallEveryStorageRequest();
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        engine.setConcurrencyLimit(TransferRequest::Download, 2);
        QMap<TransferId, TransferResult::Outcome> ended;
        connect(&engine, &TransferEngine::finished, this,
                [&](TransferId id, const TransferResult &r) { ended.insert(id, r.outcome); });
        QList<TransferId> ids;
        for (int i = 0; i < 5; ++i)
            ids.append(engine.start(download(m_small, target())));
        QTRY_COMPARE(storageRequests().size(), size_t(2));
        engine.pause(ids[0]);
        QTRY_COMPARE(storageRequests().size(), size_t(3));
        QTest::qWait(200);  // the engine starts nothing: no signal to wait on
        QCOMPARE(storageRequests().size(), size_t(3));
        engine.setConcurrencyLimit(TransferRequest::Download, 0);
        QTRY_COMPARE(storageRequests().size(), size_t(5));
        QVERIFY(ended.isEmpty());
        engine.cancelAll();
        QTRY_COMPARE(ended.size(), 5);
        for (TransferId id : ids)
            QCOMPARE(outcomeName(ended.value(id)), "Cancelled");
    }

    // However many lanes run them, no more than the limit run at once, and a freed slot goes to
    // the first start still waiting.
    void limitHoldsAcrossLanes()
    {
        stallEveryStorageRequest();
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        engine.setConcurrencyLimit(TransferRequest::Download, 3);
        QList<TransferId> ids;
        for (int i = 0; i < 7; ++i)
            ids.append(engine.start(download(i == 3 ? m_empty : m_small, target())));
        QTRY_COMPARE(storageRequests().size(), size_t(3));
        QTest::qWait(200);  // the engine starts nothing more: no signal to wait on
        QCOMPARE(storageRequests().size(), size_t(3));
        engine.cancel(ids[1]);
        QCOMPARE(outcomeName(waitFor(engine, ids[1]).outcome), "Cancelled");
        QTRY_COMPARE(storageRequests().size(), size_t(4));
        QCOMPARE(QString::fromStdString(storageRequests().back().path), QUrl(m_empty).path());
        QTest::qWait(200);  // as above
        QCOMPARE(storageRequests().size(), size_t(4));
        engine.cancelAll();
        QTRY_COMPARE(engine.liveCount(), 0);
        QCOMPARE(engine.openFileCount(), 0);
    }

    // A burst's connections stay open for the next burst, after transfers that ran alone in
    // between (libcurl's own rule keeps four for each transfer running at the moment one ends).
    void connectionsKeptBetweenBursts()
    {
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        const int count = 12 * m_lanes;
        int ended = 0;
        connect(&engine, &TransferEngine::finished, this,
                [&](TransferId, const TransferResult &r) { ended += r.outcome == TransferResult::Finished; });
        const auto burst = [&] {
            // Held until every one is in, so that each needs a connection of its own.
            m_emu->emulator().clearRequests();
            stallEveryStorageRequest();
            const int before = ended;
            for (int i = 0; i < count; ++i)
                engine.start(download(m_empty, target()));
            QTRY_COMPARE_WITH_TIMEOUT(storageRequests().size(), size_t(count), 20000);
            m_emu->emulator().clearFaults();
            QTRY_COMPARE_WITH_TIMEOUT(ended, before + count, 20000);
        };
        burst();
        QCOMPARE(engine.connectionsMade(), count);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(outcomeName(waitFor(engine, engine.start(download(m_empty, target()))).outcome), "Finished");
        burst();
        QCOMPARE(engine.connectionsMade(), count);
    }

    void refusesPlainHttpAndUntrustedPeers()
    {
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        const QString path = target();
        QString plain = m_small;
        plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
        TransferResult r = waitFor(engine, engine.start(download(plain, path)));
        QCOMPARE(outcomeName(r.outcome), "Refused");

        // Without the emulator's certificate authority the peer is not trusted.
        const QByteArray ca = qgetenv("NUVEXA_CA_CERTS");
        qunsetenv("NUVEXA_CA_CERTS");
        r = waitFor(engine, engine.start(download(m_small, path)));
        qputenv("NUVEXA_CA_CERTS", ca);
        QCOMPARE(outcomeName(r.outcome), "Refused");
        QVERIFY(!QFile::exists(path));
    }

    // A connection or TLS session verified while the host was trusted does not serve a transfer
    // started once it is not, and the host is trusted again when its authority comes back.
    void aConnectionServesOnlyTheTrustItWasVerifiedUnder()
    {
        TransferEngine engine(nullptr, "nuvexa-transfer", 1);
        const QByteArray ca = qgetenv("NUVEXA_CA_CERTS");
        const auto restore = qScopeGuard([&] { qputenv("NUVEXA_CA_CERTS", ca); });
        QCOMPARE(outcomeName(waitFor(engine, engine.start(download(m_empty, target()))).outcome), "Finished");
        qunsetenv("NUVEXA_CA_CERTS");
        QCOMPARE(outcomeName(waitFor(engine, engine.start(download(m_empty, target()))).outcome), "Refused");
        qputenv("NUVEXA_CA_CERTS", ca);
        QCOMPARE(outcomeName(waitFor(engine, engine.start(download(m_empty, target()))).outcome), "Finished");
        QCOMPARE(engine.connectionsMade(), 2);  // the first one served the third
    }

    // Extra authorities come as PEM files separated by ':'; here the second one signed the
    // storage host, for a download and an upload alike.
    void trustsEveryExtraCaFile()
    {
        test::TlsRecorder other;  // a certificate of its own, not the storage host's
        const QByteArray ca = qgetenv("NUVEXA_CA_CERTS");
        qputenv("NUVEXA_CA_CERTS", QFile::encodeName(other.caFile()) + ':' + ca);
        const auto restore = qScopeGuard([&] { qputenv("NUVEXA_CA_CERTS", ca); });
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        const QString path = target();
        TransferResult r = waitFor(engine, engine.start(download(m_small, path)));
        QCOMPARE(outcomeName(r.outcome), "Finished");
        QCOMPARE(sha(path), sha(m_smallBlob));

        // An address the host never handed out: once the host is trusted, it answers.
        TransferRequest upload;
        upload.kind = TransferRequest::Upload;
        upload.url = QUrl(m_emu->baseUrl() + QStringLiteral("upload/unknown"));
        upload.sourcePath = m_smallBlob;
        r = waitFor(engine, engine.start(upload));
        QVERIFY2(r.outcome != TransferResult::Refused, qPrintable(r.error));
        QVERIFY(r.httpStatus >= 200);
    }

    // The program ends although a lane is stuck in a system call: the engine's end waits a
    // few seconds for it, then leaves it to the process's end. A picked FIFO is not what holds
    // it: it is refused as it is opened.
    void quitEndsWithALaneStuckInOpen()
    {
        QTemporaryDir dir;
        for (const char *name : {"/source-pipe", "/ca-pipe"})
            QCOMPARE(::mkfifo(QFile::encodeName(dir.path() + QLatin1String(name)).constData(), 0600), 0);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kQuitChildDir), dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        const auto stop = qScopeGuard([&child] {
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForFinished();
            }
        });
        QVERIFY(child.waitForStarted());
        QVERIFY2(test::waitForEnd(child, 60000), "the program did not end");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        QVERIFY2(
            out.contains(
                QStringLiteral("upload: LocalError: cannot read %1/source-pipe: not a regular file").arg(dir.path())),
            qPrintable(out));
        // The lane was still stuck when the program ended.
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("did not end in time")), qPrintable(err));
    }

    // The tuned run of these tests is tuned: on libcurl built on OpenSSL, the lanes use the
    // OpenSSL tuning unless the run asked for the plain way (NUVEXA_PLAIN_TLS, the second run).
    void theRunIsTunedAsItSays()
    {
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        const TransferResult r = waitFor(engine, engine.start(download(m_small, target())));
        QCOMPARE(outcomeName(r.outcome), "Finished");
        const curlapi::Api *curl = curlapi::load();
        QVERIFY(curl);
        const curl_version_info_data *info = curl->version_info(CURLVERSION_NOW);
        const QByteArray ssl = info && info->ssl_version ? QByteArray(info->ssl_version) : QByteArray();
        const QByteArray plain = qgetenv("NUVEXA_PLAIN_TLS");
        if (!plain.isEmpty() && plain != "0") {
            QVERIFY2(!engine.tlsTuned(), "the plain run is tuned");
            return;
        }
        if (!ssl.startsWith("OpenSSL/"))
            QSKIP(qPrintable("libcurl runs on " + ssl + ": the tuning is for OpenSSL only"));
        QVERIFY2(engine.tlsTuned(), qPrintable("the tuned run is not tuned; libcurl runs on " + ssl));
    }

    // A libcurl older than the engine's floor is refused as it is loaded, said once; its
    // transfers end refused with that reason, and the process goes on.
    void anOldLibcurlIsRefusedAtLoad()
    {
        if (m_lanes != 1)
            QSKIP("one child run is enough");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kOldCurlChild), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        const auto stop = qScopeGuard([&child] {
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForFinished();
            }
        });
        QVERIFY(child.waitForStarted());
        QVERIFY2(test::waitForEnd(child, 60000), "the program did not end");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QString message = QStringLiteral(
            "libcurl 7.84.0 is older than 7.85.0: downloads, uploads and batches of requests cannot run");
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        QCOMPARE(out.count(QStringLiteral("ended: Refused: ") + message + QLatin1Char('\n')), 2);
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(err.count(message) == 1, qPrintable(err));
    }

    // An option a transfer rests on (its protocols, HTTP version, authorities) that libcurl
    // refuses fails the transfer with the reason, and nothing is sent; the cache of the parsed
    // authorities is only a saving, and the transfer goes on without it.
    void aRefusedOptionFailsItsTransfer_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("ends");
        QTest::newRow("protocols") << int(CURLOPT_PROTOCOLS_STR)
                                   << "Refused: libcurl refused CURLOPT_PROTOCOLS_STR: An unknown option";
        QTest::newRow("HTTP version") << int(CURLOPT_HTTP_VERSION)
                                      << "Refused: libcurl refused CURLOPT_HTTP_VERSION: An unknown option";
        QTest::newRow("authorities") << int(CURLOPT_CAPATH)
                                     << "Refused: libcurl refused CURLOPT_CAPATH: An unknown option";
        QTest::newRow("cache of authorities") << int(CURLOPT_CA_CACHE_TIMEOUT) << "Finished: ";
    }
    void aRefusedOptionFailsItsTransfer()
    {
        QFETCH(int, option);
        QFETCH(QString, ends);
        if (m_lanes != 1)
            QSKIP("one child run is enough");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kRefusedOptionChild), QString::number(option));
        env.insert(QString::fromLatin1(kRefusedOptionUrl), tagged(m_small));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        const auto stop = qScopeGuard([&child] {
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForFinished();
            }
        });
        QVERIFY(child.waitForStarted());
        QVERIFY2(test::waitForEnd(child, 60000), "the program did not end");
        QCOMPARE(child.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        QVERIFY2(out.startsWith(QStringLiteral("ended: ") + ends), qPrintable(out));
        const bool sent = !storageRequests().empty();
        QCOMPARE(sent, ends.startsWith(QLatin1String("Finished")));
    }

    void lostHostIsNetworkLoss()
    {
        // A port nobody listens on: the connection is refused.
        TransferEngine engine(nullptr, "nuvexa-transfer", m_lanes);
        const TransferResult r =
            waitFor(engine, engine.start(download(QStringLiteral("https://127.0.0.1:1/storage/x/y"), target())));
        QCOMPARE(outcomeName(r.outcome), "NetworkLost");
    }
};

int main(int argc, char *argv[])
{
    nuvexa::test::prepareEnvironment();
    QCoreApplication app(argc, argv);
    nuvexa::test::prepareApplication();
    if (const QString dir = qEnvironmentVariable(kQuitChildDir); !dir.isEmpty())
        return quitChild(dir);
    if (qEnvironmentVariableIsSet(kOldCurlChild))
        return oldCurlChild();
    if (qEnvironmentVariableIsSet(kRefusedOptionChild))
        return refusedOptionChild(qEnvironmentVariableIntValue(kRefusedOptionChild));
    QTEST_SET_MAIN_SOURCE_PATH
    int failed = 0;
    for (const int lanes : {1, 2}) {
        TestTransferEngine tc(lanes);
        failed += QTest::qExec(&tc, argc, argv);
    }
    return failed;
}
#include "tst_transferengine.moc"
