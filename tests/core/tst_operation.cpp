// The one way of running a request: outcome reading, busy counting, latest call wins,
// dropped replies after a reset, against the emulator.
#include "emulatorfixture.h"
#include "replywait.h"
#include "testenv.h"

#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "core/operations/followedcalls.h"
#include "core/operations/operation.h"

#include <QSignalSpy>
#include <QThread>

#include <atomic>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;

namespace {
RequestSpec login(const QString &password)
{
    return RequestSpec::post(QStringLiteral("api/user/login"), ApiClient::jsonAndUserAgent("test"),
                             {{QStringLiteral("password"), password},
                              {QStringLiteral("user_email"), EmulatorFixture::demoEmail()},
                              {QStringLiteral("app_key"), Settings::instance().appKey()}});
}

// A call's outcome carries `ok` and `message` ("*": any non-empty message).
void checkResult(const OperationResult &result, bool ok, const QString &message)
{
    QCOMPARE(result.ok, ok);
    if (message == QLatin1String("*"))
        QVERIFY(!result.message.isEmpty());
    else
        QCOMPARE(result.message, message);
}

// The outcomes that the calls followed here announced, in the order they came.
class Outcomes : public QObject {
public:
    OperationCall *follow(OperationCall *call)
    {
        if (call)
            connect(call, &OperationCall::finished, this, [this](const OperationResult &r) { results.append(r); });
        return call;
    }
    // Waits until `count` outcomes came.
    bool waitFor(qsizetype count)
    {
        return QTest::qWaitFor([&] { return results.size() >= count; }, 10000);
    }
    QList<OperationResult> results;
};
}  // namespace

class TestOperation : public QObject {
    Q_OBJECT
    std::unique_ptr<EmulatorFixture> emu;

    // The next sign-in request is answered half a second late.
    void slowFirstLogin() { emu->delay("/api/user/login", 500); }

private slots:
    void initTestCase()
    {
        emu = std::make_unique<EmulatorFixture>();
        QVERIFY(emu->ok());
    }
    void cleanup() { (*emu)->clearFaults(); }

