// The upload-location tree: top listing, sub-folder listings, the view adapter, and replies
// that come too late or in a shape that cannot be used.
#include "emulatorfixture.h"
#include "modeltester.h"
#include "replywait.h"
#include "testenv.h"

#include "core/app/settings.h"
#include "core/folders/foldertreemodel.h"
#include "core/uploads/uploadmodel.h"
#include "core/uploads/uploadtree.h"
#include "state.h"

#include <QSignalSpy>

#include <memory>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;
namespace emu = nuvexa::emu;

namespace {

// Builds the JSON body of a listing, one object per name; no names give "[]". The link code is
// "c-" plus the name, which the tests below rely on. Names go in unescaped, so they must hold no
// quotes or backslashes. Both placeholders are filled in one arg() call, so a name containing "%2"
// is not expanded again.
std::string folders(const QStringList &names, const QString &parentPath = QStringLiteral("/"))
{
    QStringList items;
    for (const QString &n : names)
        items << QStringLiteral("{\"name\":\"%1\",\"path\":\"%2\",\"secure\":\"0\",\"linkcode\":\"c-%1\","
                                "\"folder_path\":\"%2%1\"}")
                     .arg(n, parentPath);
    return (QStringLiteral("[") + items.join(QLatin1Char(',')) + QStringLiteral("]")).toStdString();
}

}  // namespace

// Runs UploadModel, and the FolderTreeModel on top of it, against an emulator made anew for each
// test. Most tests prepare a reply with answer(), send the request, then wait for a signal or for
// the request count followed by waitRepliesHandled(). That second form is how a test proves that
// nothing happened: the reply has really been handled before the state is checked.
class TestUploadTree : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    // Declared after the emulator, so it is destroyed before it even when cleanup() has not run.
    std::unique_ptr<UploadModel> m_model;

    // Must come before the request it is meant for. When several listings are out at once, wait
    // until one has reached the emulator before preparing the next, or the bodies may go to the
    // wrong requests.
    void answer(const std::string &body, int delayMs = 0) { m_emu->lateReply("/api/fileops/list", 200, body, delayMs); }

    // Brings the model to a known top listing. The spy is made before the request, so the signal
    // cannot slip by, and the listing counts as the first request in the later counts.
    void listTop(const QStringList &names)
    {
        answer(folders(names));
        QSignalSpy changed(m_model.get(), &UploadModel::listFolderChanged);
        m_model->getFolderList();
        QVERIFY(changed.wait(5000));
    }

    // Returns the listing requests received since init(), leaving out other paths. The tests use
    // its size as a running count and back() as the latest request.
    std::vector<emu::RecordedRequest> listings()
    {
        std::vector<emu::RecordedRequest> out;
        for (const auto &r : (*m_emu)->requests())
            if (r.path == "/api/fileops/list")
                out.push_back(r);
        return out;
    }

