// The two upload dialogs, their message sheet, the file-and-folder picker and the
// upload-location tree, against the emulator's demo account.
#include "foldertreekeys.h"
#include "modeltester.h"
#include "replywait.h"
#include "testenv.h"
#include "uploaddialogtest.h"

#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/folders/foldertreemodel.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/loadingscreen.h"
#include "gui/sheets/foldertargettree.h"
#include "gui/upload/popupupload.h"
#include "gui/upload/uploaddialogbase.h"
#include "gui/upload/uploadfilepopup.h"
#include "gui/upload/uploaditempicker.h"
#include "gui/upload/uploadlocationtree.h"
#include "gui/upload/uploadmessagesheet.h"
#include "state.h"

#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVariantAnimation>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::emu::Fault;
using nuvexa::test::EmulatorFixture;

using nuvexa::test::FakePicker;

// Each test builds its own dialog or tree, drives it by clicks, keys or direct calls, and then
// checks the result on the side it should reach: the picks and target held by m_model, the
// requests recorded by the emulator, or the uploaded rows in m_store. Immediate checks cover
// effects that must be there when a call returns; the QTRY and wait forms cover replies,
// background reads and closing dialogs.
class TestUploadDialogs : public test::UploadDialogTest {
    Q_OBJECT

    QList<QJsonObject> addressBodies()
    {
        // Bodies come back in the order the emulator recorded them, one per address request. A
        // body that is not a JSON object still adds an empty object, so the size of the list is
        // the number of requests.
        QList<QJsonObject> out;
        for (const auto &r : (*m_emu)->requests())
            if (r.path == "/api/session/upload")
                out.append(QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object());
        return out;
    }
    QStringList listingPaths()
    {
        // The query is decoded first and then cut after its first "path=", so
        // "path=Documents%2FProjects" becomes "Documents/Projects". Listing the root gives an
        // empty string, which still takes a place in the list and counts as a request.
        QStringList out;
        for (const auto &r : (*m_emu)->requests())
            if (r.path == "/api/fileops/list")
                out << QUrl::fromPercentEncoding(QByteArray::fromStdString(r.rawQuery))
                           .section(QStringLiteral("path="), 1);
        return out;
    }
    void loadTree()
    {
        // wait() sees a signal that arrives while it runs, so this depends on the folder list
        // being answered through the event loop and not inside getFolderList(). The spy has to
        // exist before the call and the wait has to follow it directly.
        QSignalSpy listed(m_model.get(), &UploadModel::listFolderChanged);
        m_model->getFolderList();
        QVERIFY(listed.wait(5000));
    }
    static QStringList shownNames(QTreeView *tree, const QModelIndex &parent)
    {
        // Reads column 0 of the direct children from the model, not from what is painted, so it
        // also answers for a collapsed parent. An invalid parent gives the top-level rows.
        QStringList out;
        for (int r = 0; r < tree->model()->rowCount(parent); ++r)
            out << tree->model()->index(r, 0, parent).data().toString();
        return out;
    }

private slots:
    // QtTest runs this before every test function and again for each data row. A failed check here
    // keeps that function or row from running.
    void init() { QVERIFY(startFixture()); }
    void cleanup() { stopFixture(); }

    // ---------------------------------------------------------------- the file table's dialog

    void filePopupOpensEmptyAndKeepsCheckboxes()
    {
        // The model is given a pick, a location, a link code and a cleared secure flag first, so
        // that the dialog's opening has something to reset. The first three must be gone
        // afterwards, while the secure flag must still be off.
        QVERIFY(makeFile("old.txt"));
        m_model->getDropFile({local("old.txt")});
        m_model->setSelectedFileUploadLocation(QStringLiteral("X"));
        m_model->setSelectedFileUploadLocationLinkCode(QStringLiteral("cx"));
        m_model->setIsSaveToSecureArea(false);
        auto *dlg =
            new UploadFilePopup(m_model.get(), nullptr, QStringLiteral("Documents"), {}, m_host.get(), m_store.get());
        dlg->open();
        QVERIFY(m_model->selectedFileToUpload().isEmpty());
        // "Documents", given to the constructor, shows in the label at once but is not yet the
        // model's location. It gets there when Upload is pressed, as the drop test further down
        // checks.
        QCOMPARE(m_model->selectedFileUploadLocation(), QString());
        QCOMPARE(m_model->selectedFileUploadLocationLinkCode(), QString());
        QVERIFY(!dlg->secureCheckBox()->isChecked());  // kept from before
        QVERIFY(dlg->termsCheckBox()->isChecked());
        QCOMPARE(dlg->folderLabel()->text(), QStringLiteral("Documents"));
        // The terms box is already ticked, so the empty selection is what holds the button back.
        QVERIFY(!dlg->uploadButton()->isEnabled());
        // Cancel leaves everything in the engine.
        QVERIFY(makeFile("a.txt"));
        m_model->getDropFile({local("a.txt")});
        // The dialog deletes itself after closing. The guard turns null at that moment, and the
        // retrying check lets the event loop carry out the deletion before the model is looked at.
        QPointer<UploadFilePopup> guard(dlg);
        dlg->cancelButton()->click();
        QTRY_VERIFY(!guard);
        QCOMPARE(m_model->selectedFileToUpload().size(), 1);
    }

    void filePopupEnabling_data()
    {
        // The expected column equals picked and terms. The last two rows differ in the secure box
        // alone and both expect an enabled button, which shows that the box has no say in it.
        QTest::addColumn<bool>("picked");
        QTest::addColumn<bool>("terms");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("nothing picked") << false << true << true << false;
        QTest::newRow("terms unticked") << true << false << true << false;
        QTest::newRow("neither") << false << false << false << false;
        QTest::newRow("picked, terms, secure") << true << true << true << true;
        QTest::newRow("picked, terms, not secure") << true << true << false << true;
    }
    void filePopupEnabling()
    {
        QFETCH(bool, picked);
        QFETCH(bool, terms);
        QFETCH(bool, secure);
        QFETCH(bool, enabled);
        QVERIFY(makeFile("Folder/inner.txt"));
        QList<QUrl> dropped;
        // The folder brings its content with it: "Folder" and "Folder/inner.txt" make the two
        // entries waited for below. Without that wait the button would be checked before the
        // selection has arrived.
        if (picked)
            dropped << QUrl::fromLocalFile(local("Folder"));  // a folder counts as picked
        auto *dlg = new UploadFilePopup(m_model.get(), nullptr, QString(), dropped, m_host.get());
        dlg->open();
        if (picked)  // the table model reads dropped items in the background
            QTRY_COMPARE(m_model->selectedFileToUpload().size(), 2);
        dlg->termsCheckBox()->setChecked(terms);
        dlg->secureCheckBox()->setChecked(secure);
        // Ticking a box writes through to the model at once, with no need to press Upload first.
        QCOMPARE(m_model->isAgreeToUploadTerm(), terms);
        QCOMPARE(m_model->isSaveToSecureArea(), secure);
        QCOMPARE(dlg->uploadButton()->isEnabled(), enabled);
        // Return presses Upload only while it is enabled.
        QTest::keyClick(dlg, Qt::Key_Return);
        QTest::qWait(100);  // address requests go out on their own thread: nothing here to wait on
        // One comparison covers both outcomes. In an enabled row the key press starts the address
        // request and the flag turns true; in a row such as "terms unticked" the key must do
        // nothing and the flag stays false.
        QCOMPARE(m_model->successGetUploadLinkStorage(), enabled);
        dlg->close();
    }

