// The tree browser against the service emulator: the action rows, the target tree's taps, each
// dialog's enabling rules and request, the result box and the page's busy overlay; by mouse:
// Download of a folder, a deleted item leaving the tree, a folder opened by its arrow.
#include "emulatorfixture.h"
#include "modeltester.h"
#include "paintedtexts.h"
#include "replywait.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/folders/foldertreemodel.h"
#include "gui/components/loadingscreen.h"
#include "gui/download/popupdownloadfolderurl.h"
#include "gui/filetree/filedetail.h"
#include "gui/filetree/tabfilemanager.h"
#include "gui/filetree/targetsheets.h"
#include "gui/filetree/treesheets.h"
#include "state.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QUrlQuery>

#include <algorithm>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::test::EmulatorFixture;

namespace {

// The result has a path of "/Docs" unless the caller gives one, so uploadPathAndLinks passes its
// own. Fields not set here, such as pwd, keep what File gives them, and a test that needs a
// password sets it afterwards.
File item(const QString &linkcode, const QString &name, const QString &type, const QString &path = "/Docs")
{
    File f;
    f.linkcode = linkcode;
    f.name = name;
    f.type = type;
    f.path = path;
    // Both switches start as "0", which the detail panel reads as off. actionRows and switchSheets
    // overwrite them after the call to try "1", the empty text and other values.
    f.directlink = "0";
    f.secure = "0";
    return f;
}

}  // namespace

// One emulator lives for the whole class and is put back to its seed before each test and each
// data row. QtTest runs only private slots that take no arguments, so the helpers with parameters
// further down are not run as tests although they stand among the slots.
class TestFileTree : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    // Looked up once in initTestCase and not again after a reseed, so each check made through
    // state() relies on the seeded account getting the same id every time.
    std::string m_userId;
    // Parent of the panels, pages and dialogs. A failing QVERIFY leaves a test early and skips the
    // deletes at its end; the widgets left behind then go when cleanup() deletes the host.
    QWidget *m_host = nullptr;

    emu::Emulator &emu() { return m_emu->emulator(); }
    emu::State &state() { return m_emu->emulator().state(); }

    // Returns a copy of what has been recorded so far, so a result kept in a variable does not
    // grow. The QTRY macros call it again on each poll, which is how they see a request arrive.
    std::vector<emu::RecordedRequest> requestsTo(const std::string &path) { return test::requestsTo(emu(), path); }
    static QJsonObject bodyOf(const emu::RecordedRequest &r) { return test::bodyOf(r); }

