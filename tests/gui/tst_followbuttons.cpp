// The Follow/Unfollow buttons of the followed and top folder tabs against the emulator,
// offscreen. The table paints them (no widget per row): a click on a row's button runs the
// call and changes the label on success only, a click elsewhere on the row opens the folder,
// the busy overlay takes clicks and keys while a call runs, Space on the current row presses
// its button, and the buttons survive a reload of the rows and a change of language.
#include "emulatorfixture.h"
#include "followingpage.h"
#include "replywait.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/loadingscreen.h"
#include "gui/following/favoritefileview.h"
#include "gui/following/filefolderfollowlist.h"
#include "gui/following/folderlists.h"
#include "gui/following/followingtable.h"
#include "state.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <memory>

using namespace nuvexa;
using test::EmulatorFixture;
using test::following::acceptAlert;
using test::following::alertText;
using test::following::clickRowButton;
using test::following::Page;
using test::following::rowButtonPoint;
using test::following::settle;

namespace {
const char *const kAccount = "follow@nuvexa.test";
const char *const kFollow = "/api/fileops/followFolder";
const char *const kUnfollow = "/api/fileops/unFollowFolder";
}  // namespace

class TestFollowButtons : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    QString m_web;

    int requestsTo(const std::string &path) { return int(test::requestsTo(m_emu->emulator(), path).size()); }

    QString sentLink(const std::string &path)
    {
        const auto sent = test::requestsTo(m_emu->emulator(), path);
        return sent.empty() ? QString() : test::bodyOf(sent.back()).value(QStringLiteral("link")).toString();
    }

    static void clickTab(Page &p, int index)
    {
        QTabBar *tabs = p.page->tabs()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        QTRY_COMPARE(tabs->currentIndex(), index);
    }

    // The top folders tab on screen, loaded: Big (not followed), Shared (followed), Folders first.
    static gui::TopFolderFollowList *topTab(Page &p)
    {
        clickTab(p, 2);
        settle(p.model);
        gui::TopFolderFollowList *top = p.page->topFolders();
        if (top->tempList().size() != 3 || top->tempList()[0].name != QLatin1String("Big"))
            return nullptr;
        return top;
    }

    // The window active and the list holding the keyboard, as Tab leaves it.
    static bool focusList(Page &p, gui::FolderListBase *list)
    {
        p.page->activateWindow();
        if (!QTest::qWaitForWindowActive(p.page.get()))
            return false;
        list->table()->setFocus(Qt::TabFocusReason);
        return QTest::qWaitFor([&] { return QApplication::focusWidget() == list->table(); }, 5000);
    }

    // The pixels of the highlight colour painted on a row's button: the keyboard's mark.
    static int markedPixels(gui::FollowTableView *table, int row)
    {
        const QRgb highlight = table->palette().color(QPalette::Active, QPalette::Highlight).rgb();
        const QImage shown = table->viewport()->grab(table->rowButtonRect(row)).toImage();
        int n = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                n += shown.pixel(x, y) == highlight;
        return n;
    }

    // Tab (or Shift+Tab) on the focused widget until `target` has the focus, at most 30 strokes.
    static bool tabTo(QWidget *target, bool back = false)
    {
        for (int i = 0; i < 30 && QApplication::focusWidget() != target; ++i) {
            QWidget *focused = QApplication::focusWidget();
            if (!focused)
                return false;
            QTest::keyClick(focused, back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        }
        return QApplication::focusWidget() == target;
    }

    // From the list's search field, Tab reaches the table and the next Tab leaves it; Shift+Tab
    // comes back into it and leaves it again the other way.
    static void tabThrough(gui::FollowTableView *table, QLineEdit *search)
    {
        QTRY_VERIFY(table->isVisible() && table->model()->rowCount() > 0);
        QTest::mouseClick(search, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), search);
        QVERIFY(tabTo(table));
        QTest::keyClick(table, Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() != table, "Tab stays in the table");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), table);
        QTest::keyClick(table, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY2(QApplication::focusWidget() != table, "Shift+Tab stays in the table");
        QVERIFY(tabTo(search, true));
    }

