// The emulator's transfer routes as a client meets them: body members of the wrong JSON type
// are refused, and an expired session is answered as the service does for each route.
#include "emulatorfixture.h"
#include "testenv.h"

#include "state.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

using nuvexa::test::EmulatorFixture;
namespace emu = nuvexa::emu;

// Posts JSON bodies to the emulator's download, folder listing and upload address routes and
// checks how each one answers. A route's short name picks both a well-formed body and a path, and
// post() sends them with the session that init() signed in. memberTypes() then spoils one member
// of that body per row, while expiredSession() leaves the body well formed and ends the session on
// the emulator's side. Each row gets its own emulator, so post() and the body helpers may only run
// after init() has set m_emu and m_session.
class TestEmulatorTransferRoutes : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    QNetworkAccessManager m_nam;
    emu::Session m_session;

    struct Result {
        int status = 0;
        QJsonObject json;
        // Kept apart from json because an array answer leaves json empty; a listing that succeeds
        // is told by this flag alone.
        bool isArray = false;
    };

    // Posts `body` to `path`; the session goes in the cookie, or in the single-link header.
    Result post(const QString &path, const QJsonObject &body, bool singleLinkHeader = false)
    {
        QNetworkRequest req{QUrl(m_emu->baseUrl() + path)};
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // The request trusts the emulator's own CA besides the default ones. conf is a copy, so
        // the process-wide default configuration stays as it was.
        conf.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString((*m_emu)->caFile())));
        req.setSslConfiguration(conf);
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // The id goes in one header or the other, not both, so an answer shows that the route
        // reads that particular header.
        if (singleLinkHeader)
            req.setRawHeader("Vareda-Zezidaz-ed", QByteArray::fromStdString(m_session.id));
        else
            req.setRawHeader("Cookie", "session_id=" + QByteArray::fromStdString(m_session.id));
        QNetworkReply *reply = m_nam.post(req, QJsonDocument(body).toJson(QJsonDocument::Compact));
        // A local event loop makes the asynchronous post look synchronous: it runs until the reply
        // has finished, whether with success or an error.
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Result r;
        // If no HTTP answer came, the attribute is an invalid QVariant and the status reads 0,
        // which matches no row's expected status.
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A body that is not JSON gives a null document: json is then empty and isArray false, and
        // value("code").toInt() reads 0.
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        r.json = doc.object();
        r.isArray = doc.isArray();
        reply->deleteLater();
        return r;
    }

    // Names a file the emulator does not have, so a body that passes the type checks ends in code
    // 404 and no real file is needed. zipflag is left out here; the rows that need it add it.
    QJsonObject downloadBody() const
    {
        return {{"url", m_emu->baseUrl() + "file/NoSuchFile12"},
                {"password", ""},
                {"token", QString::fromStdString(m_session.token)}};
    }
    // dirOnly, pageIndex and limit are JSON numbers here; the rows below send two of them as texts
    // to see them refused.
    QJsonObject listingBody() const
    {
        return {{"token", QString::fromStdString(m_session.token)},
                {"url", m_emu->baseUrl() + "folder/DemoDocs0001"},
                {"dirOnly", 2},
                {"pageIndex", 0},
                {"limit", 10000}};
    }
    // size is a text and secured a number. The two are easy to swap, and the rows for them check
    // that each is refused in the other's type.
    QJsonObject uploadBody() const
    {
        return {{"name", "a.txt"},
                {"size", "3"},
                {"path", "/"},
                {"token", QString::fromStdString(m_session.token)},
                {"secured", 0}};
    }
    // A name other than "download" and "listing" falls through to upload, here and in pathOf(). A
    // new route must be added to both, or its rows would test the upload route.
    QJsonObject bodyOf(const QString &route) const
    {
        if (route == QLatin1String("download"))
            return downloadBody();
        if (route == QLatin1String("listing"))
            return listingBody();
        return uploadBody();
    }
    static QString pathOf(const QString &route)
    {
        if (route == QLatin1String("download"))
            return QStringLiteral("api/session/download");
        if (route == QLatin1String("listing"))
            return QStringLiteral("api/fileops/getFolderList");
        return QStringLiteral("api/session/upload");
    }

