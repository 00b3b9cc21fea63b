// Requests of a burst sent and read on their own thread, against the emulator: every answer
// applied on the owner's thread, at most the set number out at once, nothing applied after a
// cancel or once the owner is gone.
#include "emulatorfixture.h"
#include "stdoutcapture.h"
#include "testenv.h"

#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "core/net/transferengine.h"
#include "core/operations/backgroundrequests.h"
#include "core/transfers/linkcode.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QMutex>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;

namespace {

RequestSpec login()
{
    return RequestSpec::post(QStringLiteral("api/user/login"), ApiClient::jsonAndUserAgent("test"),
                             {{QStringLiteral("password"), EmulatorFixture::demoPassword()},
                              {QStringLiteral("user_email"), EmulatorFixture::demoEmail()},
                              {QStringLiteral("app_key"), Settings::instance().appKey()}});
}

struct Counters {
    std::atomic<int> read{0};
    std::atomic<int> readOnMain{0};
};

// A request that counts where and how often it is read.
QPair<BackgroundRequests::Make, BackgroundRequests::Read> counted(const std::shared_ptr<Counters> &c,
                                                                  std::function<void(const ApiOutcome &)> apply)
{
    QThread *mainThread = QThread::currentThread();
    auto make = [] { return login(); };
    auto read = [c, mainThread, apply](const ApiOutcome &o) -> BackgroundRequests::Apply {
        if (QThread::currentThread() == mainThread)
            ++c->readOnMain;
        ++c->read;
        return [apply, o] { apply(o); };
    };
    return {make, read};
}

}  // namespace

class TestBackgroundRequests : public QObject {
    Q_OBJECT
    std::unique_ptr<EmulatorFixture> emu;

private slots:
    void initTestCase()
    {
        emu = std::make_unique<EmulatorFixture>();
        QVERIFY(emu->ok());
    }
    void cleanup() { (*emu)->clearFaults(); }

    void everyAnswerAppliedOnTheOwnersThreadWithinTheLimit()
    {
        // The service holds every request until released: no more than the limit reach it.
        emu::Fault stall;
        stall.stall = true;
        stall.times = -1;
        (*emu)->addFault("/api/user/login", stall);
        (*emu)->clearRequests();
        QObject owner;
        BackgroundRequests requests(&owner, 3);
        auto c = std::make_shared<Counters>();
        QList<int> codes;
        int appliedOffMain = 0;
        QList<QPair<BackgroundRequests::Make, BackgroundRequests::Read>> batch;
        for (int i = 0; i < 20; ++i)
            batch.append(counted(c, [&](const ApiOutcome &o) {
                appliedOffMain += QThread::currentThread() != owner.thread();
                codes.append(o.code().value_or(-1));
            }));
        requests.submit(batch);
        const auto arrived = [this] { return test::requestsTo(emu->emulator(), "/api/user/login").size(); };
        QTRY_COMPARE_WITH_TIMEOUT(arrived(), size_t(3), 30000);
        QTest::qWait(300);  // held: no answer can free a slot, so no more may arrive meanwhile
        QCOMPARE(arrived(), size_t(3));
        QVERIFY(codes.isEmpty());
        (*emu)->clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(codes.size(), 20, 30000);
        QCOMPARE(codes, QList<int>(20, 200));
        QCOMPARE(arrived(), size_t(20));
        QCOMPARE(appliedOffMain, 0);
        QCOMPARE(c->readOnMain.load(), 0);
    }

