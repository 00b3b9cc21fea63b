// The service emulator itself: TLS, sign-in and sign-out, sessions, faults, recording, the
// state and its seed, and the command-line program.
#include "emulatorfixture.h"
#include "processend.h"
#include "testenv.h"

#include "core/app/settings.h"
#include "state.h"
#include "tls.h"

#include <httplib.h>
#include <openssl/pem.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using nuvexa::emu::Emulator;
using nuvexa::emu::Fault;
using nuvexa::emu::Node;
using nuvexa::emu::Options;
using nuvexa::emu::State;
using nuvexa::test::EmulatorFixture;

namespace {

// The key comes from a build macro and is the default third argument of loginBody(), so ordinary
// sign-ins carry it. The login rows that send "X" or leave the key out expect code 401.
const QByteArray kAppKey = NUVEXA_DEFAULT_APP_KEY;

// What is left of a reply once it has ended. finish() copies the values out, so a Result stays
// valid after the QNetworkReply is gone.
struct Result {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    // A body that is not a JSON object gives an empty object here and no failure. The helpers
    // below can therefore be called on an HTML or an empty body.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // -1 stands for "no numeric code in the body". The body <html>maintenance</html> gives -1,
    // which cannot be mistaken for the 200, 201, 400 or 401 the tests expect.
    int code() const { return json().value("code").toInt(-1); }
    QString msg() const { return json().value("msg").toString(); }
};

// A Qt HTTPS client with its own trust settings. send() blocks until the reply has ended; start()
// and finish() do the same in two steps, for tests that act while a request is still open.
class Client {
public:
    explicit Client(const QString &caFile, bool trustCa = true)
    {
        // The configuration is a copy held by this client. Adding the emulator's authority to it
        // leaves Qt's default configuration as it was, so a second client made with trustCa false
        // does not inherit the trust.
        m_conf = QSslConfiguration::defaultConfiguration();
        if (trustCa)
            m_conf.addCaCertificates(QSslCertificate::fromPath(caFile, QSsl::Pem));
        // With VerifyPeer a certificate that does not check out ends the handshake with an error.
        // The "CA not trusted" row of tlsIsVerified rests on this.
        m_conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    }

    // Sends the request and returns at once. The caller must hand the reply to finish(), which
    // waits for it, reads it and schedules its deletion.
    QNetworkReply *start(const QByteArray &method, const QString &url, const QByteArray &body = {},
                         const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        // The TLS configuration is set per request; without this line the request would go out
        // with Qt's default trust and the emulator's certificate would be refused.
        QNetworkRequest req{QUrl(url)};
        req.setSslConfiguration(m_conf);
        // A redirect is reported with its own status and not followed, so Result::status is the
        // answer of the very path that was asked for.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // The content type goes out with a body only, so the GET requests here carry no such
        // header. The headers argument is applied afterwards and can still replace it.
        if (!body.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=UTF-8");
        for (const auto &[k, v] : headers)
            req.setRawHeader(k, v);
        // sendCustomRequest() takes the method as text, so GET and POST share this one path, with
        // or without a body.
        return m_nam.sendCustomRequest(req, method, body);
    }

    // Waits for a reply in a local event loop and turns it into a Result. The loop keeps timers
    // and other sockets of this thread running. The reply must not be used after this call.
    static Result finish(QNetworkReply *reply)
    {
        // A reply that has already ended will not emit finished() again. Entering the loop for it
        // would wait forever, so the loop is run just for a reply still open.
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        Result r;
        // When no HTTP answer arrived, as after a failed handshake, the attribute is missing and
        // toInt() gives 0. A status of 0 therefore means that no response was seen.
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.error = reply->error();
        r.body = reply->readAll();
        // The body was read above, before this. deleteLater() leaves the deletion to the event
        // loop, which is how Qt wants a reply disposed of once it has finished.
        reply->deleteLater();
        return r;
    }

    Result send(const QByteArray &method, const QString &url, const QByteArray &body = {},
                const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        return finish(start(method, url, body, headers));
    }

private:
    QNetworkAccessManager m_nam;
    QSslConfiguration m_conf;
};

QByteArray loginBody(const QString &email, const QString &password, const QByteArray &key = kAppKey)
{
    // The JSON writer does the quoting, so e-mails and passwords may hold any text. The same
    // arguments give the same bytes, which lets requestsAreRecorded compare the recorded body with
    // the one sent.
    return QJsonDocument(
               QJsonObject{{"password", password}, {"user_email", email}, {"app_key", QString::fromLatin1(key)}})
        .toJson(QJsonDocument::Compact);
}

// Makes the authority in `certPath` valid only from `seconds` ahead, signed again with its own
// key, as a machine whose clock runs ahead would have made it.
bool postdate(const QString &certPath, const QString &keyPath, long seconds)
{
    // Both holders start out null and stay so when a file cannot be opened or does not parse. The
    // one check further down covers these failures together.
    nuvexa::emu::X509Ptr cert;
    nuvexa::emu::PkeyPtr key;
    if (FILE *f = std::fopen(QFile::encodeName(certPath).constData(), "rb")) {
        cert.reset(PEM_read_X509(f, nullptr, nullptr, nullptr));
        std::fclose(f);
    }
    if (FILE *f = std::fopen(QFile::encodeName(keyPath).constData(), "rb")) {
        key.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
        std::fclose(f);
    }
    // The signature covers the validity dates, so the certificate must be signed again once its
    // start has moved. The new start is the present time plus `seconds`: 24 * 3600 makes it valid
    // from tomorrow. X509_sign() returns the signature's size, or 0 on failure.
    if (!cert || !key || !X509_gmtime_adj(X509_getm_notBefore(cert.get()), seconds)
        || X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return false;
    // The certificate alone is written back. The key file is unchanged and still matches it, so
    // the start date is the one thing wrong with the pair.
    return nuvexa::emu::writeFileAtomically(certPath.toStdString(), nuvexa::emu::toPem(cert.get()), 0644, nullptr);
}

}  // namespace

// Most tests start an emulator of their own, so faults, sessions and recorded requests do not
// carry over from one to the next. Others use State alone, without a server, or run the built
// program as a separate process.
class TestEmulator : public QObject {
    Q_OBJECT

private:
    // Signs the demo account in; returns {session_id, token}.
    static QPair<QString, QString> login(EmulatorFixture &emu, Client &client)
    {
        // The outcome is not checked here. A refused sign-in has neither member in its body and
        // gives two empty strings, so a test that depends on the session has to notice that
        // itself.
        const Result r = client.send("POST", emu.baseUrl() + "api/user/login",
                                     loginBody(EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword()));
        const QJsonObject o = r.json();
        return {o.value("session_id").toString(), o.value("token").toString()};
    }

    // Signs out the session named in the cookie and returns the answer unchecked. It shares its
    // name with the test slot logout(); the arguments tell them apart, and it stays outside the
    // slots section so that Qt Test does not take it for a test.
    static Result logout(EmulatorFixture &emu, Client &client, const QString &sessionId)
    {
        return client.send("GET", emu.baseUrl() + "api/user/logout", {},
                           {{"Cookie", "session_id=" + sessionId.toUtf8()}});
    }

private slots:
    void startsOnLoopbackWithCaFile()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        QVERIFY(emu->port() > 0);
        QCOMPARE(emu.baseUrl(), QString("https://127.0.0.1:%1/").arg(emu->port()));
        QVERIFY(QFile::exists(QString::fromStdString(emu->caFile())));
        // The fixture does more than start a server. It also points the application's own settings
        // at it: the authority file through the environment, and both service addresses through
        // Settings.
        QCOMPARE(qEnvironmentVariable("NUVEXA_CA_CERTS"), QString::fromStdString(emu->caFile()));
        QCOMPARE(nuvexa::Settings::instance().text(nuvexa::keys::ApiUrl), emu.baseUrl());
        QCOMPARE(nuvexa::Settings::instance().text(nuvexa::keys::WebClientUrl), emu.baseUrl());
    }