private slots:
    // A new emulator gives each test an empty request log, so the counts start at zero. The
    // session id set here is the one topListing() expects in the cookie.
    void init()
    {
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        Settings::instance().setText(keys::SessionId, QStringLiteral("sid-1"));
        m_model = std::make_unique<UploadModel>();
    }
    void cleanup()
    {
        // The model goes first, while the emulator it talks to is still there.
        m_model.reset();
        m_emu.reset();
    }

    void topListing()
    {
        // The three elements carry folder_path as a text, as null and as a number. Only the text
        // is kept; the other two leave the value absent without costing the folder its place.
        answer("[{\"name\":\"A\",\"path\":\"/\",\"secure\":\"1\",\"linkcode\":\"ca\",\"folder_path\":\"/A\"},"
               "{\"name\":\"B\",\"path\":\"/\",\"secure\":\"0\",\"linkcode\":\"cb\",\"folder_path\":null},"
               "{\"name\":\"C\",\"path\":\"/\",\"secure\":\"0\",\"linkcode\":\"cc\",\"folder_path\":5}]");
        QSignalSpy changed(m_model.get(), &UploadModel::listFolderChanged);
        m_model->getFolderList();
        QVERIFY(changed.wait(5000));
        QCOMPARE(m_model->listFolder().size(), 1);
        // The reply has no element called Home: the model makes this root itself and hangs the
        // listed folders below it.
        const UploadListFolder root = m_model->listFolder().first();
        QCOMPARE(root.id, 1);
        QCOMPARE(root.name, QStringLiteral("Home"));
        QCOMPARE(root.linkcode, QStringLiteral("home"));
        QCOMPARE(root.path, QString());
        QCOMPARE(root.folder_path, std::optional<QString>(QString()));
        QCOMPARE(root.secure, QStringLiteral("1"));
        QVERIFY(root.parentPath.isEmpty());
        const auto kids = *root.subFolders;
        QCOMPARE(kids.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(kids[i].id, i);
            // A first-level folder starts its chain with its own link code; the root's "home" is
            // not part of it.
            QCOMPARE(kids[i].parentPath, QStringList{kids[i].linkcode});
            QCOMPARE(kids[i].icon, QStringLiteral("folder.fill"));
            // No value means not listed yet, which is different from a folder listed and found
            // empty.
            QVERIFY(!kids[i].subFolders.has_value());
        }
        QCOMPARE(kids[0].folder_path, std::optional<QString>(QStringLiteral("/A")));
        QVERIFY(!kids[1].folder_path.has_value());
        QVERIFY(!kids[2].folder_path.has_value());

        const auto req = listings().back();
        // Compared as raw text, so the order of the parameters counts too. The top level is asked
        // for with an empty path.
        QCOMPARE(QString::fromStdString(req.rawQuery), QStringLiteral("dirOnly=1&limit=0&pageIndex=0&path="));
        QCOMPARE(QString::fromStdString(req.headers.find("Cookie")->second), QStringLiteral("session_id=sid-1"));
    }

    // Prepares no reply: the emulator answers from its stored folders, and the same store gives
    // the expected names.
    void listsTheAccountsFolders()
    {
        auto &state = (*m_emu)->state();
        const auto account = state.accountByEmail(EmulatorFixture::demoEmail().toStdString());
        m_emu->signIn();
        state.folderByPath(account->userId, emu::kRootCode, "Upload Tree/Inner", true);
        QSignalSpy changed(m_model.get(), &UploadModel::listFolderChanged);
        m_model->getFolderList();
        QVERIFY(changed.wait(5000));
        QStringList expected;
        // The store also returns files here, while the listing asks for folders only. The names
        // are gathered in the store's order, and the comparison below checks that order as well.
        for (const auto &n : state.children(account->userId, emu::kRootCode))
            if (n.isFolder())
                expected << QString::fromStdString(n.name);
        QStringList got;
        UploadListFolder tree;
        for (const auto &f : *m_model->listFolder().first().subFolders) {
            got << f.name;
            if (f.name == QStringLiteral("Upload Tree"))
                tree = f;
        }
        QCOMPARE(got, expected);
        QCOMPARE(tree.path, QStringLiteral("/"));
        std::optional<UploadListFolder> listed;
        // The path "/" and the name give "Upload Tree" as the path to list. The completion writes
        // into a local, so the test has to stay in this scope until the reply has come.
        m_model->getSubFolderList(0, 1, 0, tree.listingPath(), tree, [&](const UploadListFolder &n) { listed = n; });
        QTRY_VERIFY(listed.has_value());
        QCOMPARE(listed->subFolders->size(), 1);
        QCOMPARE(listed->subFolders->first().name, QStringLiteral("Inner"));
        QCOMPARE(listed->subFolders->first().listingPath(), QStringLiteral("Upload Tree/Inner"));
    }

    // An empty array is a usable reply: the change is signalled and the children become a present,
    // empty list.
    void emptyTopListingGivesAnEmptyList()
    {
        listTop({});
        const auto kids = m_model->listFolder().first().subFolders;
        QVERIFY(kids.has_value());
        QVERIFY(kids->isEmpty());
    }

    void unusableRepliesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("expired session") << QByteArray("{\"code\":201,\"msg\":\"Session expired\"}");
        QTest::newRow("not JSON") << QByteArray("<html>");
        QTest::newRow("array of scalars") << QByteArray("[1,2]");
        // One element that is not an object spoils the whole reply, whereas an object with an
        // unusable field is only left out, as incompleteElementsAreLeftOut() shows.
        QTest::newRow("mixed array") << QByteArray("[{\"name\":\"x\"},3]");
    }
    void unusableRepliesChangeNothing()
    {
        QFETCH(QByteArray, body);
        // A listing already in place makes an unwanted change visible; from an empty model a
        // cleared list would look the same.
        listTop({"Keep"});
        const auto before = m_model->listFolder();
        answer(body.toStdString());
        QSignalSpy changed(m_model.get(), &UploadModel::listFolderChanged);
        m_model->getFolderList();
        // Two requests: the one from listTop() and this one. Without this wait and the next, a
        // signal count of zero could just mean that the reply was still on its way.
        QTRY_COMPARE(listings().size(), size_t(2));
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m_model->listFolder(), before);
    }

    void incompleteElementsAreLeftOut()
    {
        // B sends secure as a number instead of a text and is dropped. A and C have no folder_path
        // at all, which is accepted.
        answer("[{\"name\":\"A\",\"path\":\"/\",\"secure\":\"0\",\"linkcode\":\"ca\"},"
               "{\"name\":\"B\",\"path\":\"/\",\"secure\":0,\"linkcode\":\"cb\"},"
               "{\"name\":\"C\",\"path\":\"/\",\"secure\":\"0\",\"linkcode\":\"cc\"}]");
        QSignalSpy changed(m_model.get(), &UploadModel::listFolderChanged);
        m_model->getFolderList();
        QVERIFY(changed.wait(5000));
        const auto kids = *m_model->listFolder().first().subFolders;
        QCOMPARE(kids.size(), 2);
        QCOMPARE(kids[1].name, QStringLiteral("C"));
        QCOMPARE(kids[1].id, 2);  // ids stay the positions in the reply
    }

    void subLevels()
    {
        listTop({"Docs"});
        const UploadListFolder docs = m_model->listFolder().first().subFolders->first();
        answer(folders({"2021", "2022"}, "/Docs"));
        std::optional<UploadListFolder> got;
        // The completion receives the folder that was passed in, now with its children filled.
        m_model->getSubFolderList(0, 1, 0, docs.listingPath(), docs, [&](const UploadListFolder &n) { got = n; });
        QTRY_VERIFY(got.has_value());
        QCOMPARE(got->linkcode, docs.linkcode);
        QCOMPARE(got->subFolders->size(), 2);
        const UploadListFolder y2021 = got->subFolders->first();
        // A child's chain is its parent's chain plus the parent's link code. Docs already holds
        // its own code, so the code appears twice here, and May, one level down, gets c-Docs,
        // c-Docs, c-2021.
        QCOMPARE(y2021.parentPath, (QStringList{"c-Docs", "c-Docs"}));
        QCOMPARE(y2021.listingPath(), QStringLiteral("Docs/2021"));
        QCOMPARE(QString::fromStdString(listings().back().rawQuery),
                 QStringLiteral("dirOnly=1&limit=0&pageIndex=0&path=Docs"));

        answer(folders({"May"}, "/Docs/2021"));
        // Emptied so that the wait below sees the second reply and not the result of the first.
        got.reset();
        m_model->getSubFolderList(0, 1, 0, y2021.listingPath(), y2021, [&](const UploadListFolder &n) { got = n; });
        QTRY_VERIFY(got.has_value());
        QCOMPARE(got->subFolders->first().parentPath, (QStringList{"c-Docs", "c-Docs", "c-2021"}));
        QCOMPARE(QString::fromStdString(listings().back().rawQuery),
                 QStringLiteral("dirOnly=1&limit=0&pageIndex=0&path=Docs/2021"));
        // The engine keeps only the first level.
        QVERIFY(!m_model->listFolder().first().subFolders->first().subFolders);
    }

    // The folder is built by hand because the model has no tree yet. The request goes out and is
    // answered, but with no top listing to belong to, the completion is not called.
    void subListingBeforeAnyTopListingIsDropped()
    {
        UploadListFolder node(0, "Docs", "/", std::nullopt, "0", "folder.fill", "cd", {"cd"});
        answer(folders({"x"}, "/Docs"));
        bool called = false;
        m_model->getSubFolderList(0, 1, 0, "Docs", node, [&](const UploadListFolder &) { called = true; });
        QTRY_COMPARE(listings().size(), size_t(1));
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(!called);
    }

    void topListingWithParentChangesNothing()
    {
        answer(folders({"x"}));
        UploadListFolder parent(0, "P", "/", std::nullopt, "0", "folder.fill", "cp", {"cp"});
        // With a parent given, the reply is not taken as a top listing, so the model stays empty.
        m_model->getFolderList(0, 1, 0, "P", parent);
        QTRY_COMPARE(listings().size(), size_t(1));
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(m_model->listFolder().isEmpty());
    }

    // One long run in which each step needs the tree left by the one before: collapse before the
    // reply, expand again, then a new top listing while a deeper one is out.
    void adapterListsOnExpandAndDropsLateReplies()
    {
        listTop({"Docs", "Music"});
        std::unique_ptr<FolderTreeModel> treeOwner(forUpload(m_model.get()));
        FolderTreeModel &tree = *treeOwner;
        // The tester stays attached for the rest of the test and checks the indexes and signals of
        // each later change.
        test::attachModelTester(&tree);
        QCOMPARE(tree.rowCount(), 1);
        const QModelIndex home = tree.index(0, 0);
        QCOMPARE(tree.data(home).toString(), QStringLiteral("Home"));
        QCOMPARE(tree.rowCount(home), 2);
        const QModelIndex docs = tree.index(0, 0, home);
        QVERIFY(tree.hasChildren(docs));  // not listed yet
        QVERIFY(!tree.canFetchMore(docs));  // collapsed: a view's layout lists nothing

        // Collapsed before its reply arrives: the reply is dropped.
        answer(folders({"Late"}, "/Docs"), 300);
        tree.expand(docs);
        // The listing state is set by expand() itself and cleared by collapse(), without waiting
        // for a reply.
        QVERIFY(tree.isListing(docs));
        tree.collapse(docs);
        QVERIFY(!tree.isListing(docs));
        // The request was sent before the collapse and still arrives. The held reply must be
        // handled before the empty row count means anything.
        QTRY_COMPARE(listings().size(), size_t(2));
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(tree.rowCount(docs), 0);

        // Expanded again: listed again.
        answer(folders({"2021", "2022"}, "/Docs"));
        QSignalSpy inserted(&tree, &QAbstractItemModel::rowsInserted);
        tree.expand(docs);
        QVERIFY(inserted.wait(5000));
        QCOMPARE(tree.rowCount(docs), 2);
        const QModelIndex y2021 = tree.index(0, 0, docs);
        QCOMPARE(tree.data(y2021, FolderTreeModel::LocationRole).toString(), QStringLiteral("Docs/2021"));
        QCOMPARE(tree.data(y2021, FolderTreeModel::LinkCodeRole).toString(), QStringLiteral("c-2021"));
        QCOMPARE(tree.node(docs).subFolders->size(), 2);

        // A new top listing rebuilds the tree; a reply for the old one is dropped.
        answer(folders({"Old"}, "/Docs/2021"), 300);
        // Counted before the expansion, so the next check does not depend on how many listings
        // came earlier.
        const size_t sent = listings().size();
        tree.expand(y2021);
        QTRY_COMPARE(listings().size(), sent + 1);
        // This reply is not held back, so the tree is rebuilt while the reply with "Old" is still
        // out. The index y2021 must not be used from here on.
        listTop({"Fresh"});
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(tree.rowCount(tree.index(0, 0)), 1);
        QCOMPARE(tree.rowCount(tree.index(0, 0, tree.index(0, 0))), 0);
    }

    void completionIsNotCalledOnceItsCallIsAbandoned()
    {
        listTop({"Docs"});
        const UploadListFolder docs = m_model->listFolder().first().subFolders->first();
        answer(folders({"x"}, "/Docs"), 200);
        bool called = false;
        OperationCall *call =
            m_model->getSubFolderList(0, 1, 0, "Docs", docs, [&](const UploadListFolder &) { called = true; });
        // The reply is held for 200 ms, so the call is still busy when it is abandoned.
        QVERIFY(call && call->busy());
        call->abandon();
        // Abandoning silences the completion; the request itself still reaches the emulator and is
        // answered.
        QTRY_COMPARE(listings().size(), size_t(2));
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(!called);
    }

    // A tree closed while its listing is out is never written by the late reply.
    void treeGoneBeforeItsReply()
    {
        listTop({"Docs"});
        auto tree = std::unique_ptr<FolderTreeModel>(forUpload(m_model.get()));
        const QModelIndex home = tree->index(0, 0);
        answer(folders({"Late"}, "/Docs"), 300);
        tree->expand(tree->index(0, 0, home));
        QVERIFY(tree->isListing(tree->index(0, 0, home)));
        // Only the tree goes; the upload model lives on and receives the reply. Nothing is
        // compared afterwards: the test is that handling the reply does not touch the destroyed
        // tree.
        tree.reset();
        QTRY_COMPARE(listings().size(), size_t(2));
        QVERIFY(test::waitRepliesHandled());
    }

    // After A's sign-out, B's tree shows none of A's folders while B's own listing is out, and
    // neither A's late top listing nor A's late sub-folder listing writes into it.
    void signOutEmptiesTheTree()
    {
        listTop({"A-Private", "A-Work"});
        auto tree = std::unique_ptr<FolderTreeModel>(forUpload(m_model.get()));
        test::attachModelTester(tree.get());
        const QModelIndex aWork = tree->index(1, 0, tree->index(0, 0));
        // A tap does two things at once: it selects the folder as upload location and expands it,
        // which starts a listing.
        tree->tap(aWork);
        QCOMPARE(m_model->selectedFileUploadLocationLinkCode(), QStringLiteral("c-A-Work"));
        QVERIFY(tree->isExpanded(aWork));
        QVERIFY(tree->isListing(aWork));
        QTRY_COMPARE(listings().size(), size_t(2));
        // This listing has to be over first, so that the replies prepared below go to the two
        // requests they are written for.
        QVERIFY(test::waitRepliesHandled());
        // A's listings answering late, out when A leaves.
        tree->collapse(aWork);
        answer(folders({"A-Deep"}, "/A-Work"), 400);
        tree->expand(aWork);
        // The third request must have arrived before the next body is prepared.
        QTRY_COMPARE(listings().size(), size_t(3));
        answer(folders({"A-Late"}), 400);
        m_model->getFolderList();
        QTRY_COMPARE(listings().size(), size_t(4));

        // Empties the model, the tree and the selection before returning, with both of A's replies
        // still out.
        m_model->cancelAll();  // Logout
        QVERIFY(m_model->listFolder().isEmpty());
        QCOMPARE(tree->rowCount(), 0);
        QVERIFY(m_model->selectedFileUploadLocationLinkCode().isEmpty());
        QVERIFY(m_model->selectedFileUploadLocation().isEmpty());

        // Every name the tree shows from now on.
        QStringList shown;
        // Walks the whole tree each time it changes and notes each name, so one of A's folders
        // that appeared only briefly is caught too. The walk is held in a std::function so that it
        // can call itself.
        const auto look = [&] {
            std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
                for (int r = 0; r < tree->rowCount(parent); ++r) {
                    const QModelIndex at = tree->index(r, 0, parent);
                    shown << tree->data(at).toString();
                    walk(at);
                }
            };
            walk({});
        };
        // Connected after the sign-out, so the names A rightly saw are not recorded.
        connect(tree.get(), &QAbstractItemModel::modelReset, this, look);
        connect(tree.get(), &QAbstractItemModel::rowsInserted, this, look);
        connect(tree.get(), &QAbstractItemModel::dataChanged, this, look);

        // B signs in and opens the dialog; B's listing is held well past A's late replies.
        Settings::instance().setText(keys::SessionId, QStringLiteral("sid-B"));
        // A's replies are held for 400 ms and this one for 2000 ms, so A's come in while the tree
        // is still waiting for B's.
        answer(folders({"B-Only"}), 2000);
        QSignalSpy changed(m_model.get(), &UploadModel::listFolderChanged);
        tree->open();
        // The fifth listing: A's top listing, the tap, the second expansion, A's second top
        // listing, and now the one started by open().
        QTRY_COMPARE(listings().size(), size_t(5));
        // It may have come while the requests were awaited.
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 10000);
        // Exactly one change, B's own: A's late top listing must not signal either.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(QString::fromStdString(listings().back().headers.find("Cookie")->second),
                 QStringLiteral("session_id=sid-B"));
        QCOMPARE(tree->rowCount(tree->index(0, 0)), 1);
        QCOMPARE(tree->data(tree->index(0, 0, tree->index(0, 0))).toString(), QStringLiteral("B-Only"));
        for (const QString &name : std::as_const(shown))
            QVERIFY2(!name.startsWith(QLatin1String("A-")), qPrintable(name));
    }
};

NUVEXA_TEST_MAIN(TestUploadTree)
#include "tst_uploadtree.moc"
