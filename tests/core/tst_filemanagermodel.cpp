// The file tree model against the service emulator: the item tree, the target trees, and each
// operation's success, refusal, transfer failure and unreadable reply.
#include "emulatorfixture.h"
#include "opprobe.h"
#include "replywait.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/filetree/filemanagermodel.h"
#include "state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QSignalSpy>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;
using nuvexa::test::OpProbe;

namespace {

const char *const kAccount = "browser@nuvexa.test";
// A loopback port where no service is expected to listen, so a request fails in transport and no
// HTTP reply ever comes back. Cases switch to it through the ApiUrl setting.
const char *const kDeadApi = "https://127.0.0.1:1/";

// Builds an item by hand, so a case can start an operation without listing a folder first. Both
// switches start at "0"; a "1" in an item handed back must therefore come from the operation.
File item(const QString &linkcode, const QString &name, const QString &type = "1")
{
    File f;
    f.linkcode = linkcode;
    f.name = name;
    f.type = type;
    f.path = "/Docs";
    f.directlink = "0";
    f.secure = "0";
    return f;
}

// What the completion handed back, if it ran.
struct Handed {
    // A count rather than a flag, so a completion that runs twice is noticed as well as one that
    // does not run.
    int calls = 0;
    FileList items;
};

// Starts one operation on `code` (an item of the seed, or one the service does not know).
void start(FileManagerModel &m, FileOperations::Action op, const QString &code, Handed *handed)
{
    const File f = item(code, "plain.txt");
    // The completions run after start has returned and write through this pointer, so the caller
    // must keep the Handed alive until the operation is over. Single items are stored as a list of
    // one, which lets the checks read both kinds alike.
    auto one = [handed](const File &x) {
        ++handed->calls;
        handed->items = {x};
    };
    auto many = [handed](const FileList &x) {
        ++handed->calls;
        handed->items = x;
    };
    switch (op) {
    // This action needs a parent folder, not an item, so the file's code is swapped for the folder
    // "Empty". An unknown code passes through unchanged and makes the service refuse.
    case FileOperations::CreateFolder: m.createFolder("Fresh", code == "Plain00001" ? "Empty00001" : code); break;
    case FileOperations::Rename: m.rename("renamed.txt", f, one); break;
    case FileOperations::Delete: m.deleteFile(f, one); break;
    case FileOperations::Move: m.move(f, "Empty00001", one); break;
    // The copy and the password action are started without a completion, as is the new folder, so
    // Handed stays at zero calls for them even on success.
    case FileOperations::Duplicate: m.duplicateFile(code, "Empty00001"); break;
    case FileOperations::SetPass: m.setPassFile({code}, "pw"); break;
    // The codes say what is sent to the service; the items beside them are what the completion
    // gets back with the new value filled in.
    case FileOperations::ChangeSecure: m.changeSecureFile({code}, FileManagerModel::ON_SECURE_FILE, {f}, many); break;
    case FileOperations::SetDirectLink: m.setDirectLinkFile({code}, FileManagerModel::ON_DIRECTLINK, {f}, many); break;
    default: break;
    }
}

}  // namespace

class TestFileManagerModel : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    // The account's id inside the emulator, needed to look up its files directly in the service
    // state.
    std::string m_userId;

    emu::Emulator &emu() { return m_emu->emulator(); }
    emu::State &state() { return m_emu->emulator().state(); }

    std::vector<emu::RecordedRequest> requestsTo(const std::string &path) { return test::requestsTo(emu(), path); }
    static QJsonObject bodyOf(const emu::RecordedRequest &r) { return test::bodyOf(r); }

