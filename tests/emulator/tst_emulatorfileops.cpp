// The emulator's file operation routes answer as the service does: moves and copies are all or
// nothing, names stay unique in a folder, refusals carry "code" and "msg", an expired session
// gets "code" 201, and body members of the wrong JSON type are refused.
#include "emulatorfixture.h"
#include "testenv.h"

#include "core/app/settings.h"
#include "core/net/apiclient.h"
#include "state.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;

namespace {
// The seeded account used throughout: initTestCase() looks up its user id and init() signs in with
// it, so the seed file has to contain it.
const char *const kAccount = "browser@nuvexa.test";
}

// One emulator serves the whole run, and the cases reach it in two ways: requests go through
// post() as a client would send them, while state() arranges data and checks the outcome directly,
// without relying on what a reply claims.
class TestEmulatorFileOps : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    // Looked up once and kept across reseeds, so it relies on reseed() giving the account the same
    // id each time. The token, by contrast, is renewed for each run of a test.
    std::string m_userId;
    QString m_token;

    emu::State &state() { return m_emu->emulator().state(); }

    // Turns the asynchronous client call into a blocking one by spinning a local event loop until
    // the callback stores the outcome and quits it. The callback captures locals by reference,
    // which holds because exec() keeps this frame alive until then. It must arrive after exec()
    // has started, since a quit() on a loop not yet running has no effect.
    ApiOutcome post(const QString &path, QJsonObject body, bool withToken = true)
    {
        // A token already in the body wins, which lets the "token" row of
        // membersAreTypeChecked_data() send a number in its place.
        if (withToken && !body.contains("token"))
            body.insert("token", m_token);
        ApiOutcome out;
        QEventLoop loop;
        ApiClient::shared().post(ApiClient::apiUrl(path), ApiClient::jsonAndCookie(), body, nullptr,
                                 [&](const ApiOutcome &o) {
                                     out = o;
                                     loop.quit();
                                 });
        loop.exec();
        return out;
    }

    // The node is dereferenced unchecked, so the code must name an existing item of the account.
    std::string parentOf(const char *code) { return state().node(m_userId, code)->parent; }

