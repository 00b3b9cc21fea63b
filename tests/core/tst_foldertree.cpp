// The one folder tree for the move, copy and upload-location dialogs, against the service
// emulator: what each option changes (tap rule, target on opening), late replies, re-listing.
#include "emulatorfixture.h"
#include "modeltester.h"
#include "replywait.h"
#include "testenv.h"

#include "core/app/settings.h"
#include "core/browser/filetabletrees.h"
#include "core/browser/listfiletablemodel.h"
#include "core/folders/foldertreemodel.h"
#include "core/uploads/uploadmodel.h"
#include "core/uploads/uploadtree.h"
#include "state.h"

#include <QSignalSpy>

#include <memory>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;

namespace {

// Drives folder trees built by forMove, forCopy and forUpload through the same public calls and
// checks the rows, the target and the number of requests that result. Dialog pairs a tree with the
// model that stores its target, so a test can set the target in that model and see whether the
// tree follows. The tests share one signed-in emulator; init() empties its request log, and
// listings() counts from there. Most tests open the tree, wait for Home, script the next answer
// and only then expand a node, because a scripted answer goes to the next listing request. Answers
// arrive through the event loop, hence the QTRY_ macros after each request.
const char *const kAccount = "browser@nuvexa.test";

// Builds the JSON array a listing answers with. folders({"A"}, "/Docs") gives one record with name
// A, path /Docs and linkcode c-A. The code depends on the name alone, so the same name in two
// answers is the same folder to the tree. Names go in unescaped: a quote or backslash in one would
// break the JSON.
std::string folders(const QStringList &names, const QString &parentPath = QStringLiteral("/"))
{
    QStringList items;
    for (const QString &n : names)
        items << QStringLiteral("{\"name\":\"%1\",\"path\":\"%2\",\"secure\":\"0\",\"linkcode\":\"c-%1\"}")
                     .arg(n, parentPath);
    return (QStringLiteral("[") + items.join(QLatin1Char(',')) + QStringLiteral("]")).toStdString();
}

// One dialog's tree with the model that owns its target.
struct Dialog {
    // Only one of table and upload is set, by kind; the other stays null. The tree is declared
    // after both, so it is destroyed before the model whose raw pointer it was built with.
    std::unique_ptr<ListFileTableModel> table;
    std::unique_ptr<UploadModel> upload;
    std::unique_ptr<FolderTreeModel> tree;
    QString kind;

    // Takes "move", "copy", "upload" or "upload, emptied". Any other text builds the plain upload
    // tree, since only the exact names are compared.
    explicit Dialog(const QString &k) : kind(k)
    {
        if (kind == QLatin1String("move") || kind == QLatin1String("copy")) {
            table = std::make_unique<ListFileTableModel>();
            tree.reset(kind == QLatin1String("move") ? forMove(table.get()) : forCopy(table.get()));
        } else {
            upload = std::make_unique<UploadModel>();
            tree.reset(forUpload(upload.get(), kind == QLatin1String("upload, emptied")));
        }
        // Attached before open() can run, so the tester is in place when the first rows arrive.
        test::attachModelTester(tree.get());
    }
    // Reads the link code from the owning model, not from the tree, so a tap is judged by what the
    // dialog itself would use.
    QString target() const
    {
        if (kind == QLatin1String("move"))
            return table->selectedFileMoveLocationLinkCode();
        if (kind == QLatin1String("copy"))
            return table->selectedDuplicateToLocationLinkCode();
        return upload->selectedFileUploadLocationLinkCode();
    }
    QString location() const
    {
        if (kind == QLatin1String("move"))
            return table->selectedFileMoveLocation();
        if (kind == QLatin1String("copy"))
            return table->selectedFileDuplicateLocation();
        return upload->selectedFileUploadLocation();
    }
    // Writes to the model behind the tree's back. The tree's IsTargetRole has to follow such a
    // change, which the tap test checks before it taps.
    void setTarget(const QString &code)
    {
        if (kind == QLatin1String("move"))
            table->setSelectedFileMoveLocationLinkCode(code);
        else if (kind == QLatin1String("copy"))
            table->setSelectedDuplicateToLocationLinkCode(code);
        else
            upload->setSelectedFileUploadLocationLinkCode(code);
    }
};

}  // namespace