private slots:
    void initTestCase()
    {
        // QFINDTESTDATA gives an empty string when the file is not found; checking it here stops
        // the run at the cause instead of at a later sign-in.
        const QString seed = QFINDTESTDATA("../../emulator/seed/browser.json");
        QVERIFY(!seed.isEmpty());
        m_emu = std::make_unique<EmulatorFixture>(seed);
        QVERIFY(m_emu->ok());
        m_userId = m_emu->userId(kAccount);
        QVERIFY(!m_userId.empty());
    }

    void init()
    {
        // QtTest runs init before every test function and every data row, so renames and deletions
        // of one row do not reach the next. Cases also count requests from zero after this.
        m_emu->reseed();
        Settings::instance().setText(keys::Language, QStringLiteral("en"));
        m_emu->signIn(kAccount);
    }

    void cleanupTestCase() { m_emu.reset(); }

    void newModelState()
    {
        FileManagerModel m;
        QVERIFY(!m.selectedFileDetail());
        QVERIFY(m.listFile().isEmpty());
        QVERIFY(m.listFolder().isEmpty());
        QVERIFY(m.selectedFileMoveLocationLinkCode().isEmpty());
        QVERIFY(m.selectedDuplicateToLocationLinkCode().isEmpty());
        // ActionCount is the bound, so an action added before it in the enum is checked here
        // without a change to the loop.
        for (int op = 0; op < FileOperations::ActionCount; ++op) {
            // OpProbe holds the property names and the route of an action, which lets one body of
            // checks serve all the actions through QObject::property.
            const OpProbe p = OpProbe::of(FileOperations::Action(op));
            QVERIFY(!m.property(p.busy).toBool());
            QVERIFY(!m.property(p.error).toBool());
            QVERIFY(!m.property(p.alert).toBool());
            QCOMPARE(m.property(p.message).toString(), QString());
            QCOMPARE(FileOperations::actionOfKey(FileOperations::key(FileOperations::Action(op))),
                     std::optional(FileOperations::Action(op)));
        }
        QCOMPARE(FileOperations::actionOfKey("other"), std::nullopt);
    }

    // ---- the item tree ----------------------------------------------------------------

    void folderListIsTheRootAloneWithoutARequest()
    {
        FileManagerModel m;
        const File chosen = item("Plain00001", "plain.txt");
        m.setSelectedFileDetail(chosen);
        // The arguments differ from a plain call on purpose: whatever is passed, the result is the
        // same single root.
        m.getFolderList(3, 1, 7, "Docs", item("Docs000001", "Docs", "0"));
        QCOMPARE(m.listFile().size(), 1);
        const File root = m.listFile().first();
        QCOMPARE(root.name, QStringLiteral("Home"));
        QCOMPARE(root.id, QStringLiteral("-1"));
        QCOMPARE(root.linkcode, QStringLiteral("home"));
        QVERIFY(root.isFolder());
        // Resetting the tree leaves the selected item alone, so a detail view can stay open over
        // it.
        QCOMPARE(m.selectedFileDetail(), std::optional(chosen));
        // The wait comes before the check, so that a request sent with some delay would still be
        // found in the log.
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(emu().requests().empty());
    }

    void expandingFoldersListsTheirContents()
    {
        FileManagerModel m;
        m.getFolderList();
        m.getFolderChildren(m.listFile().first());
        // Busy is already set when the call returns. The polling below depends on that: otherwise
        // it could pass before the listing had begun.
        QVERIFY(m.isLoadingGetFile());
        QTRY_VERIFY(!m.isLoadingGetFile());
        const File root = m.listFile().first();
        QVERIFY(root.subFile);
        QStringList names;
        for (const File &f : *root.subFile)
            names << f.name;
        QVERIFY2(names.contains("Docs") && names.contains("Empty"), qPrintable(names.join(',')));
        auto sent = requestsTo("/api/fileops/list");
        QCOMPARE(sent.size(), size_t(1));
        // The root is listed with an empty path, not with its linkcode "home". dirOnly=0 asks for
        // files as well as folders.
        QCOMPARE(sent[0].rawQuery, std::string("dirOnly=0&limit=0&pageIndex=0&path="));

        // Kept as a copy, because listing a folder changes the tree. The uuid in the copy is what
        // finds the node again afterwards.
        File docs;
        for (const File &f : *root.subFile)
            if (f.linkcode == "Docs000001")
                docs = f;
        QCOMPARE(docs.path, QStringLiteral("/"));
        // The parent path of a top-level item holds the root's empty path entry and then the
        // root's linkcode.
        QCOMPARE(docs.parentPath, QStringList({"", "home"}));
        m.getFolderChildren(docs);
        QTRY_VERIFY(!m.isLoadingGetFile());
        sent = requestsTo("/api/fileops/list");
        // The path sent is built from the item's own path "/" and its name "Docs", without the
        // leading slash.
        QCOMPARE(sent.back().rawQuery, std::string("dirOnly=0&limit=0&pageIndex=0&path=Docs"));
        // The copies taken earlier do not show the new children, so the node is fetched again by
        // its uuid.
        const std::optional<File> shown = m.nodeOf(docs.uuid);
        QVERIFY(shown && shown->subFile);
        QCOMPARE(shown->subFile->size(), 6);
        for (const File &f : *shown->subFile)
            if (f.linkcode == "Locked0001")
                QCOMPARE(f.pwd, QStringLiteral("pw1"));

        // Listing again keeps each child's identity.
        const QUuid sub = shown->subFile->first().uuid;
        m.getFolderChildren(*shown);
        QTRY_VERIFY(!m.isLoadingGetFile());
        QVERIFY(m.nodeOf(sub));
    }

    void treeReplyAfterAResetIsDropped()
    {
        FileManagerModel m;
        m.getFolderList();
        // The delay keeps the reply on its way long enough for the reset below to overtake it.
        m_emu->delay("/api/fileops/list", 300);
        m.getFolderChildren(m.listFile().first());
        m.getFolderList();
        // The reset lowers busy at once, although the reply to the first listing is still to come.
        QVERIFY(!m.isLoadingGetFile());
        // Waits until the request has really reached the service; without a request there would be
        // no late reply to drop, and the case would pass for the wrong reason.
        QTRY_COMPARE(requestsTo("/api/fileops/list").size(), size_t(1));
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(!m.listFile().first().subFile);
    }

    void treeListingFailuresChangeNothing_data()
    {
        QTest::addColumn<QString>("kind");
        // The rows fail at three stages: no reply at all, a reply that cannot be parsed, and valid
        // JSON of the wrong shape, an object where a list is expected.
        QTest::newRow("transfer failure") << "dead";
        QTest::newRow("not JSON") << "html";
        QTest::newRow("object") << "object";
    }
    void treeListingFailuresChangeNothing()
    {
        QFETCH(QString, kind);
        FileManagerModel m;
        m.getFolderList();
        if (kind == "dead") {
            Settings::instance().setText(keys::ApiUrl, kDeadApi);
        } else {
            // Both bodies come with status 200, so the model cannot tell the failure from the
            // status and has to look at the content.
            m_emu->reply("/api/fileops/list", 200,
                         kind == "html" ? "<html/>" : "{\"code\":201,\"msg\":\"Session expired\"}");
        }
        // The tree is copied after the reset and compared whole, so a root that gained an empty
        // child list would count as a change too.
        const FileList before = m.listFile();
        m.getFolderChildren(before.first());
        QTRY_VERIFY(!m.isLoadingGetFile());
        QCOMPARE(m.listFile(), before);
    }

    // ---- the target trees -------------------------------------------------------------

    void targetTreeTopLevel()
    {
        FileManagerModel m;
        m.getFolderMoveToList();
        QTRY_COMPARE(m.listFolder().size(), 1);
        const MoveListFolder root = m.listFolder().first();
        // The root of the target tree is built differently from that of the item tree: its id is
        // the number 1, not the text "-1".
        QCOMPARE(root.id, 1);
        QCOMPARE(root.name, QStringLiteral("Home"));
        QCOMPARE(root.linkcode, QStringLiteral("home"));
        QCOMPARE(root.secure, QStringLiteral("1"));
        QCOMPARE(root.icon, QStringLiteral("folder.fill"));
        QVERIFY(root.path.isEmpty());
        QVERIFY(root.subFolders && !root.subFolders->isEmpty());
        // A top-level folder lists its own linkcode as its parent path, which matters for the
        // deeper levels built on top of it.
        for (const MoveListFolder &n : *root.subFolders)
            QCOMPARE(n.parentPath, QStringList{n.linkcode});
        // Targets can only be folders, hence dirOnly=1, where the item tree sends 0.
        QCOMPARE(requestsTo("/api/fileops/list").back().rawQuery, std::string("dirOnly=1&limit=0&pageIndex=0&path="));

        // A failure keeps the tree as it was.
        Settings::instance().setText(keys::ApiUrl, kDeadApi);
        // The tree is already filled at this point, so the comparison shows that a failed listing
        // neither empties nor rebuilds it.
        const MoveListFolderList before = m.listFolder();
        m.getFolderMoveToList();
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(m.listFolder(), before);
    }

    void subFolderCompletion()
    {
        FileManagerModel m;
        m.getFolderMoveToList();
        QTRY_COMPARE(m.listFolder().size(), 1);
        MoveListFolder docs;
        for (const MoveListFolder &n : *m.listFolder().first().subFolders)
            if (n.linkcode == "Docs000001")
                docs = n;
        // The completions below hold references to these locals, so no call may still be open when
        // the case ends; the wait near the end takes care of that.
        int calls = 0;
        MoveListFolder got;
        m.getSubFolderMoveToList(docs.listingPath(), docs, [&](const MoveListFolder &n) {
            ++calls;
            got = n;
        });
        QTRY_COMPARE(calls, 1);
        QCOMPARE(got.linkcode, docs.linkcode);
        QVERIFY(got.subFolders);
        // The item tree shows six entries in "Docs", but with dirOnly=1 just the folder "Sub" is
        // left.
        QCOMPARE(got.subFolders->size(), 1);
        QCOMPARE(got.subFolders->first().name, QStringLiteral("Sub"));
        QCOMPARE(got.subFolders->first().id, 0);
        // The child takes the parent's list, {"Docs000001"}, and adds the parent's linkcode, so
        // the same code stands there twice.
        QCOMPARE(got.subFolders->first().parentPath, QStringList({"Docs000001", "Docs000001"}));
        QCOMPARE(requestsTo("/api/fileops/list").back().rawQuery,
                 std::string("dirOnly=1&limit=0&pageIndex=0&path=Docs"));

        // Not after a failure, nor once the asking row let its call go.
        Settings::instance().setText(keys::ApiUrl, kDeadApi);
        m.getSubFolderMoveToList("Docs", docs, [&](const MoveListFolder &) { ++calls; });
        // The address goes back straight after the failing call was made. This relies on the
        // request having taken its address during the call; if it were read later, the call would
        // succeed and raise the count.
        Settings::instance().setText(keys::ApiUrl, m_emu->baseUrl());
        OperationCall *call = m.getSubFolderMoveToList("Docs", docs, [&](const MoveListFolder &) { ++calls; });
        QVERIFY(call);
        // This request goes to the working service, so it is the abandoned call, not a failure,
        // that keeps the completion from running.
        call->abandon();
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(calls, 1);
    }

    // ---- operations -------------------------------------------------------------------

    void operations_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");  // empty: the service's own refusal text
        QTest::addColumn<bool>("error");
        const QMetaEnum e = QMetaEnum::fromType<FileOperations::Action>();
        // Six kinds of outcome are crossed with every action, and the row names come from the
        // enum's own keys.
        for (int i = 0; i < FileOperations::ActionCount; ++i) {
            const auto op = FileOperations::Action(i);
            const QByteArray name = e.valueToKey(i);
            QString success;
            switch (op) {
            case FileOperations::CreateFolder: success = "Create folder success"; break;
            case FileOperations::Rename: success = "Rename success"; break;
            case FileOperations::Delete: success = "Delete success"; break;
            case FileOperations::Move: success = "Move success"; break;
            case FileOperations::SetDirectLink: success = "Direct link changed"; break;
            default: success = "Success"; break;
            }
            QTest::newRow(name + " success") << i << "ok" << success << false;
            // The copy shows a fixed text when refused, while the other actions pass on the
            // service's words. Those are not fixed here, so the column stays empty and the check
            // below treats them apart.
            QTest::newRow(name + " refusal")
                << i << "refused" << (op == FileOperations::Duplicate ? "Server error" : "") << true;
            QTest::newRow(name + " transfer failure") << i << "dead"
                                                      << "Connection error" << true;
            // The same failure in another language shows that the text is looked up through the
            // localization and not fixed in English.
            QTest::newRow(name + " transfer failure, vi") << i << "dead-vi"
                                                          << "Lỗi kết nối" << true;
            // The copy's web page (a 502) is no reply to judge, as in the file table.
            QTest::newRow(name + " not JSON")
                << i << "html" << (op == FileOperations::Duplicate ? "Connection error" : "Server error") << true;
            // A reply without a "code" counts as success for the copy alone; the other actions
            // need the code and report an error.
            QTest::newRow(name + " object without code")
                << i << "nocode" << (op == FileOperations::Duplicate ? "Success" : "Server error")
                << (op != FileOperations::Duplicate);
        }
    }
    void operations()
    {
        QFETCH(int, op);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QFETCH(bool, error);
        const OpProbe p = OpProbe::of(FileOperations::Action(op));
        FileManagerModel m;
        // The kind "dead-vi" matches this test and the next one, so it gets both the unreachable
        // address and the other language.
        if (kind.startsWith("dead"))
            Settings::instance().setText(keys::ApiUrl, kDeadApi);
        if (kind.endsWith("-vi"))
            LocalizationService::shared().setLanguage(Language::vietnamese);
        if (kind == "html" || kind == "nocode") {
            // The canned reply is set for the route of the action under test. The web page comes
            // with a 502 for the copy and with 200 otherwise.
            m_emu->replyAs(p.route.toStdString(), kind == "html" && op == FileOperations::Duplicate ? 502 : 200,
                           kind == "html" ? "<html>maintenance</html>" : "{\"msg\":\"whatever\"}",
                           kind == "html" ? "text/html" : "application/json");
        }
        // The "2" is the prefix that Qt's SIGNAL macro puts before a signature, which allows a spy
        // on a signal whose name is known only at run time. Both spies must exist before the
        // start, since busy rises during the call.
        QSignalSpy alerts(&m, QByteArray("2") + p.alert + "Changed()");
        QSignalSpy busy(&m, QByteArray("2") + p.busy + "Changed()");
        Handed handed;
        start(m, FileOperations::Action(op), kind == "refused" ? "Nope000000" : "Plain00001", &handed);
        // Checked without running the event loop: the flag has to rise inside the call, or a
        // second click could come in between.
        QVERIFY(m.property(p.busy).toBool());
        QTRY_VERIFY(!m.property(p.busy).toBool());
        // The language goes back before the comparisons, because a failing one returns at once and
        // would leave the next rows in Vietnamese.
        LocalizationService::shared().setLanguage(Language::english_us);
        // Two changes are one rise and one fall; the single alert change means that the outcome is
        // announced once.
        QCOMPARE(busy.size(), 2);
        QCOMPARE(alerts.size(), 1);
        QVERIFY(m.property(p.alert).toBool());
        QCOMPARE(m.property(p.error).toBool(), error);
        const QString msg = m.property(p.message).toString();
        // A refusal must carry some text of the service's own, so both general texts are ruled out
        // as well as an empty one.
        if (expected.isEmpty())
            QVERIFY2(!msg.isEmpty() && msg != "Server error" && msg != "Connection error", qPrintable(msg));
        else
            QCOMPARE(msg, expected);

        const bool handsBack = op == FileOperations::Rename || op == FileOperations::Delete
            || op == FileOperations::Move || op == FileOperations::SetDirectLink || op == FileOperations::ChangeSecure;
        // The completion is for success alone: a view that updates its item there must see no call
        // after a refusal or a failed transfer.
        QCOMPARE(handed.calls, handsBack && !error ? 1 : 0);
        if (handed.calls) {
            // value(0) gives a default item if the list is empty, where first() would stop the
            // program.
            const File back = handed.items.value(0);
            switch (op) {
            case FileOperations::Rename:
                QCOMPARE(back.name, QStringLiteral("renamed.txt"));
                QCOMPARE(back.linkcode, QStringLiteral("Plain00001"));
                break;
            case FileOperations::Delete:
            // An item without a linkcode is the sign that it has left its place, so the view can
            // clear its selection.
            case FileOperations::Move: QVERIFY(back.linkcode.isEmpty()); break;
            case FileOperations::SetDirectLink: QCOMPARE(back.directlink, QStringLiteral("1")); break;
            case FileOperations::ChangeSecure: QCOMPARE(back.secure, QStringLiteral("1")); break;
            default: break;
            }
        }
    }

    void requestBodies()
    {
        FileManagerModel m;
        const QString tok = Settings::instance().logToken();
        // folderArgument turns the root's linkcode "home" into "0", the value the bodies below
        // show for in_dir and to.
        m.createFolder("New", File::folderArgument("home"));
        m.rename("r.txt", item("Plain00001", "plain.txt"));
        m.move(item("SubFile001", "sub.txt"), File::folderArgument("home"));
        m.duplicateFile("Plain00001", "0");
        // An empty password is a valid request, sent as an empty "pass"; an empty list of codes
        // would stop the call, an empty password does not.
        m.setPassFile({"Plain00001"}, "");
        // The list of items is empty but the code is given, and the request still goes out: the
        // codes decide what is sent.
        m.setDirectLinkFile({"Plain00001"}, 0, {});
        m.changeSecureFile({"Plain00001"}, 1, {});
        m.deleteFile(item("Private001", "private.txt"));
        // All eight are started without waiting in between, so they may arrive in another order.
        // The bodies are therefore looked up by route, not by position.
        QTRY_COMPARE(emu().requests().size(), size_t(8));
        // A request in the log may still be waiting for its reply, so the busy flags are awaited
        // too before the service state is read.
        QTRY_VERIFY(!m.isLoadingDelete() && !m.isLoadingMove() && !m.isLoadingRename());
        // Comparing whole JSON objects ignores the order of the keys but fails on a missing or an
        // additional one, which pins the exact field names.
        QCOMPARE(bodyOf(requestsTo("/api/fileops/createFolder")[0]),
                 QJsonObject({{"name", "New"}, {"token", tok}, {"in_dir", "0"}}));
        QCOMPARE(bodyOf(requestsTo("/api/fileops/rename")[0]),
                 QJsonObject({{"token", tok}, {"new_name", "r.txt"}, {"file", "Plain00001"}}));
        QCOMPARE(bodyOf(requestsTo("/api/fileops/move")[0]),
                 QJsonObject({{"token", tok}, {"items", QJsonArray{"SubFile001"}}, {"to", "0"}}));
        QCOMPARE(bodyOf(requestsTo("/api/fileops/duplicate")[0]),
                 QJsonObject({{"token", tok}, {"linkcode", "Plain00001"}, {"path", "0"}, {"confirm", true}}));
        QCOMPARE(bodyOf(requestsTo("/api/fileops/createFilePass")[0]),
                 QJsonObject({{"items", QJsonArray{"Plain00001"}}, {"pass", ""}, {"token", tok}}));
        QCOMPARE(bodyOf(requestsTo("/api/share/SetDirectLink")[0]),
                 QJsonObject({{"items", QJsonArray{"Plain00001"}}, {"status", 0}, {"token", tok}}));
        QCOMPARE(bodyOf(requestsTo("/api/fileops/changeSecure")[0]),
                 QJsonObject({{"items", QJsonArray{"Plain00001"}}, {"status", 1}, {"token", tok}}));
        QCOMPARE(bodyOf(requestsTo("/api/fileops/delete")[0]),
                 QJsonObject({{"token", tok}, {"items", QJsonArray{"Private001"}}}));
        // The service did what was asked.
        QTRY_VERIFY(state().childByName(m_userId, "0", "sub.txt"));
        // Lookups go by account, parent folder and name, with "0" as the root; the file renamed
        // above has to be found in "Docs" under its new name.
        QVERIFY(state().childByName(m_userId, "0", "New"));
        QVERIFY(state().childByName(m_userId, "Docs000001", "r.txt"));
    }

    // One reader for the copy's reply in both browsers: success needs the status 200 and, when
    // the body holds a "code", 200; a body that is not JSON is no reply to judge.
    void copyIsJudgedAsInTheFileTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // Status 0 means that no canned reply is set, so the emulator's own handling of the copy
        // is judged.
        QTest::newRow("accepted") << 0 << QByteArray() << "Success";
        QTest::newRow("200, code 200") << 200 << QByteArray("{\"code\":200,\"msg\":\"x\"}") << "Success";
        QTest::newRow("200, code 500") << 200 << QByteArray("{\"code\":500,\"msg\":\"Quota\"}") << "Server error";
        // The code also counts when it is sent as text, so "500" is a refusal just as the number
        // is.
        QTest::newRow("200, code 500 as text") << 200 << QByteArray("{\"code\":\"500\"}") << "Server error";
        QTest::newRow("200, no code") << 200 << QByteArray("{\"msg\":\"x\"}") << "Success";
        // A list is valid JSON that can hold no "code", so the status 200 decides alone.
        QTest::newRow("200, a list") << 200 << QByteArray("[1,2]") << "Success";
        QTest::newRow("403, code 200") << 403 << QByteArray("{\"code\":200}") << "Server error";
        QTest::newRow("200, empty body") << 200 << QByteArray() << "Connection error";
        QTest::newRow("200, web page") << 200 << QByteArray("<html>maintenance</html>") << "Connection error";
        QTest::newRow("200, cut off") << 200 << QByteArray("{\"code\":200,\"ms") << "Connection error";
        // The brackets are balanced, so this is not cut off; the depth alone makes the body
        // unreadable, and it ends like any other body that cannot be parsed.
        QTest::newRow("200, 10,000 levels deep")
            << 200 << QByteArray(10000, '[') + QByteArray(10000, ']') << "Connection error";
    }
    void copyIsJudgedAsInTheFileTable()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        if (status) {
            // Twice: the tree's request, then the table's.
            m_emu->reply("/api/fileops/duplicate", status, body.toStdString(), 2);
        }
        FileManagerModel tree;
        ListFileTableModel table;
        // The two models copy to different folders, so in the row answered by the emulator itself
        // the second copy does not meet the first.
        tree.duplicateFile("Plain00001", "0");
        table.duplicateFile("Plain00001", "Empty00001");
        QTRY_VERIFY(!tree.isLoadingDuplicateFile() && !table.isLoadingDuplicateFile());
        QCOMPARE(tree.alertDuplicateFileMsg(), expected);
        QCOMPARE(tree.isDuplicateFileError(), expected != "Success");
        // Comparing the models with each other, besides the expected text, keeps the two browsers
        // from drifting apart.
        QCOMPARE(table.alertDuplicateFileMsg(), tree.alertDuplicateFileMsg());
        QCOMPARE(table.isDuplicateFileError(), tree.isDuplicateFileError());
    }

    // No action is sent with an empty item list.
    void emptyItemListsSendNothing()
    {
        FileManagerModel m;
        QSignalSpy alerts(&m, &FileManagerModel::isShowAlertSetPassFileMsgChanged);
        // A null result means that no operation was started, so a caller has to test the pointer
        // before connecting to it or abandoning it.
        QCOMPARE(m.setPassFile({}, "pw"), nullptr);
        QCOMPARE(m.setDirectLinkFile({}, 1, {}), nullptr);
        // A list whose one code is empty counts as an empty list; checking just its length would
        // let this request out.
        QCOMPARE(m.changeSecureFile({""}, 1, {}), nullptr);
        QCOMPARE(m.deleteFile(item("", "gone.txt")), nullptr);
        QCOMPARE(m.move(item("", "gone.txt"), "0"), nullptr);
        QCOMPARE(m.rename("x", item("", "gone.txt")), nullptr);
        QCOMPARE(m.duplicateFile("", "0"), nullptr);
        // Gives queued events a chance to run, so a deferred request or alert would show up in the
        // checks below.
        QCoreApplication::processEvents();
        QVERIFY(emu().requests().empty());
        QCOMPARE(alerts.size(), 0);
        QVERIFY(!m.isLoadingSetPassFile() && !m.isLoadingDelete() && !m.isLoadingMove());
    }

    // Two requests: busy rises once and falls once; each outcome raises the alert.
    void busyCountsAndEveryOutcomeAlerts()
    {
        FileManagerModel m;
        // The delay makes the two requests overlap; if the first ended before the second began,
        // busy would change four times instead of twice.
        m_emu->delay("/api/fileops/createFilePass", 200);
        QSignalSpy busy(&m, &FileManagerModel::isLoadingSetPassFileChanged);
        QSignalSpy alerts(&m, &FileManagerModel::isShowAlertSetPassFileMsgChanged);
        m.setPassFile({"Plain00001"}, "a");
        // The unknown code makes this one fail, so a success and a refusal both have to raise the
        // alert.
        m.setPassFile({"Nope000000"}, "b");
        QTRY_COMPARE(alerts.size(), 2);
        QVERIFY(!m.isLoadingSetPassFile());
        QCOMPARE(busy.size(), 2);
        // The result box's OK: message emptied, alert lowered; closes the sheet only without error.
        const bool lastFailed = m.isSetPassFileError();
        // The order of the two replies is not fixed, so the expected answer comes from the error
        // flag read just before. It has to be read first, as acknowledge clears the outcome's
        // message and alert.
        QCOMPARE(m.acknowledge(FileOperations::SetPass), !lastFailed);
        QVERIFY(!m.isShowAlertSetPassFileMsg());
        QVERIFY(m.alertSetPassFileMsg().isEmpty());
    }

    // A late completion writes back only while the same item is still selected.
    void lateCompletionWritesBackOnlyToTheSameItem()
    {
        FileManagerModel m;
        const File plain = item("Plain00001", "plain.txt");
        m.setSelectedFileDetail(plain);
        // The operation does not touch the selection by itself; the completion passes the renamed
        // item to writeBackSelected, which decides whether it still applies.
        m.rename("one.txt", plain, [&m](const File &f) { m.writeBackSelected(f); });
        QTRY_VERIFY(!m.isLoadingRename());
        QCOMPARE(m.selectedFileDetail()->name, QStringLiteral("one.txt"));
        // The uuid stays the same through the rename, which is how a later result can be matched
        // to the selection even though the name has changed.
        QCOMPARE(m.selectedFileDetail()->uuid, plain.uuid);

        const File other = item("Direct0001", "direct.mp4");
        // Holds back the reply so that the selection below has changed by the time the completion
        // runs.
        m_emu->delay("/api/fileops/rename", 200);
        // The selected item is passed as it stands after the first rename, under the name
        // "one.txt", and the selection moves on while the request is open.
        m.rename("two.txt", *m.selectedFileDetail(), [&m](const File &f) { m.writeBackSelected(f); });
        m.setSelectedFileDetail(other);
        QTRY_VERIFY(!m.isLoadingRename());
        QVERIFY(!m.isRenameError());
        QCOMPARE(m.selectedFileDetail(), std::optional(other));
        // What is dropped is the write-back, not the operation: the service has renamed the file,
        // and the new selection is left untouched.
        QVERIFY(state().childByName(m_userId, "Docs000001", "two.txt"));
    }
};

NUVEXA_TEST_MAIN(TestFileManagerModel)
#include "tst_filemanagermodel.moc"