    void filePopupDropShowsEveryItemAndUploadsIntoItsFolder()
    {
        QVERIFY(makeFile("Pics/one.jpg"));
        QVERIFY(makeFile("Pics/Sub/two.jpg"));
        QVERIFY(makeFile("note.txt"));
        ListFileTableModel table;
        // The returned handle follows the dialog's lifetime: it tests as null once the dialog is
        // gone, which is how the end of this test sees the closing. The table has to outlive the
        // dialog, so it is declared before it.
        auto dlg = UploadFilePopup::present(
            m_host.get(), m_model.get(), &table, QStringLiteral("Documents"),
            {QUrl::fromLocalFile(local("Pics")), QUrl::fromLocalFile(local("note.txt"))}, m_store.get());
        // Five entries from two dropped items: Pics, Pics/one.jpg, Pics/Sub, Pics/Sub/two.jpg and
        // note.txt. Folders are listed like files, though only the three files are uploaded later.
        QTRY_COMPARE(m_model->selectedFileToUpload().size(), 5);
        QListView *list = dlg->pickedList();
        QCOMPARE(list->model()->rowCount(), 5);
        QStringList shown;
        for (int r = 0; r < 5; ++r) {
            shown << list->model()->index(r, 0).data().toString();
            // Every row needs an icon, folders included, since the list shows both kinds side by
            // side.
            QVERIFY(!list->model()->index(r, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        }
        QVERIFY(shown.contains(local("Pics/Sub/two.jpg")));
        QVERIFY(dlg->uploadButton()->isEnabled());
        dlg->uploadButton()->click();
        // The click copies the dialog's folder into the model before it returns. This check and
        // the two after it must directly follow the click, because the busy state lasts just until
        // the answers arrive and the sheet opens.
        QCOMPARE(m_model->selectedFileUploadLocation(), QStringLiteral("Documents"));
        QVERIFY(dlg->loadingScreen()->isActive());
        QVERIFY(!dlg->uploadButton()->isEnabled());  // no second press while busy
        QTRY_VERIFY(dlg->messageSheet());
        QCOMPARE(dlg->messageSheet()->messageLabel()->text(), QStringLiteral("Uploading"));
        dlg->messageSheet()->okButton()->click();
        QTRY_VERIFY(!dlg);  // the dialog closes with the sheet
        // OK has to clear both the alert and the link flag in the model. Either one left set would
        // carry over to the next dialog that uses the same model.
        QVERIFY(!m_model->isShowAlert());
        QVERIFY(!m_model->successGetUploadLinkStorage());
        // The store is read anew on each retry until all three files have their row. Folders get
        // no row of their own, hence 3 and not 5.
        QTRY_COMPARE_WITH_TIMEOUT(m_store->fetchUploaded(EmulatorFixture::demoEmail())->size(), 3, 30000);
        QStringList paths;
        for (const QJsonObject &b : addressBodies())
            paths << b.value(QStringLiteral("path")).toString();
        // The requests go out on another thread, so their order is not fixed and the paths are
        // sorted before comparing. Each body names the folder its file goes to: note.txt gives
        // "/Documents", one.jpg "/Documents/Pics" and two.jpg "/Documents/Pics/Sub".
        paths.sort();
        QCOMPARE(paths,
                 (QStringList{QStringLiteral("/Documents"), QStringLiteral("/Documents/Pics"),
                              QStringLiteral("/Documents/Pics/Sub")}));
    }

    // A dropped folder of 3,000 files: Upload waits for the walk, the list arrives whole, what
    // the walk skipped is named, and every file is uploaded.
    void filePopupWaitsForTheDropWalkAndUploadsAll()
    {
        // Large enough that the background walk is still running when the checks right after the
        // opening are made. With a handful of files the walk could end first and the waiting state
        // would not be seen.
        constexpr int kFiles = 3000;
        QDir().mkpath(local("Many"));
        for (int i = 0; i < kFiles; ++i) {
            QFile f(local(QStringLiteral("Many/f%1.txt").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::number(i));
        }
        // A pipe is neither a regular file nor a folder, so the walk has to leave it out and name
        // it. mkfifo() takes the name in the file system's own encoding, which encodeName()
        // supplies.
        QCOMPARE(::mkfifo(QFile::encodeName(local("Many/pipe")).constData(), 0600), 0);
        ListFileTableModel table;
        QSignalSpy walked(&table, &ListFileTableModel::dropWalkFinished);
        QList<int> listedSizes;
        // Notes the number of picks at every change. A list that was filled in steps would leave
        // several sizes here, while the check after the walk accepts exactly one entry, 3001: the
        // folder and its 3,000 files, without the pipe.
        connect(m_model.get(), &UploadModel::selectedFileToUploadChanged, this,
                [&] { listedSizes << int(m_model->selectedFileToUpload().size()); });
        auto dlg = UploadFilePopup::present(m_host.get(), m_model.get(), &table, QStringLiteral("Bulk"),
                                            {QUrl::fromLocalFile(local("Many"))}, m_store.get());
        listedSizes.clear();  // the opening empties the picks
        // Items were dropped, yet the button has to stay off as long as the walk runs, since an
        // upload started now would cover an incomplete list.
        QVERIFY(dlg->isReadingDrop());
        QVERIFY(!dlg->uploadButton()->isEnabled());
        QVERIFY(dlg->walkLine()->isVisible());
        QVERIFY2(dlg->walkLine()->text().startsWith(QStringLiteral("Reading ")), qPrintable(dlg->walkLine()->text()));
        // Pressed while the walk runs: nothing is sent.
        QTest::mouseClick(dlg->uploadButton(), Qt::LeftButton);
        QVERIFY(walked.wait(30000));
        QVERIFY(!dlg->isReadingDrop());
        QVERIFY(dlg->uploadButton()->isEnabled());
        QCOMPARE(listedSizes, QList<int>{kFiles + 1});  // the folder and its files, listed once
        QCOMPARE(dlg->pickedList()->model()->rowCount(), kFiles + 1);
        QVERIFY(dlg->walkLine()->text().startsWith(QStringLiteral("Skipped (1):")));
        QVERIFY(dlg->walkLine()->text().contains(local("Many/pipe")));
        // Shows that the click made during the walk was dropped and not kept for later: the walk
        // has ended, the button is on, and still no address was asked for.
        QVERIFY(addressBodies().isEmpty());

        QTest::mouseClick(dlg->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY(dlg->messageSheet());
        QCOMPARE(dlg->messageSheet()->messageLabel()->text(), QStringLiteral("Uploading"));
        QTest::mouseClick(dlg->messageSheet()->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!dlg);
        // The limit of 240,000 ms allows 80 ms for each of the 3,000 files.
        QTRY_COMPARE_WITH_TIMEOUT(m_store->fetchUploaded(EmulatorFixture::demoEmail())->size(), kFiles, 240000);
        // Exactly one address request for each file: none for the folder or the pipe, and none
        // sent twice.
        QCOMPARE(addressBodies().size(), kFiles);
    }

    void filePopupSecondDropListsOnlyItsItems()
    {
        // Both dialogs share one table and one model. Cancel keeps first.txt picked in the model,
        // so the second opening has to clear it and the table must not hand over the earlier drop
        // again.
        QVERIFY(makeFile("first.txt"));
        QVERIFY(makeFile("second.txt"));
        ListFileTableModel table;
        auto first = UploadFilePopup::present(m_host.get(), m_model.get(), &table, QString(),
                                              {QUrl::fromLocalFile(local("first.txt"))});
        QTRY_COMPARE(m_model->selectedFileToUpload().size(), 1);
        first->cancelButton()->click();
        QTRY_VERIFY(!first);
        auto second = UploadFilePopup::present(m_host.get(), m_model.get(), &table, QString(),
                                               {QUrl::fromLocalFile(local("second.txt"))});
        // The whole key list is compared, not its size, because a leftover first.txt in place of
        // second.txt would also give a size of 1.
        QTRY_COMPARE(m_model->selectedFileToUpload().keys(), QStringList{local("second.txt")});
        second->close();
    }

    // ---------------------------------------------------------------- the upload page's dialog

    void popupEnabling_data()
    {
        QTest::addColumn<bool>("picked");
        QTest::addColumn<bool>("target");
        QTest::addColumn<bool>("terms");
        // The three bits of mask run through all eight combinations. Mask 5 is binary 101, which
        // gives picked=1, target=0, terms=1. The expected value is worked out in the test, and
        // only mask 7 enables the button.
        for (int mask = 0; mask < 8; ++mask)
            QTest::addRow("picked=%d target=%d terms=%d", mask & 1, (mask >> 1) & 1, (mask >> 2) & 1)
                << bool(mask & 1) << bool(mask & 2) << bool(mask & 4);
    }
    void popupEnabling()
    {
        QFETCH(bool, picked);
        QFETCH(bool, target);
        QFETCH(bool, terms);
        // The tree needs its "home" row before anything can be tapped, so the folder list is
        // loaded before the dialog is built.
        loadTree();
        QVERIFY(makeFile("p.txt"));
        auto *dlg = new PopupUpload(m_model.get(), {}, m_host.get(), m_store.get());
        dlg->open();
        // Takes the place of the real file dialog: a click on the choose button hands over
        // whatever is in paths, with no window to operate. The parent set below makes the dialog
        // its owner, so it is deleted along with it.
        auto *picker = new FakePicker;
        picker->setParent(dlg);
        dlg->setPicker(picker);
        if (picked) {
            picker->paths = {local("p.txt")};
            dlg->chooseButton()->click();
        }
        // Home counts as a target although its location is an empty string; its link code "home"
        // is what marks it as chosen. A rule that looked at the location alone would leave the
        // button off here.
        if (target)
            dlg->tree()->tap(dlg->tree()->findRow(QStringLiteral("home")));
        dlg->termsCheckBox()->setChecked(terms);
        // Flipped from whatever state it has instead of being set to a fixed one, so the box
        // changes in every row.
        dlg->secureCheckBox()->setChecked(!dlg->secureCheckBox()->isChecked());  // plays no part
        QCOMPARE(dlg->uploadButton()->isEnabled(), picked && target && terms);
        dlg->close();
    }

    void popupUploadsIntoTheChosenFolder()
    {
        loadTree();
        QVERIFY(makeFile("report.txt", QByteArray("report body")));
        auto *dlg = new PopupUpload(m_model.get(), {}, m_host.get(), m_store.get());
        test::attachModelTester(dlg->tree()->model());
        test::attachModelTester(dlg->pickedList()->model());
        QPointer<PopupUpload> guard(dlg);
        dlg->open();
        auto *picker = new FakePicker;
        picker->setParent(dlg);
        picker->paths = {local("report.txt")};
        dlg->setPicker(picker);
        dlg->chooseButton()->click();
        QCOMPARE(m_model->selectedFileToUpload().keys(), QStringList{local("report.txt")});
        const QModelIndex docs = dlg->tree()->findRow(QStringLiteral("home"));
        dlg->tree()->tap(docs);  // Home: expands with the top folders
        // Home's children came with loadTree(), so they can be searched straight after the tap
        // without waiting. If the name is missing the index is invalid, and the check below stops
        // the test before it taps nothing.
        const QModelIndex documents = [&] {
            for (int r = 0; r < dlg->tree()->model()->rowCount(docs); ++r) {
                const QModelIndex i = dlg->tree()->model()->index(r, 0, docs);
                if (i.data().toString() == QLatin1String("Documents"))
                    return i;
            }
            return QModelIndex();
        }();
        QVERIFY(documents.isValid());
        dlg->tree()->tap(documents);
        // The model holds the location without a leading slash, whereas the request and the stored
        // row below carry "/Documents". The slash is added on the way out.
        QCOMPARE(m_model->selectedFileUploadLocation(), QStringLiteral("Documents"));
        dlg->uploadButton()->click();
        QTRY_VERIFY(dlg->messageSheet());
        dlg->messageSheet()->okButton()->click();
        QTRY_VERIFY(!guard);
        QTRY_COMPARE_WITH_TIMEOUT(m_store->fetchUploaded(EmulatorFixture::demoEmail())->size(), 1, 30000);
        QCOMPARE(addressBodies().value(0).value(QStringLiteral("path")).toString(), QStringLiteral("/Documents"));
        QCOMPARE(m_store->fetchUploaded(EmulatorFixture::demoEmail())->first().locationUpload,
                 QStringLiteral("/Documents"));
    }

    // The location tree from the keyboard: Tab reaches it, Down moves its current row, Space
    // taps that row as a click does, Left and Right change nothing, Return presses Upload.
    void popupTreeByKeys()
    {
        loadTree();
        QVERIFY(makeFile("keys.txt", QByteArray("typed")));
        auto *dlg = new PopupUpload(m_model.get(), {}, m_host.get(), m_store.get());
        QPointer<PopupUpload> guard(dlg);
        dlg->open();
        auto *picker = new FakePicker;
        picker->setParent(dlg);
        picker->paths = {local("keys.txt")};
        dlg->setPicker(picker);
        QTest::mouseClick(dlg->chooseButton(), Qt::LeftButton);
        QTest::mouseClick(dlg->termsCheckBox(), Qt::LeftButton);
        QVERIFY(dlg->termsCheckBox()->isChecked());
        dlg->activateWindow();
        // Key focus needs an active window. Without this wait focusWidget() could still be null
        // and the Tab presses would have no receiver.
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        UploadLocationTree *tree = dlg->tree();
        // Tab, at least once, until the tree has the focus.
        QTRY_VERIFY(QApplication::focusWidget());
        // The limit keeps the loop from running on forever if the tree drops out of the tab order.
        // The comparison after the loop then reports the widget that has the focus instead.
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == tree)
                break;
        }
        QCOMPARE(QApplication::focusWidget(), tree);
        // Persistent, because opening Documents makes its listing insert rows while these indexes
        // are still in use. A plain QModelIndex must not be kept across such changes.
        const QPersistentModelIndex home = tree->findRow(QStringLiteral("home"));
        QCOMPARE(tree->currentIndex(), QModelIndex(home));
        QTest::keyClick(tree, Qt::Key_Space);
        QCOMPARE(m_model->selectedFileUploadLocationLinkCode(), QStringLiteral("home"));
        QVERIFY(tree->isExpanded(home));
        // Stops on the row named "Documents" or after ten presses, so the test does not depend on
        // the order of the top folders. The comparison below fails if the row was not reached.
        for (int i = 0; i < 10 && tree->currentIndex().data().toString() != QLatin1String("Documents"); ++i)
            QTest::keyClick(tree, Qt::Key_Down);
        const QPersistentModelIndex documents = tree->currentIndex();
        QCOMPARE(documents.data().toString(), QStringLiteral("Documents"));
        QCOMPARE(m_model->selectedFileUploadLocationLinkCode(), QStringLiteral("home"));  // moving chooses nothing
        QTest::keyClick(tree, Qt::Key_Space);
        QCOMPARE(m_model->selectedFileUploadLocation(), QStringLiteral("Documents"));
        QVERIFY(tree->isExpanded(documents));
        // Left closes the chosen row (the upload tree's tap closes it too), Right opens it
        // again; neither changes the choice.
        QTest::keyClick(tree, Qt::Key_Left);
        QVERIFY(!tree->isExpanded(documents));
        QCOMPARE(m_model->selectedFileUploadLocation(), QStringLiteral("Documents"));
        QTest::keyClick(tree, Qt::Key_Right);
        QVERIFY(tree->isExpanded(documents));
        QVERIFY(tree->isExpanded(home));
        // Left and Right opened and closed the row without moving away from it. Had the current
        // row moved to the parent or a child, a later Space would act on another folder.
        QCOMPARE(tree->currentIndex(), QModelIndex(documents));
        QCOMPARE(m_model->selectedFileUploadLocation(), QStringLiteral("Documents"));
        QVERIFY(dlg->uploadButton()->isEnabled());
        QTest::keyClick(tree, Qt::Key_Return);
        QTRY_VERIFY(dlg->messageSheet());
        dlg->messageSheet()->okButton()->click();
        QTRY_VERIFY(!guard);
        QTRY_COMPARE_WITH_TIMEOUT(m_store->fetchUploaded(EmulatorFixture::demoEmail())->size(), 1, 30000);
        QCOMPARE(addressBodies().value(0).value(QStringLiteral("path")).toString(), QStringLiteral("/Documents"));
    }

    // A folder 60 levels deep, reached and chosen by keys: each level keeps its 20 points, the
    // tree scrolls sideways (its horizontal bar shown) so that the chosen row's name is painted
    // whole inside the view, and back at the top the first row's name is in sight again.
    void deepFolderChosenByKeysStaysInSight()
    {
        QStringList chain;
        // Starts at the root's code "0" and hands each new folder's code to the next call, so the
        // chain is nested and not side by side. After the loop parent holds the code of "Level
        // 60", which is compared with the chosen target further down.
        std::string parent = "0";
        for (int level = 1; level <= 60; ++level) {
            chain << QStringLiteral("Level %1").arg(level);
            const auto folder = m_emu->state().createFolder(m_emu->userId(), parent, chain.last().toStdString());
            QVERIFY(folder);
            parent = folder->code;
        }
        // Has to come after the folders are created, as Home's children are taken from this one
        // listing.
        loadTree();
        auto *dlg = new PopupUpload(m_model.get(), {}, m_host.get(), m_store.get());
        dlg->open();
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        UploadLocationTree *tree = dlg->tree();
        QTRY_VERIFY(QApplication::focusWidget());
        for (int i = 0; i < 12 && QApplication::focusWidget() != tree; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tree);
        QCOMPARE(tree->currentIndex().data(FolderTreeModel::LinkCodeRole).toString(), QStringLiteral("home"));
        QTest::keyClick(tree, Qt::Key_Space);  // "Home" opens
        QVERIFY(test::walkDownByKeys(tree, chain));
        QTest::keyClick(tree, Qt::Key_Space);
        QCOMPARE(m_model->selectedFileUploadLocationLinkCode(), QString::fromStdString(parent));
        // Level 60 lies 60 levels below Home, so its row starts 60 × 20 = 1,200 points further
        // right. Narrowing the indentation with depth would hide the need for scrolling, so the
        // value is checked while the deepest row is current.
        QCOMPARE(tree->indentation(), 20);

        const QRect name = test::paintedCurrentName(tree);
        QVERIFY2(!name.isNull(), "the chosen folder's name is not painted whole");
        // The painted rectangle is in viewport coordinates. Containment, and not mere overlap, is
        // needed so that a name cut off at either edge fails; the message prints the edges to show
        // which side it was.
        QVERIFY2(tree->viewport()->rect().contains(name),
                 qPrintable(QStringLiteral("name at %1..%2, view 0..%3")
                                .arg(name.left())
                                .arg(name.right())
                                .arg(tree->viewport()->width())));
        QVERIFY(tree->horizontalScrollBar()->isVisible());
        QVERIFY(tree->horizontalScrollBar()->value() > 0);

        // Going back to the first row has to undo the sideways scrolling as well. If the view
        // moved up and kept its horizontal offset, Home's name would lie left of the visible area.
        QTest::keyClick(tree, Qt::Key_Home);
        QCOMPARE(tree->currentIndex().data(FolderTreeModel::LinkCodeRole).toString(), QStringLiteral("home"));
        const QRect top = test::paintedCurrentName(tree);
        QVERIFY(!top.isNull());
        QVERIFY(tree->viewport()->rect().contains(top));
        dlg->reject();
    }

    void pickerDoubleReplacesPicksAndCancelKeepsThem()
    {
        // A folder brings its content except hidden entries: Album/.hidden is missing from the
        // three expected keys. Two chosen paths therefore become Album, Album/a.jpg and
        // single.txt.
        QVERIFY(makeFile("Album/a.jpg"));
        QVERIFY(makeFile("Album/.hidden"));
        QVERIFY(makeFile("single.txt"));
        auto *dlg = new PopupUpload(m_model.get(), {}, m_host.get());
        test::attachModelTester(dlg->pickedList()->model());
        dlg->open();
        auto *picker = new FakePicker;
        picker->setParent(dlg);
        dlg->setPicker(picker);
        picker->paths = {local("Album"), local("single.txt")};
        dlg->chooseButton()->click();
        QCOMPARE(m_model->selectedFileToUpload().keys(),
                 (QStringList{local("Album"), local("Album/a.jpg"), local("single.txt")}));
        QCOMPARE(dlg->pickedList()->model()->rowCount(), 3);
        QCOMPARE(dlg->pickedList()->model()->index(0, 0).data().toString(), local("Album"));
        picker->paths.clear();  // the user cancels the panel
        dlg->chooseButton()->click();
        // Proves that the second click did reach the picker. Without this count, unchanged picks
        // could also mean that the click was ignored.
        QCOMPARE(picker->picks, 2);
        QCOMPARE(m_model->selectedFileToUpload().size(), 3);
        dlg->close();
    }

    void refusedBundleShowsTheSheetAndKeepsTheDialog()
    {
        // An empty folder is enough: the name ending in ".app" is what gets it refused.
        QDir().mkpath(local("Tool.app"));
        QVERIFY(makeFile("ok.txt"));
        auto *dlg = new PopupUpload(m_model.get(), {}, m_host.get());
        QPointer<PopupUpload> guard(dlg);
        dlg->open();
        auto *picker = new FakePicker;
        picker->setParent(dlg);
        dlg->setPicker(picker);
        picker->paths = {local("Tool.app")};
        dlg->chooseButton()->click();
        QTRY_VERIFY(dlg->messageSheet());
        QCOMPARE(dlg->messageSheet()->messageLabel()->text(),
                 QStringLiteral("Please zip file ") + local("Tool.app") + QStringLiteral(" before upload."));
        // Escape acknowledges like OK: only the sheet closes.
        QTest::keyClick(dlg->messageSheet(), Qt::Key_Escape);
        QTRY_VERIFY(!dlg->messageSheet());
        QTest::qWait(50);  // a wrong close would come from a queued call: nothing to wait on
        QVERIFY(guard);
        // Acknowledging by Escape must clear the alert flag and its text in the model, as OK does.
        // The dialog stays open with an empty selection, so another choice can be made.
        QVERIFY(!m_model->isShowAlert());
        QCOMPARE(m_model->alertMsg(), QString());
        QVERIFY(m_model->selectedFileToUpload().isEmpty());
        QVERIFY(!dlg->uploadButton()->isEnabled());
        dlg->close();
    }

    void droppedItemsArePickedWhenThePopupOpens()
    {
        QVERIFY(makeFile("Drop/x.txt"));
        QVERIFY(makeFile("left.txt"));
        // This pick must disappear when the dialog opens, since a drop replaces earlier picks and
        // does not add to them.
        m_model->getDropFile({local("left.txt")});  // left over from before
        auto *dlg = new PopupUpload(
            m_model.get(), {QUrl::fromLocalFile(local("Drop")), QUrl(QStringLiteral("https://example.invalid/x"))},
            m_host.get());
        dlg->open();
        // Checked without waiting: this dialog has read the dropped items by the time open()
        // returns, unlike the file table's dialog, which reads them in the background. The web
        // address among the URLs is no local file and is left out.
        QCOMPARE(m_model->selectedFileToUpload().keys(), (QStringList{local("Drop"), local("Drop/x.txt")}));
        dlg->close();
    }

    // Dropped on the upload page: a pipe, a folder that cannot be listed and an item that is
    // no longer there are named under "Skipped (N):", and a file whose own name is not valid
    // UTF-8 is picked and gets a failed row naming it once Upload is pressed.
    void pageDialogShowsEveryItemItCannotTake()
    {
        loadTree();
        // The order matters: the inner file has to be created before the permissions are reduced
        // to writing. Without the read and execute bits the owner can no longer list the folder.
        QVERIFY(QDir().mkpath(local("Locked")));
        QVERIFY(makeFile("Locked/inside.txt"));
        QVERIFY(QFile::setPermissions(local("Locked"), QFileDevice::WriteOwner));
        const bool root = ::geteuid() == 0;  // root lists any folder
        QCOMPARE(::mkfifo(QFile::encodeName(local("pipe")).constData(), 0600), 0);
        // The byte 0xFF does not occur in valid UTF-8. The path is put together as raw bytes and
        // the file created with fopen(), because a name passed through QString could not carry
        // that byte unchanged.
        const QByteArray odd = QFile::encodeName(m_dir->path()) + "/bad\xff.txt";
        FILE *raw = ::fopen(odd.constData(), "wb");
        QVERIFY(raw);
        ::fputs("odd", raw);
        ::fclose(raw);
        // Percent encoding takes the raw byte into the URL as %FF, while "/" is exempted so that
        // the path keeps its parts.
        const QUrl oddUrl = QUrl::fromEncoded("file://" + odd.toPercentEncoding("/"));
        auto *dlg = new PopupUpload(m_model.get(),
                                    {QUrl::fromLocalFile(local("pipe")), QUrl::fromLocalFile(local("Locked")), oddUrl,
                                     QUrl::fromLocalFile(local("gone.txt"))},
                                    m_host.get(), m_store.get());
        QPointer<PopupUpload> guard(dlg);
        dlg->open();
        // The skipped items must come in the order they were dropped: pipe, Locked, gone.txt,
        // which gives "Skipped (3):". For root, Locked can be listed, so the line reads "Skipped
        // (2):". The oddly named file is in neither list.
        QStringList expected{local("pipe")};
        if (!root)
            expected << local("Locked");
        expected << local("gone.txt");
        QCOMPARE(m_model->skippedItems(), expected);
        QVERIFY(dlg->skippedLine()->isVisible());
        QVERIFY(dlg->skippedLine()->text().startsWith(QStringLiteral("Skipped (%1):").arg(expected.size())));
        for (const QString &path : expected)
            QVERIFY2(dlg->skippedLine()->text().contains(path), qPrintable(dlg->skippedLine()->text()));
        // The model shows the invalid byte as the four characters \xFF. The text is a readable
        // form of the name and serves as the key of the pick.
        const QString oddPath = m_dir->path() + QStringLiteral("/bad\\xFF.txt");
        QVERIFY2(m_model->selectedFileToUpload().contains(oddPath),
                 qPrintable(QStringList(m_model->selectedFileToUpload().keys()).join(' ')));
        // Upload into the root: the odd file is never asked for, and its row says why.
        dlg->tree()->tap(dlg->tree()->findRow(QStringLiteral("home")));
        QTRY_VERIFY(dlg->uploadButton()->isEnabled());
        QTest::mouseClick(dlg->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY(dlg->messageSheet());
        QTest::mouseClick(dlg->messageSheet()->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!guard);
        // The file was refused before any address was requested, so its row is found under
        // unsentKey() of the displayed path.
        const auto failed = m_model->uploading(UploadModel::unsentKey(oddPath));
        QVERIFY(failed);
        QCOMPARE(failed->errorMsg, QStringLiteral("not a valid file name"));
        // Gives the owner listing rights again, so that the temporary folder and its content can
        // be removed.
        QFile::setPermissions(local("Locked"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Enter on a folder's path typed in the name field opens that folder, with or without a
    // final "/", also while the completer's list is open (it takes the keys then); Enter on a
    // file picks it.
    void pickerEnterOnTypedFolderOpensIt()
    {
        QVERIFY(makeFile("typed/Inner/deep.txt"));
        QVERIFY(makeFile("typed/Other/x.txt"));
        QVERIFY(makeFile("typed/Other/y.txt"));
        QVERIFY(makeFile("typed/file.txt"));
        UploadPicker picks(m_model.get());
        UploadItemPicker picker;
        picker.pickFor(m_host.get(), &picks);
        UploadFileDialog *dlg = picker.dialog();
        QVERIFY(dlg);
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        dlg->setDirectory(local("typed"));
        auto *fs = dlg->findChild<QFileSystemModel *>();
        QVERIFY(fs);
        // QFileSystemModel reads folders on its own thread, so the rows are waited for. The three
        // entries are Inner, Other and file.txt.
        QTRY_COMPARE(fs->rowCount(fs->index(local("typed"))), 3);
        // The folder typed next is listed too, so its entries are there to complete.
        fs->fetchMore(fs->index(local("typed/Other")));
        QTRY_COMPARE(fs->rowCount(fs->index(local("typed/Other"))), 2);
        auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QVERIFY(name->completer());
        QSignalSpy accepted(dlg, &QDialog::accepted);
        // The second text is relative to the folder opened by the first. After "Inner" the dialog
        // stands in typed/Inner, so "../Other/" leads to typed/Other. It also covers the form with
        // a final slash.
        for (const QString &typed : {QStringLiteral("Inner"), QStringLiteral("../Other/")}) {
            name->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), name);
            QTest::keyClicks(name, typed);
            QCOMPARE(name->text(), typed);
            // The completer lists what the typed text may become.
            QTRY_VERIFY(name->completer()->popup()->isVisible());
            // Return goes where a key goes now: to the open list.
            QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Return);
            // Opening a folder must not count as choosing it: no acceptance, no pick, and the
            // dialog stays. The field is emptied too, so the next path is typed into a clean line.
            QCOMPARE(accepted.count(), 0);
            QVERIFY(dlg->isVisible());
            QVERIFY(m_model->selectedFileToUpload().isEmpty());
            QVERIFY(!name->completer()->popup()->isVisible());
            QVERIFY(name->text().isEmpty());
        }
        QCOMPARE(QDir(dlg->directory()).absolutePath(), local("typed/Other"));
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("x.txt"));
        // Return where keys go: the list while it is open (which only completes), then the field.
        for (int presses = 0; presses < 2 && accepted.count() == 0; ++presses)
            QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Return);
        QTRY_COMPARE(accepted.count(), 1);
        // The full path shows that the typed name was resolved against the folder opened last, and
        // not against the one the dialog started in.
        QCOMPARE(m_model->selectedFileToUpload().keys(), QStringList{local("typed/Other/x.txt")});
    }

    void dialogSizesFollowTheScreenWidth()
    {
        // The width is the same for both calls, and the second argument divides the screen width
        // to give the height: 1440 / 2.0 = 720 and 1440 / 2.5 = 576. A screen width of 0 still has
        // to give a valid size.
        QCOMPARE(UploadDialogBase::sizeForScreen(1440, 2.0), QSize(960, 720));
        QCOMPARE(UploadDialogBase::sizeForScreen(1440, 2.5), QSize(960, 576));
        QVERIFY(UploadDialogBase::sizeForScreen(0, 2.0).isValid());
    }

    // ---------------------------------------------------------------- the real picker

    void fileDialogTakesFilesAndFoldersTogether()
    {
        QVERIFY(makeFile("pick/file.txt"));
        QVERIFY(makeFile("pick/Folder/inside.txt"));
        QVERIFY(makeFile("pick/.dotfile"));
        UploadFileDialog dlg(m_host.get());
        dlg.setDirectory(local("pick"));
        dlg.open();
        // Qt's own dialog is needed here: its list view and file system model are child objects
        // that can be looked up below, which a native panel does not offer.
        QVERIFY(dlg.testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(dlg.testOption(QFileDialog::ReadOnly));
        QVERIFY(dlg.filter() & QDir::Hidden);
        QListView *view = dlg.findChild<QListView *>(QStringLiteral("listView"));
        QVERIFY(view);
        auto *fs = qobject_cast<QFileSystemModel *>(view->model());
        QVERIFY(fs);
        const QModelIndex root = fs->index(local("pick"));
        QTRY_COMPARE(fs->rowCount(root), 3);  // the hidden entry is shown
        // The Select flag adds to the selection. With ClearAndSelect the second call would drop
        // the file, and the mix of file and folder would not be tested.
        view->selectionModel()->select(fs->index(local("pick/file.txt")),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->selectionModel()->select(fs->index(local("pick/Folder")),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QSignalSpy accepted(&dlg, &QDialog::accepted);
        dlg.accept();
        QCOMPARE(accepted.size(), 1);
        QStringList chosen = dlg.chosenPaths();
        // Sorting makes the comparison independent of the selection order. Capital letters sort
        // first, so "Folder" comes before "file.txt".
        chosen.sort();
        QCOMPARE(chosen, (QStringList{local("pick/Folder"), local("pick/file.txt")}));
    }

    void pickerHandsTheAcceptedItemsToTheEngine()
    {
        QVERIFY(makeFile("real/one.txt"));
        UploadPicker picks(m_model.get());
        UploadItemPicker picker;
        picker.pickFor(m_host.get(), &picks);
        UploadFileDialog *dlg = picker.dialog();
        QVERIFY(dlg);
        dlg->setDirectory(local("real"));
        auto *view = dlg->findChild<QListView *>(QStringLiteral("listView"));
        auto *fs = qobject_cast<QFileSystemModel *>(view->model());
        QTRY_COMPARE(fs->rowCount(fs->index(local("real"))), 1);
        view->selectionModel()->select(fs->index(local("real/one.txt")),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        dlg->accept();
        // Acceptance fills the picker's own selection and the model's copy within the same call,
        // so neither is waited for.
        QCOMPARE(picks.selection().keys(), QStringList{local("real/one.txt")});
        QCOMPARE(m_model->selectedFileToUpload().keys(), QStringList{local("real/one.txt")});  // its mirror
    }

    // ---------------------------------------------------------------- the location tree

    void treeHomeChoosesRootWithoutARequest()
    {
        loadTree();
        UploadLocationTree tree(m_model.get());
        tree.resize(400, 300);
        tree.show();
        // Loading the tree has already sent one listing for the root, so the count is compared
        // with this value and not with zero.
        const int before = int(listingPaths().size());
        const QModelIndex home = tree.findRow(QStringLiteral("home"));
        QVERIFY(home.isValid());
        QVERIFY(!tree.isExpanded(home));
        tree.tap(home);
        QCOMPARE(m_model->selectedFileUploadLocationLinkCode(), QStringLiteral("home"));
        QCOMPARE(m_model->selectedFileUploadLocation(), QString());
        QVERIFY(tree.isExpanded(home));
        QVERIFY(shownNames(&tree, home).contains(QStringLiteral("Documents")));
        // Pending replies are worked off before counting, so that the comparison is not made while
        // something is still under way.
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(int(listingPaths().size()), before);
        // Again: no target, collapsed.
        tree.tap(home);
        QCOMPARE(m_model->selectedFileUploadLocationLinkCode(), QString());
        QVERIFY(!tree.isExpanded(home));
    }

    void treeExpandsChoosesAndCollapses()
    {
        // The rule traced here: a tap flips the row between open and closed, and separately makes
        // it the target, unless it was the target already, in which case the target is cleared.
        // The two do not move together, so a folder can be open without being the target, or the
        // target while closed.
        loadTree();
        UploadLocationTree tree(m_model.get());
        tree.show();
        const QModelIndex home = tree.findRow(QStringLiteral("home"));
        tree.tap(home);
        QModelIndex documents;
        for (int r = 0; r < tree.model()->rowCount(home); ++r)
            if (tree.model()->index(r, 0, home).data().toString() == QLatin1String("Documents"))
                documents = tree.model()->index(r, 0, home);
        QVERIFY(documents.isValid());
        const QString docsCode = documents.data(FolderTreeModel::LinkCodeRole).toString();
        tree.tap(documents);
        QCOMPARE(m_model->selectedFileUploadLocationLinkCode(), docsCode);
        QCOMPARE(m_model->selectedFileUploadLocation(), QStringLiteral("Documents"));
        QVERIFY(tree.isExpanded(documents));
        // The children come from the listing reply, so they are waited for, whereas the target and
        // the open state above are set by the tap itself.
        QTRY_COMPARE(shownNames(&tree, documents), QStringList{QStringLiteral("Projects")});
        QCOMPARE(listingPaths().last(), QStringLiteral("Documents"));
        // A deeper folder: its location and listing path hold the whole path.
        const QModelIndex projects = tree.model()->index(0, 0, documents);
        tree.tap(projects);
        QCOMPARE(m_model->selectedFileUploadLocation(), QStringLiteral("Documents/Projects"));
        QTRY_COMPARE(listingPaths().last(), QStringLiteral("Documents/Projects"));
        QTRY_COMPARE(shownNames(&tree, projects), QStringList{QStringLiteral("Archive")});
        // Tapping the expanded "Documents" (not the target) makes it the target and collapses it
        // with its expanded child.
        tree.tap(documents);
        QCOMPARE(m_model->selectedFileUploadLocationLinkCode(), docsCode);
        QVERIFY(!tree.isExpanded(documents));
        QVERIFY(!tree.isExpanded(projects));
        // The slide that closes them lays the rows out once more: the collapsed child is not
        // listed by it.
        QVERIFY(test::waitRepliesHandled());
        // The first, empty entry is the root listing sent by loadTree(). The other two come from
        // opening Documents and Projects; closing them adds nothing.
        QCOMPARE(listingPaths(),
                 (QStringList{QString(), QStringLiteral("Documents"), QStringLiteral("Documents/Projects")}));
        // Expanding again lists again and shows the children collapsed.
        const int listed = int(listingPaths().size());
        tree.tap(documents);  // the target: cleared, expanded
        QCOMPARE(m_model->selectedFileUploadLocationLinkCode(), QString());
        QVERIFY(tree.isExpanded(documents));
        QTRY_COMPARE(int(listingPaths().size()), listed + 1);
        // The index of the child is fetched anew, since the repeated listing may have replaced the
        // rows and the older projects index can no longer be relied on.
        QVERIFY(!tree.isExpanded(tree.model()->index(0, 0, documents)));
    }

    void treeLateReplyForACollapsedNodeChangesNothing()
    {
        loadTree();
        UploadLocationTree tree(m_model.get());
        tree.show();
        const QModelIndex home = tree.findRow(QStringLiteral("home"));
        tree.tap(home);
        QModelIndex documents;
        for (int r = 0; r < tree.model()->rowCount(home); ++r)
            if (tree.model()->index(r, 0, home).data().toString() == QLatin1String("Documents"))
                documents = tree.model()->index(r, 0, home);
        // Answers a listing successfully but slowly, with a made-up folder name. If "Late" ever
        // appears under Documents, it can only have come from this reply.
        Fault late;
        late.status = 200;
        late.body = R"([{"name":"Late","path":"/Documents","secure":"0","linkcode":"late1"}])";
        late.delayMs = 600;
        (*m_emu)->addFault("/api/fileops/list", late);
        tree.tap(documents);  // expands: the slow listing goes out
        // The first listing is the root's, the second this one. The collapse below must wait until
        // the request is out, or there would be no late reply to ignore.
        QTRY_COMPARE(int(listingPaths().size()), 2);
        tree.tap(documents);  // collapses before the reply
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(tree.model()->rowCount(documents), 0);
        // The newest listing decides: a slow reply, then a collapse and a quick one.
        late.body = R"([{"name":"Old","path":"/Documents","secure":"0","linkcode":"old1"}])";
        late.delayMs = 800;
        (*m_emu)->addFault("/api/fileops/list", late);
        tree.tap(documents);
        // Waits until the slow request has gone out, so that it takes the delayed answer and the
        // next one gets the real listing.
        QTRY_COMPARE(int(listingPaths().size()), 3);
        tree.tap(documents);
        tree.tap(documents);  // the real listing answers at once
        QTRY_COMPARE(shownNames(&tree, documents), QStringList{QStringLiteral("Projects")});
        QVERIFY(test::waitRepliesHandled());
        // The same comparison as before the wait, now with the 800 ms reply handled as well. It
        // fails if the older answer replaces the newer one on arrival.
        QCOMPARE(shownNames(&tree, documents), QStringList{QStringLiteral("Projects")});
    }

    // Expanding and collapsing slide the children in and out, linearly over 0.3 s.
    void treeSlidesItsChildren()
    {
        loadTree();
        UploadLocationTree tree(m_model.get());
        tree.resize(300, 300);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        const QModelIndex home = tree.findRow(QStringLiteral("home"));
        // Mouse events of an item view go to its viewport, and visualRect() is in viewport
        // coordinates, so the row's centre can be used as it is.
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(home).center());
        QVERIFY(tree.isExpanded(home));
        QVariantAnimation *slide = tree.runningSlide();
        QVERIFY(slide);
        QCOMPARE(slide->duration(), 300);
        QCOMPARE(slide->easingCurve().type(), QEasingCurve::Linear);
        QTRY_VERIFY(!tree.runningSlide());
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(home).center());
        QVERIFY(!tree.isExpanded(home));
        // The row already counts as collapsed while the slide is still running. Code that asks
        // isExpanded() sees the new state at once and does not have to wait for the animation.
        QVERIFY(tree.runningSlide());
        QTRY_VERIFY(!tree.runningSlide());
    }

    // The move and copy trees: the row's arrow area (its indentation) opens and lists a
    // folder as a click on its name does; no arrow is drawn that would do nothing.
    void moveTreeArrowAreaListsTheFolder_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::newRow("move") << false;
        QTest::newRow("copy") << true;
    }
    void moveTreeArrowAreaListsTheFolder()
    {
        QFETCH(bool, copy);
        ListFileTableModel table;
        FolderTargetTree tree(&table, copy ? FolderTargetTree::Kind::Copy : FolderTargetTree::Kind::Move, nullptr);
        tree.resize(400, 300);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        // This tree is not filled by loadTree(); it loads its folders through the table it was
        // given. The index is therefore looked up again after the wait, not kept from before it.
        QTRY_VERIFY_WITH_TIMEOUT(tree.indexOfLinkCode(QStringLiteral("home")).isValid(), 30000);
        const QModelIndex home = tree.indexOfLinkCode(QStringLiteral("home"));
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(home).center());
        QVERIFY(tree.isOpen(home));
        QModelIndex documents;
        for (int r = 0; r < tree.model()->rowCount(home); ++r)
            if (tree.model()->index(r, 0, home).data().toString() == QLatin1String("Documents"))
                documents = tree.model()->index(r, 0, home);
        QVERIFY(documents.isValid());
        // The rows of every folder tree: 20 points a level.
        QCOMPARE(tree.visualRect(documents).left() - tree.visualRect(home).left(), 20);
        const QRect row = tree.visualRect(documents);
        // visualRect() starts to the right of the indentation. With 20 points a level, half of
        // that puts the click 10 points left of the row's start, in the middle of the branch area.
        const QPoint arrow(row.left() - tree.indentation() / 2, row.center().y());
        const int listed = int(listingPaths().size());
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, arrow);
        QVERIFY(tree.isOpen(documents));
        // Exactly one more listing: the click must not be handled both as a click on the arrow and
        // as a click on the row, which would ask twice or close the folder again.
        QTRY_COMPARE(int(listingPaths().size()), listed + 1);
        QCOMPARE(listingPaths().last(), QStringLiteral("Documents"));
        QTRY_COMPARE(shownNames(&tree, documents), QStringList{QStringLiteral("Projects")});
        // The branch area draws nothing: the same pixels with the folder open or closed.
        const QRect branch(0, row.top(), row.left(), row.height());
        const QImage open = tree.viewport()->grab(branch).toImage();
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, arrow);
        QVERIFY(!tree.isOpen(documents));
        QCOMPARE(tree.viewport()->grab(branch).toImage(), open);
    }

    void treeDrawsTheTargetRed()
    {
        loadTree();
        UploadLocationTree tree(m_model.get());
        tree.resize(300, 200);
        tree.show();
        const QModelIndex home = tree.findRow(QStringLiteral("home"));
        const QRect row = tree.visualRect(home);
        // Counts pixels that are clearly red. A half-blended edge pixel on white, about (255, 128,
        // 128), fails the limit of 80 for green and blue and is not counted, so the number stands
        // for solid strokes.
        auto redPixels = [&] {
            const QImage img = tree.viewport()->grab(row).toImage();
            int red = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
                }
            return red;
        };
        // The zero before the tap matters: it rules out red from the row's normal look, so what is
        // found afterwards comes from the row being the target.
        QCOMPARE(redPixels(), 0);
        tree.tap(home);
        QTRY_VERIFY(redPixels() > 10);
    }
};

// The test class is declared with Q_OBJECT in a .cpp file, so its generated moc code has to be
// included below, after the class definition.
NUVEXA_GUI_TEST_MAIN(TestUploadDialogs)
#include "tst_uploaddialogs.moc"
