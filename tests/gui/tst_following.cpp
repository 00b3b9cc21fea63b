// The page "follow" against the emulator, offscreen: the three tabs and their lists, opening a
// folder and paging through more than 1,000 files, the favourite marks, the selection cap,
// copying links and the download dialogs; screenshots of each list in English and Vietnamese.
// The folder tabs' row buttons: tst_followbuttons.
#include "emulatorfixture.h"
#include "followingpage.h"
#include "menugesture.h"
#include "modeltester.h"
#include "paintedtexts.h"
#include "replywait.h"
#include "screenshots.h"
#include "testenv.h"
#include "tooltiptext.h"

#include "core/account/homeviewmodel.h"
#include "core/account/usermodel.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/following/followingfoldermodel.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/loadingscreen.h"
#include "gui/download/popupdownloadmultilink.h"
#include "gui/download/popupdownloadurl.h"
#include "gui/following/favoritefileview.h"
#include "gui/following/filefolderfollowlist.h"
#include "gui/following/filerowselection.h"
#include "gui/following/folderlists.h"
#include "gui/following/followingtable.h"
#include "gui/following/tabfollowingfolder.h"
#include "gui/home/home.h"
#include "state.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using test::EmulatorFixture;
using test::following::acceptAlert;
using test::following::alertText;
using test::following::Page;
using test::following::settle;

namespace {
const char *const kAccount = "follow@nuvexa.test";
}

// The main window's home on fresh models, 1280 x 800, shown on the following page.
struct FollowPageInWindow {
    HomeViewModel homeData;
    UserModel user;
    FollowingFolderModel model;
    DownloadModel downloader;
    gui::Home home{models()};

    FollowPageInWindow()
    {
        home.resize(1280, 800);
        home.show();
        home.setSelectedValue(QString::fromLatin1(gui::pages::Follow));
    }

private:
    gui::HomeModels models()
    {
        gui::HomeModels m;
        m.homeData = &homeData;
        m.userModel = &user;
        m.followingFolderModel = &model;
        m.downloadModel = &downloader;
        return m;
    }
};

class TestFollowing : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    std::string m_userId;
    QString m_web;
    QString m_shots;
    QTemporaryDir m_saveDir;

    emu::State &state() { return m_emu->emulator().state(); }

    int requestsTo(const std::string &path) { return int(test::requestsTo(m_emu->emulator(), path).size()); }

    void shoot(QWidget *w, const QString &name) { test::saveScreenshot(w, m_shots, name); }

    gui::FileFolderFollowList *openFromTop(Page &p, const QString &name)
    {
        p.page->tabs()->setCurrentIndex(2);
        settle(p.model);
        gui::TopFolderFollowList *top = p.page->topFolders();
        int row = -1;
        for (int i = 0; i < top->tempList().size(); ++i)
            if (top->tempList()[i].name == name)
                row = i;
        if (row < 0)
            return nullptr;
        QTest::mouseClick(top->table()->viewport(), Qt::LeftButton, {},
                          top->table()->visualRect(top->table()->model()->index(row, 0)).center());
        if (!QTest::qWaitFor([&] { return p.page->fileList() != nullptr; }, 5000))
            return nullptr;
        test::attachModelTesters<gui::FollowTableModel>(p.page.get());
        return p.page->fileList();
    }

