// The request convention on the wire: URL joining, header order, bodies, query encoding and
// the classification of outcomes.
#include "emulatorfixture.h"
#include "replywait.h"
#include "testenv.h"
#include "tlsrecorder.h"

#include "core/app/settings.h"
#include "core/net/apiclient.h"
#include "core/net/transferengine.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFutureWatcherBase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace nuvexa;
using nuvexa::test::TlsRecorder;

namespace {
// Headers Qt adds itself; the convention speaks only of the ones we set.
bool qtOwn(const QByteArray &name)
{
    static const QList<QByteArray> own{"host",           "connection", "accept-encoding", "accept-language",
                                       "content-length", "user-agent"};
    return own.contains(name.toLower());
}

QList<QByteArray> ourHeaderNames(const TlsRecorder::Request &r, bool keepUserAgent)
{
    QList<QByteArray> out;
    for (const auto &[n, v] : r.headers)
        if (!qtOwn(n) || (keepUserAgent && n.toLower() == "user-agent"))
            out.append(n);
    return out;
}

QByteArray header(const TlsRecorder::Request &r, const QByteArray &name)
{
    for (const auto &[n, v] : r.headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}
}  // namespace

// An emulator for a test, with the settings pointing at it; the recorder's again after.
class EmulatorScope {
public:
    explicit EmulatorScope(TlsRecorder *rec) : m_rec(rec) {}
    ~EmulatorScope()
    {
        qputenv("NUVEXA_CA_CERTS", m_rec->caFile().toUtf8());
        Settings::instance().setText(keys::ApiUrl, m_rec->baseUrl());
    }
    test::EmulatorFixture fx;

private:
    TlsRecorder *m_rec;
};

// The threads reply bodies were read on, as the client reports them.
struct ReadThreads {
    QMutex mutex;
    QList<QThread *> threads;
    std::function<void()> observer()
    {
        return [this] {
            const QMutexLocker lock(&mutex);
            threads.append(QThread::currentThread());
        };
    }
    QList<QThread *> seen()
    {
        const QMutexLocker lock(&mutex);
        return threads;
    }
};

QString listUrl() { return ApiClient::apiUrl(QStringLiteral("api/fileops/list")); }

// Threads of this process that the system knows by `name` (their first 15 characters).
int threadsNamed(const QByteArray &name)
{
    int n = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++n;
    }
    return n;
}

class TestApiClient : public QObject {
    Q_OBJECT
    TlsRecorder *rec = nullptr;

    ApiOutcome run(std::function<void(ApiClient::Callback)> send, int timeoutMs = 10000)
    {
        ApiOutcome out;
        bool done = false;
        send([&](const ApiOutcome &o) {
            out = o;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, timeoutMs))
            QTest::qFail("no outcome in time", __FILE__, __LINE__);
        return out;
    }

private slots:
    void initTestCase()
    {
        rec = new TlsRecorder(this);
        QVERIFY(rec->listen());
        qputenv("NUVEXA_CA_CERTS", rec->caFile().toUtf8());
        Settings::instance().setText(keys::ApiUrl, rec->baseUrl());
    }

