// The one way of running a request: outcome reading, busy counting, latest call wins,
// dropped replies after a reset, calls made of parts, following a call and what an abandoned
// call answers, against the emulator.
#include "emulatorfixture.h"
#include "replywait.h"
#include "testenv.h"

#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "core/operations/backgroundrequests.h"
#include "core/operations/followedcalls.h"
#include "core/operations/lateoutcomes.h"
#include "core/operations/operation.h"

#include <QRegularExpression>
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

// Sends one sign-in per password as parts of `call`, sent and read on the request thread as a
// batch is; each part ends with its reply, a failure as the line "<index>: <message>".
// `afterEnd` runs after each part's end, with the number of parts ended so far.
void sendParts(BackgroundRequests &requests, OperationCall *call, const QStringList &passwords,
               const std::function<void(int)> &afterEnd = {})
{
    auto ended = std::make_shared<int>(0);
    QList<QPair<BackgroundRequests::Make, BackgroundRequests::Read>> batch;
    for (int i = 0; i < passwords.size(); ++i) {
        const OperationCall::Part part = call->addPart();
        auto make = [request = login(passwords[i])] { return request; };
        auto read = [part, i, ended, afterEnd](const ApiOutcome &o) -> BackgroundRequests::Apply {
            OperationResult r = outcome::byCode(o);
            if (!r.ok)
                r.message = QString::number(i) + QStringLiteral(": ") + r.message;
            return [part, r, ended, afterEnd] {
                part.end(r);
                if (afterEnd)
                    afterEnd(++*ended);
            };
        };
        batch.append({make, read});
    }
    requests.submit(batch);
}

// A window-level presenter that keeps what it is given.
class KeptOutcomes : public LateOutcomes {
public:
    void present(const QString &kind, const OperationResult &result) override { shown.append({kind, result}); }
    QList<QPair<QString, OperationResult>> shown;
};

// What a follower heard: each answer with whether it was the end.
struct Heard {
    QList<OperationResult> progressed;
    QList<OperationResult> ended;
    FollowedCalls::OnOutcome handler()
    {
        return [this](const OperationResult &r, bool end) { (end ? ended : progressed).append(r); };
    }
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
        const emu::Session session = emu->signInWithSecretsUnread();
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
        QVERIFY(op.busy());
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
        QVERIFY(out.waitFor(1));
        QVERIFY(!op.busy());  // the older, slower call no longer counts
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
        QVERIFY(!calls.followBusy(nullptr));
        QVERIFY(calls.isEmpty() && !calls.busy());
        Outcomes out;
        calls.followBusy(out.follow(op.run(login(EmulatorFixture::demoPassword()))));
        calls.followBusy(out.follow(op.run(login(EmulatorFixture::demoPassword()))));
        QVERIFY(calls.busy() && !changed.isEmpty());
        QVERIFY(out.waitFor(2));
        QTRY_VERIFY_WITH_TIMEOUT(calls.isEmpty(), 10000);
        QVERIFY(!calls.busy());

        calls.followBusy(out.follow(op.run(login(EmulatorFixture::demoPassword()))));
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

