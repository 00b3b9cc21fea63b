// The request convention on the wire: URL joining, header order, bodies, query encoding and
// the classification of outcomes.
#include "replywait.h"
#include "testenv.h"
#include "tlsrecorder.h"

#include "core/app/settings.h"
#include "core/net/apiclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>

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

class TestApiClient : public QObject {
    Q_OBJECT
    TlsRecorder *rec = nullptr;

    ApiOutcome run(std::function<void(ApiClient::Callback)> send)
    {
        ApiOutcome out;
        bool done = false;
        send([&](const ApiOutcome &o) {
            out = o;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000))
            QTest::qFail("no outcome within 10 s", __FILE__, __LINE__);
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