private slots:
    void initTestCase()
    {
        // QFINDTESTDATA gives an empty path when the seed cannot be found. The check of ok() comes
        // before the user id is read, and QtTest runs none of the tests when this function fails.
        const QString seed = QFINDTESTDATA("../../emulator/seed/browser.json");
        m_emu = std::make_unique<EmulatorFixture>(seed);
        QVERIFY(m_emu->ok());
        m_userId = m_emu->userId("browser@nuvexa.test");
    }

    // Runs before each test and also before each data row. Tests read recorded requests from index
    // 0, as switchSheets does in each of its six rows, so they depend on the record starting
    // afresh here.
    void init()
    {
        m_emu->reseed();
        // uploadPathAndLinks overwrites this setting, so it has to be written again each time;
        // downloadOpensTheFolderDialog expects links that begin with exactly this address.
        Settings::instance().setText(keys::WebClientUrl, "https://web.nuvexa.test/");
        // Row names, messages and questions are compared as English text, and press() and
        // rowButton() are given the English row names too.
        Settings::instance().setText(keys::Language, "en");
        m_emu->signIn("browser@nuvexa.test");
        m_host = new QWidget;
        m_host->resize(900, 700);
        // A child page only counts as visible when its parent is shown, and the mouse tests need
        // real geometry for the rows and buttons they click.
        m_host->show();
    }

    void cleanup()
    {
        delete m_host;
        m_host = nullptr;
    }

    void cleanupTestCase() { m_emu.reset(); }

    // ---- action rows ------------------------------------------------------------------

    void actionRows_data()
    {
        QTest::addColumn<QString>("linkcode");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("directlink");
        QTest::addColumn<QString>("secure");
        QTest::addColumn<QStringList>("rows");
        // The full set for an ordinary folder. The special set below is its first three entries:
        // nothing that would move, rename, delete or give out the code of the folder itself.
        const QStringList folder{"Upload", "New Folder", "Download", "Move", "Rename", "Copy Link Code", "Delete"};
        const QStringList special{"Upload", "New Folder", "Download"};
        QTest::newRow("root") << "home"
                              << "0"
                              << ""
                              << "" << special;
        QTest::newRow("Music") << "Music"
                               << "0"
                               << ""
                               << "" << special;
        QTest::newRow("Photos") << "Photos"
                                << "0"
                                << ""
                                << "" << special;
        // The special link codes are matched with case: "Music" gives three rows, while "music"
        // counts as an ordinary folder and gives seven.
        QTest::newRow("music in other case") << "music"
                                             << "0"
                                             << ""
                                             << "" << folder;
        QTest::newRow("folder") << "Docs000001"
                                << "0"
                                << ""
                                << "" << folder;
        // A switch row names what pressing it will do, not the present state: "0" gives "Turn on
        // Directlink". The empty secure value counts as off in the same way.
        QTest::newRow("file, switches off") << "Plain00001"
                                            << "1"
                                            << "0"
                                            << ""
                                            << QStringList{"Download",
                                                           "Move",
                                                           "Rename",
                                                           "Copy Link Code",
                                                           "Make a Copy",
                                                           "Set Password",
                                                           "Turn on Directlink",
                                                           "Turn on Secure Storage",
                                                           "Delete"};
        QTest::newRow("file, switches on") << "Plain00001"
                                           << "1"
                                           << "1"
                                           << "1"
                                           << QStringList{"Download",
                                                          "Move",
                                                          "Rename",
                                                          "Copy Link Code",
                                                          "Make a Copy",
                                                          "Set Password",
                                                          "Turn off Directlink",
                                                          "Turn off Secure Storage",
                                                          "Delete"};
        // An empty type is neither folder "0" nor file "1". It gets the rows common to both,
        // without the upload rows of a folder or the copy, password and switch rows of a file.
        QTest::newRow("other type") << "X000000001"
                                    << ""
                                    << ""
                                    << "" << QStringList{"Download", "Move", "Rename", "Copy Link Code", "Delete"};
        // A special link code outweighs the type: a file carrying one keeps only "Download", since
        // the upload rows belong to folders.
        QTest::newRow("special file") << "Photos"
                                      << "1"
                                      << ""
                                      << "" << QStringList{"Download"};
        // An empty link code marks an item that can no longer be acted on, whatever its type. The
        // model empties the code after a move or a delete, which moveAndCopy and deleteSheet
        // check.
        QTest::newRow("moved or deleted") << ""
                                          << "1"
                                          << ""
                                          << "" << QStringList{};
        QTest::newRow("moved folder") << ""
                                      << "0"
                                      << ""
                                      << "" << QStringList{};
    }
    void actionRows()
    {
        QFETCH(QString, linkcode);
        QFETCH(QString, type);
        QFETCH(QString, directlink);
        QFETCH(QString, secure);
        QFETCH(QStringList, rows);
        // The name is "Music" in each row, so the plain folder with code Docs000001 still getting
        // its seven rows shows that the link code decides and not the name.
        File f = item(linkcode, "Music", type);
        f.directlink = directlink;
        f.secure = secure;
        FileManagerModel m;
        // The panel is declared after the model and so destroyed before it. It is also built
        // before anything is selected, so the rows below can only come from its reaction to the
        // model's change.
        FileDetail panel(&m, nullptr, nullptr, m_host);
        QVERIFY(panel.shownRows().isEmpty());
        // The panel is not shown in this test, so isVisible() would be false for its children in
        // any case. isVisibleTo() tells whether the placeholder would show if the panel did.
        QVERIFY(panel.placeholder()->isVisibleTo(&panel));
        m.setSelectedFileDetail(f);
        QCOMPARE(panel.shownRows(), rows);
        // The static function must agree with the panel, because other tests use it alone to learn
        // which rows an item would offer.
        QCOMPARE(FileDetail::actionRows(f), rows);
        QVERIFY(!panel.placeholder()->isVisibleTo(&panel));
    }

    void uploadPathAndLinks_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("web");
        QTest::addColumn<QString>("upload");
        QTest::addColumn<QString>("link");
        // The upload path is the item's path and name joined without a leading slash: "/" and
        // "Docs" give "Docs", while "/Docs" and "Sub" give "Docs/Sub". The link is the web base,
        // then "folder/" or "file/", then the link code.
        QTest::newRow("top-level folder") << "/"
                                          << "Docs"
                                          << "0"
                                          << "https://w/"
                                          << "Docs"
                                          << "https://w/folder/abc";
        QTest::newRow("nested folder") << "/Docs"
                                       << "Sub"
                                       << "0"
                                       << "https://w/"
                                       << "Docs/Sub"
                                       << "https://w/folder/abc";
        // The empty upload value is a filler here, since a file has no "Upload" row and the test
        // compares the path only for type "0".
        QTest::newRow("file") << "/Docs"
                              << "a.txt"
                              << "1"
                              << "https://w/"
                              << ""
                              << "https://w/file/abc";
        // Without a web base the link is still copied, as the relative "file/abc", instead of the
        // clipboard being left alone.
        QTest::newRow("no web base") << "/"
                                     << "a.txt"
                                     << "1"
                                     << ""
                                     << ""
                                     << "file/abc";
        // Only type "0" makes a "folder/" link; an empty type falls to "file/" as a real file
        // does.
        QTest::newRow("other type") << "/"
                                    << "x"
                                    << ""
                                    << "https://w/"
                                    << ""
                                    << "https://w/file/abc";
    }
    void uploadPathAndLinks()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, web);
        QFETCH(QString, upload);
        QFETCH(QString, link);
        Settings::instance().setText(keys::WebClientUrl, web);
        FileManagerModel m;
        FileDetail panel(&m, nullptr, nullptr, m_host);
        m.setSelectedFileDetail(item("abc", name, type, path));
        // Puts a known text on the clipboard first, so that a press which copied nothing would
        // leave "old" and fail the comparison.
        QGuiApplication::clipboard()->setText("old");
        panel.press("Copy Link Code");
        QCOMPARE(QGuiApplication::clipboard()->text(), link);
        if (type == "0") {
            panel.press("Upload");
            QCOMPARE(panel.folderUpload(), upload);
        }
        // The root uploads into "/" and creates folders under "0".
        m.setSelectedFileDetail(File::root());
        // The root breaks the joining rule above: its upload path is "/" and not an empty text.
        // The same panel is reused, so this also shows that the path from the earlier press is
        // replaced.
        panel.press("Upload");
        QCOMPARE(panel.folderUpload(), QStringLiteral("/"));
        panel.press("New Folder");
        auto *sheet = qobject_cast<CreateNewFolderSheet *>(panel.openDialog());
        QVERIFY(sheet);
        // The root is "home" as a link code inside the client but "0" in requests. The same change
        // is made for the move destination in targetTreeTaps.
        QCOMPARE(sheet->folderLinkCode(), QStringLiteral("0"));
        sheet->reject();
    }

    // ---- the target tree --------------------------------------------------------------

    void targetTreeTaps()
    {
        // A tap on a row that is not the target makes it the target and leaves it expanded,
        // whether or not it was before. A tap on the target clears it and flips its expansion. The
        // steps below go through the four combinations, and the count of listings shows which of
        // them ask the service for anything.
        FileManagerModel m;
        m.setSelectedFileDetail(item("SubFile001", "sub.txt", "1", "/Docs/Sub"));
        auto *sheet = new MoveSheet(&m, m_host);
        // The sheet deletes itself when reject() closes it at the end, so this test has no delete,
        // unlike the ones whose sheets lack this attribute.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        FolderTreeModel *tree = sheet->folderTree();
        // Attached before the first listing arrives, so the model's row changes are checked for
        // consistency while the taps and replies below alter the tree.
        test::attachModelTester(tree);
        QTRY_COMPARE(tree->rowCount(), 1);
        const QModelIndex root = tree->index(0, 0);
        QCOMPARE(root.data().toString(), QStringLiteral("Home"));
        // Opening the sheet may already have sent listings, so the later checks count from this
        // number and not from zero.
        const size_t listings = requestsTo("/api/fileops/list").size();

        // Collapsed root, not the target: target, expanded, nothing sent.
        sheet->tap(root);
        QCOMPARE(m.selectedFileMoveLocationLinkCode(), QStringLiteral("home"));
        QVERIFY(tree->isExpanded(root));
        // With "home" as the target the destination is "0", the form in which the service is told
        // of the root.
        QCOMPARE(sheet->destination(), QStringLiteral("0"));
        // Without this wait the next check could pass merely because a wrongly sent request had
        // not yet reached the emulator.
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(requestsTo("/api/fileops/list").size(), listings);

        // Collapsed top-level folder: target, expanded, its sub-folders asked for by name.
        const QModelIndex docs = tree->indexOfLinkCode("Docs000001");
        QVERIFY(docs.isValid());
        sheet->tap(docs);
        QCOMPARE(m.selectedFileMoveLocationLinkCode(), QStringLiteral("Docs000001"));
        QVERIFY(tree->isExpanded(docs));
        // The request leaves asynchronously, so the count is polled. Exactly one more than the
        // baseline means that the tap did not list the folder twice.
        QTRY_COMPARE(requestsTo("/api/fileops/list").size(), listings + 1);
        // The whole raw query is compared, so the order of the parameters matters too. Only
        // folders are asked for, and the path has no leading slash.
        QCOMPARE(requestsTo("/api/fileops/list").back().rawQuery,
                 std::string("dirOnly=1&limit=0&pageIndex=0&path=Docs"));
        // The index is looked up again, as a QModelIndex must not be kept across changes to the
        // model and the reply has just added a row.
        QTRY_COMPARE(tree->rowCount(tree->indexOfLinkCode("Docs000001")), 1);

        // Expanded root, not the target: becomes the target, stays expanded, nothing sent.
        sheet->tap(tree->index(0, 0));
        QCOMPARE(m.selectedFileMoveLocationLinkCode(), QStringLiteral("home"));
        QVERIFY(tree->isExpanded(tree->index(0, 0)));

        // Expanded target: cleared and collapsed.
        sheet->tap(tree->index(0, 0));
        QVERIFY(m.selectedFileMoveLocationLinkCode().isEmpty());
        QVERIFY(!tree->isExpanded(tree->index(0, 0)));
        // No target gives an empty destination, which stays distinct from "0": clearing the choice
        // does not mean moving to the root.
        QCOMPARE(sheet->destination(), QString());

        // Collapsed target: cleared and expanded.
        m.setSelectedFileMoveLocationLinkCode("home");
        sheet->tap(tree->index(0, 0));
        QVERIFY(m.selectedFileMoveLocationLinkCode().isEmpty());
        QVERIFY(tree->isExpanded(tree->index(0, 0)));
        // Still only the one listing for Docs: none of the taps on the root, whether opening or
        // closing it, sent a request.
        QCOMPARE(requestsTo("/api/fileops/list").size(), listings + 1);

        // The target is drawn as such.
        sheet->tap(tree->indexOfLinkCode("Docs000001"));
        // The role must be true for the tapped row and false for the root, so that one target at
        // most is drawn after the choice changes.
        QVERIFY(tree->indexOfLinkCode("Docs000001").data(FolderTreeModel::IsTargetRole).toBool());
        QVERIFY(!tree->index(0, 0).data(FolderTreeModel::IsTargetRole).toBool());
        sheet->reject();
    }

    // ---- the move and copy dialogs ----------------------------------------------------

    void moveAndCopy()
    {
        FileManagerModel m;
        const File sub = item("SubFile001", "sub.txt", "1", "/Docs/Sub");
        m.setSelectedFileDetail(sub);
        // Both targets are set beforehand, so the different treatment can be seen: opening the
        // copy dialog clears its own, while opening the move dialog leaves "home" in place.
        m.setSelectedFileMoveLocationLinkCode("home");
        m.setSelectedDuplicateToLocationLinkCode("Docs000001");

        // The copy dialog starts without a target; the move dialog keeps the earlier one.
        auto *copy = new DuplicateSheet(&m, m_host);
        copy->open();
        QVERIFY(m.selectedDuplicateToLocationLinkCode().isEmpty());
        QVERIFY(copy->confirmButton()->isEnabled());  // also without a target
        copy->confirmButton()->click();
        QTRY_COMPARE(requestsTo("/api/fileops/duplicate").size(), size_t(1));
        // The empty target is sent as an empty path and the refusal is left to the service; the
        // dialog does not stop it beforehand.
        QCOMPARE(bodyOf(requestsTo("/api/fileops/duplicate")[0]).value("path").toString(), QString());
        // The request being recorded does not mean that its reply has been handled, so the box
        // needs a wait of its own.
        QTRY_VERIFY(copy->resultBox());
        QVERIFY(m.isDuplicateFileError());
        copy->resultBox()->okButton()->click();
        QVERIFY(copy->isVisible());  // a failure keeps the dialog
        // These sheets do not delete themselves on closing, so the test closes and then deletes
        // them, before the model on the stack goes away.
        copy->reject();
        delete copy;

        auto *move = new MoveSheet(&m, m_host);
        move->open();
        QCOMPARE(m.selectedFileMoveLocationLinkCode(), QStringLiteral("home"));
        QVERIFY(move->loadingScreen());
        move->confirmButton()->click();
        // No events are processed between the click and this check, so the overlay has to go up
        // within the click itself and not when the request is under way.
        QVERIFY(move->loadingScreen()->isActive());
        QTRY_VERIFY(move->resultBox());
        QVERIFY(!move->loadingScreen()->isActive());
        QCOMPARE(bodyOf(requestsTo("/api/fileops/move")[0]).value("to").toString(), QStringLiteral("0"));
        QCOMPARE(move->resultBox()->messageLabel()->text(), QStringLiteral("Move success"));
        // The moved item offers nothing more.
        QVERIFY(m.selectedFileDetail()->linkcode.isEmpty());
        // The link code is emptied but the uuid stays, so the entry can still be recognised as the
        // same item; the tree finds its rows by uuid as well.
        QCOMPARE(m.selectedFileDetail()->uuid, sub.uuid);
        QVERIFY(FileDetail::actionRows(m.selectedFileDetail()).isEmpty());
        // The spy has to exist before OK is pressed, since the dialog finishes during that click.
        QSignalSpy closed(move, &QDialog::finished);
        move->resultBox()->okButton()->click();
        QCOMPARE(closed.size(), 1);  // a success closes the dialog with the box
        // Closing the box lowers the flag and clears the text in the model, so the outcome does
        // not remain there as if it were still to be shown.
        QVERIFY(!m.isShowAlertMoveMsg());
        QVERIFY(m.alertMoveMsg().isEmpty());
        delete move;
    }

    // ---- name dialogs -----------------------------------------------------------------

    void renameAndNewFolder()
    {
        FileManagerModel m;
        const File plain = item("Plain00001", "plain.txt", "1");
        m.setSelectedFileDetail(plain);
        auto *rename = new RenameSheet(&m, plain.name, m_host);
        rename->open();
        QCOMPARE(rename->titleLabel()->text(), QStringLiteral("New Folder"));
        QCOMPARE(rename->nameField()->text(), QStringLiteral("plain.txt"));
        QVERIFY(rename->confirmButton()->isEnabled());
        rename->nameField()->clear();
        QVERIFY(!rename->confirmButton()->isEnabled());
        // Return reaches the dialog without going through the disabled button, so the dialog
        // itself must refuse an empty name. The wait that follows gives a wrongly sent request
        // time to be recorded.
        QTest::keyClick(rename, Qt::Key_Return);
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(requestsTo("/api/fileops/rename").empty());
        // The dialog only asks for a name that is not empty. One with a slash passes and is
        // refused by the service, which leads to the error box.
        rename->nameField()->setText("bad/name");
        QVERIFY(rename->confirmButton()->isEnabled());
        rename->confirmButton()->click();
        QTRY_VERIFY(rename->resultBox());
        QVERIFY(m.isRenameError());
        rename->resultBox()->okButton()->click();
        QVERIFY(rename->isVisible());
        // The refused name stays in the field, so the user can correct it instead of typing it
        // again.
        QCOMPARE(rename->nameField()->text(), QStringLiteral("bad/name"));
        rename->nameField()->setText("new.txt");
        rename->confirmButton()->click();
        // This wait depends on the first box being gone from resultBox() after its OK. Otherwise
        // it would end at once, and the name below would not yet be the new one.
        QTRY_VERIFY(rename->resultBox());
        QCOMPARE(m.selectedFileDetail()->name, QStringLiteral("new.txt"));
        QSignalSpy closed(rename, &QDialog::finished);
        rename->resultBox()->okButton()->click();
        QCOMPARE(closed.size(), 1);
        delete rename;

        auto *create = new CreateNewFolderSheet(&m, "0", m_host);
        create->open();
        QVERIFY(!create->confirmButton()->isEnabled());
        // The name is not trimmed before the check: a single space already enables the button.
        create->nameField()->setText(" ");
        QVERIFY(create->confirmButton()->isEnabled());
        create->nameField()->setText("Fresh");
        create->confirmButton()->click();
        QTRY_VERIFY(create->resultBox());
        QCOMPARE(bodyOf(requestsTo("/api/fileops/createFolder")[0]).value("in_dir").toString(), QStringLiteral("0"));
        // Looks in the emulator's own state, so the folder is proved to exist under the root and
        // not just to have been reported as made.
        QVERIFY(state().childByName(m_userId, "0", "Fresh"));
        create->resultBox()->okButton()->click();
        QVERIFY(!create->isVisible());
        delete create;
    }

    // ---- password dialog ----------------------------------------------------------------

    void passwordSheet()
    {
        FileManagerModel m;
        // Nothing selected: OK and "Remove password" off, Cancel closes.
        auto *none = new SetPasswordSheet(&m, m_host);
        none->open();
        // Text is typed on purpose: with the field filled, the missing selection is the only thing
        // left that keeps OK disabled.
        none->passwordField()->setText("pw");
        QVERIFY(!none->confirmButton()->isEnabled());
        QVERIFY(!none->removeButton()->isEnabled());
        QVERIFY(none->cancelButton()->isEnabled());
        none->cancelButton()->click();
        QVERIFY(!none->isVisible());
        delete none;

        // A file without a password: no "Remove password"; masked unless revealed.
        m.setSelectedFileDetail(item("Plain00001", "plain.txt", "1"));
        auto *sheet = new SetPasswordSheet(&m, m_host);
        sheet->open();
        // Hidden and not just disabled, in contrast to the check above where nothing is selected.
        // An item whose pwd is empty has no password to remove.
        QVERIFY(!sheet->removeButton()->isVisible());
        QCOMPARE(sheet->passwordField()->echoMode(), QLineEdit::Password);
        sheet->showPassword()->setChecked(true);
        QCOMPARE(sheet->passwordField()->echoMode(), QLineEdit::Normal);
        sheet->showPassword()->setChecked(false);
        QCOMPARE(sheet->passwordField()->echoMode(), QLineEdit::Password);
        QVERIFY(!sheet->confirmButton()->isEnabled());
        sheet->passwordField()->setText("secret");
        QVERIFY(sheet->confirmButton()->isEnabled());
        sheet->confirmButton()->click();
        QVERIFY(sheet->loadingScreen()->isActive());
        QTRY_VERIFY(sheet->resultBox());
        // The whole body is compared, so a missing or extra field fails as well. A single file
        // still goes as an array, and the token is the one stored in the settings.
        QCOMPARE(
            bodyOf(requestsTo("/api/fileops/createFilePass")[0]),
            QJsonObject(
                {{"items", QJsonArray{"Plain00001"}}, {"pass", "secret"}, {"token", Settings::instance().logToken()}}));
        QCOMPARE(sheet->resultBox()->messageLabel()->text(), QStringLiteral("Success"));
        sheet->resultBox()->okButton()->click();
        QVERIFY(!sheet->isVisible());
        delete sheet;

        // A file with a password: "Remove password" sends an empty one, whatever the field holds.
        File locked = item("Locked0001", "locked.zip", "1");
        // The pwd of the selected item is what brings up "Remove password"; it is set here by hand
        // because the test selects the item without listing it.
        locked.pwd = "pw1";
        m.setSelectedFileDetail(locked);
        auto *remove = new SetPasswordSheet(&m, m_host);
        remove->open();
        QVERIFY(remove->removeButton()->isVisible() && remove->removeButton()->isEnabled());
        remove->removeButton()->click();
        // Two, because the request that set the password earlier in this test is still in the
        // record. The removal is therefore read at index 1.
        QTRY_COMPARE(requestsTo("/api/fileops/createFilePass").size(), size_t(2));
        // Setting and removing share one route, and an empty pass is what makes the request a
        // removal.
        QCOMPARE(bodyOf(requestsTo("/api/fileops/createFilePass")[1]).value("pass").toString(), QString());
        QTRY_VERIFY(remove->resultBox());
        remove->resultBox()->okButton()->click();
        delete remove;
    }

    // ---- switches and delete ------------------------------------------------------------

    void switchSheets_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("status");
        // The status is the state asked for, the opposite of the current one. Only "1" counts as
        // on and asks for 0; "0", the empty text and "2" all ask for 1.
        QTest::newRow("direct on") << true << "1" << 0;
        QTest::newRow("direct off") << true << "0" << 1;
        QTest::newRow("direct empty") << true << "" << 1;
        QTest::newRow("direct other") << true << "2" << 1;
        QTest::newRow("secure on") << false << "1" << 0;
        QTest::newRow("secure off") << false << "0" << 1;
    }
    void switchSheets()
    {
        QFETCH(bool, direct);
        QFETCH(QString, current);
        QFETCH(int, status);
        FileManagerModel m;
        File f = item("Plain00001", "plain.txt", "1");
        (direct ? f.directlink : f.secure) = current;
        m.setSelectedFileDetail(f);
        // The two sheet classes are unrelated pointer types to the conditional operator, so one
        // side is cast to their common base and the other then converts by itself.
        SwitchSheet *sheet =
            direct ? static_cast<SwitchSheet *>(new SetDirectlinkSheet(&m, m_host)) : new OnOffSecureSheet(&m, m_host);
        sheet->open();
        QCOMPARE(sheet->question()->text(), QStringLiteral("Are you sure want to perform this action?"));
        // The status is already settled when the dialog opens, before OK is pressed, and the same
        // number is later expected in the request.
        QCOMPARE(sheet->status(), status);
        sheet->confirmButton()->click();
        const std::string route = direct ? "/api/share/SetDirectLink" : "/api/fileops/changeSecure";
        // Waiting for the box also ensures that the request has been recorded, so index 0 may be
        // read on the next line.
        QTRY_VERIFY(sheet->resultBox());
        QCOMPARE(bodyOf(requestsTo(route)[0]).value("status").toInt(), status);
        QCOMPARE(bodyOf(requestsTo(route)[0]).value("items").toArray(), QJsonArray{"Plain00001"});
        const QString now = direct ? m.selectedFileDetail()->directlink : m.selectedFileDetail()->secure;
        // On success the selected item takes the new state. For "2", status 1 is sent and the item
        // then holds "1", so the odd value is gone and the row would offer to turn it off.
        QCOMPARE(now, status == 1 ? QStringLiteral("1") : QStringLiteral("0"));
        sheet->resultBox()->okButton()->click();
        QVERIFY(!sheet->isVisible());
        delete sheet;
    }

    void deleteSheet()
    {
        FileManagerModel m;
        const File f = item("Private001", "private.txt", "1");
        m.setSelectedFileDetail(f);
        // An empty name leaves the question ending in its space; nothing is put in its place. This
        // sheet is only built to read its text and is deleted without being opened.
        auto *empty = new DeleteConfirmSheet(&m, "", m_host);
        QCOMPARE(empty->question()->text(), QStringLiteral("Are you sure want to delete "));
        delete empty;
        auto *sheet = new DeleteConfirmSheet(&m, "<b>private.txt</b>", m_host);
        sheet->open();
        QCOMPARE(sheet->question()->text(), QStringLiteral("Are you sure want to delete <b>private.txt</b>"));
        // Plain text makes a name with tags show letter for letter; with rich text the label would
        // swallow the tags and could show a different name from the one being deleted.
        QCOMPARE(sheet->question()->textFormat(), Qt::PlainText);
        sheet->confirmButton()->click();
        QTRY_VERIFY(sheet->resultBox());
        // The first check looks at the service and the next at the client: the node is gone there,
        // and the selected item has lost its link code, so no action rows remain.
        QVERIFY(!state().node(m_userId, "Private001"));
        QVERIFY(m.selectedFileDetail()->linkcode.isEmpty());
        sheet->resultBox()->okButton()->click();
        QVERIFY(!sheet->isVisible());
        delete sheet;
    }

    // An outcome that came while no dialog was shown belongs to no dialog: a later one opens
    // without a box (opening lowers nothing it did not raise either).
    void staleAlertShowsInNoLaterDialog()
    {
        FileManagerModel m;
        m.setSelectedFileDetail(item("Plain00001", "plain.txt", "1"));
        // Text and flag are both set before the dialog exists, which is the state an outcome
        // leaves when nobody was there to show it. The dialog must react to a change while it is
        // open, not to a flag already up.
        m.setAlertDeleteMsg("Delete success");
        m.setIsShowAlertDeleteMsg(true);
        auto *sheet = new DeleteConfirmSheet(&m, "plain.txt", m_host);
        sheet->open();
        QVERIFY(!sheet->resultBox());
        delete sheet;
    }

    // A reply that comes after its dialog was cancelled shows in no other dialog; the item still
    // takes it.
    void lateReplyOfACancelledDialogShowsNowhere()
    {
        FileManagerModel m;
        const File plain = item("Plain00001", "plain.txt", "1");
        m.setSelectedFileDetail(plain);
        // The reply is held back long enough for the first dialog to be cancelled and the second
        // opened before it arrives.
        m_emu->delay("/api/fileops/rename", 600);
        auto *first = new RenameSheet(&m, plain.name, m_host);
        first->open();
        first->nameField()->setText("first.txt");
        QTest::mouseClick(first->confirmButton(), Qt::LeftButton);
        // The loading flag goes up within the click, so the request is known to be under way
        // before the dialog is cancelled.
        QVERIFY(m.isLoadingRename());
        QTest::mouseClick(first->cancelButton(), Qt::LeftButton);
        QVERIFY(!first->isVisible());
        auto *second = new RenameSheet(&m, plain.name, m_host);
        second->open();
        // Made after the second dialog has opened, so it counts only what the late reply does to
        // the flag.
        QSignalSpy alert(&m, &FileManagerModel::isShowAlertRenameMsgChanged);
        QTRY_VERIFY_WITH_TIMEOUT(!m.isLoadingRename(), 30000);
        // One change means that the outcome was announced in the model even though no dialog took
        // it.
        QCOMPARE(alert.size(), 1);
        QCOMPARE(m.selectedFileDetail()->name, QStringLiteral("first.txt"));
        QVERIFY(!second->resultBox());
        // The unclaimed outcome must not block the second dialog: its own rename still has to
        // bring up its own box.
        second->nameField()->setText("second.txt");
        QTest::mouseClick(second->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(second->resultBox(), 30000);
        QCOMPARE(second->resultBox()->messageLabel()->text(), QStringLiteral("Rename success"));
        delete first;
        delete second;
    }

    // ---- the page -----------------------------------------------------------------------

    // Clicks a tree row by its name.
    static void clickRow(TabFileManager *page, const QString &name)
    {
        // The search also covers rows inside collapsed folders, so a name has to be unique in the
        // whole tree. A failed QVERIFY2 marks the test as failed but only returns from this
        // helper; the caller goes on.
        const QList<QTreeWidgetItem *> rows = page->tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        QVERIFY2(rows.size() == 1, qPrintable(name));
        // Scrolling comes first, because the rectangle used for the click is only useful once the
        // row lies within the visible part of the viewport.
        page->tree()->scrollToItem(rows.first());
        QTest::mouseClick(page->tree()->viewport(), Qt::LeftButton, {},
                          page->tree()->visualItemRect(rows.first()).center());
    }

    // Shows the page and opens "Home" by a click: its items are listed.
    static TabFileManager *openHome(FileManagerModel *m, DownloadModel *downloader, QWidget *host)
    {
        auto *page = new TabFileManager(m, downloader, nullptr, host);
        page->resize(host->size());
        page->show();
        clickRow(page, QStringLiteral("Home"));
        // The first item is fetched anew on each poll, as the listing may rebuild the rows. A
        // timeout only warns, since the QVERIFY macros return without a value and cannot be used
        // in a function that returns a pointer.
        if (!QTest::qWaitFor([page] { return page->tree()->topLevelItem(0)->childCount() > 0; }, 10000))
            qWarning("Home was not listed");
        return page;
    }

    void downloadOpensTheFolderDialog_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("link");
        // The root's link uses its client code "home", not the "0" that requests carry for it.
        QTest::newRow("root") << "Home"
                              << "https://web.nuvexa.test/folder/home";
        QTest::newRow("folder") << "Docs"
                                << "https://web.nuvexa.test/folder/Docs000001";
    }
    void downloadOpensTheFolderDialog()
    {
        QFETCH(QString, name);
        QFETCH(QString, link);
        FileManagerModel m;
        DownloadModel downloader;
        TabFileManager *page = openHome(&m, &downloader, m_host);
        clickRow(page, name);
        QCOMPARE(m.selectedFileDetail()->name, name);
        QPushButton *download = page->detail()->rowButton("Download");
        QVERIFY(download);
        QTest::mouseClick(download, Qt::LeftButton);
        auto *dialog = qobject_cast<PopupDownloadFolderUrl *>(page->detail()->openDialog());
        QVERIFY(dialog);
        // The link is in the download model as soon as the press has opened the dialog, while the
        // field may take it later and is therefore polled.
        QCOMPARE(downloader.currentPopupLinkCodeDownloadUrl(), link);
        QTRY_COMPARE(dialog->linkField()->text(), link);
        dialog->reject();
        delete page;
    }

    // The texts painted by `w` and its shown children that hold a bidi control, but those of
    // line edits (a name being edited is kept as it is). Each widget is painted alone.
    static QStringList bidiTexts(QWidget *w)
    {
        QList<QWidget *> widgets{w};
        // Includes the widget itself and its descendants at every depth, so a text painted by a
        // nested label or view is not missed.
        widgets += w->findChildren<QWidget *>();
        QStringList out;
        for (QWidget *x : std::as_const(widgets)) {
            // Hidden widgets show nothing to the user and are skipped. The parent is tested as
            // well, because a line edit may hold child widgets of its own.
            if (!x->isVisible() || qobject_cast<QLineEdit *>(x) || qobject_cast<QLineEdit *>(x->parentWidget()))
                continue;
            test::PaintedTexts device;
            // Empty flags leave out DrawChildren, which render() would otherwise include. With it
            // a parent would paint its line edits too, and the exception made above would have no
            // effect.
            x->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
            for (const QString &text : device.texts()) {
                if (std::any_of(text.cbegin(), text.cend(), [](QChar c) {
                        const char16_t u = c.unicode();
                        // The first range holds the embeddings and overrides with their end mark,
                        // the second the isolates with theirs; the last two are the left-to-right
                        // and right-to-left marks.
                        return (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0x200e
                            || u == 0x200f;
                    }))
                    out << text;
            }
        }
        return out;
    }

    // Names holding bidi controls (an override that would show "photo<RLO>gpj.exe" as
    // "photoexe.jpg") show without them in each view and dialog of the tree browser: the tree,
    // the detail, the Delete question, the Rename dialog's texts and a folder's Download dialog.
    void namesShowWithoutBidiControls()
    {
        const QString file = QStringLiteral("photo\u202Egpj.exe");
        // The controls sit around a space that must survive: "album 2024" is expected, so only the
        // controls are dropped and nothing is put in their place.
        const QString folder = QStringLiteral("album\u2067 2024\u2069");
        const QString fileShown = QStringLiteral("photogpj.exe");
        const QString folderShown = QStringLiteral("album 2024");
        // The names are changed in the emulator before the page opens, so the client receives them
        // in an ordinary listing, as it would from the service.
        QVERIFY(state().rename(m_userId, "Root000001", file.toStdString()));
        QVERIFY(state().rename(m_userId, "Docs000001", folder.toStdString()));
        FileManagerModel m;
        DownloadModel downloader;
        TabFileManager *page = openHome(&m, &downloader, m_host);
        QTRY_VERIFY(!page->tree()->findItems(fileShown, Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
        clickRow(page, fileShown);
        // Only the display is cleaned. The model keeps the name with its control character, so the
        // item is still known by its real name.
        QTRY_COMPARE(m.selectedFileDetail()->name, file);
        QVERIFY2(bidiTexts(page).isEmpty(), qPrintable(bidiTexts(page).join(QLatin1Char('|'))));

        QTest::mouseClick(page->detail()->rowButton("Delete"), Qt::LeftButton);
        auto *question = qobject_cast<DeleteConfirmSheet *>(page->detail()->openDialog());
        QVERIFY(question);
        // The dialog has to be on screen before bidiTexts() is called, as widgets that are not
        // visible are left out and the check would then pass without looking at anything.
        QVERIFY(QTest::qWaitForWindowExposed(question));
        QCOMPARE(question->question()->text(), QStringLiteral("Are you sure want to delete ") + fileShown);
        QVERIFY2(bidiTexts(question).isEmpty(), qPrintable(bidiTexts(question).join(QLatin1Char('|'))));
        question->reject();
        // After closing, openDialog() may be null or may still give the hidden dialog; either will
        // do before the next row is pressed.
        QTRY_VERIFY(!page->detail()->openDialog() || !page->detail()->openDialog()->isVisible());

        QTest::mouseClick(page->detail()->rowButton("Rename"), Qt::LeftButton);
        QWidget *rename = page->detail()->openDialog();
        QVERIFY(rename);
        QVERIFY(QTest::qWaitForWindowExposed(rename));
        // The name field itself is exempt in bidiTexts(), so this checks the remaining texts of
        // the dialog, such as its title.
        QVERIFY2(bidiTexts(rename).isEmpty(), qPrintable(bidiTexts(rename).join(QLatin1Char('|'))));
        QTest::keyClick(rename, Qt::Key_Escape);
        QTRY_VERIFY(!page->detail()->openDialog() || !page->detail()->openDialog()->isVisible());

        clickRow(page, folderShown);
        QTRY_COMPARE(m.selectedFileDetail()->name, folder);
        QVERIFY2(bidiTexts(page).isEmpty(), qPrintable(bidiTexts(page).join(QLatin1Char('|'))));
        QTest::mouseClick(page->detail()->rowButton("Download"), Qt::LeftButton);
        auto *download = qobject_cast<PopupDownloadFolderUrl *>(page->detail()->openDialog());
        QVERIFY(download);
        QVERIFY(QTest::qWaitForWindowExposed(download));
        // Replies may still change what this dialog shows, so they are awaited before its texts
        // are painted and checked.
        QVERIFY(test::waitRepliesHandled(test::kWaitMs));
        QVERIFY2(bidiTexts(download).isEmpty(), qPrintable(bidiTexts(download).join(QLatin1Char('|'))));
        download->reject();
        delete page;
    }

    // A deleted item leaves the tree: its row cannot be chosen again to act on it once more.
    void aDeletedItemLeavesTheTree()
    {
        FileManagerModel m;
        TabFileManager *page = openHome(&m, nullptr, m_host);
        clickRow(page, QStringLiteral("root.txt"));
        QCOMPARE(m.selectedFileDetail()->linkcode, QStringLiteral("Root000001"));
        // The uuid and the row's rectangle are taken now, because after the delete there is no row
        // left to ask for either.
        const QUuid uuid = m.selectedFileDetail()->uuid;
        const QRect where = page->tree()->visualItemRect(page->tree()->rowOf(uuid));
        QTest::mouseClick(page->detail()->rowButton("Delete"), Qt::LeftButton);
        auto *sheet = qobject_cast<DeleteConfirmSheet *>(page->detail()->openDialog());
        QVERIFY(sheet);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->resultBox() && sheet->resultBox()->isVisible(), 30000);
        QTest::mouseClick(sheet->resultBox()->okButton(), Qt::LeftButton);
        QVERIFY(!state().node(m_userId, "Root000001"));
        // A lookup by uuid finds nothing, and neither does the search by name below, so the row is
        // gone and not just relabelled or hidden.
        QVERIFY(!page->tree()->rowOf(uuid));
        QVERIFY(page->tree()->findItems("root.txt", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
        // A click where the row was chooses something else, never the deleted item again.
        QTest::mouseClick(page->tree()->viewport(), Qt::LeftButton, {}, where.center());
        QVERIFY(!m.selectedFileDetail() || m.selectedFileDetail()->linkcode != QStringLiteral("Root000001"));
        QVERIFY(page->detail()->shownRows().isEmpty() || m.selectedFileDetail()->uuid != uuid);
        delete page;
    }

    // A folder opened by its arrow is listed, as a click on its name lists it.
    void arrowExpansionLists()
    {
        FileManagerModel m;
        TabFileManager *page = openHome(&m, nullptr, m_host);
        // Opening "Home" has already sent a listing. The record is emptied so that the final count
        // of one refers to the arrow alone.
        emu().clearRequests();
        QTreeWidgetItem *docs = page->tree()->findItems("Docs", Qt::MatchExactly | Qt::MatchRecursive).value(0);
        QVERIFY(docs);
        QVERIFY(!docs->isExpanded());
        const QRect rect = page->tree()->visualItemRect(docs);
        // The item's rectangle starts after the indentation, and the arrow is drawn in the step to
        // its left. Half a step back hits its middle: with the left edge at 40 and an indentation
        // of 20, the click lands at 30.
        const QPoint arrow(rect.left() - page->tree()->indentation() / 2, rect.center().y());
        QTest::mouseClick(page->tree()->viewport(), Qt::LeftButton, {}, arrow);
        QVERIFY(docs->isExpanded());
        QTRY_VERIFY_WITH_TIMEOUT(!requestsTo("/api/fileops/list").empty(), 30000);
        QCOMPARE(
            QUrlQuery(QString::fromStdString(requestsTo("/api/fileops/list").back().rawQuery)).queryItemValue("path"),
            QStringLiteral("Docs"));
        // The item is searched for again and not reused, because the listing may have replaced the
        // row that docs points to.
        QTRY_VERIFY_WITH_TIMEOUT(
            page->tree()->findItems("Docs", Qt::MatchExactly | Qt::MatchRecursive).value(0)->childCount() > 0, 10000);
        // An expansion that also selected the folder could ask for it twice, once for each cause;
        // the count rules that out.
        QCOMPARE(requestsTo("/api/fileops/list").size(), size_t(1));  // listed once
        delete page;
    }

    void treeColumnLooks()
    {
        FileManagerModel m;
        auto *page = new TabFileManager(&m, nullptr, nullptr, m_host);
        page->resize(900, 600);
        page->show();
        // The widths compared below are only meaningful once the page has been laid out on screen.
        QVERIFY(QTest::qWaitForWindowExposed(page));
        // The tree's viewport has the page's window colour as its base, so the column does not
        // stand out as a separate box.
        QCOMPARE(page->tree()->viewport()->palette().color(QPalette::Base), page->palette().color(QPalette::Window));
        const int tree = page->tree()->width();
        const int panel = page->detail()->width();
        // The detail must be more than one and a half times as wide as the tree. In whole numbers,
        // a tree of 300 gives 450 and passes beside a panel of 600, while a tree of 360 gives 540
        // and fails beside one of 540.
        QVERIFY2(tree * 3 / 2 < panel, qPrintable(QStringLiteral("tree %1, panel %2").arg(tree).arg(panel)));
        delete page;
    }

    void pageResetsAndCovers()
    {
        FileManagerModel m;
        const File chosen = item("Plain00001", "plain.txt", "1");
        // Selected before the page is first shown, to prove that showing it resets the list to the
        // single root but leaves the selection alone.
        m.setSelectedFileDetail(chosen);
        auto *page = new TabFileManager(&m, nullptr, nullptr, m_host);
        page->show();
        QCOMPARE(m.listFile().size(), 1);
        QCOMPARE(page->tree()->topLevelItemCount(), 1);
        QCOMPARE(page->tree()->topLevelItem(0)->text(0), QStringLiteral("Home"));
        QCOMPARE(m.selectedFileDetail(), std::optional(chosen));

        // Choosing the root selects it and lists its contents.
        page->tree()->choose(page->tree()->topLevelItem(0));
        QVERIFY(m.selectedFileDetail()->isRoot());
        // Selecting happens at once, but the contents come with a reply, so the children are
        // polled for.
        QTRY_VERIFY(page->tree()->topLevelItem(0)->childCount() > 0);
        QCOMPARE(page->detail()->shownRows(), QStringList({"Upload", "New Folder", "Download"}));

        // Showing again resets the tree; the selection stays.
        page->hide();
        page->show();
        // Checked straight after show(), with no events processed in between, so a reply cannot
        // have filled the root again. The tree starts over although the selected root remains
        // chosen.
        QCOMPARE(page->tree()->topLevelItem(0)->childCount(), 0);
        QVERIFY(m.selectedFileDetail()->isRoot());

        // The overlay covers the page only for the four operations.
        m_emu->delay("/api/fileops/", 300, -1);
        // Setting a password and copying a file are started first and leave the overlay down;
        // creating a folder then raises it while those two are still waiting for their replies.
        m.setPassFile({"Plain00001"}, "x");
        m.duplicateFile("Plain00001", "0");
        QVERIFY(!page->loadingScreen()->isActive());
        m.createFolder("Another", "0");
        QVERIFY(page->loadingScreen()->isActive());
        QTRY_VERIFY(!m.isLoadingCreateNewFolder());
        QVERIFY(!page->loadingScreen()->isActive());
        // The two other replies are awaited as well, so they are handled while the model still
        // exists.
        QTRY_VERIFY(!m.isLoadingSetPassFile() && !m.isLoadingDuplicateFile());
    }
};

// Supplies the main function that runs the class. The moc file has to be included after it because
// a class with Q_OBJECT defined in a source file gets its meta-object code that way.
NUVEXA_GUI_TEST_MAIN(TestFileTree)
#include "tst_filetree.moc"