    void tlsIsVerified_data()
    {
        // `ok` says whether the handshake is expected to succeed. The rows vary the host name and
        // the trust separately, so a failure shows which of the two is at fault.
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("trustCa");
        QTest::addColumn<bool>("ok");
        QTest::newRow("ip, CA trusted") << "127.0.0.1" << true << true;
        // The certificate must be valid for the name as well as for the address, since Qt checks
        // the host it was asked to connect to.
        QTest::newRow("localhost, CA trusted") << "localhost" << true << true;
        QTest::newRow("ip, CA not trusted") << "127.0.0.1" << false << false;
    }

    void tlsIsVerified()
    {
        QFETCH(QString, host);
        QFETCH(bool, trustCa);
        QFETCH(bool, ok);
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        Client client(QString::fromStdString(emu->caFile()), trustCa);
        const Result r = client.send("GET", QString("https://%1:%2/site/forgot").arg(host).arg(emu->port()));
        if (ok) {
            QCOMPARE(r.error, QNetworkReply::NoError);
            QCOMPARE(r.status, 200);
            QVERIFY(r.body.contains("<html"));
        } else {
            // The handshake fails before an HTTP request can be answered, so there is no status or
            // body to compare here.
            QCOMPARE(r.error, QNetworkReply::SslHandshakeFailedError);
        }
    }

    void webPages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("forgot") << "site/forgot";
        QTest::newRow("signup") << "site/signup";
    }