    void postCarriesHeadersInOrderAndCompactJson()
    {
        Settings::instance().setText(keys::SessionId, QStringLiteral("abc123"));
        rec->setReply(TlsRecorder::response(200, R"({"code":200,"msg":"done"})"));
        const auto o = run([](auto cb) {
            ApiClient::shared().post(ApiClient::apiUrl(QStringLiteral("api/fileops/delete")),
                                     ApiClient::jsonAndCookie(),
                                     QJsonObject{{QStringLiteral("token"), QStringLiteral("t")}}, nullptr, cb);
        });
        QVERIFY(o.isReply());
        QCOMPARE(o.code(), 200);
        QCOMPARE(o.msg(), QStringLiteral("done"));
        const auto r = rec->requests().last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, QByteArray("/api/fileops/delete"));
        QCOMPARE(ourHeaderNames(r, false), (QList<QByteArray>{"Content-Type", "Cookie"}));
        QCOMPARE(header(r, "Content-Type"), QByteArray("application/json; charset=UTF-8"));
        QCOMPARE(header(r, "Cookie"), QByteArray("session_id=abc123"));
        QCOMPARE(r.body, QByteArray(R"({"token":"t"})"));
    }

    void cookieIsSentWithAnEmptySessionId()
    {
        Settings::instance().setText(keys::SessionId, QString());
        run([](auto cb) {
            ApiClient::shared().get(ApiClient::apiUrl(QStringLiteral("api/user/logout")), ApiClient::cookieOnly(), {},
                                    nullptr, cb);
        });
        const auto r = rec->requests().last();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(ourHeaderNames(r, false), QList<QByteArray>{"Cookie"});
        QCOMPARE(header(r, "Cookie"), QByteArray("session_id="));
        QVERIFY(r.body.isEmpty());
    }

    void signInHeadersCarryTheUserAgentAndNoCookie()
    {
        run([](auto cb) {
            ApiClient::shared().post(ApiClient::apiUrl(QStringLiteral("api/user/login")),
                                     ApiClient::jsonAndUserAgent("VereruRazAdar-062021"), {}, nullptr, cb);
        });
        const auto r = rec->requests().last();
        QCOMPARE(ourHeaderNames(r, true), (QList<QByteArray>{"Content-Type", "User-Agent"}));
        QCOMPARE(header(r, "User-Agent"), QByteArray("VereruRazAdar-062021"));
    }

    void queryIsSortedAndPercentEncoded()
    {
        run([](auto cb) {
            ApiClient::shared().get(ApiClient::apiUrl(QStringLiteral("api/fileops/list")), ApiClient::jsonAndCookie(),
                                    {{QStringLiteral("path"), QStringLiteral("/My docs/a+b%é?")},
                                     {QStringLiteral("pageIndex"), 2},
                                     {QStringLiteral("limit"), 500},
                                     {QStringLiteral("dirOnly"), 0}},
                                    nullptr, cb);
        });
        QCOMPARE(rec->requests().last().target,
                 QByteArray("/api/fileops/list?dirOnly=0&limit=500&pageIndex=2&path=/My%20docs/a%2Bb%25%C3%A9?"));
    }

    void urlIsJoinedWithoutASeparator()
    {
        QCOMPARE(ApiClient::join(QStringLiteral("https://h/base"), QStringLiteral("api/x")),
                 QStringLiteral("https://h/baseapi/x"));
    }

    void classification_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("json");
        QTest::newRow("json with error status is a reply")
            << TlsRecorder::response(500, R"({"code":500,"msg":"boom"})") << int(ApiOutcome::Reply)
            << R"([{"code":500,"msg":"boom"}])";
        QTest::newRow("array") << TlsRecorder::response(200, R"([1,2])") << int(ApiOutcome::Reply) << "[[1,2]]";
        QTest::newRow("bare number") << TlsRecorder::response(200, "42") << int(ApiOutcome::Reply) << "[42]";
        QTest::newRow("bare text") << TlsRecorder::response(200, "\"hi\"") << int(ApiOutcome::Reply) << R"(["hi"])";
        QTest::newRow("204 empty is null") << TlsRecorder::response(204, "", "") << int(ApiOutcome::Reply) << "[null]";
        QTest::newRow("200 empty") << TlsRecorder::response(200, "") << int(ApiOutcome::OtherFailure) << "";
        QTest::newRow("html") << TlsRecorder::response(502, "<html>bad gateway</html>", "text/html")
                              << int(ApiOutcome::OtherFailure) << "";
        QTest::newRow("two values") << TlsRecorder::response(200, "1,2") << int(ApiOutcome::OtherFailure) << "";
    }
    void classification()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, kind);
        QFETCH(QString, json);
        rec->setReply(raw);
        const auto o = run([](auto cb) {
            ApiClient::shared().post(ApiClient::apiUrl(QStringLiteral("api/x")), ApiClient::jsonAndCookie(), {},
                                     nullptr, cb);
        });
        QCOMPARE(int(o.kind), kind);
        if (!json.isEmpty())
            QCOMPARE(QJsonDocument(QJsonArray{o.json}).toJson(QJsonDocument::Compact), json.toUtf8());
        rec->setReply(TlsRecorder::response(200, R"({"code":200,"msg":"ok"})"));
    }

    void bodyCutShortIsANetworkLoss_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("GET") << QByteArray("GET");
        QTest::newRow("POST") << QByteArray("POST");
    }
    void bodyCutShortIsANetworkLoss()
    {
        QFETCH(QByteArray, method);
        rec->setReply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n"
                      "Connection: close\r\n\r\n{\"code\":200,\"msg\":\"trunc");
        const auto o = run([&](auto cb) {
            if (method == "GET")
                ApiClient::shared().get(ApiClient::apiUrl(QStringLiteral("api/x")), ApiClient::cookieOnly(), {},
                                        nullptr, cb);
            else
                ApiClient::shared().post(ApiClient::apiUrl(QStringLiteral("api/x")), ApiClient::jsonAndCookie(), {},
                                         nullptr, cb);
        });
        rec->setReply(TlsRecorder::response(200, R"({"code":200,"msg":"ok"})"));
        QCOMPARE(int(o.kind), int(ApiOutcome::TransferFailure));
        QVERIFY(o.networkLoss);
    }

    void refusedConnectionIsATransferFailure()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        const auto o = run([port](auto cb) {
            ApiClient::shared().post(QStringLiteral("https://127.0.0.1:%1/api/x").arg(port), ApiClient::jsonAndCookie(),
                                     {}, nullptr, cb);
        });
        QCOMPARE(int(o.kind), int(ApiOutcome::TransferFailure));
        QCOMPARE(o.httpStatus, 0);
    }

    void untrustedCertificateIsATransferFailure()
    {
        qputenv("NUVEXA_CA_CERTS", "");
        ApiClient fresh;  // no connection or TLS session cached from the trusted runs
        const auto o = run([&fresh](auto cb) {
            fresh.post(ApiClient::apiUrl(QStringLiteral("api/x")), ApiClient::jsonAndCookie(), {}, nullptr, cb);
        });
        qputenv("NUVEXA_CA_CERTS", rec->caFile().toUtf8());
        QCOMPARE(int(o.kind), int(ApiOutcome::TransferFailure));
    }

    void plainHttpIsNeverSent()
    {
        const auto o = run([](auto cb) {
            ApiClient::shared().post(QStringLiteral("http://127.0.0.1:1/api/x"), ApiClient::jsonAndCookie(), {},
                                     nullptr, cb);
        });
        QCOMPARE(int(o.kind), int(ApiOutcome::OtherFailure));
    }

    // A reply that keeps sending a little ends at the client's limits: in all, or after a
    // silence in the middle of its body. Either is a time-out, a transfer failure.
    void trickledReplyTimesOut_data()
    {
        QTest::addColumn<int>("totalMs");
        QTest::addColumn<int>("silenceMs");
        QTest::addColumn<int>("bytesPerSecond");
        QTest::newRow("a byte every 200 ms, past the total limit") << 1500 << 60000 << 5;
        QTest::newRow("a byte a second, silent past the idle limit") << 120000 << 400 << 1;
    }
    void trickledReplyTimesOut()
    {
        QFETCH(int, totalMs);
        QFETCH(int, silenceMs);
        QFETCH(int, bytesPerSecond);
        EmulatorScope scope(rec);
        scope.fx.trickle("/api/fileops/list", bytesPerSecond);
        ApiClient api;
        api.setTotalTimeout(totalMs);
        api.setTransferTimeout(silenceMs);
        const auto o = run([&api](auto cb) { api.get(listUrl(), ApiClient::cookieOnly(), {}, nullptr, cb); });
        QCOMPARE(int(o.kind), int(ApiOutcome::TransferFailure));
        QCOMPARE(o.error, QNetworkReply::TimeoutError);
        QCOMPARE(o.errorString, QStringLiteral("The request timed out."));
        QVERIFY(!o.networkLoss);
    }

    void pacedReplyWithinTheLimitArrivesWhole()
    {
        EmulatorScope scope(rec);
        emu::Fault f;
        f.status = 200;
        f.body = R"({"code":200,"msg":"paced"})";
        f.bytesPerSecond = 200;
        scope.fx.addFault("/api/fileops/list", f);
        ApiClient api;
        api.setTotalTimeout(30000);
        const auto o = run([&api](auto cb) { api.get(listUrl(), ApiClient::cookieOnly(), {}, nullptr, cb); });
        QVERIFY(o.isReply());
        QCOMPARE(o.msg(), QStringLiteral("paced"));
    }

    // Every body is read on the thread pool; one past the cap is refused as it arrives, by its
    // announced length or by what has come, and never read whole.
    void largeReplies_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("refused");
        QTest::newRow("small") << qint64(200) << true << false;
        QTest::newRow("20 MB in chunks, under the cap") << qint64(20'000'000) << false << false;
        QTest::newRow("100 MB announced") << qint64(100'000'000) << true << true;
        QTest::newRow("100 MB in chunks, growing past the cap") << qint64(100'000'000) << false << true;
    }
    void largeReplies()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, announced);
        QFETCH(bool, refused);
        EmulatorScope scope(rec);
        scope.fx.largeJson("/api/fileops/list", bytes, announced);
        ReadThreads reads;
        ApiClient api;
        api.setReadObserver(reads.observer());
        const auto o = run([&api](auto cb) { api.get(listUrl(), ApiClient::cookieOnly(), {}, nullptr, cb); }, 60000);
        QCOMPARE(reads.seen().size(), 1);
        QVERIFY(reads.seen().first() != QThread::currentThread());
        if (refused) {
            QCOMPARE(int(o.kind), int(ApiOutcome::OtherFailure));
            QCOMPARE(o.errorString, QStringLiteral("The server's reply is too large."));
            QCOMPARE(o.httpStatus, 200);
        } else {
            // Whole, however many pieces it came in: the emulator's rows fill the size it was
            // given, then one empty object ends the array.
            QVERIFY(o.isReply());
            QVERIFY(o.json.isArray());
            const QJsonArray rows = o.json.toArray();
            const qint64 row = qint64(qstrlen(R"({"linkcode":"filler00","name":"row","size":"1024"},)"));
            QCOMPARE(rows.size(), (bytes - 4) / row + 1);
            QCOMPARE(rows.first().toObject().value("linkcode").toString(), QStringLiteral("filler00"));
            QVERIFY(rows.last().toObject().isEmpty());
        }
    }

    // Bodies are read on the pool, where a large one takes longer than small ones behind it;
    // completions still come in the order the replies finished.
    void completionsKeepTheOrderRepliesFinished()
    {
        EmulatorScope scope(rec);
        // The held read takes one of the pool's threads: the others need one more, however few
        // cores the test is given (the pool takes its size from them).
        QThreadPool *pool = QThreadPool::globalInstance();
        const int poolSize = pool->maxThreadCount();
        pool->setMaxThreadCount(std::max(poolSize, 2));
        const auto restorePool = qScopeGuard([pool, poolSize] { pool->setMaxThreadCount(poolSize); });
        ApiClient api;
        QList<int> finished;
        QList<int> delivered;
        auto send = [&](int i, ApiClient::Prepare prepare) {
            QNetworkReply *reply = api.get(
                listUrl(), ApiClient::cookieOnly(), {}, nullptr,
                [&delivered, i](const ApiOutcome &) { delivered.append(i); }, std::move(prepare));
            QVERIFY(reply);
            connect(reply, &QNetworkReply::finished, this, [&finished, i] { finished.append(i); });
        };
        // The first reply is held on the pool once it has arrived, as a large one is while it is
        // parsed; the next ones arrive and are read meanwhile.
        // (Shared with the pool's tasks, which may outlive this function when it fails.)
        auto release = std::make_shared<QSemaphore>();
        const auto unblock = qScopeGuard([release] { release->release(); });
        send(0, [release](ApiOutcome &) { release->acquire(); });
        QTRY_COMPARE(finished, QList<int>{0});
        auto read = std::make_shared<std::atomic<int>>(0);
        for (int i = 1; i < 4; ++i)
            send(i, [read](ApiOutcome &) { ++*read; });
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 4, 30000);
        // Read, and their results taken on this thread: only the first one's watcher is left.
        QTRY_VERIFY_WITH_TIMEOUT(*read == 3 && api.findChildren<QFutureWatcherBase *>().size() == 1, 30000);
        QVERIFY(delivered.isEmpty());
        release->release();
        QTRY_COMPARE_WITH_TIMEOUT(delivered, finished, 30000);
    }

    // The wait for replies ends once their completions have run. Here the reply has arrived, and
    // its read on the pool ends while this thread is busy in the wait's own turn of the event loop
    // (in a timer's slot): the read is over, but its result still waits for this thread and the
    // completion has not run.
    void waitForRepliesEndsAfterTheirCompletions()
    {
        rec->setReply(TlsRecorder::response(200, R"({"code":200})"));
        // (Shared with the pool's task and the completion, which may outlive this function when
        // it fails.)
        auto handled = std::make_shared<bool>(false);
        auto release = std::make_shared<QSemaphore>();
        const auto unblock = qScopeGuard([release] { release->release(); });
        ApiClient::shared().post(
            ApiClient::apiUrl(QStringLiteral("api/x")), ApiClient::jsonAndCookie(), {}, nullptr,
            [handled](const ApiOutcome &) { *handled = true; }, [release](ApiOutcome &) { release->acquire(); });
        QVERIFY(test::waitRepliesArrived());
        QPointer<QFutureWatcherBase> read;
        for (QFutureWatcherBase *w : ApiClient::shared().findChildren<QFutureWatcherBase *>())
            if (!w->isFinished())
                read = w;
        QVERIFY(read);
        QTimer readEnds;
        readEnds.setSingleShot(true);
        connect(&readEnds, &QTimer::timeout, this, [&] {
            release->release();
            QDeadlineTimer limit(30000);
            while (read && !read->isFinished() && !limit.hasExpired())
                QThread::yieldCurrentThread();
        });
        readEnds.start(1);
        QThread::msleep(5);  // due at the wait's first turn of the event loop
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(*handled);
    }

    // At the end of a run the shared client and the shared transfer engine go with their
    // threads, also while a request of theirs is in its TLS handshake (held by the service):
    // nothing of them is left for the process's exit. Nothing is delivered from them after, and
    // a later use makes them again.
    void theSharedClientAndEngineEndWithTheirThreads_data()
    {
        QTest::addColumn<QByteArray>("thread");  // as the system names it
        QTest::newRow("network access manager") << QByteArray("QNetworkAccessM");
        QTest::newRow("transfer lanes") << QByteArray("nuvexa-transfer");
    }
    void theSharedClientAndEngineEndWithTheirThreads()
    {
        QFETCH(QByteArray, thread);
        const bool lanes = thread == "nuvexa-transfer";
        EmulatorScope scope(rec);
        QVERIFY(scope.fx.ok());
        scope.fx->holdHandshakes(true);
        const auto release = qScopeGuard([&] { scope.fx.clearFaults(); });

        QObject context;  // what is delivered after this test reaches nothing of it
        int delivered = 0;
        const auto send = [&] {
            if (!lanes) {
                ApiClient::shared().post(listUrl(), ApiClient::jsonAndCookie(), {}, &context,
                                         [&](const ApiOutcome &) { ++delivered; });
                return;
            }
            TransferRequest r;
            r.kind = TransferRequest::Upload;
            r.url = QUrl(listUrl());
            r.body = "{}";
            r.contentType = "application/json";
            TransferEngine &engine = TransferEngine::shared();
            connect(&engine, &TransferEngine::finished, &context, [&] { ++delivered; });
            engine.start(r);
        };
        send();
        QTRY_VERIFY_WITH_TIMEOUT(scope.fx->handshakesHeld() > 0, 30000);
        QVERIFY(threadsNamed(thread) > 0);

        if (lanes)
            TransferEngine::endShared();
        else
            ApiClient::endShared();
        QTRY_COMPARE(threadsNamed(thread), 0);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 0);

        // Made again at the next use, and answered.
        scope.fx->holdHandshakes(false);
        send();
        QTRY_COMPARE_WITH_TIMEOUT(delivered, 1, 30000);
    }

    void callbackIsDroppedWhenItsContextIsGone()
    {
        bool called = false;
        auto *ctx = new QObject;
        ApiClient::shared().post(ApiClient::apiUrl(QStringLiteral("api/x")), ApiClient::jsonAndCookie(), {}, ctx,
                                 [&](const ApiOutcome &) { called = true; });
        delete ctx;
        const int before = int(rec->requests().size());
        QTRY_VERIFY(rec->requests().size() > before);
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(!called);
    }
};

NUVEXA_TEST_MAIN(TestApiClient)
#include "tst_apiclient.moc"