private slots:
    void initTestCase()
    {
        m_shots = test::screenshotDir();
        const QString seed = QFINDTESTDATA("../../emulator/seed/following.json");
        m_emu = std::make_unique<EmulatorFixture>(seed);
        QVERIFY(m_emu->ok());
        m_userId = m_emu->userId(kAccount);
        m_web = m_emu->baseUrl();
    }

    void init()
    {
        m_emu->reseed();
        auto &s = Settings::instance();
        s.setText(keys::WebClientUrl, m_web);
        s.setText(keys::DefaultSaveLocation, m_saveDir.path());
        LocalizationService::shared().setLanguage(Language::english_us);
        m_emu->signIn(kAccount);
        s.setFlag(keys::IsLogin, true);
    }

    void cleanupTestCase() { m_emu.reset(); }

    // The side menu's "follow" builds the page, on the favourite files.
    void homeBuildsThePage()
    {
        FollowPageInWindow window;
        gui::Home &home = window.home;
        FollowingFolderModel &model = window.model;
        auto *page = qobject_cast<gui::TabFollowingFolder *>(home.currentPage());
        QVERIFY(page);
        QCOMPARE(page->activeTab(), QStringLiteral("favorite-file"));
        QCOMPARE(page->tabs()->currentIndex(), 0);
        QVERIFY(!page->loadingScreen()->isActive());
        settle(model);
        QCOMPARE(page->favoriteFiles()->tempList().size(), 1);
        QCOMPARE(page->tabs()->tabText(2), QStringLiteral("Top 15 Hot Folder"));
    }

    // In the main window, the keyboard stays where the user works: arrow keys on the tab bar
    // switch to "Top 15 Hot Folder" and leave the focus on the tab bar (the new tab's busy
    // overlay takes nothing), and after an unfollow by Space and its box's OK by Return, the
    // focus is back in the list.
    void focusStaysWithTheKeyboard()
    {
        FollowPageInWindow window;
        gui::Home &home = window.home;
        FollowingFolderModel &model = window.model;
        home.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&home));
        auto *page = qobject_cast<gui::TabFollowingFolder *>(home.currentPage());
        QVERIFY(page);
        settle(model);
        QTabBar *bar = page->tabs()->tabBar();
        QLineEdit *search = page->favoriteFiles()->searchBar()->lineEdit();
        QTest::mouseClick(search, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), search);
        for (int i = 0; i < 10 && QApplication::focusWidget() != bar; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), bar);
        QTest::keyClick(bar, Qt::Key_Right);
        QTest::keyClick(bar, Qt::Key_Right);
        QCOMPARE(bar->currentIndex(), 2);
        settle(model);
        QTRY_VERIFY(page->topFolders() && page->topFolders()->isVisible());
        QCOMPARE(QApplication::focusWidget(), bar);

        // The followed folders: Tab into the list, Space unfollows, Return on the box's OK.
        QTest::keyClick(bar, Qt::Key_Left);
        QCOMPARE(bar->currentIndex(), 1);
        settle(model);
        FolderFollowList *followed = page->followedFolders();
        QTRY_VERIFY(followed->isVisible() && followed->table()->model()->rowCount() > 0);
        for (int i = 0; i < 10 && QApplication::focusWidget() != followed->table(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), followed->table());
        QTest::keyClick(followed->table(), Qt::Key_Space);
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = followed->findChild<QMessageBox *>()) && box->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(box));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!box->isVisible());
        settle(model);
        // The window has the keyboard again (the offscreen platform gives it back only when asked).
        home.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&home));
        QTRY_COMPARE(QApplication::focusWidget(), followed->table());
    }

    // Back from a folder by keys gives the keyboard back to the list the folder was opened
    // from, on the row just left: Return there opens that folder again (it used to land on the
    // profile button, where Down and Return opened another page).
    void backByKeysReturnsToTheRowLeft_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addRow("followed folders") << 1;
        QTest::addRow("top folders") << 2;
    }
    void backByKeysReturnsToTheRowLeft()
    {
        QFETCH(int, tab);
        // Two followed folders, so that the row left is not the first.
        QVERIFY(state().setFollowed(m_userId, "BigFold001", true));
        FollowPageInWindow window;
        gui::Home &home = window.home;
        FollowingFolderModel &model = window.model;
        home.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&home));
        auto *page = qobject_cast<gui::TabFollowingFolder *>(home.currentPage());
        QVERIFY(page);
        settle(model);
        QTabBar *bar = page->tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        QCOMPARE(page->tabs()->currentIndex(), tab);
        settle(model);
        const auto list = [&]() -> FolderListBase * {
            return tab == 1 ? static_cast<FolderListBase *>(page->followedFolders()) : page->topFolders();
        };
        QTRY_VERIFY(list() && list()->isVisible() && list()->table()->model()->rowCount() > 1);
        const int last = list()->table()->model()->rowCount() - 1;
        const QString name = list()->table()->model()->index(last, 0).data().toString();
        for (int i = 0; i < 10 && QApplication::focusWidget() != list()->table(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list()->table());
        for (int i = 0; i < 20 && list()->table()->currentIndex().row() != last; ++i)
            QTest::keyClick(list()->table(), Qt::Key_Down);
        QCOMPARE(list()->table()->currentIndex().row(), last);
        QTest::keyClick(list()->table(), Qt::Key_Return);
        QTRY_VERIFY(page->fileList() && page->fileList()->isVisible());
        QCOMPARE(model.selectedFolder()->name, name);
        settle(model);

        // To Back by Tab, then Space.
        QToolButton *back = page->fileList()->backButton();
        for (int i = 0; i < 40 && QApplication::focusWidget() != back; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), back);
        QTest::keyClick(back, Qt::Key_Space);
        QTRY_VERIFY(!page->isShowListFile());
        QCOMPARE(page->tabs()->currentIndex(), tab);
        QTRY_COMPARE(QApplication::focusWidget(), list()->table());
        settle(model);
        QCOMPARE(list()->table()->currentIndex().row(), last);
        QCOMPARE(QApplication::focusWidget(), list()->table());
        QTest::keyClick(list()->table(), Qt::Key_Return);
        QTRY_VERIFY(page->fileList() && page->fileList()->isVisible());
        QCOMPARE(model.selectedFolder()->name, name);
        settle(model);
    }

    // In both folder lists a name is one block centred in its 0.4 W column: a short one sits in
    // the middle, and the lines of a wrapped one start at one x, the block centred as a whole.
    void folderNamesAreCentredBlocks_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("name");
        const QString longName = QStringLiteral("A folder whose name goes on and on for so long that it can never "
                                                "fit on one line of its column, however wide the list");
        for (int tab : {1, 2}) {
            const char *list = tab == 1 ? "followed" : "top";
            QTest::addRow("%s, short", list) << tab << QStringLiteral("Shared");
            QTest::addRow("%s, wrapped", list) << tab << longName;
        }
    }
    void folderNamesAreCentredBlocks()
    {
        QFETCH(int, tab);
        QFETCH(QString, name);
        QVERIFY(state().rename(m_emu->userId("owner@nuvexa.test"), "Shared0001", name.toStdString()));
        Page p;
        p.page->resize(900, 600);
        QTabBar *bar = p.page->tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        settle(p.model);
        FolderListBase *list =
            tab == 1 ? static_cast<FolderListBase *>(p.page->followedFolders()) : p.page->topFolders();
        QTRY_VERIFY(list->isVisible());
        QAbstractItemModel *rows = list->table()->model();
        int row = -1;
        for (int i = 0; i < rows->rowCount(); ++i)
            if (rows->index(i, 0).data().toString() == name)
                row = i;
        QVERIFY(row >= 0);
        const QRect cell = list->table()->visualRect(rows->index(row, 0));
        QVERIFY(!cell.isEmpty());
        // The texts painted in the cell, where they are painted.
        test::PlacedTexts device(list->table()->viewport()->size());
        list->table()->viewport()->render(&device);
        QList<test::PlacedTexts::Text> lines;
        for (const test::PlacedTexts::Text &t : device.texts())
            if (cell.contains(t.rect.center().toPoint()))
                lines << t;
        QVERIFY(!lines.isEmpty());
        QStringList texts;
        qreal left = lines.first().rect.left(), right = 0;
        for (const test::PlacedTexts::Text &t : std::as_const(lines)) {
            texts << t.text.trimmed();
            QVERIFY2(qAbs(t.rect.left() - left) < 1, qPrintable(t.text));
            right = std::max(right, t.rect.right());
        }
        const bool wraps = name.size() > 20;
        QCOMPARE(lines.size() > 1, wraps);
        if (!wraps)
            QCOMPARE(texts.join(QLatin1Char(' ')), name);
        else
            QVERIFY2(name.startsWith(texts.first()) && texts.first().size() < name.size(), qPrintable(texts.join('|')));
        // Centred as a block in the column's 0.4 W (the spacer after it is the cell's too): as
        // much room on its left as on its right.
        const qreal frameRight = cell.left() + 0.4 * list->table()->viewport()->width();
        const qreal centre = (left + right) / 2;
        QVERIFY2(
            qAbs(centre - (cell.left() + frameRight) / 2.0) <= 3,
            qPrintable(
                QStringLiteral("block %1..%2 in column %3..%4").arg(left).arg(right).arg(cell.left()).arg(frameRight)));
    }

    // A name of 300 characters is painted whole, on as many lines as it takes, inside its 0.4 W
    // column, and the row grows to hold them; the other columns keep 0.1 W each, the spacers
    // between the columns taking the rest, and each title is centred over its column.
    void longFolderNamePaintedWhole_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addRow("followed") << 1;
        QTest::addRow("top") << 2;
    }
    void longFolderNamePaintedWhole()
    {
        QFETCH(int, tab);
        QString name;
        for (int i = 0; name.size() < 300; ++i)
            name += QStringLiteral("Holiday%1 photos and ").arg(i);
        name.truncate(300);
        QVERIFY(state().rename(m_emu->userId("owner@nuvexa.test"), "Shared0001", name.toStdString()));
        Page p;
        p.page->resize(1000, 700);
        QTabBar *bar = p.page->tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        settle(p.model);
        FolderListBase *list =
            tab == 1 ? static_cast<FolderListBase *>(p.page->followedFolders()) : p.page->topFolders();
        QTRY_VERIFY(list->isVisible());
        FollowTableView *table = list->table();
        QAbstractItemModel *rows = table->model();
        int row = -1;
        for (int i = 0; i < rows->rowCount(); ++i)
            if (rows->index(i, 0).data().toString() == name)
                row = i;
        QVERIFY(row >= 0);
        const double width = table->viewport()->width();
        const int columns = rows->columnCount();
        QCOMPARE(columns, tab == 1 ? 5 : 3);
        // The columns' left edges: each frame is its fraction of W, the spacers between them
        // share the rest (a column after the first is the spacer before it and its frame).
        const double spacer = (1.0 - 0.4 - 0.1 * (columns - 1)) / (columns - 1) * width;
        QList<double> lefts{0};
        for (int c = 1; c < columns; ++c)
            lefts << 0.4 * width + (c - 1) * (spacer + 0.1 * width);
        for (int c = 0; c < columns; ++c)
            QVERIFY2(qAbs(table->columnViewportPosition(c) - lefts[c]) <= c + 1,
                     qPrintable(QStringLiteral("column %1 at %2, not %3")
                                    .arg(c)
                                    .arg(table->columnViewportPosition(c))
                                    .arg(lefts[c])));

        QTRY_VERIFY(!table->visualRect(rows->index(row, 0)).isEmpty());
        table->scrollTo(rows->index(row, 0));
        const QRect cell = table->visualRect(rows->index(row, 0));
        test::PlacedTexts device(table->viewport()->size());
        table->viewport()->render(&device);
        QList<test::PlacedTexts::Text> lines;
        for (const test::PlacedTexts::Text &t : device.texts())
            if (cell.contains(t.rect.center().toPoint()))
                lines << t;
        QVERIFY2(lines.size() >= 4, qPrintable(QString::number(lines.size())));
        QString painted;
        qreal left = lines.first().rect.left(), right = 0;
        for (const test::PlacedTexts::Text &t : std::as_const(lines)) {
            painted += t.text;
            QVERIFY2(qAbs(t.rect.left() - left) < 1, qPrintable(t.text));
            right = std::max(right, t.rect.right());
            // Inside the row: the row holds every line.
            QVERIFY2(t.rect.top() >= cell.top() - 1 && t.rect.bottom() <= cell.bottom() + 2, qPrintable(t.text));
        }
        QVERIFY2(!painted.contains(QStringLiteral("…")), qPrintable(painted));
        QCOMPARE(painted.remove(QLatin1Char(' ')), QString(name).remove(QLatin1Char(' ')));
        // The block in the column's 0.4 W, centred in it.
        QVERIFY2(left >= cell.left() && right <= cell.left() + 0.4 * width + 1,
                 qPrintable(QStringLiteral("block %1..%2, column %3..%4")
                                .arg(left)
                                .arg(right)
                                .arg(cell.left())
                                .arg(cell.left() + 0.4 * width)));
        QVERIFY(qAbs((left + right) / 2 - (cell.left() + 0.2 * width)) <= 3);

        // The titles, each centred over its column's frame.
        QHeaderView *header = table->horizontalHeader();
        test::PlacedTexts titles(header->size());
        header->render(&titles);
        QCOMPARE(titles.texts().size(), columns);
        for (int c = 0; c < columns; ++c) {
            const test::PlacedTexts::Text &t = titles.texts().at(c);
            QCOMPARE(t.text, rows->headerData(c, Qt::Horizontal).toString());
            const double centre =
                c == 0 ? 0.2 * width : header->sectionViewportPosition(c) + header->sectionSize(c) - 0.05 * width;
            QVERIFY2(qAbs(t.rect.center().x() - centre) <= 3,
                     qPrintable(QStringLiteral("%1 at %2, not %3").arg(t.text).arg(t.rect.center().x()).arg(centre)));
        }
    }

    // The favourites' search field is 0.4 of the view's width, whatever the counts beside it
    // take, at the right end of the counts row.
    void favouritesSearchFieldIsFourTenthsOfTheView_data()
    {
        QTest::addColumn<int>("pageWidth");
        QTest::newRow("700") << 700;
        QTest::newRow("1100") << 1100;
        QTest::newRow("1600") << 1600;
        QTest::newRow("2400") << 2400;
    }
    void favouritesSearchFieldIsFourTenthsOfTheView()
    {
        QFETCH(int, pageWidth);
        Page p;
        p.page->resize(pageWidth, 700);
        settle(p.model);
        gui::FavoriteFileView *fav = p.page->favoriteFiles();
        QTRY_VERIFY(fav->isVisible() && fav->width() > pageWidth / 2);
        gui::ListSearchBar *search = fav->searchBar();
        const int width = fav->width();
        QTRY_VERIFY2(qAbs(search->width() - 0.4 * width) <= 1,
                     qPrintable(QStringLiteral("the field is %1 of a view %2 wide (%3), not 0.4")
                                    .arg(search->width())
                                    .arg(width)
                                    .arg(double(search->width()) / width, 0, 'f', 3)));
        const int rightEnd = search->mapTo(fav, QPoint(search->width(), 0)).x();
        QVERIFY2(qAbs(rightEnd - (width - fav->layout()->contentsMargins().right())) <= 1,
                 qPrintable(QString::number(rightEnd)));
    }

    // Each list as fractions of its width W, at three widths: the followed folders' search
    // field 0.4 W at the row's leading side, the spacer after it taking the rest; in the
    // favourites and in a folder's files the selected count 0.1 W, and each column in its frame
    // (name 0.6, the favourite mark 0.03, size and date 0.1 of the list's width) with the spacers
    // between the columns taking the rest, each title centred over its frame.
    void listLayoutsAtThreeWidths_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("pageWidth");
        for (const char *list : {"followed folders", "favourites", "folder files"})
            for (const int width : {700, 1100, 1600})
                QTest::addRow("%s, %d", list, width) << QString::fromLatin1(list) << width;
    }
    void listLayoutsAtThreeWidths()
    {
        QFETCH(QString, list);
        QFETCH(int, pageWidth);
        Page p;
        p.page->resize(pageWidth, 700);
        settle(p.model);
        if (list == QLatin1String("followed folders")) {
            QTabBar *bar = p.page->tabs()->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
            settle(p.model);
            FolderFollowList *followed = p.page->followedFolders();
            QTRY_VERIFY(followed->isVisible() && followed->width() > pageWidth / 2);
            ListSearchBar *search = followed->searchBar();
            const int width = followed->width();
            QTRY_VERIFY2(qAbs(search->width() - 0.4 * width) <= 1,
                         qPrintable(QStringLiteral("the field is %1 of a view %2 wide (%3), not 0.4")
                                        .arg(search->width())
                                        .arg(width)
                                        .arg(double(search->width()) / width, 0, 'f', 3)));
            QCOMPARE(search->mapTo(followed, QPoint(0, 0)).x(), followed->layout()->contentsMargins().left());
            return;
        }
        QWidget *view = nullptr;
        QLabel *select = nullptr;
        FollowTableView *table = nullptr;
        QList<double> frames;
        if (list == QLatin1String("favourites")) {
            gui::FavoriteFileView *fav = p.page->favoriteFiles();
            view = fav;
            select = fav->selectLabel();
            table = fav->table();
            frames = {0.6, 0.1, 0.1};
        } else {
            gui::FileFolderFollowList *files = openFromTop(p, QStringLiteral("Big"));
            QVERIFY(files);
            settle(p.model);
            view = files;
            select = files->selectLabel();
            table = files->table();
            frames = {0.6, 0.03, 0.1, 0.1};
        }
        QTRY_VERIFY(view->isVisible() && view->width() > pageWidth / 2);
        const int width = view->width();
        QTRY_VERIFY2(qAbs(select->width() - 0.1 * width) <= 1,
                     qPrintable(QStringLiteral("the selected count is %1 of a view %2 wide (%3), not 0.1")
                                    .arg(select->width())
                                    .arg(width)
                                    .arg(double(select->width()) / width, 0, 'f', 3)));
        // At rest: the rows in, the scroll bar as they need it, the columns laid out for the
        // width that leaves.
        // (A paint lays out what is still pending, the scroll bar included.)
        const auto atRest = [table, &frames] {
            QImage scratch(table->size(), QImage::Format_ARGB32);
            table->render(&scratch);
            return qAbs(table->columnWidth(0) - frames[0] * table->viewport()->width()) <= 1;
        };
        QTRY_VERIFY(atRest());
        // The columns' right edges: a column after the first is the spacer before it and its frame.
        const double w = table->viewport()->width();
        double fixed = 0;
        for (double f : std::as_const(frames))
            fixed += f;
        const double spacer = (1.0 - fixed) / double(frames.size() - 1) * w;
        QList<double> rights;
        double edge = 0;
        for (int c = 0; c < frames.size(); ++c) {
            edge += frames[c] * w + (c > 0 ? spacer : 0.0);
            rights << edge;
        }
        QCOMPARE(table->model()->columnCount(), frames.size());
        for (int c = 0; c < frames.size(); ++c) {
            const int right = table->columnViewportPosition(c) + table->columnWidth(c);
            QVERIFY2(qAbs(right - rights[c]) <= c + 1,
                     qPrintable(QStringLiteral("column %1 ends at %2, not %3 (list %4 wide)")
                                    .arg(c)
                                    .arg(right)
                                    .arg(rights[c])
                                    .arg(w)));
        }
        // The titles, each centred over its frame.
        QHeaderView *header = table->horizontalHeader();
        test::PlacedTexts titles(header->size());
        header->render(&titles);
        QCOMPARE(table->viewport()->width(), int(w));
        int shown = 0;
        for (int c = 0; c < frames.size(); ++c) {
            const QString title = table->model()->headerData(c, Qt::Horizontal).toString();
            if (title.isEmpty())
                continue;
            for (const test::PlacedTexts::Text &t : titles.texts()) {
                if (t.text != title)
                    continue;
                ++shown;
                // Within the header section's own label margin, which the frame at its end shares.
                const double centre = rights[c] - frames[c] * w / 2;
                QVERIFY2(
                    qAbs(t.rect.center().x() - centre) <= 4,
                    qPrintable(QStringLiteral("%1 at %2, not %3").arg(title).arg(t.rect.center().x()).arg(centre)));
            }
        }
        QCOMPARE(shown, 3);
    }

    void favouriteFilesAndSearch()
    {
        Page p;
        settle(p.model);
        gui::FavoriteFileView *fav = p.page->favoriteFiles();
        QCOMPARE(fav->tempList().size(), 1);
        QCOMPARE(fav->tempList().first().name, QStringLiteral("mine.txt"));
        QCOMPARE(fav->totalLabel()->text(), QStringLiteral("Total: 1"));
        fav->searchBar()->setSearch(QStringLiteral("MINE"));
        QCOMPARE(fav->tempList().size(), 1);
        fav->searchBar()->setSearch(QStringLiteral("other"));
        QCOMPARE(fav->tempList().size(), 0);
        QCOMPARE(fav->totalLabel()->text(), QStringLiteral("Total: 0"));
        fav->searchBar()->setSearch(QString());

        // Remove from the row menu: the alert says so, the list and the service lose it.
        fav->table()->selectRow(0);
        QCOMPARE(fav->selection()->count(), 1);
        fav->removeFromFavorite(fav->tempList().first());
        QCOMPARE(alertText(fav), QStringLiteral("Success"));
        QCOMPARE(fav->selection()->count(), 0);  // cleared on success, before OK
        acceptAlert(fav);
        QVERIFY(fav->tempList().isEmpty());
        QVERIFY(state().favourites(m_userId).empty());
        QVERIFY(!p.model.isActionFavoriteAlert());
    }

    // Shift+F10 on the favourite files opens the current row's menu, as the Menu key does; its
    // entry acts on that row.
    void shiftF10OpensTheRowMenu()
    {
        Page p;
        p.page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.page.get()));
        settle(p.model);
        gui::FavoriteFileView *fav = p.page->favoriteFiles();
        QCOMPARE(fav->tempList().size(), 1);
        QTest::mouseClick(fav->searchBar()->lineEdit(), Qt::LeftButton);
        for (int i = 0; i < 10 && QApplication::focusWidget() != fav->table(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), fav->table());
        if (!fav->table()->currentIndex().isValid())
            QTest::keyClick(fav->table(), Qt::Key_Down);
        QCOMPARE(fav->table()->currentIndex().row(), 0);
        QTest::keyClick(fav->table(), Qt::Key_F10, Qt::ShiftModifier);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = fav->findChild<QMenu *>()) && menu->isVisible());
        QVERIFY(test::chooseMenuEntry(menu, QStringLiteral("Remove from favorite")));
        QCOMPARE(alertText(fav), QStringLiteral("Success"));
        acceptAlert(fav);
        QVERIFY(state().favourites(m_userId).empty());
    }

    // Each view's result box shows the outcome's icon: information for a success, a warning for
    // a refusal or an unreadable reply; the actions are made as a user makes them.
    void actionBoxShowsOutcomeIcon_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("faultBody");  // empty: no fault
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        const QString none;
        const QString refused = QStringLiteral(R"({"code":500,"msg":"Busy"})");
        const QString wrong = QStringLiteral("Something went wrong. Please try again.");
        const QString followed = QStringLiteral("Follow folder success");
        const QString unfollowed = QStringLiteral("Unfollow folder success");
        const QString success = QStringLiteral("Success");
        const int info = QMessageBox::Information, warning = QMessageBox::Warning;
        QTest::newRow("top follow, success") << "top follow" << none << followed << info;
        QTest::newRow("top follow, refused") << "top follow" << refused << wrong << warning;
        QTest::newRow("followed unfollow, success") << "followed unfollow" << none << unfollowed << info;
        QTest::newRow("followed unfollow, not JSON")
            << "followed unfollow" << QStringLiteral("<html>") << QStringLiteral("Server error") << warning;
        QTest::newRow("favourite remove, success") << "favourite remove" << none << success << info;
        QTest::newRow("favourite remove, refused") << "favourite remove" << refused << wrong << warning;
        QTest::newRow("folder follow, success") << "folder follow" << none << followed << info;
        QTest::newRow("folder favourite, success") << "folder favourite" << none << success << info;
        QTest::newRow("folder favourite, refused") << "folder favourite" << refused << wrong << warning;
    }
    void actionBoxShowsOutcomeIcon()
    {
        QFETCH(QString, action);
        QFETCH(QString, faultBody);
        QFETCH(QString, text);
        QFETCH(int, icon);
        Page p;
        settle(p.model);
        QWidget *view = nullptr;
        std::function<void()> act;
        const auto clickRow = [](QAbstractItemView *table, int row) {
            return table->visualRect(table->model()->index(row, 0)).center();
        };
        std::string path;
        if (action == QLatin1String("top follow") || action == QLatin1String("followed unfollow")) {
            const bool top = action.startsWith(QLatin1String("top"));
            QTest::mouseClick(p.page->tabs()->tabBar(), Qt::LeftButton, {},
                              p.page->tabs()->tabBar()->tabRect(top ? 2 : 1).center());
            settle(p.model);
            gui::FolderListBase *list = top ? static_cast<gui::FolderListBase *>(p.page->topFolders())
                                            : static_cast<gui::FolderListBase *>(p.page->followedFolders());
            view = list;
            path = top ? "/api/fileops/followFolder" : "/api/fileops/unFollowFolder";
            act = [list] { test::following::clickRowButton(list, 0); };
        } else if (action == QLatin1String("favourite remove")) {
            gui::FavoriteFileView *fav = p.page->favoriteFiles();
            QCOMPARE(fav->tempList().size(), 1);
            view = fav;
            path = "/api/fileops/ChangeFavorite";
            act = [fav, clickRow] {
                QMenu *menu = test::rightClickMenu(fav->table(), clickRow(fav->table(), 0));
                QVERIFY(test::chooseMenuEntry(menu, QStringLiteral("Remove from favorite")));
            };
        } else {
            gui::FileFolderFollowList *files = openFromTop(p, QStringLiteral("Big"));
            QVERIFY(files);
            settle(p.model);
            QVERIFY(!files->tempList().isEmpty());
            QCOMPARE(files->followButton()->text(), QStringLiteral("Follow"));
            view = files;
            if (action == QLatin1String("folder follow")) {
                path = "/api/fileops/followFolder";
                act = [files] { QTest::mouseClick(files->followButton(), Qt::LeftButton); };
            } else {
                path = "/api/fileops/ChangeFavorite";
                act = [files, clickRow] {
                    QMenu *menu = test::rightClickMenu(files->table(), clickRow(files->table(), 0));
                    QVERIFY(test::chooseMenuEntry(menu, QStringLiteral("Add to favorite")));
                };
            }
        }
        if (!faultBody.isEmpty()) {
            m_emu->replyAs(path, 200, faultBody.toStdString(),
                           faultBody.startsWith(QLatin1Char('{')) ? "application/json" : "text/html");
        }
        act();
        QCOMPARE(alertText(view), text);
        QMessageBox *box = view->findChild<QMessageBox *>();
        QCOMPARE(int(box->icon()), icon);
        acceptAlert(view);
        settle(p.model);
    }

    // A follow outcome raised elsewhere (the follow views share one alert flag) and the file
    // list's own favourite outcome before the first is dismissed: one box, and OK closes it for
    // good (no second box with the same text).
    void oneBoxForTwoRaisedAlerts()
    {
        Page p;
        gui::FileFolderFollowList *files = openFromTop(p, QStringLiteral("Big"));
        QVERIFY(files);
        settle(p.model);
        m_emu->delay("/api/fileops/ChangeFavorite", 300);
        QMenu *menu = test::rightClickMenu(files->table(),
                                           files->table()->visualRect(files->table()->model()->index(0, 0)).center());
        QVERIFY(test::chooseMenuEntry(menu, QStringLiteral("Add to favorite")));
        p.model.setAlertActionFollowFolderMsg(QStringLiteral("Follow folder success"));
        p.model.setIsActionFollowFolderAlert(true);
        QCOMPARE(alertText(files), QStringLiteral("Follow folder success"));
        settle(p.model);
        QPointer<QMessageBox> box;
        int shown = 0;
        for (QMessageBox *b : files->findChildren<QMessageBox *>())
            if (b->isVisible())
                ++shown, box = b;
        QCOMPARE(shown, 1);
        QCOMPARE(box->text(), QStringLiteral("Success"));
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        QTRY_VERIFY(!box || !box->isVisible());
        QCoreApplication::processEvents();
        for (QMessageBox *b : files->findChildren<QMessageBox *>())
            QVERIFY2(!b->isVisible(), qPrintable(b->text()));
        QVERIFY(!p.model.isActionFollowFolderAlert());
        QVERIFY(!p.model.isActionFavoriteAlert());
    }

    // Every view that shows favourite outcomes mirrors the model's one favourite alert flag,
    // whoever started the change: a removal from the favourites tab answered while a followed
    // folder's file list is on screen shows there, with the model's text; one answered while
    // a tab without that alert is shown (the followed folders) shows at once when the file list
    // comes on screen. OK lowers the flags, and nothing shows again on the way back.
    void aFavouriteOutcomeShowsInTheViewOnScreen_data()
    {
        QTest::addColumn<QString>("refusal");  // empty: the service accepts
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        QTest::newRow("accepted") << QString() << QStringLiteral("Success") << int(QMessageBox::Information);
        QTest::newRow("refused") << QStringLiteral(R"({"code":500,"msg":"Busy"})")
                                 << QStringLiteral("Something went wrong. Please try again.")
                                 << int(QMessageBox::Warning);
    }
    void aFavouriteOutcomeShowsInTheViewOnScreen()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, text);
        QFETCH(int, icon);
        Page p;
        settle(p.model);
        // Back builds the tabs anew: each is looked up when it is used.
        const auto clickTab = [&](int index) {
            QTRY_VERIFY(p.page->tabs() && p.page->tabs()->tabBar()->isVisible());
            QTabBar *tabs = p.page->tabs()->tabBar();
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
            QTRY_COMPARE(tabs->currentIndex(), index);
        };
        const auto removeFirstFavourite = [&] {
            gui::FavoriteFileView *fav = p.page->favoriteFiles();
            QTRY_VERIFY_WITH_TIMEOUT(fav->tempList().size() == 1 && !p.model.isLoadingGetFavoriteListData(), 15000);
            emu::Fault held;
            held.stall = true;
            if (!refusal.isEmpty())
                held.status = 200, held.body = refusal.toStdString();
            m_emu->addFault("/api/fileops/ChangeFavorite", held);
            const int sent = requestsTo("/api/fileops/ChangeFavorite");
            QMenu *menu = test::rightClickMenu(fav->table(),
                                               fav->table()->visualRect(fav->table()->model()->index(0, 0)).center());
            QVERIFY(test::chooseMenuEntry(menu, QStringLiteral("Remove from favorite")));
            QTRY_VERIFY(p.model.isLoadingActionFavoriteData());
            // Held by the service (released by clearFaults()).
            QTRY_COMPARE(requestsTo("/api/fileops/ChangeFavorite"), sent + 1);
        };
        const auto openShared = [&]() -> gui::FileFolderFollowList * {
            gui::FolderFollowList *followed = p.page->followedFolders();
            if (!QTest::qWaitFor(
                    [&] {
                        return followed->isVisible() && !p.model.isLoadingGetListFollowFolderData()
                            && followed->tempList().size() == 1;
                    },
                    15000))
                return nullptr;
            QTest::mouseClick(followed->table()->viewport(), Qt::LeftButton, {},
                              followed->table()->visualRect(followed->table()->model()->index(0, 0)).center());
            if (!QTest::qWaitFor([&] { return p.page->fileList() && p.page->fileList()->isVisible(); }, 5000))
                return nullptr;
            return p.page->fileList();
        };
        const auto visibleBoxes = [](QWidget *view) {
            QList<QMessageBox *> shown;
            for (QMessageBox *b : view->findChildren<QMessageBox *>())
                if (b->isVisible())
                    shown.append(b);
            return shown;
        };

        // The outcome lands while the folder's file list is on screen.
        removeFirstFavourite();
        clickTab(1);
        gui::FileFolderFollowList *files = openShared();
        QVERIFY(files);
        QVERIFY(visibleBoxes(files).isEmpty());
        m_emu->clearFaults();
        QCOMPARE(alertText(files), text);
        QCOMPARE(visibleBoxes(files).size(), 1);
        QCOMPARE(int(visibleBoxes(files).first()->icon()), icon);
        QTest::mouseClick(visibleBoxes(files).first()->buttons().first(), Qt::LeftButton);
        QTRY_VERIFY(visibleBoxes(files).isEmpty());
        QVERIFY(!p.model.isActionFavoriteAlert());
        QVERIFY(!p.model.isActionFollowFolderAlert());
        QTest::mouseClick(files->backButton(), Qt::LeftButton);
        QTRY_VERIFY(!p.page->fileList() || !p.page->fileList()->isVisible());

        // The outcome lands while the followed folders are on screen: it shows when the file
        // list comes on screen, at once.
        QVERIFY(state().setFavourite(m_userId, "Mine000001", true));
        clickTab(0);
        QVERIFY(p.page->favoriteFiles()->isVisible());
        QVERIFY(visibleBoxes(p.page->favoriteFiles()).isEmpty());
        removeFirstFavourite();
        clickTab(1);
        m_emu->clearFaults();
        settle(p.model);
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(p.model.isActionFavoriteAlert());
        QVERIFY(visibleBoxes(p.page->followedFolders()).isEmpty());
        files = openShared();
        QVERIFY(files);
        QCOMPARE(visibleBoxes(files).size(), 1);
        QCOMPARE(visibleBoxes(files).first()->text(), text);
        acceptAlert(files);
        QVERIFY(!p.model.isActionFavoriteAlert());
        QTest::mouseClick(files->backButton(), Qt::LeftButton);
        QTRY_VERIFY(!p.page->fileList() || !p.page->fileList()->isVisible());
        clickTab(0);
        settle(p.model);
        QVERIFY(p.page->favoriteFiles()->isVisible());
        QVERIFY(visibleBoxes(p.page->favoriteFiles()).isEmpty());
        QCOMPARE(p.page->favoriteFiles()->tempList().size(), refusal.isEmpty() ? 0 : 1);
    }

    // The two file lists cover themselves while a call they started runs, and only then: a
    // removal held in the favourites tab covers that tab, not the folder's file list opened
    // meanwhile, whose alert still tells the outcome, once; a favourite change started in the
    // file list covers the file list until it is answered.
    void anOverlayCoversOnlyTheViewsOwnCalls()
    {
        Page p;
        settle(p.model);
        const auto countBoxes = [](QWidget *view) {
            int shown = 0;
            for (QMessageBox *b : view->findChildren<QMessageBox *>())
                shown += b->isVisible() ? 1 : 0;
            return shown;
        };
        const auto holdAndChoose = [&](gui::FollowTableView *table, const QString &entry) {
            emu::Fault held;
            held.stall = true;
            m_emu->addFault("/api/fileops/ChangeFavorite", held);
            const int sent = requestsTo("/api/fileops/ChangeFavorite");
            QMenu *menu = test::rightClickMenu(table, table->visualRect(table->model()->index(0, 0)).center());
            QVERIFY(test::chooseMenuEntry(menu, entry));
            QTRY_COMPARE(requestsTo("/api/fileops/ChangeFavorite"), sent + 1);
        };

        gui::FavoriteFileView *fav = p.page->favoriteFiles();
        QTRY_VERIFY_WITH_TIMEOUT(fav->tempList().size() == 1 && !p.model.isLoadingGetFavoriteListData(), 15000);
        QVERIFY(!fav->loadingScreen()->isActive());
        holdAndChoose(fav->table(), QStringLiteral("Remove from favorite"));
        QVERIFY(fav->loadingScreen()->isActive());

        // Another tab, and a folder opened from it, while the removal is held.
        p.page->tabs()->setCurrentIndex(2);
        gui::TopFolderFollowList *top = p.page->topFolders();
        QTRY_VERIFY_WITH_TIMEOUT(
            top->isVisible() && !p.model.isLoadingGetTopFollowFolderData() && !top->tempList().isEmpty(), 15000);
        QCOMPARE(top->tempList()[0].name, QStringLiteral("Big"));
        QTest::mouseClick(top->table()->viewport(), Qt::LeftButton, {},
                          top->table()->visualRect(top->table()->model()->index(0, 0)).center());
        QTRY_VERIFY(p.page->fileList() && p.page->fileList()->isVisible());
        gui::FileFolderFollowList *files = p.page->fileList();
        QTRY_VERIFY_WITH_TIMEOUT(!p.model.isLoadingGetFileFromFolderData() && !files->tempList().isEmpty(), 15000);
        QVERIFY(p.model.isLoadingActionFavoriteData());
        QVERIFY(!files->loadingScreen()->isActive());
        m_emu->clearFaults();
        QCOMPARE(alertText(files), QStringLiteral("Success"));
        QCOMPARE(countBoxes(files), 1);
        acceptAlert(files);
        settle(p.model);

        // The file list's own favourite change.
        QVERIFY(!files->tempList()[0].isFavorite);
        holdAndChoose(files->table(), QStringLiteral("Add to favorite"));
        QVERIFY(files->loadingScreen()->isActive());
        m_emu->clearFaults();
        QCOMPARE(alertText(files), QStringLiteral("Success"));
        QVERIFY(!files->loadingScreen()->isActive());
        QCOMPARE(countBoxes(files), 1);
        acceptAlert(files);
        settle(p.model);
        QVERIFY(files->tempList()[0].isFavorite);
    }

    // An alert still up when the favourites tab comes on screen shows there at once, with the
    // model's text, whichever view's change raised it.
    void aRaisedFavouriteAlertShowsWhenTheTabComesBack()
    {
        Page p;
        settle(p.model);
        QTabBar *tabs = p.page->tabs()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        gui::FavoriteFileView *fav = p.page->favoriteFiles();
        QTRY_VERIFY(!fav->isVisible());
        p.model.setAlertActionFavoriteMsg(QStringLiteral("Connection error"));
        p.model.setIsActionFavoriteAlert(true);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        QVERIFY(fav->isVisible());
        QMessageBox *box = fav->findChild<QMessageBox *>();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Connection error"));
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        QTRY_VERIFY(!fav->findChild<QMessageBox *>() || !fav->findChild<QMessageBox *>()->isVisible());
        QVERIFY(!p.model.isActionFavoriteAlert());
    }

    // The headers give the column count: a view and a proxy already on the model learn of
    // columns that come and go (the testers check every announcement against the models).
    void headersChangeTheColumnsOfAnAttachedView()
    {
        gui::FollowTableModel model;
        test::attachModelTester(&model);
        gui::FollowTableView view;
        view.setModel(&model);
        view.resize(400, 200);
        view.show();
        // A proxy keeps its own column map, built from the announcements.
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        test::attachModelTester(&proxy);
        model.setRows({{QStringLiteral("a"), {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3")}},
                       {QStringLiteral("b"), {QStringLiteral("b1"), QStringLiteral("b2"), QStringLiteral("b3")}}});
        QSignalSpy inserted(&model, &QAbstractItemModel::columnsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::columnsRemoved);
        model.setHeaders({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        QCOMPARE(view.horizontalHeader()->count(), 3);
        QCOMPARE(proxy.columnCount(), 3);
        QCOMPARE(proxy.data(proxy.index(1, 2)).toString(), QStringLiteral("b3"));
        QCOMPARE(inserted.size(), 1);
        QVERIFY(view.visualRect(model.index(1, 2)).isValid());
        model.setHeaders({QStringLiteral("A"), QStringLiteral("B")});
        QCOMPARE(view.horizontalHeader()->count(), 2);
        QCOMPARE(proxy.columnCount(), 2);
        QCOMPARE(removed.size(), 1);
        model.setHeaders({QStringLiteral("X"), QStringLiteral("Y")});
        QCOMPARE(view.horizontalHeader()->count(), 2);
        QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("X"));
    }

    // A long folder name is cut in the header, whole in its tooltip, and never widens the page.
    void longFolderNameIsCut()
    {
        Page p;
        gui::FileFolderFollowList *files = openFromTop(p, QStringLiteral("Big"));
        QVERIFY(files);
        settle(p.model);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int minimum = p.page->minimumSizeHint().width();
        const QString longName = QString(QLatin1Char('N')).repeated(8) + QStringLiteral(" a folder whose name goes on ")
            + QString(QLatin1Char('x')).repeated(51);
        QCOMPARE(longName.size(), 88);
        SelectedFolder folder = *p.model.selectedFolder();
        folder.name = longName;
        p.model.setSelectedFolder(folder);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // At most the room of a few letters more than the short name took.
        const int few = files->title()->fontMetrics().horizontalAdvance(QStringLiteral("Mmm…"));
        QVERIFY2(p.page->minimumSizeHint().width() <= minimum + few,
                 qPrintable(QString::number(p.page->minimumSizeHint().width())));
        p.page->resize(minimum + few, 700);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(files->title()->text(), QStringLiteral(" / ") + longName);
        QCOMPARE(test::toolTipText(files->title()->toolTip()), files->title()->text());
        QVERIFY(files->title()->width() < files->title()->fontMetrics().horizontalAdvance(files->title()->text()));
        QVERIFY(files->searchBar()->width() >= files->searchBar()->minimumSizeHint().width());
    }

    // Open a folder of more than 1,000 files from the top list, page through it, go back.
    void openFolderAndPage()
    {
        Page p;
        gui::FileFolderFollowList *files = openFromTop(p, QStringLiteral("Big"));
        QVERIFY(files);
        QCOMPARE(files->title()->text(), QStringLiteral(" / Big"));
        QCOMPARE(files->followButton()->text(), QStringLiteral("Follow"));
        settle(p.model);
        QCOMPARE(files->tempList().size(), 500);
        QCOMPARE(files->totalLabel()->text(), QStringLiteral("Total: 500"));
        // Only the last loaded row coming into view asks for the next page.
        QCOMPARE(requestsTo("/api/fileops/getFolderList"), 1);
        for (int expected : {1000, 1205}) {
            files->table()->scrollToBottom();
            QTRY_COMPARE_WITH_TIMEOUT(files->tempList().size(), expected, 30000);
            settle(p.model);
        }
        files->table()->scrollToBottom();
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(requestsTo("/api/fileops/getFolderList"), 3);
        QVERIFY(!p.model.canLoadMore());

        // Reload starts from the first page.
        files->reloadButton()->click();
        settle(p.model);
        QCOMPARE(files->tempList().size(), 500);

        // Follow from the folder's own button.
        files->followButton()->click();
        QCOMPARE(alertText(files), QStringLiteral("Follow folder success"));
        QCOMPARE(files->followButton()->text(), QStringLiteral("Unfollow"));
        acceptAlert(files);

        files->backButton()->click();
        QTRY_VERIFY(!p.page->isShowListFile());
        QCOMPARE(p.page->tabs()->currentIndex(), 2);  // back on the tab it was opened from
        QVERIFY(p.model.listFileFromFolder().isEmpty());
        QCOMPARE(p.model.currentPage(), 0);
        QVERIFY(p.model.canLoadMore());
    }

    // Leaving a folder while its page is out: the page is dropped; the next folder lists.
    void leaveWhileAPageIsOut()
    {
        Page p;
        m_emu->stall("/api/fileops/getFolderList", 1);
        gui::FileFolderFollowList *files = openFromTop(p, QStringLiteral("Big"));
        QVERIFY(files);
        QVERIFY(p.page->loadingScreen()->isActive());
        // The overlay covers the page; the side menu (outside it) leaves the page.
        p.page.reset();
        m_emu->emulator().clearFaults();
        QVERIFY(!p.model.isLoadingGetFileFromFolderData());
        p.page = std::make_unique<gui::TabFollowingFolder>(&p.model, &p.downloader);
        test::attachModelTesters<gui::FollowTableModel>(p.page.get());
        p.page->show();
        files = openFromTop(p, QStringLiteral("Shared"));
        settle(p.model);
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(files->tempList().size(), 2);
        QCOMPARE(files->tempList()[0].name, QStringLiteral("a.txt"));
    }

    // Favourite marks, the selection cap, copying links and handing downloads to the engine.
    void fileRowsMarksSelectionAndDownloads()
    {
        Page p;
        gui::FileFolderFollowList *files = openFromTop(p, QStringLiteral("Big"));
        QVERIFY(files);
        settle(p.model);
        const FileFollowFolder first = files->tempList()[0];
        QVERIFY(!first.isFavorite);
        files->addRemoveFavorite(first);
        QCOMPARE(alertText(files), QStringLiteral("Success"));
        acceptAlert(files);
        settle(p.model);
        QVERIFY(files->tempList()[0].isFavorite);
        QCOMPARE(files->table()->model()->index(0, 1).data().toString(), QStringLiteral("\u2665"));
        QCOMPARE(files->table()->model()->index(1, 1).data().toString(), QString());
        files->addRemoveFavorite(files->tempList()[0]);
        acceptAlert(files);
        settle(p.model);
        QVERIFY(!files->tempList()[0].isFavorite);

        // Twelve rows selected keep the ten selected first.
        QItemSelectionModel *sm = files->table()->selectionModel();
        for (int r = 0; r < 12; ++r)
            sm->select(files->table()->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(files->selection()->count(), 10);
        QCOMPARE(sm->selectedRows().size(), 10);
        QCOMPARE(files->selectLabel()->text(), QStringLiteral("Select: 10 / 10"));
        QCOMPARE(files->selection()->selected().first().code, files->tempList()[0].code);
        QCOMPARE(files->selection()->selected().last().code, files->tempList()[9].code);
        // Select all (Ctrl+A) over two selected rows keeps them first, then the first rows.
        {
            gui::FollowTableView *table = files->table();
            const auto at = [table](int row) { return table->visualRect(table->model()->index(row, 0)).center(); };
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at(4));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, at(2));
            QCOMPARE(files->selection()->count(), 2);
            QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
            QCOMPARE(files->selection()->count(), 10);
            QCOMPARE(sm->selectedRows().size(), 10);
            QStringList codes;
            for (const auto &item : files->selection()->selected())
                codes << item.code;
            QStringList expected{files->tempList()[4].code, files->tempList()[2].code};
            for (int r : {0, 1, 3, 5, 6, 7, 8, 9})
                expected << files->tempList()[r].code;
            QCOMPARE(codes, expected);
            QVERIFY(!sm->isRowSelected(10, QModelIndex()));
            // Back to the first ten, for what follows (a plain click: Ctrl is let go).
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at(0));
            for (int r = 1; r < 10; ++r)
                sm->select(table->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            QCOMPARE(files->selection()->selected().first().code, files->tempList()[0].code);
        }

        // Copy on a selected row: every selected link; on another row: that row's link.
        files->copyLinkcode(files->tempList()[3]);
        QCOMPARE(QGuiApplication::clipboard()->text().split('\n').size(), 10);
        QCOMPARE(QGuiApplication::clipboard()->text().split('\n').first(), files->tempList()[0].linkcode);
        files->copyLinkcode(files->tempList()[20]);
        QCOMPARE(QGuiApplication::clipboard()->text(), files->tempList()[20].linkcode);

        // Download on a selected row opens the multi-link dialog with the selected web links.
        files->download(files->tempList()[0]);
        gui::PopupDownloadMultiLink *multi = nullptr;
        QTRY_VERIFY((multi = files->findChild<gui::PopupDownloadMultiLink *>()) && multi->isVisible());
        QCOMPARE(p.downloader.listFileSelectedToDownload().size(), 10);
        QCOMPARE(p.downloader.listFileSelectedToDownload().first(), files->tempList()[0].linkcode);
        QVERIFY(p.downloader.listFileSelectedToDownload().first().startsWith(m_web + QStringLiteral("file/")));
        multi->cancelButton()->click();
        QTRY_VERIFY(!files->findChild<gui::PopupDownloadMultiLink *>());
        // On an unselected row: the single-link dialog with that file's web link; it downloads.
        files->download(files->tempList()[30]);
        gui::PopupDownloadUrl *single = nullptr;
        QTRY_VERIFY((single = files->findChild<gui::PopupDownloadUrl *>()) && single->isVisible());
        QCOMPARE(single->linkField()->text(), files->tempList()[30].linkcode);
        QCOMPARE(files->selection()->count(), 10);  // the selection stays
        single->downloadButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(QDir(m_saveDir.path()).exists(files->tempList()[30].name), 30000);
        single->reject();
        QTRY_VERIFY(!files->findChild<gui::PopupDownloadUrl *>());

        // The result box's OK clears the selection.
        QTest::mouseClick(files->table()->viewport(), Qt::LeftButton, {},
                          files->table()->visualRect(files->table()->model()->index(2, 0)).center());
        QCOMPARE(files->selection()->count(), 1);
        files->addRemoveFavorite(files->tempList()[5]);
        acceptAlert(files);
        QCOMPARE(files->selection()->count(), 0);
    }

    // A new user follows a folder from the top list, opens it, pages through it, marks a
    // favourite and downloads it from the favourite files.
    void followOpenPageFavouriteDownload()
    {
        Page p;
        p.page->tabs()->setCurrentIndex(2);
        settle(p.model);
        gui::TopFolderFollowList *top = p.page->topFolders();
        QCOMPARE(top->tempList()[0].name, QStringLiteral("Big"));
        test::following::clickRowButton(top, 0);
        QCOMPARE(alertText(top), QStringLiteral("Follow folder success"));
        acceptAlert(top);
        settle(p.model);
        gui::FileFolderFollowList *files = openFromTop(p, QStringLiteral("Big"));
        QVERIFY(files);
        QCOMPARE(files->followButton()->text(), QStringLiteral("Unfollow"));
        settle(p.model);
        files->table()->scrollToBottom();
        QTRY_COMPARE_WITH_TIMEOUT(files->tempList().size(), 1000, 30000);
        settle(p.model);
        const FileFollowFolder chosen = files->tempList()[700];
        files->addRemoveFavorite(chosen);
        acceptAlert(files);
        settle(p.model);
        QVERIFY(files->tempList()[700].isFavorite);
        files->backButton()->click();
        QTRY_VERIFY(!p.page->isShowListFile());
        p.page->tabs()->setCurrentIndex(0);
        settle(p.model);
        gui::FavoriteFileView *fav = p.page->favoriteFiles();
        int row = -1;
        for (int i = 0; i < fav->tempList().size(); ++i)
            if (fav->tempList()[i].code == chosen.code)
                row = i;
        QVERIFY(row >= 0);
        fav->download(fav->tempList()[row]);
        gui::PopupDownloadUrl *single = nullptr;
        QTRY_VERIFY((single = fav->findChild<gui::PopupDownloadUrl *>()) && single->isVisible());
        QCOMPARE(single->linkField()->text(), chosen.linkcode);
        single->downloadButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(QDir(m_saveDir.path()).exists(chosen.name), 30000);
        single->reject();
    }

    // Names from the service are never read as markup: cells, tooltips and the folder title.
    void serviceTextsArePlain()
    {
        gui::FollowTableModel rows;
        test::attachModelTester(&rows);
        rows.setHeaders({QStringLiteral("Name")});
        rows.setRows({{QStringLiteral("k"), {QStringLiteral("<b>bold</b> & co")}}});
        QCOMPARE(rows.index(0, 0).data().toString(), QStringLiteral("<b>bold</b> & co"));
        // The tooltip is rich text holding the name escaped: it reads as the name.
        const QString tip = rows.index(0, 0).data(Qt::ToolTipRole).toString();
        QVERIFY2(Qt::mightBeRichText(tip) && !tip.contains(QStringLiteral("<b>")), qPrintable(tip));
        QCOMPARE(test::toolTipText(tip), QStringLiteral("<b>bold</b> & co"));
        Page p;
        p.model.setSelectedFolder(SelectedFolder{QStringLiteral("<i>x</i>"), QStringLiteral("l"), false});
        gui::FileFolderFollowList files(&p.model, &p.downloader);
        QCOMPARE(files.title()->textFormat(), Qt::PlainText);
        QCOMPARE(files.title()->text(), QStringLiteral(" / <i>x</i>"));
    }

    // Screenshots of the page and each list, in both languages.
    void screenshots()
    {
        state().setFavourite(m_userId, "SharedA001", true);
        state().setFavourite(m_userId, "SharedB001", true);
        Page p;
        p.page->resize(1100, 600);
        for (const Language lang : {Language::english_us, Language::vietnamese}) {
            LocalizationService::shared().setLanguage(lang);
            const QString suffix = lang == Language::english_us ? QStringLiteral("_en") : QStringLiteral("_vi");
            p.page->tabs()->setCurrentIndex(0);
            settle(p.model);
            shoot(p.page.get(), QStringLiteral("following_favorites") + suffix);
            p.page->tabs()->setCurrentIndex(1);
            settle(p.model);
            shoot(p.page.get(), QStringLiteral("following_followed") + suffix);
            gui::FileFolderFollowList *files = openFromTop(p, QStringLiteral("Shared"));
            QVERIFY(files);
            settle(p.model);
            files->table()->selectRow(0);
            shoot(p.page.get(), QStringLiteral("following_folder_files") + suffix);
            files->download(files->tempList()[1]);
            gui::PopupDownloadUrl *single = nullptr;
            QTRY_VERIFY((single = files->findChild<gui::PopupDownloadUrl *>()) && single->isVisible());
            shoot(single, QStringLiteral("following_folder_download") + suffix);
            single->reject();
            QTRY_VERIFY(!files->findChild<gui::PopupDownloadUrl *>());
            files->backButton()->click();
            QTRY_VERIFY(!p.page->isShowListFile());
            settle(p.model);
            shoot(p.page.get(), QStringLiteral("following_top") + suffix);
            if (lang == Language::vietnamese)
                QCOMPARE(p.page->tabs()->tabText(2), QStringLiteral("Top 15 thư mục nổi bật"));
        }
        LocalizationService::shared().setLanguage(Language::english_us);
    }
};

NUVEXA_GUI_TEST_MAIN(TestFollowing)
#include "tst_following.moc"