private slots:
    void init()
    {
        // Qt Test calls init() before each data row, so an expired session or other changed state
        // does not reach the next row.
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        m_session = m_emu->signIn();
    }
    // Ends the row's emulator at once rather than when the next init() replaces it.
    void cleanup() { m_emu.reset(); }

    void memberTypes_data()
    {
        // An empty member sends the body unchanged, and then value is only a placeholder. Accepted
        // rows carry status 0, which is not compared.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("status");  // of a refusal
        QTest::newRow("download: as sent") << "download"
                                           << "" << QJsonValue() << true << 0;
        QTest::newRow("download: zipflag 0") << "download"
                                             << "zipflag" << QJsonValue(0) << true << 0;
        QTest::newRow("download: url a number") << "download"
                                                << "url" << QJsonValue(12) << false << 400;
        QTest::newRow("download: password a number") << "download"
                                                     << "password" << QJsonValue(1234) << false << 400;
        // Undefined marks a member to leave out, unlike Null in the next row, which is sent as a
        // JSON null.
        QTest::newRow("download: password missing") << "download"
                                                    << "password" << QJsonValue(QJsonValue::Undefined) << false << 400;
        QTest::newRow("download: token null") << "download"
                                              << "token" << QJsonValue(QJsonValue::Null) << false << 400;
        QTest::newRow("download: zipflag a text") << "download"
                                                  << "zipflag" << QJsonValue("0") << false << 400;
        // 0.5 is a JSON number too, so this row shows that the route wants a whole number and not
        // just the number type.
        QTest::newRow("download: zipflag a fraction") << "download"
                                                      << "zipflag" << QJsonValue(0.5) << false << 400;
        QTest::newRow("listing: as sent") << "listing"
                                          << "" << QJsonValue() << true << 0;
        // The listing route refuses with HTTP status 200 and puts the 400 in the body's "code";
        // the other two routes use 400 for both.
        QTest::newRow("listing: limit a text") << "listing"
                                               << "limit" << QJsonValue("10000") << false << 200;
        QTest::newRow("listing: dirOnly a text") << "listing"
                                                 << "dirOnly" << QJsonValue("2") << false << 200;
        QTest::newRow("listing: url a number") << "listing"
                                               << "url" << QJsonValue(7) << false << 200;
        QTest::newRow("upload: as sent") << "upload"
                                         << "" << QJsonValue() << true << 0;
        QTest::newRow("upload: size a number") << "upload"
                                               << "size" << QJsonValue(3) << false << 400;
        QTest::newRow("upload: secured a text") << "upload"
                                                << "secured" << QJsonValue("1") << false << 400;
        QTest::newRow("upload: name a number") << "upload"
                                               << "name" << QJsonValue(5) << false << 400;
        QTest::newRow("upload: token a number") << "upload"
                                                << "token" << QJsonValue(5) << false << 400;
    }
    void memberTypes()
    {
        QFETCH(QString, route);
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(bool, accepted);
        QFETCH(int, status);
        QJsonObject body = bodyOf(route);
        if (!member.isEmpty()) {
            if (value.isUndefined())
                body.remove(member);
            else
                body.insert(member, value);
        }
        const Result r = post(pathOf(route), body);
        // A refusal is told by the body and not by the HTTP status, since a refused listing comes
        // with 200. A successful listing is an array, so json is empty, code reads 0 and it does
        // not count as refused.
        const bool refusedAsInvalid =
            r.json.value("code").toInt() == 400 && r.json.value("msg").toString() == QLatin1String("Invalid request");
        QCOMPARE(refusedAsInvalid, !accepted);
        if (!accepted)
            QCOMPARE(r.status, status);
        else if (route == QLatin1String("listing"))
            QVERIFY(r.isArray);
        else if (route == QLatin1String("upload"))
            QVERIFY(r.json.contains("location"));
        else
            QCOMPARE(r.json.value("code").toInt(), 404);  // the file is unknown: the body was read
    }

    void expiredSession_data()
    {
        // status is the HTTP status only; the body's code is 201 on every route.
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("singleLinkHeader");
        QTest::addColumn<int>("status");
        // The single-link form judges the reply by its status; the others read "code".
        QTest::newRow("download, single-link form") << "download" << true << 201;
        QTest::newRow("download, multi-link and video form") << "download" << false << 201;
        QTest::newRow("folder listing") << "listing" << false << 200;
        QTest::newRow("upload address") << "upload" << false << 200;
    }
    void expiredSession()
    {
        QFETCH(QString, route);
        QFETCH(bool, singleLinkHeader);
        QFETCH(int, status);
        // m_session is the test's own copy, so after the expiry the request still carries the id
        // and token that were issued at sign-in.
        QJsonObject body = bodyOf(route);
        if (singleLinkHeader)
            body.insert("zipflag", 0);
        (*m_emu)->expireAllSessions();
        const Result r = post(pathOf(route), body, singleLinkHeader);
        QCOMPARE(r.status, status);
        // A listing that still worked would answer with an array.
        QVERIFY(!r.isArray);
        QCOMPARE(r.json.value("code").toInt(), 201);
        QVERIFY(!r.json.value("msg").toString().isEmpty());
    }
};

// The class has Q_OBJECT and lives in a .cpp file, so its moc output has to be included below.
NUVEXA_TEST_MAIN(TestEmulatorTransferRoutes)
#include "tst_emulatortransferroutes.moc"
