// The shared transfer list: its status block's buttons, the context-menu rule (the clicked
// row alone unless it is selected), a right-press that keeps the selection, column
// fractions, the empty hint and busy bars.
#include "menugesture.h"
#include "paintedtexts.h"
#include "testenv.h"

#include "core/transfers/transferroles.h"
#include "gui/components/transferlistview.h"
#include "gui/components/transferprogressdelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QToolTip>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::gui::TransferListView;
using nuvexa::gui::TransferProgressDelegate;

class TestTransferListView : public QObject {
    Q_OBJECT

    // Rows "k0".."k{n-1}" with a name column and a status column.
    static void fill(QStandardItemModel &m, int n, double progress = 0.5)
    {
        m.setColumnCount(2);
        for (int r = 0; r < n; ++r) {
            auto *name = new QStandardItem(QStringLiteral("file %1").arg(r));
            name->setData(QStringLiteral("k%1").arg(r), TransferRoles::KeyRole);
            auto *status = new QStandardItem;
            status->setData(QStringLiteral("k%1").arg(r), TransferRoles::KeyRole);
            status->setData(QStringLiteral("Downloading ..."), TransferRoles::StateTextRole);
            status->setData(progress, TransferRoles::ProgressRole);
            status->setData(QStringLiteral("50.0% of 1 MB"), TransferRoles::ProgressTextRole);
            status->setData(QStringLiteral("Pause"), TransferRoles::PrimaryActionRole);
            status->setData(true, TransferRoles::CancelActionRole);
            status->setData(true, TransferRoles::ProgressBarShownRole);
            m.appendRow({name, status});
        }
    }

    // `view` over `m`, its two columns sharing the width, shown.
    static bool showOver(TransferListView &view, QStandardItemModel &m)
    {
        view.setModel(&m);
        view.setStatusColumn(1);
        view.setColumnFractions({0.5, 0.5});
        view.resize(700, 300);
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }

