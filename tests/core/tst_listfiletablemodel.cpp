// The remote folder browser model against the service emulator: paging, session expiry, every
// file operation's outcomes, the move and copy target tree, and the table adapter.
#include "emulatorfixture.h"
#include "filetablecheck.h"
#include "modeltester.h"
#include "opprobe.h"
#include "replywait.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/browser/listfiletableitemmodel.h"
#include "core/browser/listfiletablemodel.h"
#include "core/net/apiclient.h"
#include "state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;
using nuvexa::test::OpProbe;

namespace {

// The seed has to hold this account. initTestCase turns it into the user id that lookups in the
// emulator's state need, and signIn opens a session for it before each test.
const char *const kAccount = "browser@nuvexa.test";
const char *const kDeadApi = "https://127.0.0.1:1/";  // nothing listens on port 1

// Names in table order, the back row included as "....", so a comparison checks the order and the
// back row along with the content.
QStringList names(const ListFileTableModel &m)
{
    QStringList out;
    for (const FileTable &r : m.listFileTable())
        out.append(r.name);
    return out;
}

// Link codes in table order. The back row's code is "back", which lets a test count back rows and
// so notice a page that added a second one.
QStringList codes(const ListFileTableModel &m)
{
    QStringList out;
    for (const FileTable &r : m.listFileTable())
        out.append(r.code);
    return out;
}

// Null means that no row has the code. Several tests use that as their check that a row has left
// the table, so they look the row up again after each operation.
const FileTable *rowByCode(const ListFileTableModel &m, const QString &code)
{
    for (const FileTable &r : m.listFileTable())
        if (r.code == code)
            return &r;
    return nullptr;
}

// Every operation and the path its request goes to.
QList<QPair<FileOperations::Action, QString>> operationRoutes()
{
    // The data functions make their rows from this list. An operation added here also needs a case
    // in startAccepted, or its tests start nothing and their check of the busy flag fails.
    return {
        {FileOperations::Delete, "/api/fileops/delete"},
        {FileOperations::ChangeSecure, "/api/fileops/changeSecure"},
        {FileOperations::SetDirectLink, "/api/share/SetDirectLink"},
        {FileOperations::Move, "/api/fileops/move"},
        {FileOperations::CreateFolder, "/api/fileops/createFolder"},
        {FileOperations::Rename, "/api/fileops/rename"},
        {FileOperations::SetPass, "/api/fileops/createFilePass"},
        {FileOperations::Duplicate, "/api/fileops/duplicate"},
    };
}

// Starts one operation with arguments that the emulator accepts.
OperationCall *startAccepted(ListFileTableModel &m, FileOperations::Action op)
{
    // The codes are those of seeded files and folders. Move takes SubFile001, which is not among
    // the rows of "Docs", so an accepted move does not depend on the rows that the tests list
    // first.
    switch (op) {
    case FileOperations::Delete: return m.deleteFile({"Private001"});
    case FileOperations::ChangeSecure: return m.changeSecureFile({"Plain00001"}, 1);
    case FileOperations::SetDirectLink: return m.setDirectLinkFile({"Plain00001"}, 1);
    case FileOperations::Move: return m.move({"SubFile001"}, "Docs000001");
    case FileOperations::CreateFolder: return m.createFolder("Fresh", "Empty00001");
    case FileOperations::Rename: return m.rename("renamed.txt", "Plain00001");
    case FileOperations::SetPass: return m.setPassFile("Plain00001", "pw");
    case FileOperations::Duplicate: return m.duplicateFile("Plain00001", "Empty00001");
    // Null stands for an operation without a case here; acceptedWithoutWords checks for it before
    // it attaches a spy to the call.
    default: return nullptr;
    }
}

}  // namespace

// One emulator serves the whole class, reseeded before each test, while each test builds its own
// model. Outcomes are checked on up to three sides: what the model and its adapter show, which
// requests the emulator recorded, and what the emulator's state holds afterwards.
class TestListFileTableModel : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    // Read once in initTestCase and used in every later lookup of a node, so a reseed has to give
    // the account the same id again.
    std::string m_userId;
    // Replaced at each sign-in. The listing test expects exactly this id in the Cookie header, so
    // it must be that of the latest session.
    QString m_sessionId;

    emu::Emulator &emu() { return m_emu->emulator(); }
    emu::State &state() { return m_emu->emulator().state(); }

    // The session comes from the emulator, but the client's login flag is written here by hand.
    // The expiry test needs it set in order to see it cleared, and the refusal tests in order to
    // see it kept.
    void signIn()
    {
        m_sessionId = QString::fromStdString(m_emu->signIn(kAccount).id);
        Settings::instance().setFlag(keys::IsLogin, true);
    }

    // Tests take back() of the result for the latest request. That is undefined on an empty
    // vector, so the operation has to have been waited for first.
    std::vector<emu::RecordedRequest> requestsTo(const std::string &path) { return test::requestsTo(emu(), path); }

    static QJsonObject bodyOf(const emu::RecordedRequest &r) { return test::bodyOf(r); }

    // Lists the whole first page of a folder, as the view does when it enters it.
    void enter(ListFileTableModel &m, const QString &path)
    {
        m.setCurrentPathFolder(path);
        // The paging state belongs to the folder shown before. With canLoadMore still false the
        // plain getFiles would send nothing, and with a page above 0 it would ask for a later
        // page. The rows are emptied so that the reply starts a new list with its own back row.
        m.setCurrentPage(0);
        m.setCanLoadMore(true);
        m.setListFileTable({});
        m.getFiles(path);
        // Waiting here lets callers read the rows on their next line. The macro returns from this
        // helper alone when it times out: the test is recorded as failed, but the caller carries
        // on.
        QTRY_VERIFY(!m.isLoadingGetFile());
    }

    // Waits for the outcome of an operation: the alert (or, for a drag, the busy flag).
    static void waitFor(ListFileTableModel &m, FileOperations::Action op)
    {
        const OpProbe p = OpProbe::of(op);
        QTRY_VERIFY(!m.property(p.busy).toBool());
    }

