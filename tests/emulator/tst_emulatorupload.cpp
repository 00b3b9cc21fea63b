// The emulator's upload routes: the address request's checks and the storage host's answers.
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

namespace {

// Plays an upload from both ends: ask() requests an upload address, secure() turns it into the
// form a client uses, and send() posts the file's bytes to it. The tests check the address
// request's refusals, then the storage answers, and look into the emulator's state to see what was
// really stored. init() starts a new emulator and session for each test or data row, and the
// helpers need both.
struct Result {
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

}  // namespace

// Result keeps the raw body, as the upload answers are judged by their members: "url" for a stored
// file, "error" for a refused one.
class TestEmulatorUpload : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    QNetworkAccessManager m_nam;
    emu::Session m_session;
    std::string m_userId;

    // Takes a whole URL because the upload address comes out of the emulator's answer. json only
    // chooses the content type; the body is sent as it is.
    Result send(const QString &url, const QByteArray &body, bool json = true)
    {
        QNetworkRequest req{QUrl(url)};
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // Needed for both kinds of request: the storage address is called over https as well, once
        // secure() has rewritten it.
        conf.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString((*m_emu)->caFile())));
        req.setSslConfiguration(conf);
        req.setHeader(QNetworkRequest::ContentTypeHeader,
                      json ? "application/json; charset=UTF-8" : "application/octet-stream");
        req.setRawHeader("Cookie", "session_id=" + QByteArray::fromStdString(m_session.id));
        QNetworkReply *reply = m_nam.post(req, body);
        // Waits for the reply in a local event loop, so the tests can be written as plain
        // sequences.
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Result r;
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.body = reply->readAll();
        reply->deleteLater();
        return r;
    }

    // An empty token stands for the session's own one, so a row that wants a wrong token must pass
    // some other text.
    Result ask(const QString &name, const QString &size, const QString &path, int secured = 0,
               const std::string &token = {})
    {
        const QJsonObject body{{"name", name},
                               {"size", size},
                               {"path", path},
                               {"token", QString::fromStdString(token.empty() ? m_session.token : token)},
                               {"secured", secured}};
        return send(m_emu->baseUrl() + "api/session/upload", QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    // The address as the client uses it (the service hands out "http://").
    static QString secure(const QString &location)
    {
        return location.startsWith("http://") ? "https://" + location.mid(7) : location;
    }

private slots:
    void init()
    {
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        m_session = m_emu->signIn();
        // The state's lookups below are made per user, so the id is kept next to the session.
        m_userId = m_session.userId;
    }
    void cleanup() { m_emu.reset(); }

    void addressChecks_data()
    {
        // status is the expected HTTP status, and in a refusal also the body's "code".
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("wrongToken");
        QTest::addColumn<int>("status");
        QTest::newRow("ok") << "a.txt"
                            << "3"
                            << "/" << false << 200;
        QTest::newRow("nested path") << "a.txt"
                                     << "3"
                                     << "/A/B" << false << 200;
        QTest::newRow("wrong token") << "a.txt"
                                     << "3"
                                     << "/" << true << 401;
        QTest::newRow("name with slash") << "a/b"
                                         << "3"
                                         << "/" << false << 400;
        QTest::newRow("dot-dot name") << ".."
                                      << "3"
                                      << "/" << false << 400;
        // The ".." is refused as a part inside the path, where the row above has it as the whole
        // name.
        QTest::newRow("dot-dot in path") << "a.txt"
                                         << "3"
                                         << "/A/../B" << false << 400;
        QTest::newRow("relative path") << "a.txt"
                                       << "3"
                                       << "A" << false << 400;
        QTest::newRow("size not digits") << "a.txt"
                                         << "3 MB"
                                         << "/" << false << 400;
    }
    void addressChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, size);
        QFETCH(QString, path);
        QFETCH(bool, wrongToken);
        QFETCH(int, status);
        // Without wrongToken the empty text makes ask() fall back to the session's token.
        const Result r = ask(name, size, path, 0, wrongToken ? "nope" : "");
        QCOMPARE(r.status, status);
        if (status == 200) {
            // The address is handed out as plain http, which is why the upload tests pass it
            // through secure().
            QVERIFY(r.json().value("location").toString().startsWith("http://127.0.0.1:"));
        } else {
            QCOMPARE(r.json().value("code").toInt(), status);
            QVERIFY(!r.json().value("msg").toString().isEmpty());
        }
    }

    void expiredSession()
    {
        (*m_emu)->expireAllSessions();
        const Result r = ask("a.txt", "1", "/");
        // An expired session is reported in the body with HTTP status 200, unlike the wrong token
        // above, which gets status 401.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().value("code").toInt(), 201);
    }

    void uploadStoresTheFileOnce()
    {
        const QByteArray data("hello upload");
        // The size announced must be that of the data sent later, here 12 bytes;
        // wrongSizeIsRefused() covers the other case.
        const QString address =
            secure(ask("h.txt", QString::number(data.size()), "/In/Here", 1).json().value("location").toString());
        const Result up = send(address, data, false);
        QCOMPARE(up.status, 200);
        const QString link = up.json().value("url").toString();
        QVERIFY(link.startsWith("http://127.0.0.1:"));

        auto &state = (*m_emu)->state();
        // The lookup starts at the root folder, so the path has no leading slash, unlike the one
        // in the request.
        const auto folder = state.folderByPath(m_userId, emu::kRootCode, "In/Here", false);
        QVERIFY(folder);
        const auto node = state.childByName(m_userId, folder->code, "h.txt");
        QVERIFY(node);
        // The request's secured number 1 is kept on the node as the text "1".
        QCOMPARE(node->secure, std::string("1"));
        // The link in the answer must end in the code of the node just found, so it leads to this
        // file and no other.
        QVERIFY(link.endsWith("/file/" + QString::fromStdString(node->code)));
        QFile f(QString::fromStdString(state.blobPath(node->code)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), data);

        // The address is used up.
        const Result again = send(address, data, false);
        QVERIFY(again.json().contains("error"));
        // The second attempt must not leave a second node of the same name in the folder.
        QCOMPARE(state.children(m_userId, folder->code).size(), size_t(1));
    }

    void wrongSizeIsRefused()
    {
        // 100 bytes are announced and 5 are sent.
        const QString address = secure(ask("s.txt", "100", "/").json().value("location").toString());
        const Result up = send(address, "short", false);
        QVERIFY(up.json().contains("error"));
        // The refused attempt must leave no node behind in the root folder.
        QVERIFY(!(*m_emu)->state().childByName(m_userId, emu::kRootCode, "s.txt"));
        // The address stays valid for a full attempt.
        QVERIFY(send(address, QByteArray(100, 'x'), false).json().contains("url"));
    }

    void unknownAddress()
    {
        // This address was not handed out by ask(); the answer has to be an "error" member, as for
        // a used address.
        const Result up = send(m_emu->baseUrl() + "upload/NoSuchTicket", "x", false);
        QVERIFY(up.json().contains("error"));
    }
};

// The moc output of the Q_OBJECT class above is included in this same source file.
NUVEXA_TEST_MAIN(TestEmulatorUpload)
#include "tst_emulatorupload.moc"
