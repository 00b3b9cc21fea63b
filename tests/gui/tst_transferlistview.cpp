// The shared transfer list: its status block's buttons, the context-menu rule (the clicked
// row alone unless it is selected), a right-press that keeps the selection, column
// fractions, the empty hint and busy bars.
#include "testenv.h"

#include "components/transferlistview.h"
#include "components/transferprogressdelegate.h"
#include "transfers/transferroles.h"

#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>

using namespace nuvexa;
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
        view.setModel(&m);
        view.setStatusColumn(1);
        view.setColumnFractions({0.5, 0.5});
        view.resize(700, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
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

    void menuActsOnClickedOrSelection()
    {
        QStandardItemModel m;
        fill(m, 4);
        TransferListView view;
        view.setModel(&m);
        view.setStatusColumn(1);
        QStringList acted;
        QString clickedKey;
        view.setRowActions({{QStringLiteral("deleteAction"), "Delete", {},
                             [&](const QModelIndexList &rows, const QModelIndex &clicked) {
                                 acted = keysOf(rows);
                                 clickedKey = clicked.data(TransferRoles::KeyRole).toString();
                             }},
                            {QStringLiteral("revealAction"), "Show in folder",
                             [](const QModelIndex &, const QModelIndexList &selected) { return selected.size() <= 1; },
                             {}}});
        view.resize(600, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.selectionModel()->select(m.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.selectionModel()->select(m.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

        // A right-press on an unselected row keeps the selection.
        QTest::mousePress(view.viewport(), Qt::RightButton, {}, view.visualRect(m.index(3, 0)).center());
        QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, view.visualRect(m.index(3, 0)).center());
        QCOMPARE(keysOf(view.selectedRowsInOrder()), (QStringList{"k0", "k2"}));

        // The unselected row alone; then a selected row: every selected row.
        std::unique_ptr<QMenu> menu(view.createRowMenu(m.index(3, 1), &view));
        QCOMPARE(menu->actions().size(), 1);  // two selected: no "Show in folder"
        menu->actions().first()->trigger();
        QCOMPARE(acted, QStringList{"k3"});
        QCOMPARE(clickedKey, QStringLiteral("k3"));
        menu.reset(view.createRowMenu(m.index(2, 0), &view));
        menu->findChild<QAction *>(QStringLiteral("deleteAction"))->trigger();
        QCOMPARE(acted, (QStringList{"k0", "k2"}));

        view.clearSelection();
        menu.reset(view.createRowMenu(m.index(1, 0), &view));
        QVERIFY(menu->findChild<QAction *>(QStringLiteral("revealAction")));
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
};

NUVEXA_GUI_TEST_MAIN(TestTransferListView)
#include "tst_transferlistview.moc"