private slots:
    // A failed QVERIFY here makes Qt Test skip the test functions, so they can use m_emu and
    // m_userId without checking them.
    void initTestCase()
    {
        m_emu = std::make_unique<EmulatorFixture>(QFINDTESTDATA("../../emulator/seed/browser.json"));
        QVERIFY(m_emu->ok());
        m_userId = m_emu->userId(kAccount);
    }
    // Qt Test calls this before every data row, not just every function. Rows can therefore reuse
    // the same item codes after earlier changes, and a row that follows expireAllSessions() starts
    // with a fresh token.
    void init()
    {
        m_emu->reseed();
        m_token = QString::fromStdString(m_emu->signIn(kAccount).token);
    }
    void cleanupTestCase() { m_emu.reset(); }

    // A move refused for one item moves none of them.
    void refusedMoveMovesNothing_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        // In the rows with two items the movable Plain00001 comes first, so a handler that moved
        // items while still checking them would already have moved it when it met the bad one.
        QTest::newRow("an item is the target's ancestor")
            << QStringList{"Plain00001", "Docs000001"} << "Deep000001" << 400 << "A folder cannot be moved into itself";
        QTest::newRow("an unknown item") << QStringList{"Plain00001", "NoSuchCode"} << "Empty00001" << 404
                                         << "File not found";
        QTest::newRow("a name taken in the target") << QStringList{"Plain00001", "SubFile001"} << "Empty00001" << 409
                                                    << "A file or folder with this name already exists";
        QTest::newRow("empty target") << QStringList{"Plain00001"} << "" << 400 << "Choose a destination folder";
    }
    void refusedMoveMovesNothing()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, to);
        QFETCH(int, code);
        QFETCH(QString, msg);
        // "sub.txt" is taken in the target.
        QVERIFY(state().createFile(m_userId, "Empty00001", "sub.txt", {}));
        // Taken before the request, so the last comparison shows that the valid item stayed in its
        // folder.
        const std::string before = parentOf("Plain00001");
        const ApiOutcome o = post("api/fileops/move", {{"items", QJsonArray::fromStringList(items)}, {"to", to}});
        QVERIFY(o.isReply());
        // Comparing with an optional also fails a reply that carries no code at all.
        QCOMPARE(o.code(), std::optional<int>(code));
        QCOMPARE(o.msg(), msg);
        QCOMPARE(parentOf("Plain00001"), before);
    }

    // Two items of one name moved into one folder: the second would clash with the first.
    void movedNamesStayUnique()
    {
        QVERIFY(state().createFile(m_userId, "Sub0000001", "plain.txt", {}));
        // The new file's code is needed for the request, so it is looked up by folder and name.
        const auto twin = state().childByName(m_userId, "Sub0000001", "plain.txt");
        QVERIFY(twin);
        const ApiOutcome o =
            post("api/fileops/move",
                 {{"items", QJsonArray{"Plain00001", QString::fromStdString(twin->code)}}, {"to", "Empty00001"}});
        // Neither name is checked against an existing file here: the clash is between the two
        // moved items, both "plain.txt", so comparing each one only with the target's present
        // children would miss it.
        QCOMPARE(o.code(), std::optional<int>(409));
        QCOMPARE(parentOf("Plain00001"), std::string("Docs000001"));
        QCOMPARE(state().node(m_userId, twin->code)->parent, std::string("Sub0000001"));
    }

    void copyRefusals_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("msg");
        QTest::newRow("empty target") << "" << 400 << "Choose a destination folder";
        // Docs000001 is the folder that already holds Plain00001, so the copy would meet its own
        // source's name.
        QTest::newRow("name taken") << "Docs000001" << 409 << "A file or folder with this name already exists";
        QTest::newRow("unknown target") << "NoSuchCode" << 404 << "Destination folder not found";
    }
    void copyRefusals()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QString, msg);
        // For the "name taken" row this is the target folder, where a wrongly made copy would
        // raise the count by one.
        const size_t before = state().children(m_userId, "Docs000001").size();
        const ApiOutcome o =
            post("api/fileops/duplicate", {{"linkcode", "Plain00001"}, {"path", target}, {"confirm", true}});
        QVERIFY(o.isReply());
        // A refused copy must give the same number twice, as the HTTP status and as "code" in the
        // body.
        QCOMPARE(o.httpStatus, status);
        QCOMPARE(o.code(), std::optional<int>(status));
        QCOMPARE(o.msg(), msg);
        QCOMPARE(state().children(m_userId, "Docs000001").size(), before);
    }

    // Every route of the area answers an expired session with an object whose "code" is 201.
    void expiredSessionIsCode201_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("delete") << "api/fileops/delete" << QJsonObject{{"items", QJsonArray{"Plain00001"}}};
        QTest::newRow("move") << "api/fileops/move" << QJsonObject{{"items", QJsonArray{"Plain00001"}}, {"to", "0"}};
        QTest::newRow("rename") << "api/fileops/rename" << QJsonObject{{"new_name", "x"}, {"file", "Plain00001"}};
        QTest::newRow("new folder") << "api/fileops/createFolder" << QJsonObject{{"name", "x"}, {"in_dir", "0"}};
        QTest::newRow("password") << "api/fileops/createFilePass"
                                  << QJsonObject{{"items", QJsonArray{"Plain00001"}}, {"pass", "p"}};
        QTest::newRow("secure") << "api/fileops/changeSecure"
                                << QJsonObject{{"items", QJsonArray{"Plain00001"}}, {"status", 1}};
        QTest::newRow("copy") << "api/fileops/duplicate"
                              << QJsonObject{{"linkcode", "Plain00001"}, {"path", "0"}, {"confirm", true}};
    }
    void expiredSessionIsCode201()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        // init() has just signed in, so post() still sends a well-formed token, but one whose
        // session has ended.
        m_emu->emulator().expireAllSessions();
        const ApiOutcome o = post(path, body);
        QVERIFY(o.isReply());
        QVERIFY(o.json.isObject());
        QCOMPARE(o.code(), std::optional<int>(201));
        QVERIFY(!o.msg().isEmpty());
        QCOMPARE(parentOf("Plain00001"), std::string("Docs000001"));
        QVERIFY(state().node(m_userId, "Plain00001"));
    }

    // A number where a text belongs is refused, and changes nothing.
    void membersAreTypeChecked_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("token") << "api/fileops/rename"
                               << QJsonObject{{"token", 12345}, {"new_name", "x.txt"}, {"file", "Plain00001"}};
        // The number 0 is refused although the text "0" names the root folder, so a lenient
        // conversion would let this row through.
        QTest::newRow("move target") << "api/fileops/move"
                                     << QJsonObject{{"items", QJsonArray{"Plain00001"}}, {"to", 0}};
        QTest::newRow("rename name") << "api/fileops/rename" << QJsonObject{{"new_name", 42}, {"file", "Plain00001"}};
        QTest::newRow("new folder name") << "api/fileops/createFolder" << QJsonObject{{"name", 7}, {"in_dir", "0"}};
        QTest::newRow("new folder parent") << "api/fileops/createFolder" << QJsonObject{{"name", "n"}, {"in_dir", 0}};
        QTest::newRow("copy target") << "api/fileops/duplicate"
                                     << QJsonObject{{"linkcode", "Plain00001"}, {"path", 0}, {"confirm", true}};
        // The reverse case: a text where a boolean belongs.
        QTest::newRow("copy confirm") << "api/fileops/duplicate"
                                      << QJsonObject{{"linkcode", "Plain00001"}, {"path", "0"}, {"confirm", "yes"}};
        // The array itself has the right type; the element inside it is wrong.
        QTest::newRow("items") << "api/fileops/delete" << QJsonObject{{"items", QJsonArray{1}}};
    }
    void membersAreTypeChecked()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        // The new folder rows and the "copy confirm" row aim at the root, so anything created in
        // spite of the refusal would show up in this count.
        const size_t rootBefore = state().children(m_userId, "0").size();
        const ApiOutcome o = post(path, body);
        QVERIFY(o.isReply());
        QCOMPARE(o.code(), std::optional<int>(400));
        QCOMPARE(o.msg(), QStringLiteral("Invalid request"));
        // Guards the rename rows: a number converted to text would have renamed the file to "42".
        QCOMPARE(state().node(m_userId, "Plain00001")->name, std::string("plain.txt"));
        QCOMPARE(parentOf("Plain00001"), std::string("Docs000001"));
        QCOMPARE(state().children(m_userId, "0").size(), rootBefore);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
NUVEXA_TEST_MAIN(TestEmulatorFileOps)
#include "tst_emulatorfileops.moc"