class TestFolderTree : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;

    emu::Emulator &emu() { return m_emu->emulator(); }

    // Counts the folder listings in the request log since init(). Opening a tree accounts for the
    // first one, so a test that opens and then expands a node expects 2.
    size_t listings()
    {
        size_t n = 0;
        for (const auto &r : emu().requests())
            if (r.path == "/api/fileops/list")
                ++n;
        return n;
    }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<EmulatorFixture>(QFINDTESTDATA("../../emulator/seed/browser.json"));
        QVERIFY(m_emu->ok());
        m_emu->signIn(kAccount);
    }
    // Qt Test calls this before every test function and every data row, so no row sees the
    // requests of the one before.
    void init()
    {
        emu().clearFaults();
        emu().clearRequests();
    }
    void cleanupTestCase() { m_emu.reset(); }

    // Each difference between the dialogs is an option: whether opening empties the target,
    // and how a tap treats the expansion once it has chosen or cleared the target.
    void optionsDecideOpeningAndTaps_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("node");  // "Home" or a top-level folder
        QTest::addColumn<bool>("expandedBefore");
        QTest::addColumn<bool>("targetBefore");
        QTest::addColumn<bool>("targetAfter");
        QTest::addColumn<bool>("expandedAfter");
        QTest::addColumn<bool>("request");  // the tap lists the node's children

        // Move and copy: choosing a node leaves it open, whether it was open or not, while
        // clearing the target flips the expansion.
        for (const char *kind : {"move", "copy"}) {
            const QString k = QString::fromLatin1(kind);
            QTest::newRow(qPrintable(k + ": closed, not target"))
                << k << QStringLiteral("Docs") << false << false << true << true << true;
            QTest::newRow(qPrintable(k + ": closed, target"))
                << k << QStringLiteral("Docs") << false << true << false << true << true;
            QTest::newRow(qPrintable(k + ": open, not target"))
                << k << QStringLiteral("Docs") << true << false << true << true << false;
            QTest::newRow(qPrintable(k + ": open, target"))
                << k << QStringLiteral("Docs") << true << true << false << false << false;
            // Home needs no request when it expands: the listing made by open() has already
            // brought its children.
            QTest::newRow(qPrintable(k + ": root"))
                << k << QStringLiteral("Home") << false << false << true << true << false;
        }
        // Upload: every tap flips the expansion, whatever happens to the target. The rule
        // therefore parts from move and copy only for a node that is open and not the target: here
        // it closes, there it stays open.
        for (const char *kind : {"upload", "upload, emptied"}) {
            const QString k = QString::fromLatin1(kind);
            QTest::newRow(qPrintable(k + ": closed, not target"))
                << k << QStringLiteral("Docs") << false << false << true << true << true;
            QTest::newRow(qPrintable(k + ": closed, target"))
                << k << QStringLiteral("Docs") << false << true << false << true << true;
            QTest::newRow(qPrintable(k + ": open, not target"))
                << k << QStringLiteral("Docs") << true << false << true << false << false;
            QTest::newRow(qPrintable(k + ": open, target"))
                << k << QStringLiteral("Docs") << true << true << false << false << false;
            QTest::newRow(qPrintable(k + ": root"))
                << k << QStringLiteral("Home") << false << false << true << true << false;
            QTest::newRow(qPrintable(k + ": open root, target"))
                << k << QStringLiteral("Home") << true << true << false << false << false;
        }
    }
    void optionsDecideOpeningAndTaps()
    {
        QFETCH(QString, kind);
        QFETCH(QString, node);
        QFETCH(bool, expandedBefore);
        QFETCH(bool, targetBefore);
        QFETCH(bool, targetAfter);
        QFETCH(bool, expandedAfter);
        QFETCH(bool, request);

        Dialog d(kind);
        FolderTreeModel &tree = *d.tree;
        // Opening: the copy dialog (and the file table's upload dialog) empty their target;
        // the move dialog and the upload tab keep it.
        d.setTarget(QStringLiteral("kept-from-before"));
        // The target set just before matches no folder, so a value still there afterwards was kept
        // by open() and not chosen anew from the listing.
        tree.open();
        const bool empties = kind == QLatin1String("copy") || kind == QLatin1String("upload, emptied");
        QCOMPARE(d.target(), empties ? QString() : QStringLiteral("kept-from-before"));
        QTRY_COMPARE(tree.rowCount(), 1);
        const QModelIndex home = tree.index(0, 0);
        QCOMPARE(tree.rowCount(home), 5);
        QCOMPARE(tree.data(home).toString(), QStringLiteral("Home"));

        const QModelIndex at = node == QLatin1String("Home") ? home : tree.indexOfLinkCode("Docs000001");
        QVERIFY(at.isValid());
        // Persistent, because rows are inserted below this node while the test still uses it; a
        // plain QModelIndex must not be held across model changes.
        QPersistentModelIndex row(at);
        if (expandedBefore) {
            tree.expand(row);
            // Lets the listing started by this preparation end first, so that it cannot be
            // mistaken for one caused by the tap.
            QTRY_VERIFY(!tree.isListing(row));
        }
        const QString code = tree.data(row, FolderTreeModel::LinkCodeRole).toString();
        // "elsewhere" rather than an empty code: the tap has to replace another target, not merely
        // fill a blank.
        d.setTarget(targetBefore ? code : QStringLiteral("elsewhere"));
        QCOMPARE(tree.data(row, FolderTreeModel::IsTargetRole).toBool(), targetBefore);

        QSignalSpy expansion(&tree, &FolderTreeModel::expandedChanged);
        const size_t sent = listings();
        tree.tap(row);
        QCOMPARE(d.target(), targetAfter ? code : QString());
        QCOMPARE(d.location(), targetAfter ? tree.data(row, FolderTreeModel::LocationRole).toString() : QString());
        QCOMPARE(tree.data(row, FolderTreeModel::IsTargetRole).toBool(), targetAfter);
        QCOMPARE(tree.isExpanded(row), expandedAfter);
        // One signal for a real change and none otherwise. For an open node that is not the
        // target, move goes from true to true and expects 0, upload goes from true to false and
        // expects 1.
        QCOMPARE(expansion.size(), expandedAfter == expandedBefore ? 0 : 1);
        if (request) {
            QTRY_COMPARE(listings(), sent + 1);
            QTRY_VERIFY(!tree.isListing(row));
            QCOMPARE(tree.rowCount(row), 1);  // Docs holds Sub
            QCOMPARE(tree.data(tree.index(0, 0, row)).toString(), QStringLiteral("Sub"));
            QCOMPARE(tree.data(tree.index(0, 0, row), FolderTreeModel::LocationRole).toString(),
                     QStringLiteral("Docs/Sub"));
        } else {
            // Gives an unwanted request time to show up in the log; comparing at once could pass
            // before it was sent.
            QVERIFY(test::waitRepliesHandled());
            QCOMPARE(listings(), sent);
        }
    }

    // An older top listing answering after a newer one does not replace the newer tree.
    void olderUploadTopListingDoesNotOverwriteNewer()
    {
        UploadModel model;
        m_emu->lateReply("/api/fileops/list", 200, folders({"Old"}), 400);
        model.getFolderList();
        // The first request must have reached the emulator, and taken the late answer, before the
        // second answer is scripted.
        QTRY_COMPARE(listings(), size_t(1));
        m_emu->reply("/api/fileops/list", 200, folders({"New"}));
        model.getFolderList();
        QTRY_COMPARE(model.listFolder().size(), 1);
        QVERIFY(test::waitRepliesHandled());  // the older reply has arrived by now
        // Proves that both requests went out, so there really was an older answer that could have
        // done damage.
        QCOMPARE(listings(), size_t(2));
        // The top list holds a single root entry; the listed folders are its subFolders.
        QCOMPARE(model.listFolder().first().subFolders->first().name, QStringLiteral("New"));
    }

    // A node expanded, collapsed and expanded again: only the newest listing reaches it.
    void olderNodeListingDoesNotOverwriteNewer()
    {
        Dialog d(QStringLiteral("upload"));
        FolderTreeModel &tree = *d.tree;
        tree.open();
        QTRY_COMPARE(tree.rowCount(), 1);
        const QPersistentModelIndex docs(tree.indexOfLinkCode("Docs000001"));
        m_emu->lateReply("/api/fileops/list", 200, folders({"Old1", "Old2"}, "/Docs"), 400);
        tree.expand(docs);
        // One listing from open() and one from this expand. Waiting for it ties the late answer to
        // the first expansion; the next one gets the emulator's own content, the single folder
        // Sub.
        QTRY_COMPARE(listings(), size_t(2));
        tree.collapse(docs);
        tree.expand(docs);
        QTRY_VERIFY(!tree.isListing(docs));
        // Checked here and again once the late answer is in: had that been applied, Docs would
        // show the two rows Old1 and Old2.
        QCOMPARE(tree.rowCount(docs), 1);
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(tree.rowCount(docs), 1);
        QCOMPARE(tree.data(tree.index(0, 0, docs)).toString(), QStringLiteral("Sub"));
    }

    // A reply for a node that is gone (its parent collapsed) writes nothing, and crashes nothing.
    void replyForRemovedNodeIsDropped()
    {
        Dialog d(QStringLiteral("move"));
        FolderTreeModel &tree = *d.tree;
        tree.open();
        QTRY_COMPARE(tree.rowCount(), 1);
        const QPersistentModelIndex docs(tree.indexOfLinkCode("Docs000001"));
        tree.expand(docs);
        QTRY_COMPARE(tree.rowCount(docs), 1);
        const QPersistentModelIndex sub(tree.index(0, 0, docs));
        m_emu->lateReply("/api/fileops/list", 200, folders({"Late"}, "/Docs/Sub"), 300);
        tree.expand(sub);
        // Holds right after expand(), without a wait: the node counts as listing from the call on,
        // not from the answer.
        QVERIFY(tree.isListing(sub));
        tree.collapse(docs);  // drops what Sub held, and its reply
        QVERIFY(!tree.isExpanded(sub));
        QVERIFY(!tree.isListing(sub));
        QVERIFY(test::waitRepliesHandled());
        // An invalid index would stand for the top of the tree, which has one row, Home. So 0 also
        // shows that the index of Sub still points at a node.
        QCOMPARE(tree.rowCount(sub), 0);
        // Re-expanding shows the last children at once, collapsed, and lists again.
        tree.expand(docs);
        // Compared without waiting, so the row can only come from the children kept through the
        // collapse, not from the new answer.
        QCOMPARE(tree.rowCount(docs), 1);
        QVERIFY(!tree.isExpanded(tree.index(0, 0, docs)));
        QTRY_VERIFY(!tree.isListing(docs));
    }

    // A folder's name holding bidi controls is displayed without them, so that every view over
    // the tree shows it so; the name as it is stays under the edit role and in the node.
    void displayedNamesHaveNoBidiControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("override") << QStringLiteral("photo\u202Egpj.exe") << QStringLiteral("photogpj.exe");
        // Four controls are taken out, U+200F, U+2066, U+2069 and U+200E, which leaves the letters
        // a, b and c in their order.
        QTest::newRow("isolate and marks") << QStringLiteral("\u200Fa\u2066b\u2069\u200Ec") << QStringLiteral("abc");
        QTest::newRow("plain") << QStringLiteral("plain name") << QStringLiteral("plain name");
    }
    void displayedNamesHaveNoBidiControls()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        Dialog d(QStringLiteral("upload"));
        FolderTreeModel &tree = *d.tree;
        tree.open();
        QTRY_COMPARE(tree.rowCount(), 1);
        const QPersistentModelIndex docs(tree.indexOfLinkCode("Docs000001"));
        // Scripted after the tree is open, since otherwise the top listing would take this answer.
        m_emu->reply("/api/fileops/list", 200, folders({name}, "/Docs"));
        tree.expand(docs);
        QTRY_COMPARE(tree.rowCount(docs), 1);
        const QModelIndex row = tree.index(0, 0, docs);
        QCOMPARE(row.data(Qt::DisplayRole).toString(), shown);
        QCOMPARE(row.data(Qt::EditRole).toString(), name);
        QCOMPARE(tree.node(row).name, name);
    }

    // A new listing of a node merges by id: rows still listed keep their state.
    void relistingMergesById()
    {
        Dialog d(QStringLiteral("upload"));
        FolderTreeModel &tree = *d.tree;
        tree.open();
        QTRY_COMPARE(tree.rowCount(), 1);
        const QPersistentModelIndex docs(tree.indexOfLinkCode("Docs000001"));
        // A and B get the codes c-A and c-B here and again in the later answer, which is what lets
        // the tree recognise them.
        m_emu->reply("/api/fileops/list", 200, folders({"A", "B"}, "/Docs"));
        tree.expand(docs);
        QTRY_COMPARE(tree.rowCount(docs), 2);
        const QPersistentModelIndex a(tree.index(0, 0, docs));
        m_emu->reply("/api/fileops/list", 200, folders({"A1"}, "/Docs/A"));
        tree.expand(a);
        QTRY_COMPARE(tree.rowCount(a), 1);
        // Docs listed again (without collapsing it): A stays with its child; C arrives.
        m_emu->reply("/api/fileops/list", 200, folders({"A", "B", "C"}, "/Docs"));
        // Both spies start after A, B and A1 are in, so they record only what the second listing
        // of Docs does.
        QSignalSpy inserted(&tree, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&tree, &QAbstractItemModel::modelReset);
        // Docs is still expanded: calling expand() on an open node lists it again.
        tree.expand(docs);
        QTRY_COMPARE(tree.rowCount(docs), 3);
        QCOMPARE(reset.size(), 0);
        // The one insertion is for C. Removing and re-adding A and B would show up here as more,
        // or would cost A its persistent index and its child.
        QCOMPARE(inserted.size(), 1);
        QVERIFY(a.isValid());
        QVERIFY(tree.isExpanded(a));
        QCOMPARE(tree.rowCount(a), 1);
        // The node's own list has to agree with the rows the model reports.
        QCOMPARE(tree.node(docs).subFolders->size(), 3);
    }

    // A folder of 20,000 folders: its listing puts every one in the tree, as one insertion, and
    // listing it again keeps them all in place.
    void listsEveryFolderOfALargeFolder()
    {
        const std::string owner = m_emu->userId(kAccount);
        // Created straight in the emulator's state, before open(), so that the top listing already
        // contains it.
        const auto many = m_emu->state().createFolder(owner, "0", "Many");
        QVERIFY(many);
        QSet<QString> names;
        for (int i = 1; i <= 20000; ++i) {
            // Padded to five digits, from "Folder 00001" to "Folder 20000", so every name is
            // distinct.
            const QString name = QStringLiteral("Folder %1").arg(i, 5, 10, QLatin1Char('0'));
            QVERIFY(m_emu->state().createFolder(owner, many->code, name.toStdString()));
            names.insert(name);
        }
        Dialog d(QStringLiteral("upload"));
        FolderTreeModel &tree = *d.tree;
        tree.open();
        QTRY_COMPARE(tree.rowCount(), 1);
        QTRY_VERIFY(tree.indexOfLinkCode(QString::fromStdString(many->code)).isValid());
        const QPersistentModelIndex folder(tree.indexOfLinkCode(QString::fromStdString(many->code)));
        // Set up after the top rows are in, so it counts only insertions made for the large
        // folder.
        QSignalSpy inserted(&tree, &QAbstractItemModel::rowsInserted);
        tree.expand(folder);
        QTRY_COMPARE_WITH_TIMEOUT(tree.rowCount(folder), 20000, 60000);
        QCOMPARE(inserted.size(), 1);
        QSet<QString> shown;
        for (int r = 0; r < tree.rowCount(folder); ++r) {
            const QModelIndex row = tree.index(r, 0, folder);
            shown.insert(row.data().toString());
            QCOMPARE(row.data(FolderTreeModel::LocationRole).toString(),
                     QStringLiteral("Many/") + row.data().toString());
        }
        // Sets ignore the order of rows but still catch a duplicate: 20,000 rows with one name
        // twice would give only 19,999 names.
        QCOMPARE(shown, names);

        tree.collapse(folder);
        tree.expand(folder);
        QTRY_VERIFY_WITH_TIMEOUT(!tree.isListing(folder), 60000);
        QCOMPARE(tree.rowCount(folder), 20000);
        // Still the insertion from the first listing: the children survive the collapse, and the
        // second listing finds each of them by its id and adds nothing.
        QCOMPARE(inserted.size(), 1);
        // The emulator's state outlives the test function, and the tap test counts exactly five
        // folders below Home, so the extra one is taken out again.
        QVERIFY(m_emu->state().remove(owner, many->code) > 0);
    }
};

NUVEXA_TEST_MAIN(TestFolderTree)
#include "tst_foldertree.moc"