    // A call made of parts is busy while any part is out and ends with the last one, after every
    // part's failure came as progress; its outcome names every failure, or is the closing
    // outcome when none failed.
    void partsEndWithTheLast_data()
    {
        QTest::addColumn<QStringList>("passwords");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("failed");  // indexes of the refused sign-ins
        const QString good = EmulatorFixture::demoPassword();
        QTest::newRow("all succeed") << QStringList{good, good, good} << true << QStringList{};
        QTest::newRow("one refused") << QStringList{good, "wrong", good} << false << QStringList{"1"};
        QTest::newRow("three refused") << QStringList{"wrong", good, "wrong", good, "bad"} << false
                                       << QStringList{"0", "2", "4"};
    }
    void partsEndWithTheLast()
    {
        QFETCH(QStringList, passwords);
        QFETCH(bool, ok);
        QFETCH(QStringList, failed);
        emu->delay("/api/user/login", 300);  // one answer comes last
        Operation op(nullptr);
        BackgroundRequests requests(nullptr, 3);
        QPointer<OperationCall> call = op.beginCall();
        FollowedCalls calls;
        Heard heard;
        calls.follow(call, heard.handler());
        QList<bool> busyAfter;  // the call's busy state after each part ended
        sendParts(requests, call, passwords, [&](int) { busyAfter << (call && call->busy()); });
        QCOMPARE(op.openParts(), passwords.size());
        call->close(OperationResult::success(QStringLiteral("Downloading")));
        QVERIFY(op.busy() && calls.busy());
        QTRY_COMPARE_WITH_TIMEOUT(heard.ended.size(), 1, 30000);
        QList<bool> expected(passwords.size(), true);
        expected.last() = false;
        QCOMPARE(busyAfter, expected);
        QVERIFY(!op.busy() && !calls.busy());
        QCOMPARE(op.openParts(), 0);
        QCOMPARE(heard.progressed.size(), failed.size());
        for (const OperationResult &r : heard.progressed)
            QVERIFY(!r.ok);
        const OperationResult &outcome = heard.ended.first();
        QCOMPARE(outcome.ok, ok);
        if (ok) {
            QCOMPARE(outcome.message, QStringLiteral("Downloading"));
            return;
        }
        const QStringList lines = outcome.message.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), failed.size());
        for (const QString &index : failed)
            QCOMPARE(lines.filter(QRegularExpression(QLatin1Char('^') + index + QStringLiteral(": .+"))).size(), 1);
        QCOMPARE(outcome.fromService, true);  // every line is the service's refusal
    }

    // A call closed with no part open ends on the next turn, once its starter holds it; one
    // closed while parts are out waits for them, however many; a repeated failure line is told
    // once.
    void partsAtScale()
    {
        Operation op(nullptr);
        OperationCall *empty = op.beginCall();
        empty->close(OperationResult::success(QStringLiteral("Uploading")));
        Heard none;
        FollowedCalls calls;
        calls.follow(empty, none.handler());
        QVERIFY(op.busy() && none.ended.isEmpty());
        QTRY_COMPARE(none.ended.size(), 1);
        QCOMPARE(none.ended.first().message, QStringLiteral("Uploading"));
        QVERIFY(!op.busy());

        constexpr int kParts = 10000;
        OperationCall *call = op.beginCall();
        Heard heard;
        calls.follow(call, heard.handler());
        std::vector<OperationCall::Part> parts;
        parts.reserve(kParts);
        for (int i = 0; i < kParts; ++i)
            parts.push_back(call->addPart());
        call->close();
        QCOMPARE(op.openParts(), kParts);
        QVERIFY(op.busy());
        for (int i = 0; i < kParts; ++i) {
            // Every seventh fails, each with its own line, and each hundredth with one shared line.
            const QString line = i % 100 == 0 ? QStringLiteral("Server error") : QStringLiteral("part %1").arg(i);
            parts[i].end(i % 7 == 0 || i % 100 == 0 ? OperationResult::failure(line) : OperationResult::success());
            parts[i].end(OperationResult::failure(QStringLiteral("again")));  // a part ends once
            QVERIFY(!parts[i].isLive());
        }
        QCOMPARE(heard.ended.size(), 1);
        QVERIFY(!op.busy());
        const QStringList lines = heard.ended.first().message.split(QLatin1Char('\n'));
        QCOMPARE(heard.progressed.size(), lines.size());
        QCOMPARE(lines.count(QStringLiteral("Server error")), 1);
        int ownLines = 0;
        for (int i = 0; i < kParts; ++i)
            ownLines += i % 7 == 0 && i % 100 != 0;
        QCOMPARE(lines.size(), 1 + ownLines);
    }

    // A reset (sign-out) drops a call and all its parts at once: busy clears, and the answers
    // that come later end nothing and tell nobody.
    void resetDropsEveryPart()
    {
        emu->stall("/api/user/login");
        Operation op(nullptr);
        BackgroundRequests requests(nullptr, 4);
        QPointer<OperationCall> call = op.beginCall();
        FollowedCalls calls;
        Heard heard;
        calls.follow(call, heard.handler());
        QSignalSpy dropped(call.data(), &OperationCall::dropped);
        const OperationCall::Part probe = call->addPart();
        int answered = 0;
        sendParts(requests, call, QStringList(20, QStringLiteral("wrong")), [&](int n) { answered = n; });
        call->close();
        QCOMPARE(op.openParts(), 21);
        op.reset();
        QVERIFY(!op.busy() && !calls.busy());
        QCOMPARE(op.openParts(), 0);
        QCOMPARE(dropped.size(), 1);
        QVERIFY(!probe.isLive());
        QCOMPARE(call->openParts(), 0);
        probe.end(OperationResult::failure(QStringLiteral("late")));
        (*emu)->clearFaults();  // the held sign-ins are answered now
        QTRY_COMPARE_WITH_TIMEOUT(answered, 20, 30000);
        QVERIFY(!call);
        QVERIFY(!op.busy());
        QVERIFY(heard.progressed.isEmpty() && heard.ended.isEmpty());
    }

    // Parts count without replacing anything: in a latest-wins operation a call's own parts
    // never drop it, and the next call does.
    void partsDoNotReplaceTheirCall()
    {
        Operation op(nullptr, Operation::LatestWins);
        QPointer<OperationCall> first = op.beginCall();
        const OperationCall::Part a = first->addPart();
        const OperationCall::Part b = first->addPart();
        QVERIFY(a.isLive() && b.isLive() && first->busy());
        QPointer<OperationCall> second = op.beginCall();
        QVERIFY(!first->busy() && !a.isLive());
        QVERIFY(op.busy());
        second->finish(OperationResult::success());
        QVERIFY(!op.busy());  // the first call's open parts no longer count
    }

    // A follower hears each answer of its call once: a report, then the outcome.
    void followerHearsEachAnswerOnce()
    {
        Operation op(nullptr);
        FollowedCalls calls;
        Heard heard;
        QSignalSpy changed(&calls, &FollowedCalls::changed);
        QPointer<OperationCall> call;
        call = op.run(login(QStringLiteral("wrong")), [&call](const ApiOutcome &, OperationResult &) {
            call->report(OperationResult::success(QStringLiteral("read")));
        });
        QCOMPARE(calls.follow(call, heard.handler()), call.data());
        QVERIFY(!calls.follow(nullptr, heard.handler()));
        QVERIFY(calls.busy());
        QTRY_COMPARE_WITH_TIMEOUT(heard.ended.size(), 1, 10000);
        QCOMPARE(heard.progressed.size(), 1);
        QCOMPARE(heard.progressed.first().message, QStringLiteral("read"));
        QVERIFY(!heard.ended.first().ok);
        QTRY_VERIFY(calls.isEmpty() && !calls.busy());
        QVERIFY(!changed.isEmpty());
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(heard.progressed.size() + heard.ended.size(), 2);

        // The busy-only form keeps the call for the busy sign alone.
        QPointer<OperationCall> busyOnly = calls.followBusy(op.run(login(EmulatorFixture::demoPassword())));
        QVERIFY(busyOnly && calls.busy());
        QTRY_VERIFY_WITH_TIMEOUT(!calls.busy() && calls.isEmpty(), 10000);
    }

    // Once its starter lets go, what a call answers goes to the presenter it was given at its
    // start (each new failure line of its parts, a request's outcome), and never to the
    // starter; what it answered before went to the starter alone.
    void abandonedCallAnswersThePresenter()
    {
        emu->delay("/api/user/login", 400, 2);
        KeptOutcomes presenter;
        Operation op(nullptr);
        op.setLateOutcomes(&presenter, QStringLiteral("download"));
        BackgroundRequests requests(nullptr, 1);  // one after the other
        FollowedCalls dialog;
        Heard heard;

        // A batch: the first failure reaches the dialog, which then closes.
        OperationCall *batch = op.beginCall();
        dialog.follow(batch, [&](const OperationResult &r, bool ended) {
            heard.handler()(r, ended);
            dialog.abandonAll();
        });
        sendParts(requests, batch, {QStringLiteral("wrong"), QStringLiteral("bad"), QStringLiteral("worse")});
        batch->close();
        // A request abandoned while out.
        FollowedCalls closed;
        closed.follow(op.run(login(QStringLiteral("wrong"))), heard.handler());
        closed.abandonAll();
        QTRY_VERIFY_WITH_TIMEOUT(!op.busy(), 20000);

        QCOMPARE(heard.progressed.size(), 1);
        QVERIFY(heard.ended.isEmpty());
        QVERIFY(heard.progressed.first().message.startsWith(QStringLiteral("0: ")));
        QStringList shown;
        for (const auto &[kind, result] : std::as_const(presenter.shown)) {
            QCOMPARE(kind, QStringLiteral("download"));
            QVERIFY(!result.ok);
            shown << result.message;
        }
        // The two later lines of the batch (its gathered end repeats them: not shown), and the
        // request's refusal.
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.filter(QRegularExpression(QStringLiteral("^[12]: "))).size(), 2);
        QVERIFY(!shown.filter(QRegularExpression(QStringLiteral("^0: "))).size());

        // A call given no presenter of its own takes the operation's; one abandoned before its
        // success is presented that success; a presenter that went away is simply skipped.
        presenter.shown.clear();
        OperationCall *step = op.beginCall();
        const OperationCall::Part part = step->addPart();
        step->close(OperationResult::success(QStringLiteral("Downloading")));
        step->abandon();
        part.end(OperationResult::success());
        QCOMPARE(presenter.shown.size(), 1);
        QCOMPARE(presenter.shown.first().second.message, QStringLiteral("Downloading"));
        {
            KeptOutcomes gone;
            OperationCall *other = op.beginCall();
            other->setLateOutcomes(&gone, QStringLiteral("upload"));
            other->abandon();
            QMetaObject::invokeMethod(
                other, [other] { other->finish(OperationResult::failure(QStringLiteral("Server error"))); },
                Qt::QueuedConnection);
            QCOMPARE(presenter.shown.size(), 1);
        }
        QTRY_VERIFY(!op.busy());
        QCOMPARE(presenter.shown.size(), 1);
    }

    // Failures that name what they are about (a link of a list) all reach the presenter once
    // the starter let go, the same message for two links included; the starter, while it
    // followed, heard each message once.
    void failuresAboutTheirLinkAllReachThePresenter()
    {
        KeptOutcomes presenter;
        Operation op(nullptr);
        op.setLateOutcomes(&presenter, QStringLiteral("linkList"));
        FollowedCalls dialog;
        Heard heard;
        OperationCall *call = op.beginCall();
        dialog.follow(call, heard.handler());
        std::vector<OperationCall::Part> parts;
        for (int i = 0; i < 4; ++i)
            parts.push_back(call->addPart());
        call->close();
        const auto refused = [](const QString &link) {
            return OperationResult{false, QStringLiteral("File not found"), true, link};
        };
        parts[0].end(refused(QStringLiteral("a")));
        parts[1].end(refused(QStringLiteral("b")));
        QCOMPARE(heard.progressed.size(), 1);
        dialog.abandonAll();
        parts[2].end(refused(QStringLiteral("c")));
        parts[3].end(refused(QStringLiteral("d")));
        QVERIFY(!op.busy());
        QCOMPARE(heard.progressed.size(), 1);
        QVERIFY(heard.ended.isEmpty());
        QStringList about;
        for (const auto &[kind, result] : std::as_const(presenter.shown)) {
            QCOMPARE(kind, QStringLiteral("linkList"));
            QCOMPARE(result.message, QStringLiteral("File not found"));
            about << result.about;
        }
        QCOMPARE(about, (QStringList{"c", "d"}));
    }

    // Once its starter let go, a call presents only what the user has not seen: not a success
    // its starter was told while it followed (a list's "Downloading"), but every failure of a
    // link, one without text too.
    void presenterHearsOnlyWhatWasNotSeen()
    {
        KeptOutcomes presenter;
        Operation op(nullptr);
        op.setLateOutcomes(&presenter, QStringLiteral("linkList"));
        FollowedCalls dialog;
        Heard heard;

        OperationCall *told = op.beginCall();
        dialog.follow(told, heard.handler());
        const OperationCall::Part last = told->addPart();
        told->close(OperationResult::success(QStringLiteral("Downloading")));
        told->report(OperationResult::success(QStringLiteral("Downloading")));
        QCOMPARE(heard.progressed.size(), 1);
        dialog.abandonAll();
        last.end(OperationResult::success());
        QVERIFY(!op.busy());
        QVERIFY(presenter.shown.isEmpty());

        OperationCall *refused = op.beginCall();
        dialog.follow(refused, heard.handler());
        const OperationCall::Part a = refused->addPart();
        const OperationCall::Part b = refused->addPart();
        refused->close(OperationResult::success(QStringLiteral("Downloading")));
        refused->report(OperationResult::success(QStringLiteral("Downloading")));
        dialog.abandonAll();
        a.end({false, QString(), false, QStringLiteral("a")});
        b.end({false, QStringLiteral("File not found"), true, QStringLiteral("b")});
        QVERIFY(!op.busy());
        QCOMPARE(presenter.shown.size(), 2);
        QCOMPARE(presenter.shown[0].second.about, QStringLiteral("a"));
        QVERIFY(!presenter.shown[0].second.ok);
        QCOMPARE(presenter.shown[1].second.about, QStringLiteral("b"));
        QCOMPARE(presenter.shown[1].second.message, QStringLiteral("File not found"));
    }
};

NUVEXA_TEST_MAIN(TestOperation)
#include "tst_operation.moc"