    void readsOutcomes_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");  // injected HTTP status, 0 = none
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("success") << EmulatorFixture::demoPassword() << 0 << QString() << true << QString("*");
        QTest::newRow("refusal") << QStringLiteral("wrong") << 0 << QString() << false << QString("*");
        QTest::newRow("not json") << QString() << 200 << QStringLiteral("<html>") << false
                                  << QStringLiteral("Server error");
        QTest::newRow("no code") << QString() << 200 << QStringLiteral(R"({"msg":"x"})") << false
                                 << QStringLiteral("Server error");
        QTest::newRow("code as array") << QString() << 200 << QStringLiteral(R"([200])") << false
                                       << QStringLiteral("Server error");
        QTest::newRow("other code, no msg")
            << QString() << 200 << QStringLiteral(R"({"code":500})") << false << QStringLiteral("Server error");
        QTest::newRow("other code, msg") << QString() << 400 << QStringLiteral(R"({"code":400,"msg":"bad"})") << false
                                         << QStringLiteral("bad");
    }
    void readsOutcomes()
    {
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        if (status) {
            emu->reply("/api/user/login", status, body.toStdString());
        }
        Operation op(nullptr);
        Outcomes out;
        QVERIFY(out.follow(op.run(login(password))));
        QVERIFY(op.busy());
        QVERIFY(out.waitFor(1));
        QVERIFY(!op.busy());
        checkResult(out.results.first(), ok, message);
    }

    void sessionRequestsWaitForTheSecretLoad()
    {
        // Made while the start-up secret load runs, a request that carries the session is busy
        // at once and goes once the load has ended, with the session it read; one without the
        // session goes at once; one reset meanwhile never goes.
        auto &s = Settings::instance();
        const emu::Session session = emu->signIn();
        auto store = std::make_shared<MemorySecretStore>();
        store->write(QStringLiteral("log_SessionId"), QString::fromStdString(session.id));
        store->write(QStringLiteral("log_Token"), QString::fromStdString(session.token));
        s.setSecretStore(store);  // as at a start: nothing read yet
        s.markSecretsPending();
        (*emu)->clearRequests();
        Operation listing(nullptr, Operation::Concurrent, outcome::byStatus), folder(nullptr), dropped(nullptr),
            signIn(nullptr);
        Outcomes outcomes;
        outcomes.follow(listing.run(RequestSpec::get(QStringLiteral("api/fileops/list"), ApiClient::jsonAndCookie(),
                                                     {{QStringLiteral("path"), QString()}})));
        outcomes.follow(
            folder.run(RequestSpec::post(QStringLiteral("api/fileops/createFolder"), ApiClient::jsonAndCookie(),
                                         {{QStringLiteral("token"), s.logToken()},
                                          {QStringLiteral("name"), QStringLiteral("waited")},
                                          {QStringLiteral("in_dir"), QStringLiteral("0")}})));
        dropped.run(RequestSpec::get(QStringLiteral("api/user/get"), ApiClient::cookieOnly()));
        outcomes.follow(signIn.run(login(EmulatorFixture::demoPassword())));
        QVERIFY(listing.busy() && folder.busy() && dropped.busy());
        QVERIFY(outcomes.waitFor(1));
        QCOMPARE((*emu)->requests().size(), size_t(1));  // the sign-in alone
        dropped.reset();

        s.loadSecretsLater(std::chrono::seconds(4), [](bool) {});
        QVERIFY(outcomes.waitFor(3));
        for (const OperationResult &r : outcomes.results)
            QVERIFY2(r.ok, qPrintable(r.message));
        const auto lists = test::requestsTo(emu->emulator(), "/api/fileops/list");
        QCOMPARE(lists.size(), size_t(1));
        QCOMPARE(lists.front().headers.find("Cookie")->second, "session_id=" + session.id);
        const auto folders = test::requestsTo(emu->emulator(), "/api/fileops/createFolder");
        QCOMPARE(folders.size(), size_t(1));
        QCOMPARE(test::bodyOf(folders.front()).value(QStringLiteral("token")).toString(),
                 QString::fromStdString(session.token));
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(test::requestsTo(emu->emulator(), "/api/user/get").empty());
        s.setSecretStore(std::make_shared<MemorySecretStore>());
    }

    void transferFailureIsConnectionError()
    {
        const QString saved = Settings::instance().text(keys::ApiUrl);
        Settings::instance().setText(keys::ApiUrl, QStringLiteral("https://127.0.0.1:1/"));
        Operation op(nullptr);
        Outcomes out;
        out.follow(op.run(login(QStringLiteral("x"))));
        QVERIFY(out.waitFor(1));
        Settings::instance().setText(keys::ApiUrl, saved);
        checkResult(out.results.first(), false, QStringLiteral("Connection error"));
    }

    void busyCountsEveryCall()
    {
        emu->delay("/api/user/login", 300);
        Operation op(nullptr, Operation::Concurrent);
        QSignalSpy busy(&op, &Operation::busyChanged);
        Outcomes out;
        out.follow(op.run(login(EmulatorFixture::demoPassword())));
        out.follow(op.run(login(EmulatorFixture::demoPassword())));
        QCOMPARE(op.inFlight(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(out.results.size(), 2, 30000);
        QVERIFY(!op.busy());
        QCOMPARE(busy.size(), 2);  // on once, off once
    }

    void latestCallWins()
    {
        slowFirstLogin();
        Operation op(nullptr, Operation::LatestWins);
        Outcomes out;
        QStringList handled;
        out.follow(op.run(login(QStringLiteral("wrong")),
                          [&](const ApiOutcome &, const OperationResult &) { handled << "old"; }));
        out.follow(op.run(login(EmulatorFixture::demoPassword()), [&](const ApiOutcome &, const OperationResult &r) {
            handled << (r.ok ? "new" : "new-failed");
        }));
        QCOMPARE(op.inFlight(), 1);
        QVERIFY(out.waitFor(1));
        QVERIFY(!op.busy());
        QVERIFY(test::waitRepliesHandled());  // the older reply arrives and is dropped
        QCOMPARE(handled, QStringList{"new"});
        QCOMPARE(out.results.size(), 1);
    }

    void singleRefusesASecondCall()
    {
        Operation op(nullptr, Operation::Single);
        Outcomes out;
        QVERIFY(out.follow(op.run(login(EmulatorFixture::demoPassword()))));
        QVERIFY(!op.run(login(EmulatorFixture::demoPassword())));
        QVERIFY(out.waitFor(1));
        QVERIFY(out.follow(op.run(login(EmulatorFixture::demoPassword()))));
        QVERIFY(out.waitFor(2));
        QCOMPARE(out.results.size(), 2);
    }

    void resetDropsRepliesStillOut()
    {
        emu->delay("/api/user/login", 300);
        Operation op(nullptr);
        Outcomes out;
        bool handled = false;
        out.follow(op.run(login(EmulatorFixture::demoPassword()),
                          [&](const ApiOutcome &, const OperationResult &) { handled = true; }));
        op.reset();
        QVERIFY(!op.busy());
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(!handled);
        QCOMPARE(out.results.size(), 0);
    }

    // A prepared call reads its reply on another thread; the reader and the handler still run on
    // the caller's, with what the preparation made, whatever the outcome.
    void preparesOffTheCallersThread_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        QTest::newRow("reply") << QStringLiteral("reply") << true << QString("*") << int(ApiOutcome::Reply);
        QTest::newRow("not json") << QStringLiteral("not json") << false << QStringLiteral("Server error")
                                  << int(ApiOutcome::OtherFailure);
        QTest::newRow("no service") << QStringLiteral("no service") << false << QStringLiteral("Connection error")
                                    << int(ApiOutcome::TransferFailure);
    }
    void preparesOffTheCallersThread()
    {
        QFETCH(QString, situation);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(int, kind);
        const QString saved = Settings::instance().text(keys::ApiUrl);
        if (situation == QLatin1String("not json")) {
            emu->reply("/api/user/login", 200, "<html>");
        } else if (situation == QLatin1String("no service")) {
            Settings::instance().setText(keys::ApiUrl, QStringLiteral("https://127.0.0.1:1/"));
        }
        auto preparedOn = std::make_shared<std::atomic<QThread *>>(nullptr);
        Operation op(nullptr);
        Outcomes out;
        QThread *handledOn = nullptr;
        int seenKind = -1;
        QString made;
        QVERIFY(out.follow(op.run(
            login(EmulatorFixture::demoPassword()),
            [&](const ApiOutcome &o, const OperationResult &) {
                handledOn = QThread::currentThread();
                seenKind = int(o.kind);
                if (const auto *text = std::any_cast<QString>(&o.prepared))
                    made = *text;
            },
            [preparedOn](ApiOutcome &o) {
                preparedOn->store(QThread::currentThread());
                o.prepared = QStringLiteral("made of kind %1").arg(int(o.kind));
            })));
        QVERIFY(op.busy());
        QVERIFY(out.waitFor(1));
        Settings::instance().setText(keys::ApiUrl, saved);
        QVERIFY(!op.busy());
        QVERIFY(preparedOn->load() != nullptr);
        QVERIFY(preparedOn->load() != QThread::currentThread());
        QCOMPARE(handledOn, QThread::currentThread());
        QCOMPARE(seenKind, kind);
        QCOMPARE(made, QStringLiteral("made of kind %1").arg(kind));
        checkResult(out.results.first(), ok, message);
    }

    // The preparation of a replaced call still runs, but its result never reaches a handler.
    void preparedReplyOfAReplacedCallIsDropped()
    {
        slowFirstLogin();
        Operation op(nullptr, Operation::LatestWins);
        Outcomes out;
        QSignalSpy dropped(&op, &Operation::dropped);
        auto prepared = std::make_shared<std::atomic<int>>(0);
        const auto mark = [prepared](const QString &which) {
            return [prepared, which](ApiOutcome &o) {
                ++*prepared;
                o.prepared = which;
            };
        };
        QStringList handled;
        const auto handler = [&](const ApiOutcome &o, const OperationResult &) {
            handled << std::any_cast<QString>(o.prepared);
        };
        out.follow(op.run(login(QStringLiteral("wrong")), handler, mark(QStringLiteral("old"))));
        out.follow(op.run(login(EmulatorFixture::demoPassword()), handler, mark(QStringLiteral("new"))));
        QVERIFY(out.waitFor(1));
        QTRY_COMPARE_WITH_TIMEOUT(dropped.size(), 1, 30000);  // the older reply arrives and is dropped
        QCOMPARE(prepared->load(), 2);
        QCOMPARE(handled, QStringList{"new"});
        QCOMPARE(out.results.size(), 1);
        QVERIFY(!op.busy());
    }

    // Each call is its own object: its busy state and outcome are its own, whatever the
    // operation's other calls do.
    void eachCallHasItsOwnOutcome()
    {
        emu->delay("/api/user/login", 400);  // one of the two answers late
        Operation op(nullptr, Operation::Concurrent);
        QPointer<OperationCall> refused = op.run(login(QStringLiteral("wrong")));
        QPointer<OperationCall> signedIn = op.run(login(EmulatorFixture::demoPassword()));
        QVERIFY(refused && signedIn);
        QList<bool> outcomes;  // in the order they came
        QList<bool> busyBesides;  // whether the other call was still out then
        connect(refused, &OperationCall::finished, this, [&](const OperationResult &r) {
            QVERIFY(!refused->busy());
            outcomes << r.ok;
            busyBesides << (signedIn && signedIn->busy());
        });
        connect(signedIn, &OperationCall::finished, this, [&](const OperationResult &r) {
            outcomes << r.ok;
            busyBesides << (refused && refused->busy());
        });
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 30000);
        QCOMPARE(outcomes.count(true), 1);
        QCOMPARE(busyBesides, (QList<bool>{true, false}));
        QVERIFY(!op.busy());
        QTRY_VERIFY(!refused && !signedIn);  // a call goes once it has spoken
    }

    // An abandoned call is not aborted: the operation still reads and applies its reply, but
    // nothing that followed the call hears of it.
    void abandonedCallRunsToItsEndUnheard()
    {
        slowFirstLogin();
        Operation op(nullptr);
        bool applied = false;
        OperationCall *call = op.run(login(EmulatorFixture::demoPassword()),
                                     [&](const ApiOutcome &, const OperationResult &r) { applied = r.ok; });
        QVERIFY(call);
        int heard = 0;
        connect(call, &OperationCall::finished, this, [&] { ++heard; });
        connect(call, &OperationCall::busyChanged, this, [&] { ++heard; });
        call->abandon();
        QVERIFY(!call->followed());
        QTRY_VERIFY_WITH_TIMEOUT(!op.busy(), 10000);
        QVERIFY(applied);
        QCOMPARE(heard, 0);
    }

    // A starter's list of calls: busy while one runs, idle once both have ended, and after
    // abandonAll the calls still run to their end but none of their receivers hears of them.
    void followedCallsTrackAndLetGo()
    {
        emu->delay("/api/user/login", 300, 2);
        Operation op(nullptr);
        FollowedCalls calls;
        QSignalSpy changed(&calls, &FollowedCalls::changed);
        QVERIFY(!calls.add(nullptr));
        QVERIFY(calls.isEmpty() && !calls.busy());
        Outcomes out;
        calls.add(out.follow(op.run(login(EmulatorFixture::demoPassword()))));
        calls.add(out.follow(op.run(login(EmulatorFixture::demoPassword()))));
        QVERIFY(calls.busy() && !changed.isEmpty());
        QVERIFY(out.waitFor(2));
        QTRY_VERIFY_WITH_TIMEOUT(calls.isEmpty(), 10000);
        QVERIFY(!calls.busy());

        calls.add(out.follow(op.run(login(EmulatorFixture::demoPassword()))));
        calls.abandonAll();
        QVERIFY(calls.isEmpty() && !calls.busy());
        QTRY_VERIFY_WITH_TIMEOUT(!op.busy(), 10000);
        QCOMPARE(out.results.size(), 2);
    }

    void replacedCallIsDropped()
    {
        slowFirstLogin();
        Operation op(nullptr, Operation::LatestWins);
        QPointer<OperationCall> old = op.run(login(EmulatorFixture::demoPassword()));
        QSignalSpy oldDropped(old.data(), &OperationCall::dropped);
        QSignalSpy oldFinished(old.data(), &OperationCall::finished);
        QPointer<OperationCall> latest = op.run(login(EmulatorFixture::demoPassword()));
        QCOMPARE(oldDropped.size(), 1);
        QVERIFY(latest && latest->busy());
        QSignalSpy latestFinished(latest.data(), &OperationCall::finished);
        QVERIFY(latestFinished.wait(10000));
        QCOMPARE(oldFinished.size(), 0);
    }

    // A local step is a call too: the operation is busy until the step finishes.
    void localStepIsACall()
    {
        Operation op(nullptr);
        OperationCall *step = op.beginCall();
        QVERIFY(op.busy() && step->busy());
        QSignalSpy stepDone(step, &OperationCall::finished);
        step->finish(OperationResult::failure(QStringLiteral("Server error")));
        QVERIFY(!op.busy());
        QCOMPARE(stepDone.size(), 1);
        step->finish(OperationResult::success());  // once only
        QCOMPARE(stepDone.size(), 1);
        QPointer<OperationCall> dropped = op.beginCall();
        QSignalSpy droppedSpy(dropped.data(), &OperationCall::dropped);
        op.reset();
        QCOMPARE(droppedSpy.size(), 1);
        QVERIFY(!op.busy());
    }

    void handlerMayStartTheNextCall()
    {
        Operation op(nullptr, Operation::Single);
        Outcomes out;
        bool second = false;
        out.follow(op.run(login(EmulatorFixture::demoPassword()), [&](const ApiOutcome &, const OperationResult &) {
            second = out.follow(op.run(login(EmulatorFixture::demoPassword())));
        }));
        QTRY_COMPARE_WITH_TIMEOUT(out.results.size(), 2, 30000);
        QVERIFY(second);
    }
};

NUVEXA_TEST_MAIN(TestOperation)
#include "tst_operation.moc"