    void madeDuringTheSecretLoadTheyGoWithTheSessionItRead()
    {
        // A burst submitted before the start-up secret load has ended waits for it and carries
        // the session it read; one cancelled meanwhile never goes.
        auto &s = Settings::instance();
        const emu::Session session = emu->signInWithSecretsUnread();
        BackgroundRequests waiting(nullptr), cancelled(nullptr);
        int applied = 0;
        const auto request = [&s]() -> QPair<BackgroundRequests::Make, BackgroundRequests::Read> {
            const RequestSpec spec = RequestSpec::post(QStringLiteral("api/session/upload"), ApiClient::jsonAndCookie(),
                                                       {{QStringLiteral("token"), s.logToken()}});
            return {[spec] { return spec; }, [](const ApiOutcome &) -> BackgroundRequests::Apply { return {}; }};
        };
        auto [make, read] = request();
        waiting.submit({{make, [&applied, read](const ApiOutcome &o) {
                             read(o);
                             return BackgroundRequests::Apply([&applied] { ++applied; });
                         }}});
        cancelled.submit({request()});
        cancelled.cancel();
        QTest::qWait(200);  // time for a request that did not wait to arrive
        QVERIFY((*emu)->requests().empty());

        s.loadSecretsLater(std::chrono::seconds(4), [](bool) {});
        QTRY_COMPARE(applied, 1);
        const auto sent = test::requestsTo(emu->emulator(), "/api/session/upload");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent.front().headers.find("Cookie")->second, "session_id=" + session.id);
        QCOMPARE(test::bodyOf(sent.front()).value(QStringLiteral("token")).toString(),
                 QString::fromStdString(session.token));
        s.setSecretStore(std::make_shared<MemorySecretStore>());
    }

    void heldTheyGoWithTheSessionCurrentWhenTheyLeave()
    {
        // Another account signs in while the burst waits for the load: the burst leaves with
        // that session, not with the one the load read.
        auto &s = Settings::instance();
        emu->signInWithSecretsUnread();
        BackgroundRequests waiting(nullptr);
        int applied = 0;
        const RequestSpec spec = RequestSpec::post(QStringLiteral("api/session/upload"), ApiClient::jsonAndCookie(),
                                                   {{QStringLiteral("token"), QString()}});
        waiting.submit(
            {{[spec] { return spec; },
              [&applied](const ApiOutcome &) { return BackgroundRequests::Apply([&applied] { ++applied; }); }}});
        const emu::Session other = emu->signIn(QStringLiteral("second@nuvexa.test"));
        s.loadSecretsLater(std::chrono::seconds(4), [](bool) {});
        QTRY_COMPARE(applied, 1);
        const auto sent = test::requestsTo(emu->emulator(), "/api/session/upload");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent.front().headers.find("Cookie")->second, "session_id=" + other.id);
        QCOMPARE(test::bodyOf(sent.front()).value(QStringLiteral("token")).toString(),
                 QString::fromStdString(other.token));
        s.setSecretStore(std::make_shared<MemorySecretStore>());
    }

    // Every answer reads as the same answer through the shared client would: the service's
    // status and JSON, a body that is not JSON, no body, no service at all, an address that is
    // not https.
    void answersReadAsEveryApiAnswer_data()
    {
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<QByteArray>("faultBody");
        QTest::addColumn<QString>("where");  // "service", "closed port", "plain http"
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");  // -1: none
        QTest::newRow("answered") << 0 << QByteArray() << "service" << int(ApiOutcome::Reply) << 200 << 200;
        QTest::newRow("refused with its status")
            << 500 << QByteArray(R"({"code":500,"msg":"no"})") << "service" << int(ApiOutcome::Reply) << 500 << 500;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "service" << int(ApiOutcome::OtherFailure) << 200
                                  << -1;
        QTest::newRow("no body") << 204 << QByteArray() << "service" << int(ApiOutcome::Reply) << 204 << -1;
        QTest::newRow("no service") << 0 << QByteArray() << "closed port" << int(ApiOutcome::TransferFailure) << 0
                                    << -1;
        QTest::newRow("not https") << 0 << QByteArray() << "plain http" << int(ApiOutcome::OtherFailure) << 0 << -1;
    }
    void answersReadAsEveryApiAnswer()
    {
        QFETCH(int, faultStatus);
        QFETCH(QByteArray, faultBody);
        QFETCH(QString, where);
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(int, code);
        if (faultStatus != 0) {
            emu::Fault fault;
            fault.status = faultStatus;
            fault.body = faultBody.toStdString();
            (*emu)->addFault("/api/user/login", fault);
        }
        (*emu)->clearRequests();
        RequestSpec spec = login();
        if (where == QLatin1String("closed port")) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const quint16 port = probe.serverPort();
            probe.close();
            spec.url = QStringLiteral("https://127.0.0.1:%1/api/user/login").arg(port);
        } else if (where == QLatin1String("plain http")) {
            spec.url.replace(QLatin1String("https://"), QLatin1String("http://"));
        }
        QObject owner;
        BackgroundRequests requests(&owner, 2);
        std::optional<ApiOutcome> answer;
        requests.submit(
            {{[spec] { return spec; },
              [&answer](const ApiOutcome &o) -> BackgroundRequests::Apply { return [&answer, o] { answer = o; }; }}});
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
        QCOMPARE(int(answer->kind), kind);
        QCOMPARE(answer->httpStatus, status);
        QCOMPARE(answer->code().value_or(-1), code);
        if (where != QLatin1String("service")) {
            QVERIFY(test::requestsTo(emu->emulator(), "/api/user/login").empty());
            return;
        }
        if (faultStatus != 0)
            return;
        // Sent as the shared client sends it: the headers given, once each, and the body.
        const auto sent = test::requestsTo(emu->emulator(), "/api/user/login");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent.front().headers.count("Content-Type"), size_t(1));
        QCOMPARE(sent.front().headers.find("User-Agent")->second, std::string("test"));
        QCOMPARE(test::bodyOf(sent.front()), spec.body);
    }

    // A request's own limits are kept whichever engine sends it: the total time however its
    // reply trickles, and the size of its reply, refused past the cap and never read cut.
    void ownLimitsKeptByEitherEngine_data()
    {
        QTest::addColumn<bool>("requestThread");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        for (int engines = 0; engines < 2; ++engines) {
            const bool requestThread = engines == 1;
            const char *engine = requestThread ? "request thread" : "shared client";
            QTest::addRow("%s, trickling", engine)
                << requestThread << "trickle" << int(ApiOutcome::TransferFailure) << "The request timed out.";
            QTest::addRow("%s, past the cap", engine)
                << requestThread << "large" << int(ApiOutcome::OtherFailure) << "The server's reply is too large.";
            QTest::addRow("%s, under the cap", engine)
                << requestThread << "small" << int(ApiOutcome::Reply) << QString();
        }
    }
    void ownLimitsKeptByEitherEngine()
    {
        QFETCH(bool, requestThread);
        QFETCH(QString, reply);
        QFETCH(int, kind);
        QFETCH(QString, error);
        const bool trickle = reply == QLatin1String("trickle");
        if (trickle)
            emu->trickle("/api/user/login", 5);
        else
            emu->largeJson("/api/user/login", reply == QLatin1String("large") ? 3000000 : 1000000, false);
        RequestSpec spec = login();
        // Only the trickle is to run into the total: the other rows read a whole reply or up to
        // the cap, which a loaded machine can stretch past a short total.
        spec.limits = RequestLimits{60000, trickle ? 1500 : 60000, 2000000};
        std::optional<ApiOutcome> answer;
        QObject owner;
        BackgroundRequests requests(&owner, 2);
        if (requestThread)
            requests.submit({{[spec] { return spec; },
                              [&answer](const ApiOutcome &o) -> BackgroundRequests::Apply {
                                  return [&answer, o] { answer = o; };
                              }}});
        else
            sendRequest(ApiClient::shared(), spec, &owner, [&answer](const ApiOutcome &o) { answer = o; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
        QCOMPARE(int(answer->kind), kind);
        if (kind == int(ApiOutcome::Reply)) {
            QVERIFY(answer->json.isArray());
            return;
        }
        QCOMPARE(answer->errorString, error);
        if (kind == int(ApiOutcome::OtherFailure))
            QCOMPARE(answer->httpStatus, 200);
    }

    // A request that asks to be told how its body goes out is told by either engine, each time
    // the count grows, until all of it has gone.
    void bodySentToldByEitherEngine_data()
    {
        QTest::addColumn<bool>("requestThread");
        QTest::newRow("shared client") << false;
        QTest::newRow("request thread") << true;
    }
    void bodySentToldByEitherEngine()
    {
        QFETCH(bool, requestThread);
        struct Told {
            QMutex mutex;
            QList<std::array<qint64, 3>> calls;
        };
        auto told = std::make_shared<Told>();
        RequestSpec spec = login();
        spec.bodySent = [told](qint64 since, qint64 sent, qint64 expected) {
            const QMutexLocker lock(&told->mutex);
            told->calls.append({since, sent, expected});
        };
        const qint64 bodySize = QJsonDocument(spec.body).toJson(QJsonDocument::Compact).size();
        bool answered = false;
        QObject owner;
        BackgroundRequests requests(&owner, 2);
        if (requestThread)
            requests.submit({{[spec] { return spec; },
                              [&answered](const ApiOutcome &) -> BackgroundRequests::Apply {
                                  return [&answered] { answered = true; };
                              }}});
        else
            sendRequest(ApiClient::shared(), spec, &owner, [&answered](const ApiOutcome &) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        const QMutexLocker lock(&told->mutex);
        QVERIFY(!told->calls.isEmpty());
        qint64 sum = 0, last = 0;
        for (const auto &[since, sent, expected] : told->calls) {
            QVERIFY(since > 0);
            QCOMPARE(sent, last + since);
            QCOMPARE(expected, bodySize);
            sum += since;
            last = sent;
        }
        QCOMPARE(sum, bodySize);
    }

    // Once an answer says the session is gone, the batch sends none of its requests not yet
    // out, and no more reach the service than were out beside the first such answer. Neither
    // those nor the answers that said so are read one by one: the batch's end reads them once.
    // Another batch is not stopped by it.
    void aSessionGoneAnswerStopsTheRestOfItsBatch()
    {
        constexpr int kLimit = 3;
        constexpr int kBatch = 30;
        emu->reply("/api/user/login", 200, R"({"code":201,"msg":"Session expired"})", -1);
        (*emu)->clearRequests();
        QObject owner;
        BackgroundRequests requests(&owner, kLimit);
        auto c = std::make_shared<Counters>();
        int read = 0;
        QList<BackgroundRequests::Stopped> stops;
        QList<QPair<BackgroundRequests::Make, BackgroundRequests::Read>> batch;
        for (int i = 0; i < kBatch; ++i)
            batch.append(counted(c, [&](const ApiOutcome &) { ++read; }));
        requests.submit(batch, [&stops](const BackgroundRequests::Stopped &s) -> BackgroundRequests::Apply {
            return [&stops, s] { stops.append(s); };
        });
        QTRY_COMPARE_WITH_TIMEOUT(stops.size(), 1, 30000);
        const int arrived = int(test::requestsTo(emu->emulator(), "/api/user/login").size());
        QVERIFY2(arrived >= 1 && arrived <= kLimit, qPrintable(QString::number(arrived)));
        const BackgroundRequests::Stopped &stop = stops.first();
        QCOMPARE(stop.answeredGone.size(), arrived);
        QCOMPARE(stop.notSent.size(), kBatch - arrived);
        QCOMPARE(stop.count(), kBatch);
        QVERIFY(stop.stoppedBy.sessionGone());
        QCOMPARE(stop.stoppedBy.msg(), QStringLiteral("Session expired"));
        // Every place once, in order within each list.
        QList<int> places = stop.answeredGone + stop.notSent;
        std::sort(places.begin(), places.end());
        for (int i = 0; i < kBatch; ++i)
            QCOMPARE(places.at(i), i);
        QCOMPARE(read, 0);
        QCOMPARE(c->read.load(), 0);

        // The next batch goes, and without a reader of its end it is sent whole.
        (*emu)->clearFaults();
        int answered = 0;
        QList<QPair<BackgroundRequests::Make, BackgroundRequests::Read>> next;
        for (int i = 0; i < 5; ++i)
            next.append(counted(c, [&](const ApiOutcome &o) { answered += o.code() == 200; }));
        requests.submit(next);
        QTRY_COMPARE_WITH_TIMEOUT(answered, 5, 30000);
        QCOMPARE(stops.size(), 1);
    }

    // Thousands of requests stopped at the tenth by the session's end (answered late, so that
    // others are out beside it): the answers before it are read one by one, and every request
    // left reaches the owner in one batch end, after them, with one line on standard output.
    void aStoppedBurstEndsInOneStep()
    {
        constexpr int kLimit = 6;
        constexpr int kBatch = 5000;
        const char *path = "/api/session/download";
        emu->signIn();
        emu::Fault asUsual;  // the first ones are answered as usual
        asUsual.times = 9;
        (*emu)->addFault(path, asUsual);
        emu::Fault gone;
        gone.expireSession = true;
        gone.delayMs = 300;
        gone.times = -1;
        (*emu)->addFault(path, gone);
        (*emu)->clearRequests();
        QObject owner;
        BackgroundRequests requests(&owner, kLimit);
        int applied = 0, answered = 0;
        QList<BackgroundRequests::Stopped> stops;
        int appliedBeforeTheEnd = -1;
        QList<QPair<BackgroundRequests::Make, BackgroundRequests::Read>> batch;
        const RequestSpec address =
            addressRequest(QStringLiteral("https://nowhere/file/x"), Settings::instance().logToken());
        for (int i = 0; i < kBatch; ++i)
            batch.append({[address] { return address; },
                          [&](const ApiOutcome &o) -> BackgroundRequests::Apply {
                              return [&, o] {
                                  ++applied;
                                  answered += o.isReply() && !o.sessionGone();
                              };
                          }});
        QStringList lines;
        {
            test::StdoutCapture out;
            requests.submit(batch, [&](const BackgroundRequests::Stopped &s) -> BackgroundRequests::Apply {
                return [&, s] {
                    appliedBeforeTheEnd = applied;
                    ++applied;
                    stops.append(s);
                };
            });
            QTRY_COMPARE_WITH_TIMEOUT(stops.size(), 1, 60000);
            QTest::qWait(200);  // nothing more comes: no signal to wait on
            lines = out.lines();
        }
        const int arrived = int(test::requestsTo(emu->emulator(), path).size());
        QVERIFY2(arrived >= 10 && arrived <= 9 + kLimit, qPrintable(QString::number(arrived)));
        QCOMPARE(answered, 9);
        QCOMPARE(appliedBeforeTheEnd, 9);
        QCOMPARE(applied, 10);  // nine answers and one end, not one per request left
        QCOMPARE(stops.size(), 1);
        QCOMPARE(stops.first().answeredGone.size(), arrived - 9);
        QCOMPARE(stops.first().notSent.size(), kBatch - arrived);
        QStringList told;
        for (const QString &line : lines)
            if (line.contains(QLatin1String("not sent")))
                told << line;
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(QString::number(kBatch - arrived)), qPrintable(told.first()));
    }

    // On the request engine itself: the requests of a batch still waiting for their turn when
    // an answer says the session is gone leave the line in one step. Their ends all come in the
    // delivery that brings the first of them, not a slot's worth at a time; told apart by the
    // order of delivery alone: a call queued at the first of them runs after the rest.
    void aBatchsWaitingRequestsEndInOneDelivery()
    {
        constexpr int kLimit = 4;
        constexpr int kBatch = 200;
        const char *path = "/api/user/login";
        emu->reply(path, 200, R"({"code":201,"msg":"Session expired"})", -1);
        (*emu)->clearRequests();
        // One lane, as the request engine of BackgroundRequests has.
        TransferEngine engine(nullptr, "nuvexa-test-req");
        engine.setConcurrencyLimit(TransferRequest::Upload, kLimit);
        const RequestSpec spec = login();
        TransferRequest request;
        request.kind = TransferRequest::Upload;
        request.url = QUrl(spec.url);
        request.headers = spec.headers;
        request.contentType.clear();  // among the headers
        request.body = QJsonDocument(spec.body).toJson(QJsonDocument::Compact);
        request.endsBatch = [](int status, const QByteArray &body) {
            return ApiClient::classify(status, QNetworkReply::NoError, QString(), body).sessionGone();
        };
        request.batchEnded = std::make_shared<std::atomic<bool>>(false);
        const QList<TransferRequest> batch(kBatch, request);

        QObject context;
        int ended = 0, answered = 0, unsent = 0;
        int unsentWhenTheFirstDeliveryWasOver = -1;
        connect(&engine, &TransferEngine::finished, &context, [&](TransferId, const TransferResult &r) {
            ++ended;
            if (!r.unsent) {
                answered += r.outcome == TransferResult::Finished;
                return;
            }
            if (unsent++ == 0)
                QMetaObject::invokeMethod(
                    &context, [&] { unsentWhenTheFirstDeliveryWasOver = unsent; }, Qt::QueuedConnection);
        });
        engine.start(batch);
        QTRY_COMPARE_WITH_TIMEOUT(ended, kBatch, 120000);
        QTRY_VERIFY(unsentWhenTheFirstDeliveryWasOver >= 0);
        const int arrived = int(test::requestsTo(emu->emulator(), path).size());
        QVERIFY2(arrived >= 1 && arrived <= kLimit, qPrintable(QString::number(arrived)));
        QCOMPARE(answered, arrived);
        QCOMPARE(unsent, kBatch - arrived);
        QCOMPARE(unsentWhenTheFirstDeliveryWasOver, unsent);
    }

    void sessionGoneIsAReplyObjectWithCode201_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("gone");
        QTest::newRow("code 201") << 200 << QByteArray(R"({"code":201,"msg":"Session expired"})") << true;
        QTest::newRow("code 201 with another status") << 401 << QByteArray(R"({"code":201})") << true;
        QTest::newRow("code 201 after white space") << 200 << QByteArray(" \n{\"code\":201}") << true;
        QTest::newRow("code 201.0") << 200 << QByteArray(R"({"code":201.0})") << true;
        QTest::newRow("code 200") << 200 << QByteArray(R"({"code":200})") << false;
        QTest::newRow("code 201.5") << 200 << QByteArray(R"({"code":201.5})") << false;
        QTest::newRow("code as text") << 200 << QByteArray(R"({"code":"201"})") << false;
        QTest::newRow("an address") << 200 << QByteArray("{\"location\":\"https://h/201\"}") << false;
        QTest::newRow("an array") << 200 << QByteArray("[201]") << false;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>201</html>") << false;
        QTest::newRow("empty") << 200 << QByteArray() << false;
    }
    void sessionGoneIsAReplyObjectWithCode201()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, gone);
        QCOMPARE(ApiClient::classify(status, QNetworkReply::NoError, QString(), body).sessionGone(), gone);
    }

    // Answers already read on the worker but not yet applied here are dropped by a cancel;
    // requests submitted after it run.
    void cancelDropsAnswersReadButNotApplied()
    {
        QObject owner;
        BackgroundRequests requests(&owner, 8);
        auto c = std::make_shared<Counters>();
        int applied = 0;
        QList<QPair<BackgroundRequests::Make, BackgroundRequests::Read>> batch;
        for (int i = 0; i < 5; ++i)
            batch.append(counted(c, [&](const ApiOutcome &) { ++applied; }));
        requests.submit(batch);
        // No event of this thread runs meanwhile, so nothing can be applied yet.
        for (int waited = 0; c->read.load() < 5 && waited < 20000; waited += 5)
            QThread::msleep(5);
        QCOMPARE(c->read.load(), 5);
        requests.cancel();
        QTest::qWait(300);  // cancelled: nothing may arrive, so nothing to wait on
        QCOMPARE(applied, 0);

        int after = 0;
        requests.submit({counted(c, [&](const ApiOutcome &) { ++after; })});
        QTRY_COMPARE_WITH_TIMEOUT(after, 1, 30000);
        QCOMPARE(applied, 0);
    }

    // A cancel while requests wait for their slot or are out: none of them is applied, and
    // those waiting never leave, even when the ones out end right after the cancel.
    void cancelDropsWaitingAndRunningRequests()
    {
        emu->stall("/api/user/login");
        QObject owner;
        BackgroundRequests requests(&owner, 2);
        auto c = std::make_shared<Counters>();
        int applied = 0;
        QList<QPair<BackgroundRequests::Make, BackgroundRequests::Read>> batch;
        for (int i = 0; i < 6; ++i)
            batch.append(counted(c, [&](const ApiOutcome &) { ++applied; }));
        (*emu)->clearRequests();
        requests.submit(batch);
        const auto arrived = [this] { return test::requestsTo(emu->emulator(), "/api/user/login").size(); };
        QTRY_COMPARE(arrived(), size_t(2));
        requests.cancel();
        (*emu)->clearFaults();  // the two out are answered: their slots are free
        QTest::qWait(1000);  // well past the replies: nothing more is sent or applied
        QCOMPARE(applied, 0);
        // The four waiting for a slot never went.
        QCOMPARE(arrived(), size_t(2));
    }

    // Gone with requests out: its thread ends and nothing is applied.
    void destroyedWithRequestsOut()
    {
        emu->delay("/api/user/login", 300, -1);
        auto applied = std::make_shared<int>(0);
        {
            QObject owner;
            auto *requests = new BackgroundRequests(&owner, 4);
            auto c = std::make_shared<Counters>();
            QList<QPair<BackgroundRequests::Make, BackgroundRequests::Read>> batch;
            for (int i = 0; i < 4; ++i)
                batch.append(counted(c, [applied](const ApiOutcome &) { ++*applied; }));
            (*emu)->clearRequests();
            requests->submit(batch);
            QTRY_COMPARE(test::requestsTo(emu->emulator(), "/api/user/login").size(), size_t(4));
        }
        QTest::qWait(600);  // the requests' owner is gone: nothing may arrive, nothing to wait on
        QCOMPARE(*applied, 0);
    }
};

NUVEXA_TEST_MAIN(TestBackgroundRequests)
#include "tst_backgroundrequests.moc"