private slots:
    void initTestCase()
    {
        // QFINDTESTDATA gives an empty string when it finds no such file, so the path is checked
        // before the emulator is built from it.
        const QString seed = QFINDTESTDATA("../../emulator/seed/browser.json");
        QVERIFY(!seed.isEmpty());
        m_emu = std::make_unique<EmulatorFixture>(seed);
        QVERIFY(m_emu->ok());
        m_userId = m_emu->userId(kAccount);
        QVERIFY(!m_userId.empty());
    }

    // Qt Test calls this before each test function and also before each data row, so no row sees
    // files that an earlier one moved, renamed or deleted.
    void init()
    {
        // Each test starts from the seed again.
        m_emu->reseed();
        // Both settings end up in texts that are compared literally: the web address is the start
        // of every row's link, and the language decides the wording of the alerts.
        Settings::instance().setText(keys::WebClientUrl, QStringLiteral("https://web.nuvexa.test/"));
        Settings::instance().setText(keys::Language, QStringLiteral("en"));
        signIn();
    }

    void cleanupTestCase() { m_emu.reset(); }

    // ---- construction ---------------------------------------------------------------------

    void newModelState()
    {
        Settings::instance().setText(keys::Token, QStringLiteral("tok"));
        ListFileTableModel m;
        QVERIFY(m.listFileTable().isEmpty());
        QCOMPARE(m.currentPage(), 0);
        QVERIFY(m.canLoadMore());
        QVERIFY(!m.isLoadingGetFile());
        // OpProbe gives the names of an operation's four properties: busy, error, alert and
        // message. Reading them by name lets one loop cover every action from 0 up to ActionCount.
        for (int op = 0; op < FileOperations::ActionCount; ++op) {
            const OpProbe p = OpProbe::of(FileOperations::Action(op));
            QVERIFY(!m.property(p.busy).toBool());
            QVERIFY(!m.property(p.error).toBool());
            QVERIFY(!m.property(p.alert).toBool());
            QCOMPARE(m.property(p.message).toString(), QString());
        }
        QVERIFY(m.listFolder().isEmpty());
        QVERIFY(m.selectedFileFolderToUpload().isEmpty());
        // Settings-backed members read the store at every use.
        QCOMPARE(m.logToken(), QStringLiteral("tok"));
        Settings::instance().setText(keys::Token, QStringLiteral("tok2"));
        QCOMPARE(m.logToken(), QStringLiteral("tok2"));
    }

    // ---- listing ----------------------------------------------------------------------------

    void firstPageWithItems()
    {
        ListFileTableModel m;
        enter(m, "Docs");
        // Six seeded entries and the back row make seven rows, the count that other tests compare
        // with when they expect "Docs" to be unchanged.
        QCOMPARE(names(m),
                 QStringList({"....", "Sub", "direct.mp4", "locked.zip", "plain.txt", "private.txt", "secure.bin"}));
        QVERIFY(m.listFileTable().first().isBackRow());
        // Six entries are fewer than the limit of 500, so the page is known to be the last: paging
        // stops and the page number stays 0. A full page behaves otherwise, see exactlyOnePage.
        QVERIFY(!m.canLoadMore());
        QCOMPARE(m.currentPage(), 0);

        const auto sent = requestsTo("/api/fileops/list");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].method, std::string("GET"));
        // The raw query is compared as text, so the order of the parameters and their encoding
        // count as well as their values.
        QCOMPARE(sent[0].rawQuery, std::string("dirOnly=0&limit=500&pageIndex=0&path=Docs"));
        QCOMPARE(sent[0].headers.find("Cookie")->second, "session_id=" + m_sessionId.toStdString());
        QCOMPARE(sent[0].headers.find("Content-Type")->second, std::string("application/json; charset=UTF-8"));

        // Fields as the service sends them, with the client's web link.
        const FileTable *sub = rowByCode(m, "Sub0000001");
        QVERIFY(sub);
        // Type "0" is a folder, and the type decides the link: this row's goes to /folder/ and the
        // locked file's below to /file/, each ending in the row's code.
        QCOMPARE(sub->type, QStringLiteral("0"));
        QCOMPARE(sub->linkcode, QStringLiteral("https://web.nuvexa.test/folder/Sub0000001"));
        QCOMPARE(sub->path, QStringLiteral("/Docs"));
        const FileTable *locked = rowByCode(m, "Locked0001");
        QCOMPARE(locked->linkcode, QStringLiteral("https://web.nuvexa.test/file/Locked0001"));
        QCOMPARE(locked->pwd, QStringLiteral("pw1"));
        QCOMPARE(locked->size, QStringLiteral("4 KB"));
        QCOMPARE(rowByCode(m, "Plain00001")->pwd, QString());
        QCOMPARE(rowByCode(m, "Secure0001")->secure, QStringLiteral("1"));
        QCOMPARE(rowByCode(m, "Direct0001")->directlink, QStringLiteral("1"));
        QCOMPARE(rowByCode(m, "Private001")->is_public, QStringLiteral("-1"));
    }

    void rootDatesAndSizes()
    {
        ListFileTableModel m;
        // The empty path lists the root, and the root too gets a back row first.
        enter(m, "");
        QCOMPARE(m.listFileTable().first().code, QStringLiteral("back"));
        const FileTable *root = rowByCode(m, "Root000001");
        QVERIFY(root);
        // The date is an optional text, so the expected value is wrapped as well: an absent date
        // would not compare equal to an empty one.
        QCOMPARE(root->modified, std::optional<QString>(QStringLiteral("30/12/2024")));
        QCOMPARE(root->size, QStringLiteral("1.5 MB"));
        QCOMPARE(root->path, QStringLiteral("/"));
        QCOMPARE(root->allow_follow, std::optional<bool>(false));
        QCOMPARE(root->num_follower, QStringLiteral("0"));
    }

    void firstPageEmpty()
    {
        ListFileTableModel m;
        enter(m, "Empty");
        // An empty folder still shows its back row, so the user has a way out. This differs from a
        // reply that is no array, after which the table has no rows at all.
        QCOMPARE(codes(m), QStringList{"back"});
        QVERIFY(!m.canLoadMore());
        QCOMPARE(m.currentPage(), 0);
    }

    void exactlyOnePage()
    {
        ListFileTableModel m;
        enter(m, "Exact");
        // The folder holds 500 files, which with the back row makes 501 rows. A full page cannot
        // tell whether more follow, so canLoadMore stays true and the page number moves on to 1.
        QCOMPARE(m.listFileTable().size(), 501);
        QVERIFY(m.canLoadMore());
        QCOMPARE(m.currentPage(), 1);

        // The next page is empty: nothing appended (no second back row), no more paging.
        m.getFiles("Exact");
        QTRY_VERIFY(!m.isLoadingGetFile());
        QCOMPARE(m.listFileTable().size(), 501);
        QVERIFY(!m.canLoadMore());
        QCOMPARE(m.currentPage(), 1);
        QCOMPARE(requestsTo("/api/fileops/list").back().rawQuery,
                 std::string("dirOnly=0&limit=500&pageIndex=1&path=Exact"));

        // Nothing more can load: the plain form sends nothing.
        m.getFiles("Exact");
        // The busy flag staying down is not proof enough. Replies are let through before the count
        // is compared, so that a request sent by mistake would be seen as a third one.
        QVERIFY(!m.isLoadingGetFile());
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(requestsTo("/api/fileops/list").size(), size_t(2));
    }

    void pagesAppendAsOneInsertion()
    {
        ListFileTableModel m;
        ListFileTableItemModel table(&m);
        test::attachModelTester(&table);
        QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(&m, &ListFileTableModel::listFileTableChanged);
        enter(m, "Big");
        // Entering the folder changed the list too, first when it was emptied and then with its
        // first page. Clearing the spy here leaves just the two appended pages to count.
        changes.clear();
        QCOMPARE(table.rowCount(), 501);
        for (int page = 1; page <= 2; ++page) {
            m.getFiles("Big");
            QTRY_VERIFY(!m.isLoadingGetFile());
        }
        // The folder's 1205 files come as pages of 500, 500 and 205. The last is short, so paging
        // ends and the page number stays at 2.
        QCOMPARE(m.listFileTable().size(), 1 + 1205);
        QCOMPARE(table.rowCount(), 1206);
        QVERIFY(!m.canLoadMore());
        QCOMPARE(m.currentPage(), 2);
        // This spy was not cleared, so it counts the first page as well: three insertions against
        // the two list changes counted below.
        QCOMPARE(inserted.size(), 3);  // one insertion per page
        QCOMPARE(changes.size(), 2);  // one change per appended page
        // The first page filled rows 0 to 500, so the second has to be announced as rows 501 to
        // 1000. A wrong range here would leave an attached view with wrong rows.
        QCOMPARE(inserted.at(1).at(1).toInt(), 501);
        QCOMPARE(inserted.at(1).at(2).toInt(), 1000);
        // The back row holds index 0, so a file's index equals the number in its name: index 1001
        // is f1001, the first file of the third page.
        QCOMPARE(m.listFileTable().at(1001).name, QStringLiteral("f1001.bin"));
        QCOMPARE(m.listFileTable().last().name, QStringLiteral("f1205.bin"));

        // The adapter shows the row's texts and never the password.
        QCOMPARE(table.data(table.index(1, ListFileTableItemModel::NameColumn)).toString(),
                 QStringLiteral("f0001.bin"));
        QCOMPARE(table.data(table.index(1, ListFileTableItemModel::SizeColumn)).toString(), QStringLiteral("10 bytes"));
        // The back row is no file, so its size cell is empty instead of showing a size of nothing.
        QCOMPARE(table.data(table.index(0, ListFileTableItemModel::SizeColumn)).toString(), QString());
        QVERIFY(table.data(table.index(0, 0), ListFileTableItemModel::IsBackRowRole).toBool());
        QCOMPARE(table.headerData(ListFileTableItemModel::DownloadCountColumn, Qt::Horizontal).toString(),
                 QStringLiteral("Download Count"));
    }

    // No role of the adapter hands out a file's password, the whole-row role included.
    void noRoleCarriesThePassword()
    {
        ListFileTableModel m;
        ListFileTableItemModel table(&m);
        test::attachModelTester(&table);
        enter(m, "Docs");
        const FileTable *locked = rowByCode(m, "Locked0001");
        QVERIFY(locked);
        QCOMPARE(locked->pwd, QStringLiteral("pw1"));  // the model keeps it for the password dialog
        const int row = int(m.listFileTable().indexOf(*locked));
        QVERIFY(table.data(table.index(row, 0), ListFileTableItemModel::HasPasswordRole).toBool());
        // Every built-in role below Qt::UserRole is tried along with the adapter's own. Those are
        // read from the enum's meta data, so a role added later is covered without a change here.
        QList<int> roles;
        for (int role = 0; role < Qt::UserRole; ++role)
            roles.append(role);
        const QMetaEnum ours = QMetaEnum::fromType<ListFileTableItemModel::Role>();
        for (int i = 0; i < ours.keyCount(); ++i)
            roles.append(ours.value(i));
        for (int column = 0; column < table.columnCount(); ++column) {
            for (int role : roles) {
                const QVariant v = table.data(table.index(row, column), role);
                // A row carried inside a QVariant gives an empty text from toString, so the text
                // check below would pass even with a password in it. It therefore has to be
                // unpacked and its field looked at.
                if (v.canConvert<FileTable>())
                    QVERIFY2(v.value<FileTable>().pwd.isEmpty(), qPrintable(QString::number(role)));
                QVERIFY2(!v.toString().contains(QLatin1String("pw1")), qPrintable(QString::number(role)));
            }
        }
        // Proves that the whole-row role does hand out the locked file's row, so the loop above
        // examined a real row and not an empty variant.
        QCOMPARE(table.data(table.index(row, 0), ListFileTableItemModel::RowRole).value<FileTable>().code,
                 QStringLiteral("Locked0001"));
    }

    void plainFormDroppedWhileBusy()
    {
        ListFileTableModel m;
        // The delay keeps the first request open long enough for the second call to find the table
        // busy.
        m_emu->delay("/api/fileops/list", 300);
        m.getFiles("Docs");
        QVERIFY(m.isLoadingGetFile());
        m.getFiles("Docs");
        QTRY_VERIFY(!m.isLoadingGetFile());
        QVERIFY(test::waitRepliesHandled());
        // One request and seven rows: the second call was dropped, not queued behind the first, or
        // the folder would have been asked for twice.
        QCOMPARE(requestsTo("/api/fileops/list").size(), size_t(1));
        QCOMPARE(m.listFileTable().size(), 7);
    }

    // The reload form is sent while a page is in flight; the older reply is dropped instead of
    // being appended to the reloaded rows.
    void reloadWhilePageInFlight()
    {
        ListFileTableModel m;
        m_emu->delay("/api/fileops/list", 400);
        m.getFiles("Big");
        // The second argument makes this a reload. Without it the call would be dropped while the
        // first page is on its way, as plainFormDroppedWhileBusy shows.
        m.getFiles("Big", true);
        QVERIFY(m.isLoadingGetFile());
        QTRY_COMPARE(requestsTo("/api/fileops/list").size(), size_t(2));
        QTRY_VERIFY(!m.isLoadingGetFile());
        QVERIFY(test::waitRepliesHandled());  // let the slow first reply arrive too
        // Had the older page been taken as well, the rows would go past 501, or the page number
        // past 1. The count of back rows catches a second first page.
        QCOMPARE(m.listFileTable().size(), 501);
        QCOMPARE(m.currentPage(), 1);
        QCOMPARE(codes(m).count("back"), 1);
    }

    // The view leaves a folder while its page is in flight: the new folder's page is sent at
    // once and the late reply of the old one is dropped.
    void replyForLeftFolderDropped()
    {
        ListFileTableModel m;
        m_emu->delay("/api/fileops/list", 400);
        m.setCurrentPathFolder("Big");
        m.getFiles("Big");
        QVERIFY(m.isLoadingGetFile());
        // Changing the folder is what lets the plain getFiles below go out although the page of
        // "Big" is still in flight; for the same folder it would be dropped.
        m.setCurrentPathFolder("Docs");
        m.setCurrentPage(0);
        m.setCanLoadMore(true);
        m.setListFileTable({});
        m.getFiles("Docs");
        QTRY_COMPARE(requestsTo("/api/fileops/list").size(), size_t(2));
        QTRY_VERIFY(!m.isLoadingGetFile());
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(names(m).size(), 7);
        QVERIFY(rowByCode(m, "Plain00001"));
        // These two values tell whose page was handled last. "Docs" is short and leaves false and
        // 0, while a full page of "Big" would have left true and 1.
        QVERIFY(!m.canLoadMore());
        QCOMPARE(m.currentPage(), 0);
    }

    // The rows the model keeps read back exactly as the row builder makes them from the same
    // reply: every text, null and empty ones apart, absent and present optional ones apart.
    void rowsReadBackAsBuilt_data()
    {
        QTest::addColumn<QByteArray>("body");  // empty: the emulator's own listing of "Docs"
        QTest::newRow("seeded folder") << QByteArray();
        QJsonArray shapes{
            QJsonObject{{"id", "1"}, {"linkcode", "Abs0000001"}, {"name", "absent.txt"}, {"type", "1"}},
            QJsonObject{{"id", ""},
                        {"linkcode", "Emp0000001"},
                        {"name", ""},
                        {"secure", ""},
                        {"is_public", ""},
                        {"shared", ""},
                        {"directlink", ""},
                        {"type", ""},
                        {"path", ""},
                        {"owner_id", ""},
                        {"pid", ""},
                        {"size", ""},
                        {"downloadcount", ""},
                        {"deleted", ""},
                        {"mimetype", ""},
                        {"created", ""},
                        {"modified2", ""},
                        {"modified", ""},
                        {"file_type", ""},
                        {"pwd", ""},
                        {"crc32", ""},
                        {"folder_path", ""},
                        {"storage_id", ""},
                        {"realname", ""},
                        {"lastdownload", ""},
                        {"allow_follow", false},
                        {"num_follower", 0}},
            QJsonObject{{"id", 7},
                        {"linkcode", "Num0000001"},
                        {"name", "numbers.bin"},
                        {"type", "1"},
                        {"size", 12345},
                        {"downloadcount", 3},
                        {"pid", 5},
                        {"created", 1735560000},
                        {"modified", 1735560000},
                        {"allow_follow", "yes"},
                        {"num_follower", "4"}},
            QJsonObject{{"id", "8"},
                        {"linkcode", "Uni0000001"},
                        {"name", "Tài liệu 🎉 文件.txt"},
                        {"realname", "Tài liệu 🎉 文件.txt"},
                        {"path", "/Thư mục 𝄞"},
                        {"type", "0"},
                        {"created", "1735560000"},
                        {"modified2", "1735560000"},
                        {"pwd", "pw"}},
            QJsonObject{{"id", "9"},
                        {"linkcode", "Long000001"},
                        {"name", QString(70000, QLatin1Char('n'))},
                        {"owner_id", QString(300, QLatin1Char('o'))},
                        {"type", "1"}},
            QJsonObject{{"name", "no link code"}},
            QJsonValue(QStringLiteral("not an object")),
            QJsonObject{{"id", "10"},
                        {"linkcode", "Null000001"},
                        {"name", QJsonValue::Null},
                        {"pid", QJsonValue::Null},
                        {"type", "1"}},
        };
        // One reply carries all the shapes, so a row that was skipped or stored badly would also
        // shift or disturb its neighbours. The elements with no link code and the plain text yield
        // no row, while the long names, the numbers and the characters beyond the basic plane have
        // to come through whole.
        QTest::newRow("every shape") << QJsonDocument(shapes).toJson(QJsonDocument::Compact);
    }
    void rowsReadBackAsBuilt()
    {
        QFETCH(QByteArray, body);
        QJsonArray items;
        if (body.isEmpty()) {
            // The same page, asked for directly.
            bool done = false;
            // Sends the listing request itself, past the model, to get the raw items. The limit
            // and page match those of the model's own first page, so both replies hold the same
            // items in the same order.
            ApiClient::shared().get(ApiClient::apiUrl(QStringLiteral("api/fileops/list")), ApiClient::jsonAndCookie(),
                                    {{QStringLiteral("dirOnly"), 0},
                                     {QStringLiteral("limit"), ListFileTableModel::PageSize},
                                     {QStringLiteral("pageIndex"), 0},
                                     {QStringLiteral("path"), QStringLiteral("Docs")}},
                                    this, [&](const ApiOutcome &o) {
                                        items = o.json.toArray();
                                        done = true;
                                    });
            // The callback writes into locals by reference, so its end is waited for before items
            // is read.
            QTRY_VERIFY(done);
            QVERIFY(!items.isEmpty());
        } else {
            items = QJsonDocument::fromJson(body).array();
            QVERIFY(!items.isEmpty());
            m_emu->reply("/api/fileops/list", 200, body.toStdString());
        }
        ListFileTableModel m;
        enter(m, "Docs");
        // The expected rows come from the same builder that the model uses, so this test is about
        // keeping rows and reading them back, not about how the reply is understood. The fields
        // themselves are checked in firstPageWithItems.
        QList<FileTable> expected{FileTable::backRow()};
        for (const QJsonValue &item : std::as_const(items))
            if (const auto row = ListFileTableModel::rowFromItem(item, m.logWebClientUrl()))
                expected.append(*row);
        const FileTableList &rows = m.listFileTable();
        QCOMPARE(rows.size(), expected.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            FileTable want = expected.at(i);
            // The uuid is taken over from the kept row and so left out of the comparison;
            // everything else has to match.
            want.uuid = rows.at(i).uuid;
            // QString's own comparison takes a null text and an empty one as equal. sameExactly is
            // used because a row that swapped the two has to fail here.
            QVERIFY2(test::sameExactly(rows.at(i), want), qPrintable(QString::number(i)));
        }
    }

    // Rows are built from a reply on the thread pool: a page still waiting there when the folder
    // is reloaded is dropped, and the reload's own page is the only one shown.
    void pageBuiltAfterReloadDropped()
    {
        ListFileTableModel m;
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        QSemaphore hold;  // every thread of the pool waits on it: no page is built meanwhile
        // One blocking task for each thread the pool may run. With even one thread left free, the
        // page could be built before the reload and the case under test would not arise.
        for (int i = 0; i < threads; ++i)
            pool->start([&hold] { hold.acquire(); });
        m.getFiles("Big");
        QTRY_COMPARE(requestsTo("/api/fileops/list").size(), size_t(1));
        // Waits for the reply to arrive, not for it to be handled: handling needs a pool thread,
        // and all of them are held until the release below.
        QVERIFY(test::waitRepliesArrived());  // the reply arrives; its rows wait for a thread
        QVERIFY(m.isLoadingGetFile());
        QVERIFY(m.listFileTable().isEmpty());
        m.getFiles("Big", true);
        // Each blocked task takes one permit, so as many are released as tasks were started; with
        // fewer, a task would stay blocked and waitForDone would not return.
        hold.release(threads);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/api/fileops/list").size(), size_t(2), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!m.isLoadingGetFile(), 30000);  // a slow machine builds 500 rows
        pool->waitForDone();
        QVERIFY(test::waitRepliesHandled());
        // One page and its back row. If the page held up in the pool had been added too, there
        // would be more than 501 rows or a second back row.
        QCOMPARE(m.listFileTable().size(), 501);
        QCOMPARE(m.currentPage(), 1);
        QCOMPARE(codes(m).count("back"), 1);
    }

    void pathIsPercentEncoded()
    {
        ListFileTableModel m;
        enter(m, QStringLiteral("Names + 100% ổn/Thư mục con"));
        QCOMPARE(names(m), QStringList({"....", "x.txt"}));
        // The slash stays as the separator, while a space becomes %20, a plus %2B and a percent
        // sign %25. Other letters go out as their UTF-8 bytes, so ổ becomes %E1%BB%95. A bare plus
        // could be read as a space by the service.
        QCOMPARE(requestsTo("/api/fileops/list").back().rawQuery,
                 std::string("dirOnly=0&limit=500&pageIndex=0&path=Names%20%2B%20100%25%20%E1%BB%95n/"
                             "Th%C6%B0%20m%E1%BB%A5c%20con"));
        enter(m, QStringLiteral("Names + 100% ổn"));
        QVERIFY(rowByCode(m, "NameFile01"));
        // The percent sign and the plus in the name come back as they are: names in a reply are
        // plain text and are not decoded like a path.
        QCOMPARE(rowByCode(m, "NameFile01")->name, QStringLiteral("a b+c%d ü.txt"));
    }

    void expiredSessionSignsOut()
    {
        ListFileTableModel m;
        enter(m, "Big");
        QCOMPARE(m.listFileTable().size(), 501);
        // The sessions end after the first page was shown, so the request for the second page is
        // the one that meets the expiry.
        emu().expireAllSessions();
        QSignalSpy loginChanged(&m, &ListFileTableModel::logIsLoginChanged);
        m.getFiles("Big");
        QTRY_VERIFY(!m.isLoadingGetFile());
        QVERIFY(!Settings::instance().flag(keys::IsLogin));
        QVERIFY(!m.logIsLogin());
        QVERIFY(loginChanged.size() >= 1);
        // Signing out leaves the listing as it was: the rows stay, and page 1 is still the one to
        // ask for next.
        QCOMPARE(m.listFileTable().size(), 501);
        QCOMPARE(m.currentPage(), 1);
        QVERIFY(m.canLoadMore());
    }

    // Whatever the listing gets back, the request ends cleanly.
    void listingReplyShapes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        // An empty expected list means not even a back row. A reply that is no array builds
        // nothing, unlike an empty array, which gives the back row alone.
        QTest::newRow("number") << 200 << QByteArray("42") << QStringList();
        QTest::newRow("text") << 200 << QByteArray("\"hello\"") << QStringList();
        QTest::newRow("object code 200") << 200 << QByteArray("{\"code\":200,\"msg\":\"ok\"}") << QStringList();
        QTest::newRow("object without code") << 200 << QByteArray("{\"msg\":\"?\"}") << QStringList();
        // The login flag is checked after every row of this table, so this one shows that 201
        // written as text does not sign the user out.
        QTest::newRow("code as text 201") << 200 << QByteArray("{\"code\":\"201\"}") << QStringList();
        QTest::newRow("not JSON") << 200 << QByteArray("<html>oops</html>") << QStringList();
        QTest::newRow("empty body") << 500 << QByteArray() << QStringList();
        // Elements are judged one by one. The number, the text, the null, the empty array and the
        // object with no link code are skipped without spoiling the rest, and A1 is kept although
        // its name is a number.
        QTest::newRow("mixed array") << 200
                                     << QByteArray(
                                            "[1,\"x\",null,[],{\"name\":\"no code\"},{\"linkcode\":\"A1\",\"name\":7}]")
                                     << QStringList({"back", "A1"});
        // The body's shape decides and not the HTTP status: an array is listed even with status
        // 500.
        QTest::newRow("array with error status")
            << 500 << QByteArray("[{\"linkcode\":\"B1\"}]") << QStringList({"back", "B1"});
    }
    void listingReplyShapes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        m_emu->reply("/api/fileops/list", status, body.toStdString());
        ListFileTableModel m;
        m.getFiles("Docs");
        QTRY_VERIFY(!m.isLoadingGetFile());
        QCOMPARE(codes(m), expected);
        QVERIFY(Settings::instance().flag(keys::IsLogin));
        QCOMPARE(m.currentPage(), 0);
    }

    void listingTransferFailure()
    {
        ListFileTableModel m;
        enter(m, "Big");
        Settings::instance().setText(keys::ApiUrl, kDeadApi);
        m.getFiles("Big");
        // Even a refused connection is reported later and not within the call, so the flag is up
        // here and its fall has to be waited for.
        QVERIFY(m.isLoadingGetFile());
        QTRY_VERIFY(!m.isLoadingGetFile());
        QCOMPARE(m.listFileTable().size(), 501);
        QCOMPARE(m.currentPage(), 1);
        QVERIFY(m.canLoadMore());
        // The same page is asked for again next time.
        Settings::instance().setText(keys::ApiUrl, m_emu->baseUrl());
        m.getFiles("Big");
        QTRY_VERIFY(!m.isLoadingGetFile());
        // 501 rows and another 500: the failed request did not move the page number, so the retry
        // asked for page 1 and no files were skipped.
        QCOMPARE(m.listFileTable().size(), 1001);
    }

    // A listing whose reply trickles (a byte every 200 ms) ends at the client's total limit as
    // a time-out does; the table is no longer busy, and the next listing goes through.
    void listingThatTricklesEndsAtTheTotalLimit()
    {
        ApiClient &api = ApiClient::shared();
        const int saved = api.totalTimeout();
        // With a byte every 200 ms, 1500 ms leaves room for about seven of them. Bytes keep
        // arriving, so a limit that starts anew with each one would not end this request; only a
        // limit on the whole does.
        api.setTotalTimeout(1500);
        // The client is shared by the whole program, so the old limit has to come back even when a
        // check fails and returns early. The guard runs on every way out of the function.
        const auto restore = qScopeGuard([&api, saved] { api.setTotalTimeout(saved); });
        m_emu->trickle("/api/fileops/list");
        ListFileTableModel m;
        QList<ListingPageOutcome> pages;
        connect(&m, &ListFileTableModel::listingPageHandled, this,
                [&pages](const ListingPageOutcome &p) { pages.append(p); });
        m.getFiles("Docs");
        QVERIFY(m.isLoadingGetFile());
        QTRY_VERIFY_WITH_TIMEOUT(!m.isLoadingGetFile(), 30000);
        QCOMPARE(pages.size(), 1);
        // The page's outcome tells a failure from an empty folder, which the row count cannot do
        // on its own: answered is false and the failure text gives the reason.
        QVERIFY(!pages.first().answered);
        QCOMPARE(pages.first().failure, QStringLiteral("Connection error"));
        QVERIFY(m.listFileTable().isEmpty());
        QVERIFY(m.canLoadMore());
        m.getFiles("Docs");
        QTRY_VERIFY_WITH_TIMEOUT(!m.isLoadingGetFile(), 30000);
        QVERIFY(!m.listFileTable().isEmpty());
    }

    // A listing far past any real folder's size is refused as it arrives: "Server error", and
    // the table stays as it was.
    void oversizedListingRefused_data()
    {
        // With the length announced, the size is known from the headers. In chunks it shows only
        // as the bytes are counted, so both ways to the refusal are covered.
        QTest::addColumn<bool>("announced");
        QTest::newRow("length announced") << true;
        QTest::newRow("in chunks") << false;
    }
    void oversizedListingRefused()
    {
        QFETCH(bool, announced);
        m_emu->largeJson("/api/fileops/list", 100'000'000, announced);
        ListFileTableModel m;
        QList<ListingPageOutcome> pages;
        connect(&m, &ListFileTableModel::listingPageHandled, this,
                [&pages](const ListingPageOutcome &p) { pages.append(p); });
        m.getFiles("Docs");
        QTRY_VERIFY_WITH_TIMEOUT(!m.isLoadingGetFile(), 30000);
        QCOMPARE(pages.size(), 1);
        QVERIFY(!pages.first().answered);
        QCOMPARE(pages.first().failure, QStringLiteral("Server error"));
        QVERIFY(m.listFileTable().isEmpty());
        // A refused reply says nothing about the session, so the user stays signed in.
        QVERIFY(Settings::instance().flag(keys::IsLogin));
    }

    // ---- operations: outcomes common to all ------------------------------------------------

    void operationFailures_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        for (const auto &[op, route] : operationRoutes()) {
            const QByteArray name = QMetaEnum::fromType<FileOperations::Action>().valueToKey(op);
            QTest::newRow(name + " transfer failure") << int(op) << route << "dead"
                                                      << "Connection error";
            QTest::newRow(name + " not JSON") << int(op) << route << "html"
                                              << "Connection error";
            // An array carries no code. The other operations read the code and fail without one,
            // while a copy goes by the HTTP status as long as the reply is JSON, so it succeeds.
            QTest::newRow(name + " array")
                << int(op) << route << "array" << (op == FileOperations::Duplicate ? "Success" : "Server error");
            // "dead-vi" meets both tests in the function below: its start points the client at the
            // dead address and its end switches the language.
            QTest::newRow(name + " vietnamese") << int(op) << route << "dead-vi"
                                                << "Lỗi kết nối";
        }
    }
    void operationFailures()
    {
        QFETCH(int, op);
        QFETCH(QString, route);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        ListFileTableModel m;
        // The folder is listed before the address or the language changes, since the listing
        // itself needs the working service.
        enter(m, "Docs");
        const QStringList before = codes(m);
        if (kind.startsWith("dead"))
            Settings::instance().setText(keys::ApiUrl, kDeadApi);
        if (kind.endsWith("-vi"))
            LocalizationService::shared().setLanguage(Language::vietnamese);
        if (kind == "html" || kind == "array") {
            m_emu->replyAs(route.toStdString(), 200, kind == "html" ? "<html>maintenance</html>" : "[1,2]",
                           kind == "html" ? "text/html" : "application/json");
        }
        const OpProbe p = OpProbe::of(FileOperations::Action(op));
        // A spy on a signal given as text needs the "2" that Qt's SIGNAL macro puts in front. For
        // rename the whole text is "2isShowAlertRenameMsgChanged()".
        QSignalSpy alerts(&m, QByteArray("2") + p.alert + "Changed()");
        startAccepted(m, FileOperations::Action(op));
        // The flag has to be up as soon as the call returns, or the wait after it would pass
        // before the operation has begun.
        QVERIFY(m.property(p.busy).toBool());
        QTRY_VERIFY(!m.property(p.busy).toBool());
        // The language is shared by all tests, so it is set back before the comparisons, any of
        // which may return early. The message was stored as text when the outcome came, so it is
        // still in Vietnamese below.
        LocalizationService::shared().setLanguage(Language::english_us);
        QCOMPARE(m.property(p.message).toString(), expected);
        QCOMPARE(m.property(p.error).toBool(), expected != "Success");
        QVERIFY(m.property(p.alert).toBool());
        QCOMPARE(alerts.size(), 1);
        if (expected != "Success")
            QCOMPARE(codes(m), before);
    }

    // An accepted direct-link switch shows the service's words exactly as they came, an empty
    // text as empty (and a reply without words as a plain success); every other operation
    // accepted without words shows what it always has.
    void acceptedWithoutWords_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        const QString empty = QStringLiteral(R"({"code":200,"msg":""})");
        QTest::newRow("direct link, an empty text")
            << int(FileOperations::SetDirectLink) << "/api/share/SetDirectLink" << empty << "";
        QTest::newRow("direct link, no text") << int(FileOperations::SetDirectLink) << "/api/share/SetDirectLink"
                                              << R"({"code":200})"
                                              << "Success";
        for (const auto &[op, route] : operationRoutes()) {
            // The direct link's rows above expect other texts for the same body: an empty one
            // stays empty there, while all others turn it into "Success".
            if (op == FileOperations::SetDirectLink)
                continue;
            const QByteArray name = QMetaEnum::fromType<FileOperations::Action>().valueToKey(op);
            QTest::newRow(name + ", an empty text") << int(op) << route << empty << "Success";
        }
    }
    void acceptedWithoutWords()
    {
        QFETCH(int, op);
        QFETCH(QString, route);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        ListFileTableModel m;
        enter(m, "Docs");
        m_emu->reply(route.toStdString(), 200, body.toStdString());
        const OpProbe p = OpProbe::of(FileOperations::Action(op));
        OperationCall *call = startAccepted(m, FileOperations::Action(op));
        QVERIFY(call);
        // The reply is handled in the event loop, which does not run between the start and this
        // connection, so the signal cannot be missed.
        QSignalSpy announced(call, &OperationCall::finished);
        QTRY_VERIFY(!m.property(p.busy).toBool());
        QVERIFY(!m.property(p.error).toBool());
        QVERIFY(m.property(p.alert).toBool());
        QCOMPARE(m.property(p.message).toString(), expected);
        // The dialog that started the call shows the same.
        QCOMPARE(announced.count(), 1);
        // The dialog is told by this signal and not by the model's message. The result is put
        // through the operation's report to show that both ways end in the same words.
        const auto result = announced.first().first().value<OperationResult>();
        QCOMPARE(m.report(FileOperations::Action(op))->shownText(result), expected);
    }

    // The alert is raised on every outcome, even when the last one was never dismissed; a
    // success after a failure clears the error flag.
    void alertRaisedOnEveryOutcome()
    {
        ListFileTableModel m;
        enter(m, "Docs");
        QSignalSpy alerts(&m, &ListFileTableModel::isShowAlertRenameMsgChanged);
        m.rename("bad/name", "Plain00001");
        QTRY_VERIFY(!m.isLoadingRename());
        QVERIFY(m.isRenameError());
        QCOMPARE(m.alertRenameMsg(), QStringLiteral("Invalid name"));
        m.rename("bad/again", "Plain00001");
        QTRY_VERIFY(!m.isLoadingRename());
        QVERIFY(m.isRenameError());
        // Before the second failure the alert was already up and the error flag already set. The
        // change signal still has to come, so a setter that stays silent when the value is the
        // same would leave the second failure unseen.
        QCOMPARE(alerts.size(), 2);
        m.rename("good.txt", "Plain00001");
        QTRY_VERIFY(!m.isLoadingRename());
        QVERIFY(!m.isRenameError());
        QCOMPARE(m.alertRenameMsg(), QStringLiteral("Rename success"));
        QCOMPARE(alerts.size(), 3);
        // The result box lowers it.
        m.setIsShowAlertRenameMsg(false);
        m.setAlertRenameMsg(QString());
        QVERIFY(!m.isShowAlertRenameMsg());
    }

    void busyFlagCountsRequests()
    {
        ListFileTableModel m;
        // The delay makes the two requests overlap, which is the case where a plain flag would
        // fall with the first reply while the second is still awaited.
        m_emu->delay("/api/fileops/createFilePass", 300);
        QSignalSpy busy(&m, &ListFileTableModel::isLoadingSetPassFileChanged);
        m.setPassFile("Plain00001", "a");
        m.setPassFile("Locked0001", "b");
        QTRY_COMPARE(requestsTo("/api/fileops/createFilePass").size(), size_t(2));
        QTRY_VERIFY(!m.isLoadingSetPassFile());
        // The flag follows the number of open requests: it rises as the number leaves 0 and falls
        // as it returns to 0, so the second start and the first reply emit nothing.
        QCOMPARE(busy.size(), 2);  // up once, down once, though two replies came back
        QVERIFY(m.isShowAlertSetPassFileMsg());
    }

    // ---- delete -------------------------------------------------------------------------

    void deleteRemovesRows()
    {
        ListFileTableModel m;
        ListFileTableItemModel table(&m);
        test::attachModelTester(&table);
        enter(m, "Docs");
        QSignalSpy removed(&table, &QAbstractItemModel::rowsRemoved);
        // One code is given twice. It goes to the service as it came, three items in all, but
        // takes just one row out of the table.
        m.deleteFile({"Plain00001", "Direct0001", "Plain00001"});
        QTRY_VERIFY(!m.isLoadingDelete());
        QVERIFY(!m.isDeleteError());
        QVERIFY(m.isShowAlertDeleteMsg());
        QCOMPARE(m.alertDeleteMsg(), QStringLiteral("Delete success"));
        QCOMPARE(names(m), QStringList({"....", "Sub", "locked.zip", "private.txt", "secure.bin"}));
        QCOMPARE(table.rowCount(), 5);
        // The two files stood at rows 2 and 4 with locked.zip between them, so they cannot go as
        // one range; seven rows less two leaves five.
        QCOMPARE(removed.size(), 2);  // two separate runs of rows
        QVERIFY(!state().node(m_userId, "Plain00001"));
        const auto body = bodyOf(requestsTo("/api/fileops/delete").back());
        QCOMPARE(body.value("items").toArray(), QJsonArray({"Plain00001", "Direct0001", "Plain00001"}));
        QCOMPARE(body.value("token").toString(), Settings::instance().logToken());
    }

    // No action is sent with an empty item list: no request, no busy flag, no outcome.
    void emptyItemListsSendNothing_data()
    {
        // Creating a folder is not in this table, since it names no items: even with an empty
        // parent it is sent, and the service refuses it.
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("route");
        QTest::newRow("delete") << int(FileOperations::Delete) << "/api/fileops/delete";
        QTest::newRow("delete of empty codes") << -int(FileOperations::Delete) << "/api/fileops/delete";
        QTest::newRow("secure") << int(FileOperations::ChangeSecure) << "/api/fileops/changeSecure";
        QTest::newRow("direct link") << int(FileOperations::SetDirectLink) << "/api/share/SetDirectLink";
        QTest::newRow("move") << int(FileOperations::Move) << "/api/fileops/move";
        QTest::newRow("rename") << int(FileOperations::Rename) << "/api/fileops/rename";
        QTest::newRow("password") << int(FileOperations::SetPass) << "/api/fileops/createFilePass";
        QTest::newRow("copy") << int(FileOperations::Duplicate) << "/api/fileops/duplicate";
    }
    void emptyItemListsSendNothing()
    {
        QFETCH(int, op);
        QFETCH(QString, route);
        ListFileTableModel m;
        enter(m, "Docs");
        const OpProbe p = OpProbe::of(FileOperations::Action(qAbs(op)));
        QSignalSpy alerts(&m, QByteArray("2") + p.alert + "Changed()");
        QSignalSpy busy(&m, QByteArray("2") + p.busy + "Changed()");
        // The optional tells a call that returned null, as is wanted here, from an operation that
        // the switch below has no case for.
        std::optional<OperationCall *> call;
        switch (FileOperations::Action(qAbs(op))) {
        case FileOperations::Delete: call = m.deleteFile(op < 0 ? QStringList{"", ""} : QStringList{}); break;
        case FileOperations::ChangeSecure: call = m.changeSecureFile({}, 1); break;
        case FileOperations::SetDirectLink: call = m.setDirectLinkFile({}, 1); break;
        case FileOperations::Move: call = m.move({}, "Empty00001"); break;
        case FileOperations::Rename: call = m.rename("x.txt", ""); break;
        case FileOperations::SetPass: call = m.setPassFile("", "pw"); break;
        case FileOperations::Duplicate: call = m.duplicateFile("", "Empty00001"); break;
        default: break;
        }
        QVERIFY(call.has_value());
        QCOMPARE(*call, nullptr);
        // Lets events already posted run, so that a flag or an alert raised late would still be
        // counted below.
        QCoreApplication::processEvents();
        QVERIFY(requestsTo(route.toStdString()).empty());
        QCOMPARE(busy.size(), 0);
        QCOMPARE(alerts.size(), 0);
        QCOMPARE(m.property(p.message).toString(), QString());
        QCOMPARE(m.listFileTable().size(), 7);
    }

    void deleteRefusedKeepsRows()
    {
        ListFileTableModel m;
        enter(m, "Docs");
        // One known code and one unknown: the service refuses the whole request, and the client
        // must not take the known file's row out on its own.
        m.deleteFile({"Plain00001", "NoSuchCode"});
        QTRY_VERIFY(!m.isLoadingDelete());
        QVERIFY(m.isDeleteError());
        QCOMPARE(m.alertDeleteMsg(), QStringLiteral("File not found"));
        QCOMPARE(m.listFileTable().size(), 7);
        QVERIFY(state().node(m_userId, "Plain00001"));
    }

    // A code of 201 on an action is a refusal like any other: the user stays signed in.
    void actionExpiryIsARefusal()
    {
        ListFileTableModel m;
        enter(m, "Docs");
        emu().expireAllSessions();
        m.deleteFile({"Plain00001"});
        QTRY_VERIFY(!m.isLoadingDelete());
        QVERIFY(m.isDeleteError());
        QCOMPARE(m.alertDeleteMsg(), QStringLiteral("Session expired"));
        // The same expired sessions make a listing clear this flag, see expiredSessionSignsOut.
        QVERIFY(Settings::instance().flag(keys::IsLogin));
    }

    void refusalWithErrorStatusReadByCode()
    {
        ListFileTableModel m;
        enter(m, "Docs");
        // For this operation the code in the body outweighs the HTTP status, so a 500 with code
        // 200 counts as done and its words are shown. A copy is judged the other way round, see
        // copyOutcomes.
        m_emu->reply("/api/fileops/delete", 500, "{\"code\":200,\"msg\":\"done anyway\"}");
        m.deleteFile({"Plain00001"});
        QTRY_VERIFY(!m.isLoadingDelete());
        QVERIFY(!m.isDeleteError());
        QCOMPARE(m.alertDeleteMsg(), QStringLiteral("done anyway"));
        QVERIFY(!rowByCode(m, "Plain00001"));
    }

    // ---- secure storage and direct link ---------------------------------------------------

    void secureStorageSwitch()
    {
        ListFileTableModel m;
        enter(m, "Docs");
        m.changeSecureFile({"Plain00001", "Locked0001"}, 1);
        QTRY_VERIFY(!m.isLoadingChangeSecureFile());
        QVERIFY(!m.isChangeSecureFileError());
        QCOMPARE(m.alertChangeSecureFileMsg(), QStringLiteral("Success"));  // not the service's text
        QCOMPARE(rowByCode(m, "Plain00001")->secure, QStringLiteral("1"));
        QCOMPARE(rowByCode(m, "Locked0001")->secure, QStringLiteral("1"));
        QCOMPARE(rowByCode(m, "Plain00001")->directlink, QStringLiteral("0"));
        QCOMPARE(state().node(m_userId, "Plain00001")->secure, std::string("1"));
        const auto body = bodyOf(requestsTo("/api/fileops/changeSecure").back());
        // The status has to be a JSON number. Read as an integer alone, a status sent as text
        // would give 0 and the mistake would look like a wrong value.
        QVERIFY(body.value("status").isDouble());
        QCOMPARE(body.value("status").toInt(), 1);

        m.changeSecureFile({"Secure0001"}, 0);
        QTRY_VERIFY(!m.isLoadingChangeSecureFile());
        QCOMPARE(rowByCode(m, "Secure0001")->secure, QStringLiteral("0"));

        m.changeSecureFile({"NoSuchCode"}, 1);
        QTRY_VERIFY(!m.isLoadingChangeSecureFile());
        QVERIFY(m.isChangeSecureFileError());
        QCOMPARE(m.alertChangeSecureFileMsg(), QStringLiteral("File not found"));
    }

    void anyStatusButOneWritesOff()
    {
        ListFileTableModel m;
        enter(m, "Docs");
        // The canned acceptance lets a status of 2 through, so the test sees what the client alone
        // writes into the row.
        m_emu->reply("/api/fileops/changeSecure", 200, "{\"code\":200,\"msg\":\"ok\"}");
        m.changeSecureFile({"Secure0001"}, 2);
        QTRY_VERIFY(!m.isLoadingChangeSecureFile());
        // The row started as "1", so "0" shows that it was written: a status of 1 gives "1" and 2
        // gives "0", not "2".
        QCOMPARE(rowByCode(m, "Secure0001")->secure, QStringLiteral("0"));
    }

    void directLinkSwitch()
    {
        ListFileTableModel m;
        ListFileTableItemModel table(&m);
        test::attachModelTester(&table);
        enter(m, "Docs");
        QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
        m.setDirectLinkFile({"Plain00001"}, 1);
        QTRY_VERIFY(!m.isLoadingSetDirectLinkFile());
        QVERIFY(!m.isSetDirectLinkFileError());
        QCOMPARE(m.alertSetDirectLinkFileMsg(), QStringLiteral("Direct link changed"));
        QCOMPARE(rowByCode(m, "Plain00001")->directlink, QStringLiteral("1"));
        QCOMPARE(rowByCode(m, "Plain00001")->secure, QStringLiteral("0"));
        // One row changed, so the view hears of it once; a rebuilt table would have lost the
        // user's place without any such signal.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(state().node(m_userId, "Plain00001")->directlink, std::string("1"));
    }

    // ---- move ---------------------------------------------------------------------------

    void moveReloadsTheFolder()
    {
        ListFileTableModel m;
        enter(m, "Docs");
        m.move({"Sub0000001", "Plain00001", "Locked0001"}, "Sub0000001");
        QTRY_VERIFY(!m.isLoadingMove());
        QVERIFY(!m.isMoveError());
        QVERIFY(m.isShowAlertMoveMsg());
        QCOMPARE(m.alertMoveMsg(), QStringLiteral("Move success"));
        // The list is asked for again once the move is accepted, so there are two waits: the first
        // for the move, this one for the new listing. Rows read before it could still show the
        // moved files.
        QTRY_VERIFY(!m.isLoadingGetFile());
        QCOMPARE(names(m), QStringList({"....", "Sub", "direct.mp4", "private.txt", "secure.bin"}));
        const auto body = bodyOf(requestsTo("/api/fileops/move").back());
        // Three codes were given and two are sent: the target itself is taken out, since a folder
        // cannot go into itself.
        QCOMPARE(body.value("items").toArray(), QJsonArray({"Plain00001", "Locked0001"}));
        QCOMPARE(body.value("to").toString(), QStringLiteral("Sub0000001"));
        QCOMPARE(state().node(m_userId, "Plain00001")->parent, std::string("Sub0000001"));
    }

    void moveOntoItselfSendsNothing()
    {
        ListFileTableModel m;
        QSignalSpy alerts(&m, &ListFileTableModel::isShowAlertMoveMsgChanged);
        // Both codes are the target, so nothing is left after it is taken out and the call ends as
        // it does for an empty list: no request, no flag and no alert.
        m.move({"Sub0000001", "Sub0000001"}, "Sub0000001");
        QVERIFY(!m.isLoadingMove());
        m.move({}, "Sub0000001");
        QVERIFY(!m.isLoadingMove());
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(requestsTo("/api/fileops/move").empty());
        QCOMPARE(alerts.size(), 0);
        QCOMPARE(m.alertMoveMsg(), QString());
    }

    void moveRefused()
    {
        ListFileTableModel m;
        enter(m, "");
        // Deep lies in Sub, which lies in Docs, so this would put a folder inside itself. The
        // client filters out just the target's own code, so the service is the one to refuse it.
        m.move({"Docs000001"}, "Deep000001");
        QTRY_VERIFY(!m.isLoadingMove());
        QVERIFY(m.isMoveError());
        QCOMPARE(m.alertMoveMsg(), QStringLiteral("A folder cannot be moved into itself"));
        QVERIFY(test::waitRepliesHandled());
        // The one listing is that of entering the folder: a refused move changed nothing, so there
        // is nothing to list again.
        QCOMPARE(requestsTo("/api/fileops/list").size(), size_t(1));  // no reload
    }

    void dragMove()
    {
        ListFileTableModel m;
        enter(m, "Docs");
        QSignalSpy alerts(&m, &ListFileTableModel::isShowAlertMoveMsgChanged);
        // The table raises the busy flag when the rows are dropped.
        m.setIsLoadingMove(true);
        // The last argument marks a drag, which ends without an alert even when it succeeds.
        m.move({"Plain00001"}, "Sub0000001", true);
        QTRY_VERIFY(!m.isLoadingMove());
        // The busy flag can fall before the folder has been listed again, so the row's going is
        // waited for separately.
        QTRY_VERIFY(!rowByCode(m, "Plain00001"));
        QVERIFY(!m.isMoveError());
        QCOMPARE(alerts.size(), 0);

        // A refusal reaches whoever follows the call (the view that dropped the rows).
        m.setIsLoadingMove(true);
        // A drag shows no alert, so the returned call is the way to the reason. The spy goes on
        // before the event loop runs, and the result carries the service's words.
        OperationCall *refused = m.move({"Docs000001"}, "Sub0000001", true);
        QVERIFY(refused);
        QSignalSpy failed(refused, &OperationCall::finished);
        QTRY_VERIFY(!m.isLoadingMove());
        QVERIFY(m.isMoveError());
        QCOMPARE(alerts.size(), 0);
        QCOMPARE(failed.size(), 1);
        const auto result = failed.at(0).at(0).value<OperationResult>();
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("A folder cannot be moved into itself"));

        // Dropped onto itself: nothing sent, the busy flag cleared.
        m.setIsLoadingMove(true);
        m.move({"Sub0000001"}, "Sub0000001", true);
        // The table raised the flag before the call and no reply will come to lower it, so the
        // call has to do that itself even when it sends nothing. Otherwise the table would stay
        // busy.
        QVERIFY(!m.isLoadingMove());
    }

    // ---- new folder and rename --------------------------------------------------------

    void createFolder()
    {
        ListFileTableModel m;
        enter(m, "Docs");
        m.createFolder("New + 1% ổn", "Docs000001");
        QTRY_VERIFY(!m.isLoadingCreateNewFolder());
        QVERIFY(!m.isCreateNewFolderError());
        QCOMPARE(m.alertCreateFolderMsg(), QStringLiteral("Create folder success"));
        QTRY_VERIFY(!m.isLoadingGetFile());
        QVERIFY(names(m).contains("New + 1% ổn"));
        QCOMPARE(m.listFileTable().first().code, QStringLiteral("back"));
        const auto body = bodyOf(requestsTo("/api/fileops/createFolder").back());
        // QJsonObject gives its keys sorted, so this compares the full set: a field added to the
        // body fails the test as much as one left out.
        QCOMPARE(body.keys(), QStringList({"in_dir", "name", "token"}));

        m.createFolder("Sub", "Docs000001");
        QTRY_VERIFY(!m.isLoadingCreateNewFolder());
        QVERIFY(m.isCreateNewFolderError());
        QCOMPARE(m.alertCreateFolderMsg(), QStringLiteral("A file or folder with this name already exists"));

        // An empty parent is still sent, and the service's refusal ends the call. The item
        // operations send nothing for an empty code.
        m.createFolder("x", "");
        QTRY_VERIFY(!m.isLoadingCreateNewFolder());
        QVERIFY(m.isCreateNewFolderError());
        QCOMPARE(bodyOf(requestsTo("/api/fileops/createFolder").back()).value("in_dir").toString(), QString());
    }

    void renameInPlace()
    {
        ListFileTableModel m;
        ListFileTableItemModel table(&m);
        test::attachModelTester(&table);
        enter(m, "Docs");
        // A copy is taken, since the rename changes the kept row and the comparison below needs
        // the old values.
        const FileTable before = *rowByCode(m, "Plain00001");
        const int row = int(codes(m).indexOf("Plain00001"));
        m.rename("renamed + ü.txt", "Plain00001");
        QTRY_VERIFY(!m.isLoadingRename());
        QVERIFY(!m.isRenameError());
        const FileTable after = *rowByCode(m, "Plain00001");
        QCOMPARE(after.name, QStringLiteral("renamed + ü.txt"));
        QCOMPARE(after.linkcode, before.linkcode);
        // The row keeps its place although the new name might sort elsewhere: the rename alters
        // the row and does not list the folder again.
        QCOMPARE(int(codes(m).indexOf("Plain00001")), row);
        QVERIFY(after != before);
        QCOMPARE(table.data(table.index(row, 0)).toString(), QStringLiteral("renamed + ü.txt"));
        const auto body = bodyOf(requestsTo("/api/fileops/rename").back());
        QCOMPARE(body.keys(), QStringList({"file", "new_name", "token"}));
        QCOMPARE(state().node(m_userId, "Plain00001")->name, std::string("renamed + ü.txt"));
    }

    // ---- file password ----------------------------------------------------------------

    void filePassword()
    {
        ListFileTableModel m;
        enter(m, "Docs");
        m.setPassFile("Plain00001", "s3cret");
        QTRY_VERIFY(!m.isLoadingSetPassFile());
        QVERIFY(!m.isSetPassFileError());
        QCOMPARE(m.alertSetPassFileMsg(), QStringLiteral("Success"));
        QCOMPARE(rowByCode(m, "Plain00001")->pwd, QStringLiteral("s3cret"));
        const auto body = bodyOf(requestsTo("/api/fileops/createFilePass").back());
        QCOMPARE(body.value("items").toArray(), QJsonArray({"Plain00001"}));

        // An empty password is a value and not a lack of one: it is sent and takes the password
        // off, in the row as well as on the service.
        m.setPassFile("Locked0001", "");
        QTRY_VERIFY(!m.isLoadingSetPassFile());
        QCOMPARE(rowByCode(m, "Locked0001")->pwd, QString());
        QCOMPARE(state().node(m_userId, "Locked0001")->password, std::string());

        // This code is a folder's. The client sends it all the same, so the refusal and its words
        // come from the service.
        m.setPassFile("Sub0000001", "x");
        QTRY_VERIFY(!m.isLoadingSetPassFile());
        QVERIFY(m.isSetPassFileError());
        QCOMPARE(m.alertSetPassFileMsg(), QStringLiteral("Only files can have a password"));
    }

    // ---- copy -------------------------------------------------------------------------

    void copyOutcomes_data()
    {
        QTest::addColumn<QString>("target");
        // 0 leaves the answer to the emulator itself; any other value is the status of a canned
        // reply. Read together, the rows give the rule for a copy: it succeeds with HTTP 200 and a
        // code that is 200 or absent, any other JSON reply is a server error, and a body that is
        // no JSON is a connection error whatever its status.
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<QByteArray>("faultBody");
        QTest::addColumn<QString>("expected");
        QTest::newRow("accepted") << "Empty00001" << 0 << QByteArray() << "Success";
        // "0" names the root as the target. An empty target is something else: it is sent too, and
        // the service refuses it.
        QTest::newRow("into the root") << "0" << 0 << QByteArray() << "Success";
        QTest::newRow("refused with a status") << "NoSuchCode" << 0 << QByteArray() << "Server error";
        QTest::newRow("no target") << "" << 0 << QByteArray() << "Server error";
        QTest::newRow("200 but code 500")
            << "Empty00001" << 200 << QByteArray("{\"code\":500,\"msg\":\"no\"}") << "Server error";
        QTest::newRow("200 with code 200") << "Empty00001" << 200 << QByteArray("{\"code\":200}") << "Success";
        QTest::newRow("200 without code") << "Empty00001" << 200 << QByteArray("{\"msg\":\"fine\"}") << "Success";
        QTest::newRow("refusal whatever it says")
            << "Empty00001" << 403 << QByteArray("{\"code\":200,\"msg\":\"ok\"}") << "Server error";
        QTest::newRow("200 web page") << "Empty00001" << 200 << QByteArray("<html></html>") << "Connection error";
        QTest::newRow("refusal web page") << "Empty00001" << 500 << QByteArray("<html></html>") << "Connection error";
    }
    void copyOutcomes()
    {
        QFETCH(QString, target);
        QFETCH(int, faultStatus);
        QFETCH(QByteArray, faultBody);
        QFETCH(QString, expected);
        if (faultStatus) {
            m_emu->reply("/api/fileops/duplicate", faultStatus, faultBody.toStdString());
        }
        ListFileTableModel m;
        enter(m, "Docs");
        const QStringList before = codes(m);
        m.duplicateFile("Plain00001", target);
        QTRY_VERIFY(!m.isLoadingDuplicateFile());
        QCOMPARE(m.alertDuplicateFileMsg(), expected);
        QCOMPARE(m.isDuplicateFileError(), expected != "Success");
        QVERIFY(m.isShowAlertDuplicateFileMsg());
        // The copy lands in another folder, so the rows shown must be the same after a success as
        // after a failure.
        QCOMPARE(codes(m), before);
        if (faultStatus)
            return;  // the emulator answered for the service; no body was recorded
        const auto body = bodyOf(requestsTo("/api/fileops/duplicate").back());
        // Compared as a JSON value, so the text "true" or the number 1 would fail.
        QCOMPARE(body.value("confirm"), QJsonValue(true));
        QCOMPARE(body.value("path").toString(), target);
        if (expected == "Success") {
            const std::string parent = target == "0" ? std::string("0") : target.toStdString();
            QVERIFY(state().childByName(m_userId, parent, "plain.txt"));
        }
    }

    // ---- move and copy target tree ----------------------------------------------------

    void treeTopLevel()
    {
        ListFileTableModel m;
        QSignalSpy changed(&m, &ListFileTableModel::listFolderChanged);
        m.getFolderMoveToList();
        // The tree is a single node, "home", with the top-level folders below it. Its arrival
        // marks the end of the listing, as the list is empty until then.
        QTRY_COMPARE(m.listFolder().size(), 1);
        const MoveListFolderTable root = m.listFolder().first();
        QCOMPARE(root.linkcode, QStringLiteral("home"));
        QVERIFY(root.subFolders);
        QStringList top;
        for (const auto &n : *root.subFolders)
            top.append(n.name);
        QCOMPARE(top, QStringList({"Big", "Docs", "Empty", "Exact", "Names + 100% ổn"}));
        const MoveListFolderTable docs = root.subFolders->at(1);
        QCOMPARE(docs.id, 1);
        QCOMPARE(docs.linkcode, QStringLiteral("Docs000001"));
        QCOMPARE(docs.path, QStringLiteral("/"));
        QCOMPARE(docs.secure, QStringLiteral("0"));
        QCOMPARE(docs.parentPath, QList<QString>{"Docs000001"});
        // Sub-folders that are not set mean that they were not asked for yet. A folder known to
        // have none has them set and empty, as in treeEmptyTopLevel, so the two cases must be kept
        // apart.
        QVERIFY(!docs.subFolders);
        QCOMPARE(docs.ownPathText(), QStringLiteral("Docs"));

        const auto sent = requestsTo("/api/fileops/list").back();
        // The tree uses the same route as the table but asks for folders only, with a limit of 0
        // and not the 500 of a page.
        QCOMPARE(sent.rawQuery, std::string("dirOnly=1&limit=0&pageIndex=0&path="));
        QVERIFY(sent.headers.count("Cookie") == 1);
        QVERIFY(sent.headers.count("Content-Type") == 0);
    }

    void treeEmptyTopLevel()
    {
        m_emu->reply("/api/fileops/list", 200, "[]");
        ListFileTableModel m;
        m.getFolderMoveToList();
        QTRY_COMPARE(m.listFolder().size(), 1);
        QVERIFY(m.listFolder().first().subFolders);
        QVERIFY(m.listFolder().first().subFolders->isEmpty());
    }

    void treeSubLevels()
    {
        ListFileTableModel m;
        m.getFolderMoveToList();
        QTRY_COMPARE(m.listFolder().size(), 1);
        // A copy of the whole tree, to show after the call that the model did not put the children
        // into it.
        const QList<MoveListFolderTable> treeBefore = m.listFolder();
        const MoveListFolderTable docs = m.listFolder().first().subFolders->at(1);

        std::optional<MoveListFolderTable> got;
        // The completion gets a node of its own with the children filled in; putting it into a
        // tree is left to the caller.
        m.getSubFolderMoveToList(docs.ownPathText(), docs, [&](const MoveListFolderTable &n) { got = n; });
        QTRY_VERIFY(got);
        QCOMPARE(got->linkcode, docs.linkcode);
        QVERIFY(got->subFolders);
        QCOMPARE(got->subFolders->size(), 1);
        const MoveListFolderTable sub = got->subFolders->first();
        QCOMPARE(sub.name, QStringLiteral("Sub"));
        QCOMPARE(sub.path, QStringLiteral("/Docs"));
        // A child's list is its parent's list with the parent's code added. A top-level folder
        // starts with its own code, so Docs has Docs, Sub gets Docs and Docs, and Deep below gets
        // Docs, Docs and Sub. The doubled first code is therefore expected.
        QCOMPARE(sub.parentPath, QList<QString>({"Docs000001", "Docs000001"}));
        QCOMPARE(m.listFolder(), treeBefore);  // the model's tree is not changed

        std::optional<MoveListFolderTable> deeper;
        m.getSubFolderMoveToList(sub.ownPathText(), sub, [&](const MoveListFolderTable &n) { deeper = n; });
        QTRY_VERIFY(deeper);
        QCOMPARE(deeper->subFolders->first().name, QStringLiteral("Deep"));
        QCOMPARE(deeper->subFolders->first().parentPath, QList<QString>({"Docs000001", "Docs000001", "Sub0000001"}));
        // The path asked for joins the node's own path and its name: "/Docs" and "Sub" give
        // "Docs/Sub", without the leading slash.
        QCOMPARE(requestsTo("/api/fileops/list").back().rawQuery,
                 std::string("dirOnly=1&limit=0&pageIndex=0&path=Docs/Sub"));
    }

    // A node collapsed before its children arrive drops the late reply.
    void collapsedNodeLateReply()
    {
        ListFileTableModel m;
        MoveListFolderTable docs;
        docs.name = "Docs";
        docs.path = "/";
        docs.linkcode = "Docs000001";
        m_emu->delay("/api/fileops/list", 300);
        int calls = 0;
        OperationCall *call = m.getSubFolderMoveToList("Docs", docs, [&](const MoveListFolderTable &) { ++calls; });
        QVERIFY(call && call->busy());
        // Giving up the call does not take back the request, which the next check still sees
        // arrive; it only keeps the reply from reaching the completion.
        call->abandon();
        QTRY_COMPARE(requestsTo("/api/fileops/list").size(), size_t(1));
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(calls, 0);

        // Failures do not call the completion; the call ends with the reason.
        Settings::instance().setText(keys::ApiUrl, kDeadApi);
        QSignalSpy finished(m.getSubFolderMoveToList("Docs", docs, [&](const MoveListFolderTable &) { ++calls; }),
                            &OperationCall::finished);
        m.getFolderMoveToList();
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(calls, 0);
        // A failed top-level listing leaves no tree at all, not even a "home" node without
        // folders.
        QVERIFY(m.listFolder().isEmpty());
        // The refused connection's end, however long the checked build takes to hear it.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(calls, 0);
        QVERIFY(!finished.first().first().value<OperationResult>().ok);
    }

    // Two overlapping top-level listings: the latest call decides the tree.
    void overlappingTopLevelListings()
    {
        ListFileTableModel m;
        m_emu->lateReply("/api/fileops/list", 200, "[]", 300);
        m.getFolderMoveToList();
        // The second listing waits until the first has reached the emulator, so that the late
        // empty reply surely belongs to the first.
        QTRY_COMPARE(requestsTo("/api/fileops/list").size(), size_t(1));
        m.getFolderMoveToList();
        QTRY_COMPARE(m.listFolder().size(), 1);
        QVERIFY(test::waitRepliesHandled());
        // Five folders are the second listing's. If the late reply had been taken it would have
        // replaced them with an empty "home", as in treeEmptyTopLevel.
        QCOMPARE(m.listFolder().first().subFolders->size(), 5);
    }
};

// The include that follows is needed because a class with Q_OBJECT is defined in a source file and
// not in a header: the code that moc makes for it has to be compiled together with the class.
NUVEXA_TEST_MAIN(TestListFileTableModel)
#include "tst_listfiletablemodel.moc"