    void webPages()
    {
        QFETCH(QString, path);
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        Client client(QString::fromStdString(emu->caFile()));
        const Result r = client.send("GET", emu.baseUrl() + path);
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.startsWith("<!DOCTYPE html>"));
    }

    void login_data()
    {
        // `code` is the one in the JSON body, not the HTTP status, which login() expects to be 200
        // in each row.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        const QString email = EmulatorFixture::demoEmail();
        const QString pass = EmulatorFixture::demoPassword();
        QTest::newRow("demo account") << loginBody(email, pass) << 200 << "Login success";
        // The address is matched without regard to case: the upper-case form of the demo e-mail
        // signs in to the same account.
        QTest::newRow("e-mail in capitals") << loginBody(email.toUpper(), pass) << 200 << "Login success";
        // A wrong password, a password of another account, an unknown e-mail and empty fields
        // share one code and one message. The answer does not tell which part was wrong.
        QTest::newRow("wrong password") << loginBody(email, "nope") << 400 << "Email or password is incorrect";
        QTest::newRow("password of another account")
            << loginBody(email, "second-pass-2026") << 400 << "Email or password is incorrect";
        QTest::newRow("unknown e-mail") << loginBody("who@nuvexa.test", pass) << 400
                                        << "Email or password is incorrect";
        QTest::newRow("empty fields") << loginBody("", "") << 400 << "Email or password is incorrect";
        QTest::newRow("bad app key") << loginBody(email, pass, "X") << 401 << "Invalid app key";
        // Written by hand because loginBody() puts an app_key in every body. A missing key counts
        // as a wrong key, code 401, while a key of null further down is a malformed request, code
        // 400.
        QTest::newRow("no app key") << QByteArray(R"({"user_email":"demo@nuvexa.test","password":"demo-pass-2026"})")
                                    << 401 << "Invalid app key";
        QTest::newRow("not JSON") << QByteArray("user_email=demo") << 400 << "Invalid request";
        QTest::newRow("JSON array") << QByteArray("[]") << 400 << "Invalid request";
        // Members are checked for their JSON type: a number is not a text.
        const auto body = [](const QJsonValue &email, const QJsonValue &password, const QJsonValue &key) {
            return QJsonDocument(QJsonObject{{"user_email", email}, {"password", password}, {"app_key", key}})
                .toJson(QJsonDocument::Compact);
        };
        const QJsonValue key = QString::fromLatin1(kAppKey);
        QTest::newRow("password a number") << body(email, 2026, key) << 400 << "Invalid request";
        QTest::newRow("e-mail a number") << body(1001, pass, key) << 400 << "Invalid request";
        QTest::newRow("app key null") << body(email, pass, QJsonValue::Null) << 400 << "Invalid request";
    }

    void login()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(QString, msg);
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        Client client(QString::fromStdString(emu->caFile()));
        const Result r = client.send("POST", emu.baseUrl() + "api/user/login", body);
        QCOMPARE(r.status, 200);  // the outcome is in the body, as the service does it
        QCOMPARE(r.code(), code);
        QCOMPARE(r.msg(), msg);
        const QJsonObject o = r.json();
        // The two members must be absent on failure, not present and empty. A client may therefore
        // take their presence as a sign of success.
        QCOMPARE(o.contains("session_id"), code == 200);
        QCOMPARE(o.contains("token"), code == 200);
        if (code == 200) {
            QVERIFY(!o.value("session_id").toString().isEmpty());
            QVERIFY(!o.value("token").toString().isEmpty());
        }
    }

    void everyLoginMakesANewSession()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        Client client(QString::fromStdString(emu->caFile()));
        const auto first = login(emu, client);
        const auto second = login(emu, client);
        QVERIFY(!first.first.isEmpty());
        QVERIFY(first.first != second.first);
        QVERIFY(first.second != second.second);
        // Both stay valid until they end.
        QCOMPARE(logout(emu, client, first.first).code(), 200);
        QCOMPARE(logout(emu, client, second.first).code(), 200);
    }

    void logout_data()
    {
        // LIVE in a cookie is a mark that logout() replaces with the id of a session it has just
        // made; the id is not known when the rows are built.
        QTest::addColumn<QByteArray>("cookie");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QTest::newRow("live session") << QByteArray("session_id=LIVE") << 200 << "Logout success";
        QTest::newRow("among other cookies") << QByteArray("lang=en; session_id=LIVE") << 200 << "Logout success";
        // An unknown id, an empty id and no cookie at all are answered alike, with 201. None of
        // them is treated as a malformed request.
        QTest::newRow("unknown session") << QByteArray("session_id=nobody") << 201 << "Session expired";
        QTest::newRow("empty session") << QByteArray("session_id=") << 201 << "Session expired";
        QTest::newRow("no cookie") << QByteArray() << 201 << "Session expired";
    }

    void logout()
    {
        QFETCH(QByteArray, cookie);
        QFETCH(int, code);
        QFETCH(QString, msg);
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        Client client(QString::fromStdString(emu->caFile()));
        const QString session = login(emu, client).first;
        cookie.replace("LIVE", session.toUtf8());
        QList<QPair<QByteArray, QByteArray>> headers;
        // The "no cookie" row must send no header whatsoever, which differs from the "empty
        // session" row, where the header is there with nothing after the equals sign.
        if (!cookie.isEmpty())
            headers.append({"Cookie", cookie});
        // The rows that do not name the live session must leave it alone. That is why the last
        // check of this test expects 200 after a refused sign-out and 201 after a successful one.
        const Result r = client.send("GET", emu.baseUrl() + "api/user/logout", {}, headers);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.code(), code);
        QCOMPARE(r.msg(), msg);
        // A session ends once: the next sign-out finds it gone.
        QCOMPARE(logout(emu, client, session).code(), code == 200 ? 201 : 200);
    }

    void accountRoutesAnswerAnExpiredSession_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("profile") << "api/user/get";
        QTest::newRow("sign-out") << "api/user/logout";
    }
    void accountRoutesAnswerAnExpiredSession()
    {
        // As the service does: HTTP 200 with {"code": 201} in the body.
        QFETCH(QString, path);
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        Client client(QString::fromStdString(emu->caFile()));
        const QString session = login(emu, client).first;
        // Ends the session on the emulator's side while the client still holds its cookie, the
        // state an application is in when it comes back after a long pause.
        emu->expireAllSessions();
        const Result r = client.send("GET", emu.baseUrl() + path, {}, {{"Cookie", "session_id=" + session.toUtf8()}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.code(), 201);
        // A profile answer for an expired session must not carry account data along with its 201.
        QVERIFY(!r.json().contains("id"));
    }

    void sessionsExpire()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        Client client(QString::fromStdString(emu->caFile()));

        emu->setSessionLifetime(std::chrono::seconds(0));  // ends as soon as it is made
        const QString shortLived = login(emu, client).first;
        QVERIFY(!shortLived.isEmpty());
        QCOMPARE(logout(emu, client, shortLived).code(), 201);
        // The session is also gone from the state itself, not merely refused by the route.
        QVERIFY(!emu->state().sessionById(shortLived.toStdString()));

        // The new lifetime is set before the next sign-ins, so sessions a and b have an hour to
        // live. Their 201 below can then come from expireAllSessions() and not from their age.
        emu->setSessionLifetime(std::chrono::hours(1));
        const QString a = login(emu, client).first;
        const QString b = login(emu, client).first;
        // Shows that the session exists first; without this, the 201 that follows would prove
        // nothing about expireAllSessions().
        QVERIFY(emu->state().sessionById(a.toStdString()));
        emu->expireAllSessions();
        QCOMPARE(logout(emu, client, a).code(), 201);
        QCOMPARE(logout(emu, client, b).code(), 201);
    }

    void statusAndBodyFaults_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        // The rows cover an error with a JSON body, a success that is not JSON and an error
        // without a body. A client has to tell these apart from an ordinary refusal, which comes
        // as HTTP 200 with a code.
        QTest::newRow("server error") << 500 << QByteArray(R"({"code":500,"msg":"Internal"})")
                                      << QByteArray("application/json");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>maintenance</html>") << QByteArray("text/html");
        QTest::newRow("empty 502") << 502 << QByteArray() << QByteArray("text/plain");
    }

    void statusAndBodyFaults()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        Client client(QString::fromStdString(emu->caFile()));
        Fault f;
        f.status = status;
        f.body = body.toStdString();
        f.contentType = contentType.toStdString();
        // The path given is a prefix: a fault on /api/user/ also takes the sign-in at
        // /api/user/login.
        emu->addFault("/api/user/", f);
        const QString url = emu.baseUrl() + "api/user/login";
        const QByteArray good = loginBody(EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword());
        // The request itself is valid. The fault's answer replaces the one it would have had, and
        // the same request succeeds afterwards.
        const Result r = client.send("POST", url, good);
        QCOMPARE(r.status, status);
        QCOMPARE(r.body, body);
        // One request only (times = 1); other paths are untouched.
        QCOMPARE(client.send("POST", url, good).code(), 200);
    }

    void faultTimesAndPrefixes()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        Client client(QString::fromStdString(emu->caFile()));
        Fault f;
        f.status = 503;
        // The fault applies to two matching requests. The signup page below does not match the
        // prefix and does not use up a turn, so the forgot page answers 503, 503 and then 200.
        f.times = 2;
        emu->addFault("/site/forgot", f);
        QCOMPARE(client.send("GET", emu.baseUrl() + "site/signup").status, 200);
        QCOMPARE(client.send("GET", emu.baseUrl() + "site/forgot").status, 503);
        QCOMPARE(client.send("GET", emu.baseUrl() + "site/forgot").status, 503);
        QCOMPARE(client.send("GET", emu.baseUrl() + "site/forgot").status, 200);

        // A count of -1 does not run out: three requests in a row get 503, and it takes
        // clearFaults() to end it. The earlier fault is already spent, so this one is alone on the
        // paths.
        f.times = -1;
        emu->addFault("/site/", f);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(client.send("GET", emu.baseUrl() + "site/signup").status, 503);
        emu->clearFaults();
        QCOMPARE(client.send("GET", emu.baseUrl() + "site/signup").status, 200);
    }

    void delayFault()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        Client client(QString::fromStdString(emu->caFile()));
        Fault f;
        // Nothing here measures the 50 ms; the point is that a fault with a delay and no status of
        // its own lets the real answer through.
        f.delayMs = 50;
        emu->addFault("/api/user/login", f);
        // A delay alone answers normally, only later.
        const Result r = client.send("POST", emu.baseUrl() + "api/user/login",
                                     loginBody(EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword()));
        QCOMPARE(r.code(), 200);
    }

    void expireSessionFault()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        Client client(QString::fromStdString(emu->caFile()));
        const QString session = login(emu, client).first;
        Fault f;
        f.expireSession = true;
        // The fault forges the expired answer for one request and does not touch the session,
        // unlike expireAllSessions(). A client's handling of 201 can thus be tested while the
        // session is still good.
        emu->addFault("/api/user/logout", f);
        QCOMPARE(logout(emu, client, session).code(), 201);
        // The session itself was left alone.
        QCOMPARE(logout(emu, client, session).code(), 200);
    }

    void dropFaultCutsTheBody()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        // A raw client sees exactly what was sent: the headers of the whole body, then 10 bytes
        // and the end of the connection.
        httplib::SSLClient raw("127.0.0.1", emu->port());
        raw.set_ca_cert_path(emu->caFile().c_str());
        raw.enable_server_certificate_verification(true);
        Fault f;
        // Ten bytes are exactly the text "<!DOCTYPE " with its trailing space, which the
        // comparison below spells out.
        f.dropAfterBytes = 10;
        emu->addFault("/site/signup", f);
        std::string received;
        // The receiver collects the bytes as they arrive. The request as a whole fails, so its
        // result has no body to look at, and this is the way to see what came before the cut.
        auto cut = raw.Get("/site/signup", [&](const char *data, size_t n) {
            received.append(data, n);
            return true;
        });
        // Fewer bytes came than the headers announced, so httplib reports the request as failed
        // although a status line and headers were received.
        QVERIFY(!cut);
        QCOMPARE(received.size(), size_t(10));
        QCOMPARE(received, std::string("<!DOCTYPE "));

        // The next request is served in full.
        auto again = raw.Get("/site/signup");
        QVERIFY(again);
        QCOMPARE(again->status, 200);
        QVERIFY(again->body.size() > 10);

        // Through Qt: a cut POST reply is a lost connection. (Qt 6.4 turns a GET cut in the
        // middle of its body into an empty reply without error; never a complete one.)
        Client client(QString::fromStdString(emu->caFile()));
        // The fault is good for one request and was spent by the first Get, so it is added again
        // before each further cut.
        emu->addFault("/api/user/login", f);
        const Result p = client.send("POST", emu.baseUrl() + "api/user/login",
                                     loginBody(EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword()));
        QCOMPARE(p.error, QNetworkReply::RemoteHostClosedError);
        QVERIFY(p.body.size() <= 10);
        emu->addFault("/site/signup", f);
        QVERIFY(client.send("GET", emu.baseUrl() + "site/signup").body.size() <= 10);
    }

    // The storage host's faults for a resume: a 206 in chunks that runs past its range, a 206
    // without an ETag, a weak ETag (never matched by If-Range), and a file validated by its
    // Last-Modified only, an If-Range compared with it as a date.
    void storageResumeFaults()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        // Makes a file of 1000 bytes directly in the state, in the root folder "0" of user 1001.
        // No sign-in or upload is needed.
        const auto node = emu->state().createFile("1001", "0", "r.bin", {1000, ""});
        QVERIFY(node);
        const std::string path = "/storage/" + node->code + "/r.bin";
        const QString blob = QString::fromStdString(emu->state().blobPath(node->code));
        QFile file(blob);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The stored blob is the reference for the bodies below, so the answers are compared with
        // what is on disk.
        const std::string content = file.readAll().toStdString();
        QCOMPARE(content.size(), size_t(1000));
        httplib::SSLClient raw("127.0.0.1", emu->port());
        raw.set_ca_cert_path(emu->caFile().c_str());
        raw.enable_server_certificate_verification(true);
        raw.set_decompress(false);
        // An open range from offset 100 of a 1000-byte file covers bytes 100 to 999, which is 900
        // bytes.
        const httplib::Headers rest{{"Range", "bytes=100-"}};

        Fault past;
        // The answer still names bytes 100-999 in its Content-Range but carries 900 + 50 = 950
        // bytes. It is sent in chunks, since a Content-Length would have to give one of the two
        // lengths away.
        past.pastRangeBytes = 50;
        emu->addFault("/storage/", past);
        auto r = raw.Get(path.c_str(), rest);
        QVERIFY(r);
        QCOMPARE(r->status, 206);
        QCOMPARE(r->get_header_value("Content-Range"), std::string("bytes 100-999/1000"));
        QVERIFY(!r->has_header("Content-Length"));
        QCOMPARE(r->get_header_value("Transfer-Encoding"), std::string("chunked"));
        QCOMPARE(r->body.size(), size_t(950));
        // The first 900 bytes are the true rest of the file. The 50 beyond them are not compared;
        // a client has to stop at the end of the range.
        QCOMPARE(r->body.substr(0, 900), content.substr(100));

        Fault untagged;
        untagged.noEtag = true;
        // The request's If-Range names a tag the file does not have, which would normally bring
        // the whole file with 200. This flag makes the emulator answer 206 regardless, here
        // without an ETag to notice it by.
        untagged.ignoreIfRange = true;
        emu->addFault("/storage/", untagged);
        r = raw.Get(path.c_str(), httplib::Headers{{"Range", "bytes=100-"}, {"If-Range", "\"another\""}});
        QVERIFY(r);
        QCOMPARE(r->status, 206);
        QVERIFY(!r->has_header("ETag"));
        QCOMPARE(r->body, content.substr(100));

        Fault weak;
        weak.etag = "W/\"w1\"";
        // Two requests need the fault: the first learns the weak tag, the second sends it back.
        weak.times = 2;
        emu->addFault("/storage/", weak);
        r = raw.Get(path.c_str());
        QVERIFY(r);
        QCOMPARE(r->get_header_value("ETag"), weak.etag);
        r = raw.Get(path.c_str(), httplib::Headers{{"Range", "bytes=100-"}, {"If-Range", weak.etag}});
        QVERIFY(r);
        // If-Range asks for a strong comparison, and a weak tag fails it even against itself. The
        // range is ignored and the whole file comes with 200.
        QCOMPARE(r->status, 200);
        QCOMPARE(r->body, content);

        // The first entry is the access time, left as it is by UTIME_OMIT; the second puts the
        // modification time an hour back. HTTP wants a date used in If-Range to be clearly earlier
        // than the answer's Date, which a file made this moment would not be.
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(blob).constData(), times, 0) == 0);
        Fault dated;
        dated.lastModifiedOnly = true;
        // Three requests use this fault: a plain one to learn the date, a resume with that date
        // and a resume with another date.
        dated.times = 3;
        emu->addFault("/storage/", dated);
        r = raw.Get(path.c_str());
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QVERIFY(!r->has_header("ETag"));
        QVERIFY(r->has_header("Date"));
        const std::string modified = r->get_header_value("Last-Modified");
        // The expected header is built from the blob's own modification time. toUTC() is needed
        // because the text ends in GMT, and the C locale keeps day and month names English
        // whatever the machine's language.
        QCOMPARE(QString::fromStdString(modified),
                 QLocale::c().toString(QFileInfo(blob).lastModified().toUTC(),
                                       QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")));
        // The date matches, so the range is honoured with 206 and the body starts at byte 100. The
        // next request sends a different date and gets all 1000 bytes with 200.
        r = raw.Get(path.c_str(), httplib::Headers{{"Range", "bytes=100-"}, {"If-Range", modified}});
        QVERIFY(r);
        QCOMPARE(r->status, 206);
        QCOMPARE(r->body, content.substr(100));
        r = raw.Get(path.c_str(),
                    httplib::Headers{{"Range", "bytes=100-"}, {"If-Range", "Thu, 01 Jan 2015 00:00:00 GMT"}});
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(r->body, content);
    }

    // Bytes past a 206's Content-Length: the answer says its range's length and brings it, then
    // the bytes past it come on the same connection, which stays open for the next request.
    void trailingBytesStayOnTheConnection()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        const auto node = emu->state().createFile("1001", "0", "t.bin", {1000, ""});
        QVERIFY(node);
        QFile file(QString::fromStdString(emu->state().blobPath(node->code)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        Fault trailing;
        trailing.trailingBytes = 100000;
        emu->addFault("/storage/", trailing);
        // A bare TLS socket is used because an HTTP client stops at the Content-Length and would
        // not show what follows it. The request is therefore written out by hand.
        QSslSocket sock;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(emu->caFile()), QSsl::Pem));
        sock.setSslConfiguration(conf);
        sock.connectToHostEncrypted("127.0.0.1", quint16(emu->port()));
        QVERIFY(sock.waitForEncrypted(10000));
        sock.write("GET /storage/" + QByteArray::fromStdString(node->code)
                   + "/t.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=100-\r\n\r\n");
        QByteArray reply;
        // Gives the offset of the body. While the blank line has not arrived, indexOf() returns -1
        // and the result is 3, so a value of 4 or more means the headers are complete.
        const auto bodyAt = [&] { return reply.indexOf("\r\n\r\n") + 4; };
        // The macro evaluates this expression again until it holds, and each time the new bytes
        // are appended first. It waits for the headers, the 900 bytes of the range and the 100000
        // after it. The extra parentheses keep the comma inside one macro argument.
        QTRY_VERIFY(((reply += sock.readAll()), bodyAt() >= 4 && reply.size() >= bodyAt() + 900 + 100000));
        const QByteArray head = reply.left(bodyAt());
        QVERIFY2(head.startsWith("HTTP/1.1 206"), head.constData());
        QVERIFY2(head.contains("Content-Length: 900\r\n"), head.constData());
        QVERIFY2(head.contains("Content-Range: bytes 100-999/1000\r\n"), head.constData());
        // The range's own bytes come first and unharmed; the filler, a run of Z, begins right
        // after them at body offset 900.
        QCOMPARE(reply.mid(bodyAt(), 900), content.mid(100));
        QCOMPARE(reply.mid(bodyAt() + 900), QByteArray(100000, 'Z'));
        // The server must not close after the surplus bytes, because the second request goes out
        // on this same socket.
        QCOMPARE(sock.state(), QAbstractSocket::ConnectedState);
        // Only once: the next answer on the connection is whole and nothing follows it.
        reply.clear();
        sock.write("GET /storage/" + QByteArray::fromStdString(node->code)
                   + "/t.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=100-\r\n\r\n");
        QTRY_VERIFY(((reply += sock.readAll()), bodyAt() >= 4 && reply.size() >= bodyAt() + 900));
        // Compares everything after the headers, without a length, so a single surplus byte would
        // fail the test. The reply was emptied before, so nothing of the first answer is left in
        // it.
        QCOMPARE(reply.mid(bodyAt()), content.mid(100));
    }

    // The pacing fault slows a JSON reply too, as it does a stored file: the body comes in
    // many small pieces, whole in the end.
    void paceTricklesAJsonReply()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        httplib::SSLClient raw("127.0.0.1", emu->port());
        raw.set_ca_cert_path(emu->caFile().c_str());
        raw.enable_server_certificate_verification(true);
        raw.set_decompress(false);  // asks for no compression: the pieces are the bytes sent
        // The body is 56 bytes long. At no more than 10 bytes a piece it takes at least 6 pieces,
        // a little over half a second at 100 bytes a second.
        const std::string body = R"({"code":200,"msg":"a reply paced a few bytes at a time"})";
        Fault f;
        f.status = 200;
        f.body = body;
        f.bytesPerSecond = 100;  // ten bytes every tenth of a second
        emu->addFault("/api/fileops/list", f);
        std::vector<std::string> pieces;
        // Pieces are kept apart as they are delivered, since joining them at once would hide how
        // the body was paced.
        auto res = raw.Get("/api/fileops/list", [&](const char *data, size_t n) {
            pieces.emplace_back(data, n);
            return true;
        });
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        std::string received;
        for (const std::string &p : pieces) {
            QVERIFY(p.size() <= 10);
            received += p;
        }
        // Guards against a reply that came in one go. The joined pieces must still equal the body,
        // so pacing may split it but not change it.
        QVERIFY(pieces.size() >= 2);
        QCOMPARE(received, body);
    }

    // A large JSON reply is made as it is sent, valid and exactly as long as asked, with its
    // length announced or in chunks without one.
    void largeJsonReply_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("announced") << true;
        QTest::newRow("chunked") << false;
    }
    void largeJsonReply()
    {
        QFETCH(bool, announced);
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        httplib::SSLClient raw("127.0.0.1", emu->port());
        raw.set_ca_cert_path(emu->caFile().c_str());
        raw.enable_server_certificate_verification(true);
        // The length is checked to the byte and the same body must also parse, so the generated
        // text has to close its array exactly at byte 3,000,007.
        constexpr long long kBytes = 3'000'007;
        emu.largeJson("/api/fileops/list", kBytes, announced);
        auto res = raw.Get("/api/fileops/list");
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        // This header is what separates the rows: the announced reply has it, the chunked one does
        // not. The size and the JSON checks are the same for both.
        QCOMPARE(res->has_header("Content-Length"), announced);
        QCOMPARE(res->has_header("Content-Encoding"), false);
        QCOMPARE(res->body.size(), size_t(kBytes));
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(res->body), &err);
        QCOMPARE(err.error, QJsonParseError::NoError);
        QVERIFY(doc.isArray());
        // The size must come from many items, not from a few huge ones, so that a reader is made
        // to handle a long list.
        QVERIFY(doc.array().size() > 1000);
        // The next request to the path is served as usual.
        auto again = raw.Get("/api/fileops/list");
        QVERIFY(again);
        // The large reply was for one request. Anything under 1000 bytes here shows that the usual
        // answer is back.
        QVERIFY(again->body.size() < 1000);
    }

    void stallHoldsUntilCleared()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        Client client(QString::fromStdString(emu->caFile()));
        Fault f;
        f.stall = true;
        emu->addFault("/site/forgot", f);
        // start() and not send(), which would wait for a reply that does not come until the stall
        // is lifted.
        QNetworkReply *reply = client.start("GET", emu.baseUrl() + "site/forgot");
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Other requests go on meanwhile.
        QCOMPARE(client.send("GET", emu.baseUrl() + "site/signup").status, 200);
        // A stalled request is recorded when it arrives, not when it is answered. The count of 2
        // is the held one and the signup page.
        QTRY_VERIFY(emu->requests().size() == 2);
        QVERIFY(!reply->isFinished());
        // Clearing the faults releases the held request, which is then served as usual. finish()
        // relies on that, since it has no time limit of its own.
        emu->clearFaults();
        const Result r = Client::finish(reply);
        QCOMPARE(r.status, 200);
    }

    void stopReleasesStalledAndIdleConnections()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        Client client(QString::fromStdString(emu->caFile()));
        // An idle kept-alive connection and a stalled request: stop() must not wait for their
        // time-outs (minutes).
        QCOMPARE(client.send("GET", emu.baseUrl() + "site/signup").status, 200);
        Fault f;
        f.stall = true;
        emu->addFault("/site/forgot", f);
        QNetworkReply *reply = client.start("GET", emu.baseUrl() + "site/forgot");
        QTRY_VERIFY(emu->requests().size() == 2);
        // And a client that connected and never said a word.
        QTcpSocket silent;
        // A plain TCP connection that does not begin the TLS handshake, so the emulator is left
        // waiting at an earlier point than with the other two.
        silent.connectToHost(QHostAddress::LocalHost, quint16(emu->port()));
        QVERIFY(silent.waitForConnected(5000));
        QTest::qWait(50);  // accepted and handed to a worker
        emu->stop();
        // Returns when the connection is cut by stop(). The exact error is left open; what matters
        // is that the held request did not get a normal answer.
        const Result r = Client::finish(reply);
        QVERIFY(r.status != 200);
    }

    void newTimeoutsEndIdleConnections()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        QSslSocket sock;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(emu->caFile()), QSsl::Pem));
        sock.setSslConfiguration(conf);
        sock.connectToHostEncrypted("127.0.0.1", quint16(emu->port()));
        QVERIFY(sock.waitForEncrypted(10000));
        sock.write("GET /site/signup HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray reply;
        // The page's closing tag marks the end of the reply, which spares this test from reading
        // the Content-Length.
        QTRY_VERIFY(((reply += sock.readAll()), reply.endsWith("</html>\n")));
        QVERIFY(reply.startsWith("HTTP/1.1 200"));
        QCOMPARE(sock.state(), QAbstractSocket::ConnectedState);  // kept alive

        // The idle connection would keep the old time-outs: it is ended.
        emu->setTimeouts(std::chrono::seconds(60), std::chrono::seconds(1), std::chrono::seconds(60));
        // The socket does nothing to close itself, so it becomes unconnected when the emulator
        // ends the connection.
        QTRY_COMPARE(sock.state(), QAbstractSocket::UnconnectedState);
    }

    void manyHeldConnectionsAtOnce()
    {
        // Paused transfers hold a connection (and a worker) each: 70 held requests must not
        // keep the next one waiting.
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        Fault f;
        f.stall = true;
        // The fault must not run out, because each of the 70 requests has to be held.
        f.times = -1;
        emu->addFault("/site/forgot", f);
        constexpr int held = 70;
        std::vector<std::thread> threads;
        // The count is raised from 70 threads at once, hence the atomic.
        std::atomic<int> answered{0};
        // The authority's path and the port are copied before the threads start, so the threads
        // work from plain values and do not reach into the fixture.
        const std::string ca = emu->caFile();
        const int port = emu->port();
        // Whatever happens below, the held requests are released and their threads joined.
        struct Release {
            // Holds references, and is declared after the vector, so it is destroyed first, while
            // the threads and the emulator still exist.
            Emulator &emu;
            std::vector<std::thread> &threads;
            ~Release()
            {
                // Order matters: the threads are waiting for their replies, and joining them
                // before the stall is lifted would block. A failed QVERIFY returns from the test
                // early, and destroying a thread that is still joinable would end the whole
                // program.
                emu.clearFaults();
                for (auto &t : threads)
                    if (t.joinable())
                        t.join();
            }
        } release{emu.emulator(), threads};
        for (int i = 0; i < held; ++i) {
            threads.emplace_back([&] {
                httplib::SSLClient c("127.0.0.1", port);
                c.set_ca_cert_path(ca.c_str());
                c.enable_server_certificate_verification(true);
                // A held request must not give up before it is released. The wait for all 70 to
                // arrive may take up to 30 seconds, so the clients allow 60.
                c.set_read_timeout(60, 0);
                if (auto r = c.Get("/site/forgot"); r && r->status == 200)
                    ++answered;
            });
        }
        // Requests are recorded on arrival, so a count of 70 means that they are all being held at
        // this moment. The signup request that follows is then the 71st.
        QTRY_VERIFY_WITH_TIMEOUT(emu->requests().size() == size_t(held), 30000);
        Client client(QString::fromStdString(emu->caFile()));
        QCOMPARE(client.send("GET", emu.baseUrl() + "site/signup").status, 200);
        // Shows that the signup page was served while the others were still held, and not because
        // they had been let go.
        QCOMPARE(answered.load(), 0);
        emu->clearFaults();
        for (auto &t : threads)
            t.join();
        // Read after the joins, when no thread can still change it. All 70 must have got a 200, so
        // none was lost while being held.
        QCOMPARE(answered.load(), held);
    }

    void restartsAfterStop()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        emu->stop();
        QVERIFY(emu->start());
        Client client(QString::fromStdString(emu->caFile()));
        // The address is asked of the emulator again after the second start, so the test does not
        // assume that the port stayed the same.
        const Result r = client.send("POST", QString::fromStdString(emu->baseUrl()) + "api/user/login",
                                     loginBody(EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword()));
        QCOMPARE(r.code(), 200);
    }

    void requestsAreRecorded()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        Client client(QString::fromStdString(emu->caFile()));
        const QByteArray body = loginBody(EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword());
        client.send("POST", emu.baseUrl() + "api/user/login", body, {{"User-Agent", "TestAgent"}});
        // Path and query are recorded apart, and the query stays as sent: %2F is not turned into a
        // slash. The session is unknown, which makes no difference to the record.
        client.send("GET", emu.baseUrl() + "api/user/logout?a=1&b=%2F", {}, {{"Cookie", "session_id=abc"}});
        client.send("GET", emu.baseUrl() + "site/signup");
        const auto reqs = emu->requests();
        QCOMPARE(reqs.size(), size_t(3));
        QCOMPARE(reqs[0].method, std::string("POST"));
        QCOMPARE(reqs[0].path, std::string("/api/user/login"));
        QCOMPARE(QByteArray::fromStdString(reqs[0].body), body);
        QCOMPARE(reqs[0].headers.find("User-Agent")->second, std::string("TestAgent"));
        QCOMPARE(reqs[1].method, std::string("GET"));
        QCOMPARE(reqs[1].path, std::string("/api/user/logout"));
        QCOMPARE(reqs[1].rawQuery, std::string("a=1&b=%2F"));
        QCOMPARE(reqs[1].headers.find("Cookie")->second, std::string("session_id=abc"));
        QVERIFY(reqs[1].body.empty());
        QCOMPARE(reqs[2].path, std::string("/site/signup"));
        // httplib's server adds REMOTE_ADDR to the headers of a request by itself. It must not
        // show up in the record, which is to hold what the client sent.
        QVERIFY(reqs[2].headers.find("REMOTE_ADDR") == reqs[2].headers.end());
        emu->clearRequests();
        QVERIFY(emu->requests().empty());
    }

    void demoSeed()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        State &st = emu->state();
        const auto demo = st.accountByEmail(EmulatorFixture::demoEmail().toStdString());
        QVERIFY(demo);
        const auto home = st.children(demo->userId, "0");
        QVERIFY(home.size() >= 4);
        // Folders first, then files, each by name.
        bool seenFile = false;
        // seenFile turns true at the first file and stays so, so a folder after it fails the test.
        // Names are compared between neighbours of the same kind, since the order starts afresh
        // where the files begin.
        for (size_t i = 0; i < home.size(); ++i) {
            seenFile = seenFile || !home[i].isFolder();
            QVERIFY(!(seenFile && home[i].isFolder()));
            if (i > 0 && home[i].isFolder() == home[i - 1].isFolder())
                QVERIFY(QString::fromStdString(home[i - 1].name)
                            .compare(QString::fromStdString(home[i].name), Qt::CaseInsensitive)
                        <= 0);
        }
        const auto many = st.folderByPath(demo->userId, "0", "Many items", false);
        QVERIFY(many);
        QCOMPARE(st.childCount(demo->userId, many->code), 1200);
        // Skips 1000 items and asks for up to 500. With 1200 in the folder 200 remain, and
        // counting from item0001 the first of them is item1001.
        const auto page = st.children(demo->userId, many->code, 1000, 500);
        QCOMPARE(page.size(), size_t(200));
        QCOMPARE(page.front().name, std::string("item1001.bin"));

        // A text file holds its text; a sized file its generated bytes.
        const auto readme = st.node(demo->userId, "DemoReadme01");
        QVERIFY(readme);
        QFile f(QString::fromStdString(st.blobPath(readme->code)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("Welcome to Nuvexa."));
        const auto movie = st.node(demo->userId, "DemoMovie001");
        QVERIFY(movie);
        QFile m(QString::fromStdString(st.blobPath(movie->code)));
        QVERIFY(m.open(QIODevice::ReadOnly));
        QCOMPARE(m.size(), movie->size);
        // Reads from the middle at an uneven offset. The generated bytes must depend on their
        // position alone, so that a range can be produced without the part before it.
        m.seek(4097);
        QCOMPARE(m.read(100).toStdString(), State::generatedContent(movie->code, movie->pattern, 4097, 100));

        // Another account's items are not found through the demo account.
        const auto second = st.accountByEmail("second@nuvexa.test");
        QVERIFY(second);
        const auto secondHome = st.children(second->userId, "0");
        // The second account's root holds one item. Its code is real, but a lookup through the
        // demo account must not find it.
        QCOMPARE(secondHome.size(), size_t(1));
        QVERIFY(!st.node(demo->userId, secondHome[0].code));
    }

    void customSeed_data()
    {
        QTest::addColumn<QByteArray>("seed");
        QTest::addColumn<bool>("ok");
        // Says that `generate` stands in the place of a listed item and that type "0" makes
        // folders.
        QTest::newRow("generated folders") << QByteArray(R"({"accounts":[{"email":"a@b.test","password":"p","files":[
                 {"name":"F","children":[{"generate":{"count":12,"prefix":"dir","type":"0"}}]}]}]})")
                                           << true;
        QTest::newRow("not JSON") << QByteArray("{accounts") << false;
        QTest::newRow("account without e-mail") << QByteArray(R"({"accounts":[{"password":"p"}]})") << false;
        QTest::newRow("item without name")
            << QByteArray(R"({"accounts":[{"email":"a@b.test","password":"p","files":[{"size":3}]}]})") << false;
        // Codes identify items across the state, so a seed that gives two items the same one is
        // refused as a whole.
        QTest::newRow("code used twice") << QByteArray(R"({"accounts":[{"email":"a@b.test","password":"p","files":[
                 {"name":"x","code":"C1"},{"name":"y","code":"C1"}]}]})")
                                         << false;
    }

    void customSeed()
    {
        QFETCH(QByteArray, seed);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        QFile f(dir.filePath("seed.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(seed);
        f.close();
        Options o;
        o.seedFile = f.fileName().toStdString();
        // The data folder is new, so the seed is what fills the state at this start.
        o.dataDir = dir.filePath("data").toStdString();
        Emulator emu(o);
        std::string error;
        QCOMPARE(emu.start(&error), ok);
        // The message and the result go together: a failed start must explain itself and a good
        // one must leave the text empty.
        QCOMPARE(error.empty(), ok);
        if (ok) {
            const auto a = emu.state().accountByEmail("a@b.test");
            QVERIFY(a);
            const auto folder = emu.state().folderByPath(a->userId, "0", "F", false);
            QVERIFY(folder);
            const auto kids = emu.state().children(a->userId, folder->code);
            QCOMPARE(kids.size(), size_t(12));
            // Twelve items are numbered with two digits from 01, which keeps the order by name the
            // same as the order by number.
            QCOMPARE(kids[0].name, std::string("dir01"));
            QVERIFY(kids[0].isFolder());
        }
    }

    void treeOperations()
    {
        QTemporaryDir dir;
        // The state is used without a server here; it needs just a folder for its files.
        State st(dir.path().toStdString());
        std::string error;
        // The tree is A/B/f.txt beside an empty folder C, owned by user 7. The codes are given in
        // the seed so that the calls below can name the items.
        QVERIFY(st.loadSeedJson(R"({"accounts":[{"email":"a@b.test","password":"p","userId":"7","files":[
              {"name":"A","code":"A","children":[{"name":"B","code":"B","children":[{"name":"f.txt","code":"F","text":"hello"}]}]},
              {"name":"C","code":"C","children":[]}]}]})",
                                &error));
        // No move into the item itself or below it; a move elsewhere works.
        QVERIFY(!st.move("7", "A", "B"));
        QVERIFY(!st.move("7", "A", "A"));
        QVERIFY(!st.move("7", "A", "F"));  // not a folder
        QVERIFY(!st.move("8", "B", "C"));  // not the owner
        QVERIFY(st.move("7", "B", "C"));
        // The file moved along with its folder: its path follows from its parents, so moving B was
        // enough.
        QCOMPARE(st.pathOf("F"), std::string("C/B/f.txt"));

        // A copy of a folder copies everything below it, with new codes and its own blobs.
        const std::string oldBlob = st.blobPath("F");
        // By now B lies in C, and its copy goes into A. The copy is thus outside the folder that
        // is deleted further down.
        const auto copy = st.duplicate("7", "B", "A");
        QVERIFY(copy);
        QVERIFY(copy->code != "B");
        const auto copyKids = st.children("7", copy->code);
        QCOMPARE(copyKids.size(), size_t(1));
        QVERIFY(copyKids[0].code != "F");
        QFile copied(QString::fromStdString(st.blobPath(copyKids[0].code)));
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), QByteArray("hello"));
        QVERIFY(!st.duplicate("7", "C", "B"));  // into itself

        // Deleting a folder deletes what it holds, blobs included.
        QCOMPARE(st.remove("7", "C"), 3);
        // The 3 counts C itself, B inside it and the file in B. This lookup names no owner, so the
        // file is gone from the state as a whole.
        QVERIFY(!st.node("F"));
        QVERIFY(!QFile::exists(QString::fromStdString(oldBlob)));
        // The copy has its own code and blob, so deleting the original does not take it along.
        QVERIFY(st.node("7", copyKids[0].code));

        // Paths are found and made; names with "/" never reach the disk.
        const auto made = st.folderByPath("7", "0", "x/y/z", true);
        QVERIFY(made);
        QCOMPARE(st.pathOf(made->code), std::string("x/y/z"));
        // Empty parts of a path are skipped: slashes at the start, at the end or doubled lead to
        // the same folder.
        QCOMPARE(st.folderByPath("7", "0", "/x//y/z/", false)->code, made->code);
        const auto odd = st.createFile("7", made->code, "../../escape", {5, "ab"});
        QVERIFY(odd);
        // The blob's file name is the item's code. The name "../../escape" is stored as the item's
        // name and plays no part in the path on disk.
        QCOMPARE(QString::fromStdString(st.blobPath(odd->code)),
                 dir.path() + "/blobs/" + QString::fromStdString(odd->code));

        QVERIFY(st.update("7", odd->code, [](Node &n) {
            n.secure = "1";
            n.code = "hijack";
        }));
        // The callback changed two fields, and one change took effect. An item's code is its
        // identity and cannot be replaced through update(), so the item is still found under the
        // old one.
        QCOMPARE(st.node(odd->code)->secure, std::string("1"));
        QVERIFY(!st.node("hijack"));
    }

    void followAndFavouriteLists()
    {
        EmulatorFixture emu;
        QVERIFY(emu.ok());
        State &st = emu->state();
        const std::string demo = st.accountByEmail(EmulatorFixture::demoEmail().toStdString())->userId;
        // From the seed: an own folder marked followed, another account's folder in "follows".
        QCOMPARE(st.followed(demo), (std::vector<std::string>{"DemoVideos01", "SecondShare1"}));
        QCOMPARE(st.favourites(demo), (std::vector<std::string>{"DemoPhoto001"}));

        QVERIFY(st.setFavourite(demo, "DemoNotes001", true));
        QVERIFY(st.setFavourite(demo, "DemoNotes001", true));  // once only
        // A code that matches no item is refused and not added, as the next line shows.
        QVERIFY(!st.setFavourite(demo, "no-such-code", true));
        // New entries go to the end, and the repeated call did not add a second one.
        QCOMPARE(st.favourites(demo), (std::vector<std::string>{"DemoPhoto001", "DemoNotes001"}));
        QVERIFY(st.setFavourite(demo, "DemoPhoto001", false));
        QCOMPARE(st.favourites(demo), (std::vector<std::string>{"DemoNotes001"}));

        // A removed item leaves every list, the other account's lists too.
        const std::string second = st.accountByEmail("second@nuvexa.test")->userId;
        // The owner now follows the folder as well as the demo account, so the removal has two
        // lists to clean up.
        QVERIFY(st.setFollowed(second, "SecondShare1", true));
        // The folder and the one item in it.
        QCOMPARE(st.remove(second, "SecondShare1"), 2);
        QCOMPARE(st.followed(demo), (std::vector<std::string>{"DemoVideos01"}));
        QVERIFY(st.followed(second).empty());
    }

    void ticketsAndQueries()
    {
        QTemporaryDir dir;
        State st(dir.path().toStdString());
        std::string error;
        QVERIFY(st.loadSeedJson(R"({"accounts":[{"email":"a@b.test","password":"p","userId":"7","files":[
              {"name":"a","size":100},{"name":"D","children":[{"name":"b","text":"12345"}]}]},
              {"email":"c@b.test","password":"p","userId":"8","files":[{"name":"c","size":1000}]}]})",
                                &error));
        // User 7 has 100 bytes in the root and the five characters of "12345" inside folder D, so
        // 105: files at a deeper level count too. The 1000 bytes of the other account do not.
        QCOMPARE(st.usedBytes("7"), 105);
        QCOMPARE(st.usedBytes("8"), 1000);
        // Files a and b; the folder D is left out by the condition, and the file of user 8 by the
        // owner.
        QCOMPARE(st.nodesWhere("7", [](const Node &n) { return !n.isFolder(); }).size(), size_t(2));

        const std::string t = st.addTicket(QJsonObject{{"code", "X"}, {"user", "7"}});
        QCOMPARE(t.size(), size_t(32));
        // An empty ticket is accepted, and tickets do not repeat: the name is new at each call.
        QVERIFY(st.addTicket({}) != t);
        QCOMPARE(st.ticket(t)->value("code").toString(), QString("X"));
        // Removal reports whether there was something to remove, so the second attempt below
        // returns false.
        QVERIFY(st.removeTicket(t));
        QVERIFY(!st.ticket(t));
        QVERIFY(!st.removeTicket(t));
    }

    void stateSurvivesARestart()
    {
        // A quote, a backslash, a tab, a control character and two characters outside ASCII: text
        // that must be escaped or encoded properly to come back unchanged from the saved state.
        static constexpr const char *kOddName = "Added \"later\" \\ \t\x01 \u00e9\u65e5";
        QTemporaryDir dir;
        Options o;
        o.dataDir = dir.path().toStdString();
        std::string code;
        {
            // The block ends the first emulator's life before the second one opens the same data
            // folder.
            Emulator emu(o);
            QVERIFY(emu.start());
            const auto demo = emu.state().accountByEmail(EmulatorFixture::demoEmail().toStdString());
            const auto folder = emu.state().createFolder(demo->userId, "0", kOddName);
            QVERIFY(folder);
            code = folder->code;
            QVERIFY(emu.state().setFavourite(demo->userId, code, true));
            emu.stop();
        }
        Emulator again(o);
        QVERIFY(again.start());
        const auto node = again.state().node(code);
        QVERIFY(node);
        QCOMPARE(node->name, std::string(kOddName));
        // The seeded favourite is there once, followed by the new one. The second start thus took
        // the saved state and did not lay the demo data over it.
        QCOMPARE(again.state().favourites(node->ownerId), (std::vector<std::string>{"DemoPhoto001", code}));
    }

    void commandLineProgram()
    {
        const QString bin = qEnvironmentVariable("NUVEXA_BIN_DIR") + "/emulator/nuvexa-emulator";
        if (!QFile::exists(bin))
            QSKIP("nuvexa-emulator is not built next to this test");
        QTemporaryDir dir;
        QProcess proc;
        proc.start(bin, {"--seed", "", "--data", dir.path(), "--ca-out", dir.filePath("my-ca.pem")});
        QVERIFY(proc.waitForStarted());
        // The program prints its address when it is ready, so the line is both the signal to go on
        // and the way to learn the port.
        QTRY_VERIFY_WITH_TIMEOUT(proc.canReadLine(), 30000);
        const QString line = QString::fromUtf8(proc.readLine()).trimmed();
        // The address must end in a slash, because the request path is simply appended to it
        // below.
        QVERIFY2(QRegularExpression("^listening https://127\\.0\\.0\\.1:\\d+/$").match(line).hasMatch(),
                 qPrintable(line));
        QVERIFY(QFile::exists(dir.filePath("my-ca.pem")));

        // Trusts the file written by --ca-out, so the sign-in also shows that it holds the
        // authority the server really uses.
        Client client(dir.filePath("my-ca.pem"));
        const QString base = line.mid(QStringLiteral("listening ").size());
        const Result r = client.send("POST", base + "api/user/login",
                                     loginBody(EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword()));
        QCOMPARE(r.code(), 200);

        proc.terminate();  // SIGTERM: a clean stop
        QVERIFY(nuvexa::test::waitForEnd(proc, 20000));
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 0);
        // The state has been written to the data folder by the time the process has ended.
        QVERIFY(QFile::exists(dir.filePath("state.json")));
    }

    // The executable started twice on one data folder keeps its authority: the same ca.pem, its
    // key owner-only, and a client that trusted it at the first start reaches the second one.
    void commandLineKeepsItsAuthorityAcrossRestarts()
    {
        const QString bin = qEnvironmentVariable("NUVEXA_BIN_DIR") + "/emulator/nuvexa-emulator";
        if (!QFile::exists(bin))
            QSKIP("nuvexa-emulator is not built next to this test");
        QTemporaryDir dir;
        const QString caPath = dir.filePath("ca.pem");
        const QString keyPath = dir.filePath("ca-key.pem");
        // Gives an empty array when the file cannot be opened, so callers check the content first
        // or compare it with an earlier reading.
        const auto readAll = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // Starts the program and returns its address, or an empty string if it did not start,
        // printed nothing within 30 seconds or printed something else.
        const auto startOnce = [&](QProcess &proc) {
            proc.start(bin, {"--quiet", "--data", dir.path()});
            if (!proc.waitForStarted() || !QTest::qWaitFor([&] { return proc.canReadLine(); }, 30000))
                return QString();
            const QString line = QString::fromUtf8(proc.readLine()).trimmed();
            // "listening " has ten characters, so mid(10) leaves the address alone.
            return line.startsWith(QLatin1String("listening ")) ? line.mid(10) : QString();
        };
        const auto stop = [](QProcess &proc) {
            proc.terminate();
            return nuvexa::test::waitForEnd(proc, 20000) && proc.exitStatus() == QProcess::NormalExit
                && proc.exitCode() == 0;
        };

        QProcess first;
        const QString firstBase = startOnce(first);
        QVERIFY2(!firstBase.isEmpty(), first.readAllStandardError().constData());
        const QByteArray ca = readAll(caPath);
        QVERIFY(ca.contains("BEGIN CERTIFICATE"));
        // Qt reports the rights of the owner and those of the current user separately. For a file
        // owned by the user running the test both sets appear, and with no group or other flag
        // this is mode 0600.
        QCOMPARE(QFile::permissions(keyPath),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        Client client(caPath);  // trusts the authority as it was read now
        const QByteArray login = loginBody(EmulatorFixture::demoEmail(), EmulatorFixture::demoPassword());
        QCOMPARE(client.send("POST", firstBase + "api/user/login", login).code(), 200);
        QVERIFY(stop(first));

        QProcess second;
        const QString secondBase = startOnce(second);
        QVERIFY2(!secondBase.isEmpty(), second.readAllStandardError().constData());
        // The file must be the same to the byte. A new certificate under the same name would break
        // the trust of clients set up earlier.
        QCOMPARE(readAll(caPath), ca);
        // The same client object, which read the authority before the restart and has not read the
        // file since.
        QCOMPARE(client.send("POST", secondBase + "api/user/login", login).code(), 200);
        QVERIFY(stop(second));
    }

    // A kept authority that cannot be used stops the start with a message naming its file, and
    // is left as it is: nothing is made in its place.
    void commandLineRefusesAnUnusableAuthority_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("named");  // the file the message names
        QTest::newRow("key not PEM") << "key"
                                     << "ca-key.pem";
        QTest::newRow("certificate not PEM") << "cert"
                                             << "ca.pem";
        QTest::newRow("key of another authority") << "other"
                                                  << "ca.pem";
        QTest::newRow("key gone") << "no key"
                                  << "ca-key.pem";
        QTest::newRow("not valid yet") << "future"
                                       << "ca.pem";
    }
    void commandLineRefusesAnUnusableAuthority()
    {
        QFETCH(QString, damage);
        QFETCH(QString, named);
        const QString bin = qEnvironmentVariable("NUVEXA_BIN_DIR") + "/emulator/nuvexa-emulator";
        if (!QFile::exists(bin))
            QSKIP("nuvexa-emulator is not built next to this test");
        QTemporaryDir dir, other;
        // Starts the program on a folder and stops it again, which leaves a complete authority
        // behind. It is used to prepare the folders, not as the start under test.
        const auto run = [&](const QString &data) {
            QProcess proc;
            proc.start(bin, {"--quiet", "--data", data});
            if (!proc.waitForStarted() || !QTest::qWaitFor([&] { return proc.canReadLine(); }, 30000))
                return false;
            proc.terminate();
            return nuvexa::test::waitForEnd(proc, 20000) && proc.exitCode() == 0;
        };
        const auto readAll = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QVERIFY(run(dir.path()));
        const QString certPath = dir.filePath("ca.pem");
        const QString keyPath = dir.filePath("ca-key.pem");
        if (damage == QLatin1String("other")) {
            // A key from another data folder: the pair no longer matches (other processes
            // make other authorities).
            QVERIFY(run(other.path()));
            // QFile::copy() does not overwrite a file that exists, so the old key has to go first.
            QVERIFY(QFile::remove(keyPath));
            QVERIFY(QFile::copy(other.filePath("ca-key.pem"), keyPath));
        } else if (damage == QLatin1String("no key")) {
            QVERIFY(QFile::remove(keyPath));
        } else if (damage == QLatin1String("future")) {
            // The same authority as a machine whose clock ran a day ahead would have made it.
            QVERIFY(postdate(certPath, keyPath, 24 * 3600));
        } else {
            QFile f(damage == QLatin1String("cert") ? certPath : keyPath);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("not a PEM file\n");
        }
        // Taken after the damage and before the start under test. The comparison at the end
        // therefore shows that the program changed neither file.
        const QByteArray cert = readAll(certPath);
        // A missing key and an empty one both read as an empty array; this flag tells them apart,
        // so the "key gone" row can show that no new key was made.
        const bool hadKey = QFile::exists(keyPath);
        const QByteArray key = readAll(keyPath);

        QProcess proc;
        proc.start(bin, {"--quiet", "--data", dir.path()});
        // No signal is sent: the program has to end by itself, within 20 seconds.
        QVERIFY(nuvexa::test::waitForEnd(proc, 20000));
        // 1 stands for a start that failed; arguments it cannot accept give 2, as the test below
        // expects.
        QCOMPARE(proc.exitCode(), 1);
        const QString said = QString::fromUtf8(proc.readAllStandardError());
        QVERIFY2(said.contains(QLatin1String("authority")), qPrintable(said));
        // The full path is looked for, not just the file's name, so the message tells which data
        // folder is meant.
        QVERIFY2(said.contains(dir.filePath(named)), qPrintable(said));
        QCOMPARE(readAll(certPath), cert);
        QCOMPARE(QFile::exists(keyPath), hadKey);
        QCOMPARE(readAll(keyPath), key);
    }

    void commandLineRejectsBadArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no data folder") << QStringList{"--seed", ""};
        // The data folder is given here so that the unknown option is the one thing wrong with the
        // line; the next row does the same for the port.
        QTest::newRow("unknown option") << QStringList{"--data", "/tmp/x", "--bogus"};
        QTest::newRow("bad port") << QStringList{"--data", "/tmp/x", "--port", "http"};
    }

    void commandLineRejectsBadArguments()
    {
        QFETCH(QStringList, args);
        const QString bin = qEnvironmentVariable("NUVEXA_BIN_DIR") + "/emulator/nuvexa-emulator";
        if (!QFile::exists(bin))
            QSKIP("nuvexa-emulator is not built next to this test");
        QProcess proc;
        proc.start(bin, args);
        // The program must end without a signal; had it accepted the arguments it would keep
        // serving, and this wait would fail.
        QVERIFY(nuvexa::test::waitForEnd(proc, 20000));
        QCOMPARE(proc.exitCode(), 2);
    }
};

// The test class is declared in a source file, so the moc output for it has to be included after
// the class, as done below.
NUVEXA_TEST_MAIN(TestEmulator)
#include "tst_emulator.moc"