private slots:
    void initTestCase()
    {
        const QString seed = QFINDTESTDATA("../../emulator/seed/following.json");
        m_emu = std::make_unique<EmulatorFixture>(seed);
        QVERIFY(m_emu->ok());
        m_web = m_emu->baseUrl();
    }

    void init()
    {
        m_emu->reseed();
        auto &s = Settings::instance();
        s.setText(keys::WebClientUrl, m_web);
        LocalizationService::shared().setLanguage(Language::english_us);
        m_emu->signIn(kAccount);
        s.setFlag(keys::IsLogin, true);
    }

    void cleanupTestCase() { m_emu.reset(); }

    // Every table of the page lets Tab and Shift+Tab out: the favourite files and the files of
    // a folder opened from the top list.
    void tabLeavesTheFileLists()
    {
        Page p;
        settle(p.model);
        p.page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.page.get()));
        gui::FavoriteFileView *fav = p.page->favoriteFiles();
        QVERIFY(fav);
        tabThrough(fav->table(), fav->searchBar()->lineEdit());
        if (QTest::currentTestFailed())
            return;

        gui::TopFolderFollowList *top = topTab(p);
        QVERIFY(top);
        gui::FollowTableView *table = top->table();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(0, 0)).center());
        QTRY_VERIFY(p.page->fileList());
        settle(p.model);
        gui::FileFolderFollowList *files = p.page->fileList();
        tabThrough(files->table(), files->searchBar()->lineEdit());
    }

    // Return or Enter on the current row of the followed or top folders opens that folder, as
    // a click on the row does.
    void returnOpensTheCurrentFolder_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("key");
        QTest::newRow("followed, Return") << 1 << int(Qt::Key_Return);
        QTest::newRow("top, Return") << 2 << int(Qt::Key_Return);
        QTest::newRow("top, Enter") << 2 << int(Qt::Key_Enter);
    }
    void returnOpensTheCurrentFolder()
    {
        QFETCH(int, tab);
        QFETCH(int, key);
        Page p;
        p.page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.page.get()));
        clickTab(p, tab);
        settle(p.model);
        gui::FolderListBase *list = tab == 1 ? static_cast<gui::FolderListBase *>(p.page->followedFolders())
                                             : static_cast<gui::FolderListBase *>(p.page->topFolders());
        gui::FollowTableView *table = list->table();
        QTRY_VERIFY(table->model()->rowCount() > 0);
        // A click below the rows gives the list the keyboard without opening anything; Down
        // walks to the last row.
        const int row = table->model()->rowCount() - 1;
        const QRect last = table->visualRect(table->model()->index(row, 0));
        QVERIFY(last.bottom() + 10 < table->viewport()->height());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 10));
        QTRY_COMPARE(QApplication::focusWidget(), table);
        QVERIFY(!p.page->fileList());
        for (int i = 0; i < 2 * (row + 1) && table->currentIndex().row() != row; ++i)
            QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), row);
        const QString name = table->model()->index(row, 0).data().toString();
        QTest::keyClick(table, Qt::Key(key));
        QTRY_VERIFY(p.page->fileList());
        QVERIFY(p.model.selectedFolder());
        QCOMPARE(p.model.selectedFolder()->name, name);
        QCOMPARE(requestsTo(kFollow) + requestsTo(kUnfollow), 0);  // not the row's button
    }

    void followedFoldersUnfollow()
    {
        Page p;
        clickTab(p, 1);
        settle(p.model);
        gui::FolderFollowList *list = p.page->followedFolders();
        QCOMPARE(list->tempList().size(), 1);
        QCOMPARE(list->table()->rowButtonText(0), QStringLiteral("Unfollow"));
        const QString link = list->tempList()[0].linkcode;
        const int topLoads = requestsTo("/api/fileops/getTopFollowMovie");
        clickRowButton(list, 0);
        QCOMPARE(alertText(list), QStringLiteral("Unfollow folder success"));
        QCOMPARE(sentLink(kUnfollow), link);
        QVERIFY(list->tempList().isEmpty());
        QVERIFY(!p.page->fileList());  // the button's click does not open the folder
        acceptAlert(list);
        QTRY_COMPARE(requestsTo("/api/fileops/getTopFollowMovie"), topLoads + 1);  // OK reloads the top folders
    }

    // The follow button changes on success only; a refusal says so and leaves it.
    void topFolderFollowButton()
    {
        Page p;
        gui::TopFolderFollowList *top = topTab(p);
        QVERIFY(top);
        QCOMPARE(top->table()->rowButtonText(0), QStringLiteral("Follow"));
        QCOMPARE(top->table()->rowButtonText(1), QStringLiteral("Unfollow"));  // the tab loads the followed list too

        m_emu->reply(kFollow, 200, R"({"code":500,"msg":"Busy"})");
        clickRowButton(top, 0);
        QCOMPARE(alertText(top), QStringLiteral("Something went wrong. Please try again."));
        acceptAlert(top);
        settle(p.model);
        QCOMPARE(top->table()->rowButtonText(0), QStringLiteral("Follow"));

        clickRowButton(top, 0);
        QCOMPARE(alertText(top), QStringLiteral("Follow folder success"));
        QCOMPARE(sentLink(kFollow), top->tempList()[0].linkcode);
        QCOMPARE(top->table()->rowButtonText(0), QStringLiteral("Unfollow"));
        QVERIFY(!p.page->fileList());
        const int followedLoads = requestsTo("/api/fileops/getListFollow");
        acceptAlert(top);
        QTRY_COMPARE(requestsTo("/api/fileops/getListFollow"), followedLoads + 1);
        settle(p.model);
        QCOMPARE(top->table()->rowButtonText(1), QStringLiteral("Unfollow"));  // marks follow the followed list

        // The label offers what a click does: Unfollow now unfollows.
        clickRowButton(top, 0);
        QCOMPARE(alertText(top), QStringLiteral("Unfollow folder success"));
        QCOMPARE(sentLink(kUnfollow), top->tempList()[0].linkcode);
        QCOMPARE(top->table()->rowButtonText(0), QStringLiteral("Follow"));
        acceptAlert(top);
        settle(p.model);
    }

    // A click on a row away from its button opens the folder and calls nothing; a press on the
    // button released away from it does neither, as with any push button.
    void aClickOffTheButton_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("opens");
        QTest::newRow("click on the name") << "name" << true;
        QTest::newRow("click in the button's cell, beside it") << "beside" << true;
        QTest::newRow("press on the button, release beside it") << "press, release beside" << false;
        QTest::newRow("press on the button, release on the name") << "press, release on name" << false;
    }
    void aClickOffTheButton()
    {
        QFETCH(QString, gesture);
        QFETCH(bool, opens);
        Page p;
        gui::TopFolderFollowList *top = topTab(p);
        QVERIFY(top);
        gui::FollowTableView *table = top->table();
        QWidget *viewport = table->viewport();
        const QRect button = table->rowButtonRect(0);
        QVERIFY(!button.isEmpty());
        const QRect cell = table->visualRect(table->model()->index(0, table->buttonColumn()));
        const QPoint beside(cell.left() + 2, button.center().y());
        QVERIFY(cell.contains(beside) && !button.contains(beside));
        const QPoint name = table->visualRect(table->model()->index(0, 0)).center();
        const int folderLists = requestsTo("/api/fileops/getFolderList");

        if (gesture == QLatin1String("name")) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, name);
        } else if (gesture == QLatin1String("beside")) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, beside);
        } else {
            QTest::mousePress(viewport, Qt::LeftButton, {}, button.center());
            QTest::mouseMove(viewport, gesture.endsWith(QLatin1String("name")) ? name : beside);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, gesture.endsWith(QLatin1String("name")) ? name : beside);
        }
        if (opens) {
            QTRY_VERIFY(p.page->fileList());
            QCOMPARE(p.model.selectedFolder()->name, QStringLiteral("Big"));
            QTRY_COMPARE(requestsTo("/api/fileops/getFolderList"), folderLists + 1);
        } else {
            QVERIFY(test::waitRepliesHandled());
            QVERIFY(!p.page->fileList());
            QCOMPARE(requestsTo("/api/fileops/getFolderList"), folderLists);
        }
        settle(p.model);
        QCOMPARE(requestsTo(kFollow), 0);
        QCOMPARE(requestsTo(kUnfollow), 0);
        QVERIFY(!p.model.isActionFollowFolderAlert());
    }

    // While a call runs the overlay lies over the buttons: what a click or a key meant for a
    // button reaches the overlay, and no second call goes out.
    void theOverlayTakesClicksWhileTheCallRuns()
    {
        Page p;
        gui::TopFolderFollowList *top = topTab(p);
        QVERIFY(top);
        QVERIFY(focusList(p, top));
        m_emu->stall(kFollow, 1);
        clickRowButton(top, 0);
        QTRY_COMPARE(requestsTo(kFollow), 1);
        QVERIFY(top->loadingScreen()->isActive());

        // The widget on screen where the button is drawn is the overlay.
        const QPoint at = top->table()->viewport()->mapTo(top, rowButtonPoint(top, 0));
        QWidget *hit = top->childAt(at);
        QVERIFY(hit);
        QVERIFY(hit == top->loadingScreen() || top->loadingScreen()->isAncestorOf(hit));
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(top, at));
        QTest::mouseClick(hit, Qt::LeftButton, {},
                          hit->mapFrom(top, top->table()->viewport()->mapTo(top, QPoint(5, 5))));
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QVERIFY(focused != top->table());
        QTest::keyClick(focused, Qt::Key_Space);
        QCoreApplication::processEvents();
        QVERIFY(!p.page->fileList());

        // Once the model is at rest every call made has been answered: one follow went out.
        m_emu->clearFaults();  // the held follow answers now
        QCOMPARE(alertText(top), QStringLiteral("Follow folder success"));
        QCOMPARE(top->table()->rowButtonText(0), QStringLiteral("Unfollow"));
        acceptAlert(top);
        settle(p.model);
        QCOMPARE(requestsTo(kFollow), 1);
        QCOMPARE(requestsTo(kUnfollow), 0);
    }

    // Space on the current row presses that row's button; Ctrl+Space is the view's selection
    // toggle and calls nothing. The row stays current after the label changes, so Space again
    // makes the other call.
    void spaceOnTheCurrentRowPressesItsButton()
    {
        Page p;
        gui::TopFolderFollowList *top = topTab(p);
        QVERIFY(top);
        gui::FollowTableView *table = top->table();
        QVERIFY(focusList(p, top));
        QCOMPARE(table->currentIndex().row(), 0);  // Tab brings the keyboard to the first row
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), 1);
        QTest::keyClick(table, Qt::Key_Up);
        QCOMPARE(table->currentIndex().row(), 0);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(requestsTo(kFollow), 0);
        QCOMPARE(requestsTo(kUnfollow), 0);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(alertText(top), QStringLiteral("Follow folder success"));
        QCOMPARE(requestsTo(kFollow), 1);
        QCOMPARE(sentLink(kFollow), top->tempList()[0].linkcode);
        QCOMPARE(table->rowButtonText(0), QStringLiteral("Unfollow"));
        QVERIFY(!p.page->fileList());
        acceptAlert(top);
        settle(p.model);

        QVERIFY(focusList(p, top));
        QCOMPARE(table->currentIndex().row(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(alertText(top), QStringLiteral("Unfollow folder success"));
        QCOMPARE(sentLink(kUnfollow), top->tempList()[0].linkcode);
        QCOMPARE(table->rowButtonText(0), QStringLiteral("Follow"));
        acceptAlert(top);
        settle(p.model);
    }

    // The button Space presses carries the keyboard's mark (drawn in the highlight colour, as on
    // the running lists' buttons): the current row's, while the list has the focus, and no other
    // row's. Space presses the marked button.
    void theMarkShowsTheButtonSpacePresses()
    {
        // Two followed folders: a row without the mark to look at.
        QVERIFY(m_emu->state().setFollowed(m_emu->userId(kAccount), "BigFold001", true));
        Page p;
        clickTab(p, 1);
        settle(p.model);
        gui::FolderFollowList *list = p.page->followedFolders();
        gui::FollowTableView *table = list->table();
        QTRY_COMPARE(table->model()->rowCount(), 2);
        const auto marked = [&](int row) { return markedPixels(table, row); };
        QCOMPARE(marked(0), 0);
        QCOMPARE(marked(1), 0);

        p.page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.page.get()));
        QTest::mouseClick(list->searchBar()->lineEdit(), Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), list->searchBar()->lineEdit());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), table);
        QCOMPARE(table->currentIndex().row(), 0);
        QTRY_VERIFY(marked(0) > 0);
        QCOMPARE(marked(1), 0);
        QTest::keyClick(table, Qt::Key_Down);
        QTRY_VERIFY(marked(1) > 0);
        QCOMPARE(marked(0), 0);
        // Away from the list, no button is marked; back by Shift+Tab, the row's is again.
        QTest::keyClick(table, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != table);
        QTRY_COMPARE(marked(1), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), table);
        QTRY_VERIFY(marked(1) > 0);

        const QString link = list->tempList()[1].linkcode;
        QTest::keyClick(table, Qt::Key_Space);
        QCOMPARE(alertText(list), QStringLiteral("Unfollow folder success"));
        QCOMPARE(sentLink(kUnfollow), link);
        acceptAlert(list);
        settle(p.model);
    }

    // Space on a row's Unfollow, then Space on the box's OK: the keyboard is back on the list,
    // on the row now in that place (another folder), but not on its button, so a third Space
    // unfollows nothing. An arrow key then puts the keyboard on a row's button again.
    void spaceAfterTheUnfollowBoxPressesNoOtherButton_data()
    {
        QTest::addColumn<int>("row");  // the row whose Unfollow Space presses, of three
        QTest::addColumn<int>("after");  // the current row once the box has closed
        QTest::addColumn<int>("arrow");  // a key that moves the keyboard onto a button again
        QTest::newRow("first") << 0 << 0 << int(Qt::Key_Down);
        QTest::newRow("middle") << 1 << 1 << int(Qt::Key_Up);
        QTest::newRow("last") << 2 << 1 << int(Qt::Key_Up);
    }
    void spaceAfterTheUnfollowBoxPressesNoOtherButton()
    {
        QFETCH(int, row);
        QFETCH(int, after);
        QFETCH(int, arrow);
        const std::string user = m_emu->userId(kAccount);
        QVERIFY(m_emu->state().setFollowed(user, "BigFold001", true));
        QVERIFY(m_emu->state().setFollowed(user, "DirsOnly01", true));
        Page p;
        clickTab(p, 1);
        settle(p.model);
        gui::FolderFollowList *list = p.page->followedFolders();
        gui::FollowTableView *table = list->table();
        QTRY_COMPARE(table->model()->rowCount(), 3);

        // The keyboard onto the row as the user puts it there: Tab from the search field, Down.
        p.page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.page.get()));
        QTest::mouseClick(list->searchBar()->lineEdit(), Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), list->searchBar()->lineEdit());
        QVERIFY(tabTo(table));
        for (int i = 0; i < row; ++i)
            QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), row);
        QTRY_VERIFY(markedPixels(table, row) > 0);
        const QString link = list->tempList()[row].linkcode;

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(alertText(list), QStringLiteral("Unfollow folder success"));
        settle(p.model);
        const QPointer<QMessageBox> box = list->findChild<QMessageBox *>();
        QVERIFY(box);
        QTRY_VERIFY(QApplication::focusWidget() && box->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);  // the box's OK
        QTRY_VERIFY(!box || !box->isVisible());
        p.page->activateWindow();  // as the window manager does once the box is gone
        QVERIFY(QTest::qWaitForWindowActive(p.page.get()));
        QTRY_COMPARE(QApplication::focusWidget(), table);
        settle(p.model);
        QCOMPARE(list->tempList().size(), 2);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(test::waitRepliesHandled());
        settle(p.model);
        QCOMPARE(requestsTo(kUnfollow), 1);
        QCOMPARE(sentLink(kUnfollow), link);
        QCOMPARE(list->tempList().size(), 2);
        QVERIFY(!list->findChild<QMessageBox *>() || !list->findChild<QMessageBox *>()->isVisible());
        // On the list, at the row now there, and on no row's button.
        QCOMPARE(QApplication::focusWidget(), table);
        QCOMPARE(table->currentIndex().row(), after);
        for (int r = 0; r < table->model()->rowCount(); ++r)
            QCOMPARE(markedPixels(table, r), 0);

        QTest::keyClick(table, Qt::Key(arrow));
        const int now = table->currentIndex().row();
        QVERIFY(now != after);
        QTRY_VERIFY(markedPixels(table, now) > 0);
        QTest::keyClick(table, Qt::Key_Space);
        QCOMPARE(alertText(list), QStringLiteral("Unfollow folder success"));
        QCOMPARE(requestsTo(kUnfollow), 2);
        acceptAlert(list);
        settle(p.model);
    }

    // Tab goes round every page of the following tabs in reading order, and Shift+Tab back:
    // the tab bar, a list's search field, then the list; a folder's own page from Back to its
    // files.
    void tabFollowsTheReadingOrder_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addRow("favourite files") << 0;
        QTest::addRow("followed folders") << 1;
        QTest::addRow("top folders") << 2;
        QTest::addRow("a folder's files") << 3;
    }
    void tabFollowsTheReadingOrder()
    {
        QFETCH(int, tab);
        Page p;
        settle(p.model);
        QList<QWidget *> order;
        if (tab < 3) {
            clickTab(p, tab);
            settle(p.model);
            order << p.page->tabs()->tabBar();
            if (tab == 0)
                order << p.page->favoriteFiles()->searchBar()->lineEdit() << p.page->favoriteFiles()->table();
            else if (tab == 1)
                order << p.page->followedFolders()->searchBar()->lineEdit() << p.page->followedFolders()->table();
            else
                order << p.page->topFolders()->table();
        } else {
            gui::TopFolderFollowList *top = topTab(p);
            QVERIFY(top);
            QTest::mouseClick(top->table()->viewport(), Qt::LeftButton, {},
                              top->table()->visualRect(top->table()->model()->index(0, 0)).center());
            QTRY_VERIFY(p.page->fileList());
            settle(p.model);
            gui::FileFolderFollowList *files = p.page->fileList();
            order << files->backButton() << files->reloadButton() << files->searchBar()->lineEdit()
                  << files->followButton() << files->table();
        }
        p.page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.page.get()));
        order.first()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), order.first());
        for (int i = 1; i <= order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order.at(i % order.size()));
        }
        for (int i = order.size() - 1; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), order.at(i));
        }
    }

    // The buttons are painted by the table: no widget per row, before or after the rows are
    // loaded again; the labels follow the language; assistive tools read the label as the
    // cell's name and the tooltip shows it.
    void buttonsArePaintedAndSurviveAReload()
    {
        Page p;
        gui::TopFolderFollowList *top = topTab(p);
        QVERIFY(top);
        gui::FollowTableView *table = top->table();
        QVERIFY(table->viewport()->findChildren<QPushButton *>().isEmpty());
        const int topLoads = requestsTo("/api/fileops/getTopFollowMovie");
        clickTab(p, 1);
        settle(p.model);
        clickTab(p, 2);  // the tab loads the top folders again when it comes on screen
        QTRY_COMPARE(requestsTo("/api/fileops/getTopFollowMovie"), topLoads + 1);
        settle(p.model);
        QCOMPARE(top->tempList().size(), 3);
        QVERIFY(table->viewport()->findChildren<QPushButton *>().isEmpty());
        QVERIFY(p.page->followedFolders()->table()->viewport()->findChildren<QPushButton *>().isEmpty());
        for (int row = 0; row < 3; ++row)
            QVERIFY(!table->rowButtonRect(row).isEmpty());

        const QModelIndex cell = table->model()->index(0, table->buttonColumn());
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(table);
        QVERIFY(view && view->tableInterface());
        QAccessibleInterface *a11yCell = view->tableInterface()->cellAt(0, table->buttonColumn());
        QVERIFY(a11yCell);
        QCOMPARE(a11yCell->text(QAccessible::Name), QStringLiteral("Follow"));
        QVERIFY(cell.data(Qt::ToolTipRole).toString().contains(QStringLiteral("Follow")));

        LocalizationService::shared().setLanguage(Language::vietnamese);
        QTRY_COMPARE(table->rowButtonText(0), QCoreApplication::translate("Nuvexa", "Follow"));
        QVERIFY(table->rowButtonText(0) != QLatin1String("Follow"));
        QCOMPARE(table->rowButtonText(1), QCoreApplication::translate("Nuvexa", "Unfollow"));
        QVERIFY(table->viewport()->findChildren<QPushButton *>().isEmpty());
        LocalizationService::shared().setLanguage(Language::english_us);
        QTRY_COMPARE(table->rowButtonText(0), QStringLiteral("Follow"));

        // Still pressed where they are painted.
        clickRowButton(top, 0);
        QCOMPARE(alertText(top), QStringLiteral("Follow folder success"));
        QCOMPARE(table->rowButtonText(0), QStringLiteral("Unfollow"));
        acceptAlert(top);
        settle(p.model);
    }

    // Right after sign-in (nothing loaded yet) the top tab marks the followed folder, whichever
    // of its two listings answers first.
    void topTabMarksFollowedFolders_data()
    {
        QTest::addColumn<QString>("lastPath");
        QTest::newRow("followed list last") << "/api/fileops/getListFollow";
        QTest::newRow("top list last") << "/api/fileops/getTopFollowMovie";
    }
    void topTabMarksFollowedFolders()
    {
        QFETCH(QString, lastPath);
        m_emu->stall(lastPath.toStdString(), 1);
        Page p;
        clickTab(p, 2);
        gui::TopFolderFollowList *top = p.page->topFolders();
        QTRY_VERIFY(top->isVisible());
        QTRY_COMPARE(requestsTo(lastPath.toStdString()), 1);
        if (lastPath.endsWith(QLatin1String("getListFollow")))
            QTRY_COMPARE(top->tempList().size(), 3);
        else
            QTRY_VERIFY(!p.model.listFollowFolderLinkcode().isEmpty());
        m_emu->emulator().clearFaults();  // the held listing answers now
        settle(p.model);
        QCOMPARE(top->tempList().size(), 3);
        QCOMPARE(top->table()->rowButtonText(0), QStringLiteral("Follow"));
        QCOMPARE(top->table()->rowButtonText(1), QStringLiteral("Unfollow"));
    }

    // Follow and unfollow share the model's alert flag, which every follow view shows: an
    // unfollow answered after its tab was left shows in the tab on screen.
    void aFollowOutcomeShowsInTheFollowViewOnScreen()
    {
        Page p;
        clickTab(p, 1);
        settle(p.model);
        gui::FolderFollowList *list = p.page->followedFolders();
        m_emu->delay(kUnfollow, 300);
        clickRowButton(list, 0);
        clickTab(p, 2);
        gui::TopFolderFollowList *top = p.page->topFolders();
        QCOMPARE(alertText(top), QStringLiteral("Unfollow folder success"));
        acceptAlert(top);
        QVERIFY(!p.model.isActionFollowFolderAlert());
        settle(p.model);
    }
};

NUVEXA_GUI_TEST_MAIN(TestFollowButtons)
#include "tst_followbuttons.moc"
