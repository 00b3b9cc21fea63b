// The file table over a folder of 100,000 items listed from the service emulator page by page:
// selecting every row with Ctrl+A, or a span with a click and a Shift+click, selects each of
// them, and the Action menu offers its entries for them; keys never scroll the table sideways.
#include "emulatorfixture.h"
#include "testenv.h"

#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "gui/filetable/filetableview.h"
#include "gui/filetable/listfiletable.h"
#include "state.h"

#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::test::EmulatorFixture;

namespace {
constexpr int kItems = 100000;
}

class TestFileTableLarge : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<EmulatorFixture> m_emu;
    std::unique_ptr<ListFileTable> m_page;

    QRect cellRect(int row) const { return m_page->view()->visualRect(m_page->proxy()->index(row, 0)); }

    void clickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        m_page->view()->scrollTo(m_page->proxy()->index(row, 0));
        QTest::mouseClick(m_page->view()->viewport(), Qt::LeftButton, modifiers, cellRect(row).center());
    }

private slots:
    void initTestCase()
    {
        const QString seed = m_dir.filePath(QStringLiteral("seed.json"));
        QFile f(seed);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral(R"({"accounts":[{"email":"big@nuvexa.test","password":"p","userId":"1",
            "files":[{"name":"Big","type":"folder","children":[
            {"generate":{"count":%1,"prefix":"item","suffix":".bin","type":"1","size":123456}}]}]}]})")
                    .arg(kItems)
                    .toUtf8());
        f.close();
        m_emu = std::make_unique<EmulatorFixture>(seed);
        QVERIFY(m_emu->ok());
        m_emu->signIn(QStringLiteral("big@nuvexa.test"));

        // The folder, listed into the page by scrolling to its end until every page is in.
        m_page = std::make_unique<ListFileTable>(nullptr, nullptr);
        m_page->resize(1100, 700);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        ListFileTableModel *model = m_page->listFileTableModel();
        QTRY_VERIFY_WITH_TIMEOUT(!model->isLoadingGetFile() && !model->listFileTable().isEmpty(), 30000);
        int big = -1;
        for (int r = 0; r < m_page->proxy()->rowCount(); ++r)
            if (m_page->rowAt(r)->name == QLatin1String("Big"))
                big = r;
        QVERIFY(big >= 0);
        QTest::mouseClick(m_page->view()->viewport(), Qt::LeftButton, {}, cellRect(big).center());
        QTest::mouseDClick(m_page->view()->viewport(), Qt::LeftButton, {}, cellRect(big).center());
        QCOMPARE(m_page->breadCumList().size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isLoadingGetFile() && model->listFileTable().size() > 1, 30000);
        QScrollBar *bar = m_page->view()->verticalScrollBar();
        while (model->canLoadMore()) {
            const qsizetype before = model->listFileTable().size();
            // Kept at the bottom as a user keeps scrolling: the bar's range may grow after the value was set.
            QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(bar->maximum()), model->listFileTable().size() > before)
                                         || !model->canLoadMore(),
                                     30000);
            QTRY_VERIFY_WITH_TIMEOUT(!model->isLoadingGetFile(), 30000);
        }
        // The back row and every item.
        QCOMPARE(m_page->proxy()->rowCount(), kItems + 1);
    }

    void cleanupTestCase()
    {
        m_page.reset();
        m_emu.reset();
    }

    void init() { m_page->view()->clearSelection(); }

    void ctrlASelectsEveryRow()
    {
        m_page->view()->setFocus();
        QTest::keyClick(m_page->view(), Qt::Key_A, Qt::ControlModifier);
        const QStringList codes = m_page->selectedFileCode();
        QCOMPARE(codes.size(), kItems);
        QCOMPARE(codes.first(), m_page->rowAt(1)->code);
        QCOMPARE(codes.last(), m_page->rowAt(kItems)->code);
        QVERIFY(m_page->actionButton()->isVisible());
        QCOMPARE(m_page->actionMenu()->actions().size(), 11);  // files only: every entry
    }

    void shiftClickSelectsTheSpan()
    {
        clickRow(10);
        clickRow(kItems - 10, Qt::ShiftModifier);
        QCOMPARE(m_page->selectedFileCode().size(), kItems - 19);
        QVERIFY(m_page->actionButton()->isVisible());
    }

    // Keys never scroll the table sideways: its columns fit the viewport, also after the rows
    // brought the vertical scroll bar, so End (the last column) leaves the first in view.
    void keysNeverScrollSideways()
    {
        FileTableView *view = m_page->view();
        QVERIFY(view->verticalScrollBar()->isVisible());
        clickRow(5);
        const int lastColumn = view->model()->columnCount() - 1;
        for (const Qt::KeyboardModifiers modifiers :
             {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
            QTest::keyClick(view, Qt::Key_End, modifiers);
            QCOMPARE(view->currentIndex().column(), lastColumn);
            QCOMPARE(view->horizontalScrollBar()->value(), 0);
            QCOMPARE(view->horizontalHeader()->length(), view->viewport()->width());
        }
        QCOMPARE(view->currentIndex().row(), kItems);  // Ctrl+End: the bottom row
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(view->horizontalScrollBar()->value(), 0);
    }
};

NUVEXA_GUI_TEST_MAIN(TestFileTableLarge)
#include "tst_filetablelarge.moc"