    static QStringList keysOf(const QModelIndexList &rows)
    {
        QStringList keys;
        for (const QModelIndex &i : rows)
            keys << i.data(TransferRoles::KeyRole).toString();
        return keys;
    }

private slots:
    void buttonsReportTheirRow()
    {
        QStandardItemModel m;
        fill(m, 3);
        TransferListView view;
        QVERIFY(showOver(view, m));
        if (const QString dir = qEnvironmentVariable("NUVEXA_SCREENSHOT_DIR"); !dir.isEmpty())
            view.grab().save(dir + QStringLiteral("/transferlist.png"));
        QSignalSpy primary(&view, &TransferListView::primaryActionClicked);
        QSignalSpy cancel(&view, &TransferListView::cancelClicked);
        const QModelIndex status = m.index(1, 1);
        const QStyleOptionViewItem opt = view.statusOption(status);
        const QRect p = view.progressDelegate()->buttonRect(TransferProgressDelegate::Action::Primary, opt, status);
        const QRect c = view.progressDelegate()->buttonRect(TransferProgressDelegate::Action::Cancel, opt, status);
        QVERIFY(!p.isEmpty() && !c.isEmpty() && !p.intersects(c));
        QVERIFY(opt.rect.contains(p) && opt.rect.contains(c));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, p.center());
        QCOMPARE(primary.count(), 1);
        QCOMPARE(primary.first().first().toString(), QStringLiteral("k1"));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, c.center());
        QCOMPARE(cancel.count(), 1);
        QCOMPARE(cancel.first().first().toString(), QStringLiteral("k1"));
        // A button press does not select its row.
        QVERIFY(view.selectionModel()->selectedRows().isEmpty());
        // A press outside the buttons selects as usual.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(m.index(2, 0)).center());
        QCOMPARE(keysOf(view.selectedRowsInOrder()), QStringList{"k2"});
        // Fractions: both columns share the width.
        QCOMPARE(view.header()->sectionSize(0) + view.header()->sectionSize(1), view.viewport()->width());
    }

    // Space on the current row presses its main button as a click does, and selects nothing;
    // Ctrl+Space toggles the row's selection; a row without a main button takes Space as any
    // list does.
    void spacePressesTheCurrentRowsMainButton()
    {
        QStandardItemModel m;
        fill(m, 3);
        m.item(2, 1)->setData(QString(), TransferRoles::PrimaryActionRole);
        m.item(2, 1)->setData(false, TransferRoles::CancelActionRole);
        TransferListView view;
        QVERIFY(showOver(view, m));
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QSignalSpy primary(&view, &TransferListView::primaryActionClicked);
        QSignalSpy cancel(&view, &TransferListView::cancelClicked);

        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(m.index(0, 0)).center());
        QTRY_COMPARE(QApplication::focusWidget(), &view);
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.currentIndex().row(), 1);
        QCOMPARE(keysOf(view.selectedRowsInOrder()), QStringList{"k1"});
        // Ctrl+Space toggles the current row's selection and presses nothing.
        QTest::keyClick(&view, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(view.selectedRowsInOrder().isEmpty());
        QCOMPARE(primary.count(), 0);
        // Space presses the button and leaves the selection as it is.
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(primary.count(), 1);
        QCOMPARE(primary.first().first().toString(), QStringLiteral("k1"));
        QVERIFY(view.selectedRowsInOrder().isEmpty());
        QTest::keyClick(&view, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(keysOf(view.selectedRowsInOrder()), QStringList{"k1"});
        QCOMPARE(primary.count(), 1);

        // A row with no main button: Space selects it, as in any list.
        QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(view.currentIndex().row(), 2);
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(primary.count(), 1);
        QCOMPARE(keysOf(view.selectedRowsInOrder()), (QStringList{"k1", "k2"}));
        QCOMPARE(cancel.count(), 0);
    }

    // The current row's buttons by keys: the main one carries the focus mark, Right moves it to
    // "Cancel" and Left back, Space presses the marked one; a row that comes current starts at
    // its main button, and a row without Cancel keeps the mark there. Esc presses nothing. The
    // mark is painted on the button it is on; Cancel's tooltip names the keys.
    void rowButtonsByKeys()
    {
        QStandardItemModel m;
        fill(m, 3);
        m.item(2, 1)->setData(false, TransferRoles::CancelActionRole);
        TransferListView view;
        QVERIFY(showOver(view, m));
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QSignalSpy primary(&view, &TransferListView::primaryActionClicked);
        QSignalSpy cancel(&view, &TransferListView::cancelClicked);
        const auto button = [&](int row, TransferProgressDelegate::Action action) {
            const QModelIndex status = m.index(row, 1);
            return view.progressDelegate()->buttonRect(action, view.statusOption(status), status);
        };
        // What the viewport shows of a button.
        const auto shown = [&](const QRect &rect) { return view.viewport()->grab(rect).toImage(); };

        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(m.index(0, 0)).center());
        QTRY_COMPARE(QApplication::focusWidget(), &view);
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.currentIndex().row(), 1);
        const QRect cancelRect = button(1, TransferProgressDelegate::Action::Cancel);
        const QImage unmarked = shown(cancelRect);
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(&view, Qt::Key_Escape);
        QCOMPARE(cancel.count(), 0);
        QCOMPARE(primary.count(), 0);
        QTest::keyClick(&view, Qt::Key_Right);
        QCOMPARE(view.currentIndex().row(), 1);
        QTRY_VERIFY(shown(cancelRect) != unmarked);  // the mark is on Cancel
        QTest::keyClick(&view, Qt::Key_Escape);
        QCOMPARE(cancel.count(), 0);
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(cancel.count(), 1);
        QCOMPARE(cancel.first().first().toString(), QStringLiteral("k1"));
        QCOMPARE(primary.count(), 0);
        QTest::keyClick(&view, Qt::Key_Left);
        QTRY_COMPARE(shown(cancelRect), unmarked);
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(primary.count(), 1);
        QCOMPARE(cancel.count(), 1);

        // Another row starts at its main button.
        QTest::keyClick(&view, Qt::Key_Right);
        QTest::keyClick(&view, Qt::Key_Up);
        QCOMPARE(view.currentIndex().row(), 0);
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(primary.count(), 2);
        QCOMPARE(primary.last().first().toString(), QStringLiteral("k0"));
        // A row without Cancel: Right leaves the mark on the main button.
        QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(view.currentIndex().row(), 2);
        QTest::keyClick(&view, Qt::Key_Right);
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(primary.count(), 3);
        QCOMPARE(cancel.count(), 1);

        // The hover's tooltip event over the button (as the platform's hover timer sends it).
        const QRect c = button(0, TransferProgressDelegate::Action::Cancel);
        QVERIFY(!c.isEmpty());
        QHelpEvent hover(QEvent::ToolTip, c.center(), view.viewport()->mapToGlobal(c.center()));
        QApplication::sendEvent(view.viewport(), &hover);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Cancel (Right arrow, then Space)"));
        QToolTip::hideText();
    }

    // A click on a row's main button (Pause on a running row, Resume on a paused one) makes
    // that row current, the selection as it was, with the keyboard on the button pressed: Right
    // then Space press that row's Cancel, never the Cancel of the row current before.
    void keysGoOnFromTheButtonClicked_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("before");  // the row clicked first, selected and current
        QTest::addColumn<int>("pressed");  // the row whose main button is clicked
        QTest::newRow("Pause, below the current row") << "Pause" << 0 << 2;
        QTest::newRow("Resume, above the current row") << "Resume" << 2 << 1;
        QTest::newRow("Pause on the current row") << "Pause" << 1 << 1;
    }
    void keysGoOnFromTheButtonClicked()
    {
        QFETCH(QString, label);
        QFETCH(int, before);
        QFETCH(int, pressed);
        QStandardItemModel m;
        fill(m, 3);
        for (int row = 0; row < 3; ++row)
            m.item(row, 1)->setData(label, TransferRoles::PrimaryActionRole);
        TransferListView view;
        QVERIFY(showOver(view, m));
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QSignalSpy primary(&view, &TransferListView::primaryActionClicked);
        QSignalSpy cancel(&view, &TransferListView::cancelClicked);
        const auto button = [&](int row, TransferProgressDelegate::Action action) {
            const QModelIndex status = m.index(row, 1);
            return view.progressDelegate()->buttonRect(action, view.statusOption(status), status);
        };
        // The button the keyboard is on: the mark of the current row.
        const auto marked = [&] {
            const QModelIndex status = view.currentIndex().siblingAtColumn(1);
            const auto action = view.progressDelegate()->markedAction(view.statusOption(status), status);
            const char *name = !action                                ? "no button"
                : *action == TransferProgressDelegate::Action::Cancel ? "Cancel"
                                                                      : "main";
            return QStringLiteral("row %1, %2").arg(view.currentIndex().row()).arg(QLatin1String(name));
        };
        const auto on = [](int row, const char *name) {
            return QStringLiteral("row %1, %2").arg(row).arg(QLatin1String(name));
        };

        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(m.index(before, 0)).center());
        QTRY_COMPARE(QApplication::focusWidget(), &view);
        const QStringList selected = keysOf(view.selectedRowsInOrder());
        QCOMPARE(selected, QStringList{QStringLiteral("k%1").arg(before)});

        const QRect main = button(pressed, TransferProgressDelegate::Action::Primary);
        QVERIFY(!main.isEmpty());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, main.center());
        QCOMPARE(primary.count(), 1);
        QCOMPARE(primary.first().first().toString(), QStringLiteral("k%1").arg(pressed));
        QCOMPARE(QApplication::focusWidget(), &view);
        QCOMPARE(marked(), on(pressed, "main"));
        QCOMPARE(keysOf(view.selectedRowsInOrder()), selected);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(marked(), on(pressed, "Cancel"));
        QVERIFY(!button(pressed, TransferProgressDelegate::Action::Cancel).isEmpty());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(cancel.count(), 1);
        QCOMPARE(cancel.first().first().toString(), QStringLiteral("k%1").arg(pressed));
        QCOMPARE(primary.count(), 1);
        QCOMPARE(keysOf(view.selectedRowsInOrder()), selected);
    }

    // Shift+F10 opens the current row's menu, as the Menu key does; its entries act on that row.
    void shiftF10OpensTheCurrentRowsMenu()
    {
        QStandardItemModel m;
        fill(m, 4);
        TransferListView view;
        QStringList acted;
        view.setRowActions(
            {{QStringLiteral("deleteAction"), "Delete", {}, [&](const QModelIndexList &rows, const QModelIndex &) {
                  acted = keysOf(rows);
              }}});
        QVERIFY(showOver(view, m));
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(m.index(1, 0)).center());
        QTRY_COMPARE(QApplication::focusWidget(), &view);
        QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(view.currentIndex().row(), 2);
        QTest::keyClick(&view, Qt::Key_F10, Qt::ShiftModifier);
        QMenu *menu = view.lastRowMenu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(test::chooseMenuEntry(menu, QStringLiteral("deleteAction")));
        QCOMPARE(acted, QStringList{"k2"});
        // Shift+F10 with no current row opens nothing.
        view.setCurrentIndex({});
        QTest::keyClick(&view, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(!view.lastRowMenu() || !view.lastRowMenu()->isVisible());
    }

    // A held Space presses the row's button once, also where X reports the held key's repeats
    // as a release and a press with one time stamp rather than as auto-repeats; two real strokes
    // press twice. Only the key events' time stamps tell the cases apart, so they are made here
    // with their stamps and sent to the focused list, as the platform sends them.
    void aHeldSpacePressesOnce_data()
    {
        QTest::addColumn<QList<int>>("strokes");  // time stamps: press, release, press, release...
        QTest::addColumn<int>("presses");
        QTest::newRow("held, repeats as release/press pairs")
            << QList<int>{100, 130, 130, 160, 160, 190, 190, 400} << 1;
        QTest::newRow("two strokes") << QList<int>{100, 180, 400, 470} << 2;
        QTest::newRow("held, then a second stroke") << QList<int>{100, 130, 130, 300, 500, 560} << 2;
    }
    void aHeldSpacePressesOnce()
    {
        QFETCH(QList<int>, strokes);
        QFETCH(int, presses);
        QStandardItemModel m;
        fill(m, 2);
        TransferListView view;
        QVERIFY(showOver(view, m));
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(m.index(0, 0)).center());
        QTRY_COMPARE(QApplication::focusWidget(), &view);
        QSignalSpy primary(&view, &TransferListView::primaryActionClicked);
        for (int i = 0; i < strokes.size(); ++i) {
            QKeyEvent key(i % 2 ? QEvent::KeyRelease : QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier,
                          QStringLiteral(" "));
            key.setTimestamp(quint64(strokes[i]));
            QApplication::sendEvent(QApplication::focusWidget(), &key);
        }
        QCOMPARE(primary.count(), presses);
    }

    // A name holding bidi controls (an override that shows "txt.exe" as "exe.txt") is painted
    // without them; the model keeps the name as it is.
    void bidiControlsAreNotShown()
    {
        QStandardItemModel m;
        fill(m, 1);
        const QString name = QStringLiteral("report\u202Etxt.exe\u2066x\u2069\u200F");
        m.item(0, 0)->setText(name);
        TransferListView view;
        QVERIFY(showOver(view, m));
        const QModelIndex cell = m.index(0, 0);
        QStyleOptionViewItem option;
        option.initFrom(view.viewport());
        option.rect = view.visualRect(cell);
        option.font = view.font();
        option.fontMetrics = view.fontMetrics();
        test::PaintedTexts device;
        QPainter painter(&device);
        view.itemDelegateForIndex(cell)->paint(&painter, option, cell);
        painter.end();
        const QString painted = device.texts().join(QString());
        QCOMPARE(painted, QStringLiteral("reporttxt.exex"));
        QCOMPARE(cell.data().toString(), name);
    }

    void menuActsOnClickedOrSelection()
    {
        QStandardItemModel m;
        fill(m, 4);
        TransferListView view;
        view.setModel(&m);
        view.setStatusColumn(1);
        QStringList acted;
        QString clickedKey;
        view.setRowActions({{QStringLiteral("deleteAction"),
                             "Delete",
                             {},
                             [&](const QModelIndexList &rows, const QModelIndex &clicked) {
                                 acted = keysOf(rows);
                                 clickedKey = clicked.data(TransferRoles::KeyRole).toString();
                             }},
                            {QStringLiteral("revealAction"),
                             "Show in folder",
                             [](const QModelIndex &, const QModelIndexList &selected) { return selected.size() <= 1; },
                             {}}});
        view.resize(600, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.selectionModel()->select(m.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.selectionModel()->select(m.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

        // A right-press on an unselected row keeps the selection and opens that row's menu,
        // which acts on it alone (two selected: no "Show in folder").
        QMenu *menu = test::rightClickMenu(&view, view.visualRect(m.index(3, 0)).center());
        QCOMPARE(keysOf(view.selectedRowsInOrder()), (QStringList{"k0", "k2"}));
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QVERIFY(test::chooseMenuEntry(menu, QStringLiteral("deleteAction")));
        QCOMPARE(acted, QStringList{"k3"});
        QCOMPARE(clickedKey, QStringLiteral("k3"));
        // A selected row's menu: every selected row.
        menu = test::rightClickMenu(&view, view.visualRect(m.index(2, 0)).center());
        QVERIFY(test::chooseMenuEntry(menu, QStringLiteral("deleteAction")));
        QCOMPARE(acted, (QStringList{"k0", "k2"}));

        view.clearSelection();
        menu = test::rightClickMenu(&view, view.visualRect(m.index(1, 0)).center());
        QVERIFY(menu && menu->findChild<QAction *>(QStringLiteral("revealAction")));
        menu->close();
    }

    // A right click anywhere in a row opens that row's menu, and its "Delete" acts on that row:
    // near the top edge of a row as well as in its middle.
    void rightClickOpensTheClickedRowsMenu_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("dy");  // from the row's top edge; -1: its centre
        QTest::addColumn<bool>("selectIt");
        for (int row : {0, 1, 3}) {
            for (int dy : {0, 2, 5, -1})
                QTest::addRow("row %d at %d", row, dy) << row << dy << false;
        }
        QTest::addRow("selected row 2 at 1") << 2 << 1 << true;
    }
    void rightClickOpensTheClickedRowsMenu()
    {
        QFETCH(int, row);
        QFETCH(int, dy);
        QFETCH(bool, selectIt);
        QStandardItemModel m;
        fill(m, 4);
        TransferListView view;
        view.setModel(&m);
        view.setStatusColumn(1);
        view.setColumnFractions({0.5, 0.5});
        QStringList deleted;
        view.setRowActions(
            {{QStringLiteral("deleteAction"), "Delete", {}, [&](const QModelIndexList &rows, const QModelIndex &) {
                  deleted = keysOf(rows);
              }}});
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        if (selectIt) {
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(m.index(0, 0)).center());
            QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier,
                              view.visualRect(m.index(row, 0)).center());
        }
        const QRect r = view.visualRect(m.index(row, 0));
        const QPoint at = dy < 0 ? r.center() : QPoint(r.center().x(), r.top() + dy);
        QMenu *menu = test::rightClickMenu(&view, at);
        QVERIFY(menu);
        QVERIFY(nuvexa::test::chooseMenuEntry(menu, QStringLiteral("deleteAction")));
        const QStringList expected =
            selectIt ? QStringList{"k0", QStringLiteral("k%1").arg(row)} : QStringList{QStringLiteral("k%1").arg(row)};
        QCOMPARE(deleted, expected);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    // An open menu closes when the selection it would act on changes, when its row leaves the
    // list, or when the list is reset. (Other rows leaving keep it open: see the running
    // downloads' test.)
    void openMenuClosesWhenTheSelectionChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("selection emptied") << "clear";
        QTest::newRow("its row removed") << "remove";
        QTest::newRow("list reset") << "reset";
    }
    void openMenuClosesWhenTheSelectionChanges()
    {
        QFETCH(QString, change);
        QStandardItemModel m;
        fill(m, 4);
        TransferListView view;
        view.setModel(&m);
        view.setStatusColumn(1);
        bool ran = false;
        view.setRowActions(
            {{QStringLiteral("deleteAction"), "Delete", {}, [&](const QModelIndexList &, const QModelIndex &) {
                  ran = true;
              }}});
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(m.index(1, 0)).center());
        QPointer<QMenu> menu = test::rightClickMenu(&view, view.visualRect(m.index(1, 0)).center());
        QVERIFY(menu && menu->isVisible());
        if (change == QLatin1String("clear"))
            view.clearSelection();
        else if (change == QLatin1String("remove"))
            m.removeRow(1);
        else
            m.clear();
        QTRY_VERIFY(!menu || !menu->isVisible());
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(!ran);
    }

    // Rows leaving or coming while a menu is open move the rows it acts on: it stays open while
    // one of them is left, its entries then act on those, and it closes when the last one has
    // gone. Steps name rows by key: "-kA..kB" removes the rows from kA's to kB's, "+N@kX" puts N
    // new rows before kX's.
    void openMenuFollowsItsRows_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("actsOn");  // empty: the menu closed
        const QList<int> some{2, 3, 5};
        QTest::newRow("other rows leave")
            << some << 3 << QStringList{"-k0..k1", "-k7..k7", "-k4..k4"} << QStringList{"k2", "k3", "k5"};
        QTest::newRow("some of its rows leave") << some << 3 << QStringList{"-k2..k3"} << QStringList{"k5"};
        QTest::newRow("a removal across its rows and others")
            << some << 3 << QStringList{"-k1..k3", "-k6..k7"} << QStringList{"k5"};
        QTest::newRow("its rows leave one by one")
            << some << 3 << QStringList{"-k5..k5", "-k2..k2", "-k3..k3"} << QStringList{};
        QTest::newRow("one removal takes all its rows") << some << 3 << QStringList{"-k1..k6"} << QStringList{};
        QTest::newRow("rows come before and among its rows, some of its rows leave")
            << some << 3 << QStringList{"+2@k0", "+1@k3", "+1@k5", "-k2..k2", "-k5..k5"} << QStringList{"k3"};
        // The rows that came among them are none of its rows.
        QTest::newRow("rows come among its rows, then all of its rows leave")
            << some << 3 << QStringList{"+2@k0", "+1@k3", "-k2..k2", "-k3..k5"} << QStringList{};
        QTest::newRow("an unselected row's menu, the selected rows leave")
            << QList<int>{2, 3} << 6 << QStringList{"-k5..k5", "-k2..k3", "+1@k6"} << QStringList{"k6"};
        QTest::newRow("an unselected row's menu, its row leaves")
            << QList<int>{2, 3} << 6 << QStringList{"+3@k0", "-k6..k7"} << QStringList{};
    }
    void openMenuFollowsItsRows()
    {
        QFETCH(QList<int>, selected);
        QFETCH(int, clicked);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, actsOn);
        QStandardItemModel m;
        fill(m, 8);
        TransferListView view;
        QStringList acted;
        bool ran = false;
        view.setRowActions(
            {{QStringLiteral("deleteAction"), "Delete", {}, [&](const QModelIndexList &rows, const QModelIndex &) {
                  acted = keysOf(rows);
                  ran = true;
              }}});
        QVERIFY(showOver(view, m));
        view.resize(700, 600);  // every row in view
        for (qsizetype i = 0; i < selected.size(); ++i)
            QTest::mouseClick(view.viewport(), Qt::LeftButton, i == 0 ? Qt::NoModifier : Qt::ControlModifier,
                              view.visualRect(m.index(selected.at(i), 0)).center());
        QCOMPARE(view.selectedRowsInOrder().size(), selected.size());
        QPointer<QMenu> menu = test::rightClickMenu(&view, view.visualRect(m.index(clicked, 0)).center());
        QVERIFY(menu && menu->isVisible());

        const auto rowOf = [&](const QString &key) {
            const QModelIndexList found = m.match(m.index(0, 0), TransferRoles::KeyRole, key, 1, Qt::MatchExactly);
            return found.isEmpty() ? -1 : found.first().row();
        };
        int added = 0;
        for (const QString &step : std::as_const(steps)) {
            if (step.startsWith(QLatin1Char('-'))) {
                const QStringList ends = step.mid(1).split(QStringLiteral(".."));
                const int first = rowOf(ends.at(0));
                const int last = rowOf(ends.at(1));
                QVERIFY2(first >= 0 && last >= first, qPrintable(step));
                m.removeRows(first, last - first + 1);
            } else {
                const QStringList parts = step.mid(1).split(QLatin1Char('@'));
                const int at = rowOf(parts.at(1));
                QVERIFY2(at >= 0, qPrintable(step));
                for (int n = parts.at(0).toInt(); n > 0; --n) {
                    auto *item = new QStandardItem(QStringLiteral("new"));
                    item->setData(QStringLiteral("n%1").arg(added++), TransferRoles::KeyRole);
                    m.insertRow(at, {item, new QStandardItem});
                }
            }
            QCoreApplication::processEvents();  // what is looked at a turn later
        }
        if (actsOn.isEmpty()) {
            QTRY_VERIFY(!menu || !menu->isVisible());
            QVERIFY(!ran);
            return;
        }
        QVERIFY(menu && menu->isVisible());
        QVERIFY(test::chooseMenuEntry(menu, QStringLiteral("deleteAction")));
        QCOMPARE(acted, actsOn);
    }

    void emptyHintAndBusyBar()
    {
        QStandardItemModel m;
        m.setColumnCount(2);
        TransferListView view;
        view.setModel(&m);
        view.setStatusColumn(1);
        view.setEmptyHint("Please click the download button in the right corner");
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.isEmptyHintShown());
        fill(m, 2, -1.0);
        QVERIFY(!view.isEmptyHintShown());
        // Busy bars move: two grabs some ticks apart differ in the bar.
        const QModelIndex status = m.index(0, 1);
        const QRect bar = view.progressDelegate()->barRect(view.statusOption(status), status);
        QVERIFY(!bar.isEmpty());
        const QImage before = view.viewport()->grab(bar).toImage();
        const int phase = view.progressDelegate()->busyPhase();
        QTRY_VERIFY(view.progressDelegate()->busyPhase() != phase);
        QTRY_VERIFY(view.viewport()->grab(bar).toImage() != before);
    }

    // A failed row reads "state — reason" on one line. As the list narrows, the reason ends in
    // "…" while some of it fits; once not even "…" of it fits, the state stands alone, never
    // followed by a dash with nothing after it.
    void failedRowNeverEndsInABareDash()
    {
        const QString state = QStringLiteral("Hết thời gian yêu cầu");
        const QString reason = QStringLiteral("Máy chủ lưu trữ trả về mã HTTP 404; không có gì được lưu.");
        QStandardItemModel m;
        fill(m, 1);
        QStandardItem *status = m.item(0, 1);
        status->setData(state, TransferRoles::StateTextRole);
        status->setData(reason, TransferRoles::ErrorRole);
        status->setData(reason, Qt::ToolTipRole);
        status->setData(QStringLiteral("Tải lại"), TransferRoles::PrimaryActionRole);
        TransferListView view;
        view.setModel(&m);
        view.setStatusColumn(1);
        view.setColumnFractions({0.2, 0.8});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        bool cut = false, alone = false, whole = false;
        for (int width = 200; width <= 1400; width += 3) {
            view.resize(width, 200);
            QTRY_COMPARE(view.width(), width);
            const QModelIndex at = m.index(0, 1);
            test::PaintedTexts device;
            QPainter painter(&device);
            view.progressDelegate()->paint(&painter, view.statusOption(at), at);
            painter.end();
            const QStringList texts = device.texts();
            QVERIFY(!texts.isEmpty());
            const QString first = texts.first();
            const QString tag = QStringLiteral(" at %1 px: ").arg(width) + texts.join(QLatin1Char('|'));
            if (first.trimmed().endsWith(QStringLiteral("—"))) {
                // The dash is followed by the reason, whole or cut with "…".
                const QString next = texts.value(1);
                QVERIFY2(!next.isEmpty(), qPrintable(tag));
                if (next == reason) {
                    whole = true;
                } else {
                    QVERIFY2(next.endsWith(QStringLiteral("…")) && reason.startsWith(next.chopped(1)), qPrintable(tag));
                    cut = true;
                }
            } else {
                QVERIFY2(!first.contains(QStringLiteral("—")), qPrintable(tag));
                QVERIFY2(!texts.contains(reason), qPrintable(tag));
                alone = true;
            }
        }
        QVERIFY(cut && alone && whole);  // the widths went through each form
    }
};

NUVEXA_GUI_TEST_MAIN(TestTransferListView)
#include "tst_transferlistview.moc"
