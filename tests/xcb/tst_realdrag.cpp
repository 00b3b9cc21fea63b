// Real drags of the file table's rows on an X display: the program starts its own Xvfb, runs on
// the xcb platform and moves the pointer with xdotool, so the drag is the window system's own
// (pointer grab, drag loop, drop) rather than a built drop event. Rows dragged onto a folder row
// or the back row move on the service emulator; a row dropped on itself sends nothing.
// Without Xvfb or xdotool the whole program is skipped, saying so.
#include "emulatorfixture.h"
#include "privatedisplay.h"
#include "replywait.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/loadingscreen.h"
#include "gui/filetable/filetableview.h"
#include "gui/filetable/listfiletable.h"
#include "state.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMouseEvent>
#include <QProcess>

#include <algorithm>
#include <functional>
#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::test::EmulatorFixture;

namespace {

const char *const kAccount = "browser@nuvexa.test";
const QString kSeed = QStringLiteral("../../emulator/seed/browser.json");
// Starting a display, a drag's round trips and a reply can each take long on a loaded machine
// running the checked build; every wait still ends as soon as its condition holds.
constexpr int kLongWait = 60000;

// Why the program cannot run its drags: the tools are missing (a skip), or the display they
// make did not start (a failure).
nuvexa::test::DisplayOutcome g_display;

// What the table's list area hears of the drags over it: how many moves and drops, the row
// under the last of them, and a hook told of each move's row while the drag's loop runs.
class DragWatch : public QObject {
public:
    ListFileTable *page = nullptr;
    int heldMoves = 0;  // pointer moves with the left button down, before a drag
    int moves = 0;
    int drops = 0;
    QString lastRow;
    std::function<void(const QString &row)> onMove;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove && (static_cast<QMouseEvent *>(event)->buttons() & Qt::LeftButton))
            ++heldMoves;
        if (event->type() != QEvent::DragMove && event->type() != QEvent::Drop)
            return false;
        ++(event->type() == QEvent::Drop ? drops : moves);
        const QPoint at = static_cast<QDropEvent *>(event)->position().toPoint();
        const FileTable *row = page->rowAt(page->view()->indexAt(at).row());
        lastRow = row ? row->code : QString();
        if (event->type() == QEvent::DragMove && onMove)
            onMove(lastRow);
        return false;
    }
};

}  // namespace

class TestRealDrag : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    std::unique_ptr<DownloadModel> m_downloader;
    std::unique_ptr<UploadModel> m_uploader;
    std::unique_ptr<ListFileTable> m_page;
    DragWatch m_watch;

    emu::Emulator &emu() { return m_emu->emulator(); }
    ListFileTableModel *model() const { return m_page->listFileTableModel(); }
    FileTableView *view() const { return m_page->view(); }
    std::vector<emu::RecordedRequest> moves() { return test::requestsTo(emu(), "/api/fileops/move"); }

    QString codeOfName(const QString &name) const
    {
        for (const FileTable &r : model()->listFileTable())
            if (r.name == name)
                return r.code;
        return {};
    }

    // The centre of a row's cell on the screen.
    QPoint onScreen(const QString &code, int column = 0) const
    {
        const int row = m_page->viewRowOfCode(code);
        const QRect cell = view()->visualRect(m_page->proxy()->index(row, column));
        return view()->viewport()->mapToGlobal(cell.center());
    }

    static QString at(QPoint p) { return QStringLiteral("%1 %2").arg(p.x()).arg(p.y()); }

    static bool xdotool(const QString &commands) { return test::xdotool(commands, kLongWait); }

    // Every press and release the server was sent has reached the table and the drag is over.
    bool settled() const
    {
        return QGuiApplication::mouseButtons() == Qt::NoButton && view()->findChildren<QDrag *>().isEmpty();
    }

    // A press less than the double-click time after the last would be taken as its second
    // click: each gesture begins once that time has passed since the one before.
    QElapsedTimer m_lastPress;
    void awaitSinglePress()
    {
        if (m_lastPress.isValid())
            QTRY_VERIFY_WITH_TIMEOUT(m_lastPress.elapsed() > 2 * QApplication::doubleClickInterval(), kLongWait);
    }
    void pressing() { m_lastPress.start(); }

    // A click on a row, with Ctrl held when `add`; waits until the table has taken it.
    void clickRow(const QString &code, bool add)
    {
        awaitSinglePress();
        const QString keys = add ? QStringLiteral("keydown ctrl ") : QString();
        QVERIFY(xdotool(QStringLiteral("mousemove --sync ") + at(onScreen(code)) + QLatin1Char(' ') + keys
                        + QStringLiteral("click 1") + (add ? QStringLiteral(" keyup ctrl") : QString())));
        pressing();
        QTRY_VERIFY_WITH_TIMEOUT(m_page->selectedFileCode().contains(code) && settled(), kLongWait);
    }

    // A drag as a hand makes it: press on `from` and move past the drag distance; once the
    // drag runs, move onto `to`, then a little within it, and release. Each step waits for the
    // table to have seen the one before: a move is answered (accepted or refused) before the
    // next is sent, so two moves seen over `to` mean the answer for it has reached the drag,
    // and the release drops there or, refused, drops nothing.
    void dragRow(const QString &from, const QString &to)
    {
        const QPoint start = onScreen(from);
        const QPoint end = onScreen(to, 2);
        const int far = QApplication::startDragDistance() + 10;
        m_watch.heldMoves = m_watch.moves = m_watch.drops = 0;
        m_watch.lastRow.clear();
        awaitSinglePress();
        std::vector<std::unique_ptr<QProcess>> steps;
        const auto step = [&steps](const QString &commands) {
            steps.push_back(std::make_unique<QProcess>());
            steps.back()->start(QStringLiteral("xdotool"), commands.split(QLatin1Char(' ')));
        };
        int overTarget = -1;  // moves seen over `to` since the pointer was sent there
        m_watch.onMove = [&](const QString &row) {
            if (overTarget < 0) {
                overTarget = 0;
                step(QStringLiteral("mousemove ") + at(end));
            } else if (row == to && ++overTarget == 1) {
                step(QStringLiteral("mousemove ") + at(end + QPoint(3, 0)));
            } else if (row == to && overTarget == 2) {
                step(QStringLiteral("mouseup 1"));
            }
        };
        // The table readies a drag on the first move of a press and starts it on a later one
        // past the drag distance.
        QVERIFY(xdotool(QStringLiteral("mousemove --sync ") + at(start) + QStringLiteral(" mousedown 1 mousemove ")
                        + at(start + QPoint(2, 1))));
        pressing();
        QTRY_VERIFY_WITH_TIMEOUT(m_watch.heldMoves > 0, kLongWait);
        step(QStringLiteral("mousemove ") + at(start + QPoint(far, 0)));
        const bool done = QTest::qWaitFor(
            [&] {
                return settled() && overTarget >= 2 && std::all_of(steps.begin(), steps.end(), [](const auto &p) {
                           return p->state() == QProcess::NotRunning;
                       });
            },
            kLongWait);
        m_watch.onMove = nullptr;
        QVERIFY2(m_watch.moves > 0, "no drag reached the table");
        QVERIFY2(done,
                 qPrintable(QStringLiteral("the drag did not end over its target (%1 moves over it)").arg(overTarget)));
        for (const auto &p : steps)
            QCOMPARE(p->exitCode(), 0);
        // The window system carried the drag over the table to its target row.
        QCOMPARE(m_watch.lastRow, to);
    }

    QStringList movedItems(const emu::RecordedRequest &r)
    {
        QStringList items;
        for (const QJsonValue &v : test::bodyOf(r).value("items").toArray())
            items.append(v.toString());
        return items;
    }

    void waitListed()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!model()->isLoadingGetFile() && !model()->listFileTable().isEmpty(), kLongWait);
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->loadingScreen()->isActive(), kLongWait);
    }

private slots:
    void initTestCase()
    {
        NUVEXA_REQUIRE_DISPLAY(g_display);
        m_emu = std::make_unique<EmulatorFixture>(QFINDTESTDATA(kSeed));
        QVERIFY(m_emu->ok());
    }

    void init()
    {
        m_emu->reseed();
        LocalizationService::shared().setLanguage(Language::english_us);
        m_emu->signIn(kAccount);
        Settings::instance().setFlag(keys::IsLogin, true);
        m_downloader = std::make_unique<DownloadModel>();
        m_uploader = std::make_unique<UploadModel>();
        m_page = std::make_unique<ListFileTable>(m_downloader.get(), m_uploader.get());
        m_page->setGeometry(40, 40, 1000, 640);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get(), kLongWait));
        m_watch.page = m_page.get();
        view()->viewport()->installEventFilter(&m_watch);
        waitListed();
        // Into "Docs", by a double click on its row.
        const QString docs = codeOfName(QStringLiteral("Docs"));
        QVERIFY(!docs.isEmpty());
        QVERIFY(
            xdotool(QStringLiteral("mousemove --sync ") + at(onScreen(docs)) + QStringLiteral(" click --repeat 2 1")));
        pressing();
        QTRY_VERIFY_WITH_TIMEOUT(m_page->viewRowOfCode(QStringLiteral("Plain00001")) >= 0, kLongWait);
        waitListed();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kLongWait);
        emu().clearRequests();
    }

    void cleanup()
    {
        m_page.reset();
        m_uploader.reset();
        m_downloader.reset();
    }

    void cleanupTestCase() { m_emu.reset(); }

    void realDrags_data()
    {
        QTest::addColumn<QStringList>("selected");  // clicked before the drag
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("moved");  // empty: nothing is sent
        QTest::addColumn<QString>("to");
        QTest::newRow("a row onto a folder row") << QStringList{} << "Plain00001"
                                                 << "Sub0000001" << QStringList{"Plain00001"} << "Sub0000001";
        QTest::newRow("two selected rows onto the back row")
            << QStringList{"Plain00001", "Locked0001"} << "Locked0001"
            << "back" << QStringList{"Locked0001", "Plain00001"} << "0";
        QTest::newRow("a row onto itself") << QStringList{} << "Plain00001"
                                           << "Plain00001" << QStringList{} << "";
    }

    void realDrags()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(QStringList, moved);
        QFETCH(QString, to);
        for (qsizetype i = 0; i < selected.size(); ++i)
            clickRow(selected.at(i), i > 0);
        QCOMPARE(m_page->selectedFileCode().size(), selected.size());
        dragRow(dragged, target);
        if (QTest::currentTestFailed())
            return;
        if (moved.isEmpty()) {
            // The drop was refused where it ended: nothing dropped, nothing moving, nothing sent.
            QCOMPARE(m_watch.drops, 0);
            QVERIFY(!model()->isLoadingMove());
            QVERIFY(test::waitRepliesHandled(kLongWait));
            QVERIFY(moves().empty());
            QVERIFY(m_page->viewRowOfCode(dragged) >= 0);
            return;
        }
        QCOMPARE(m_watch.drops, 1);
        // The request is read once answered: its record is complete by then.
        QTRY_VERIFY_WITH_TIMEOUT(!moves().empty() && !model()->isLoadingMove(), kLongWait);
        QVERIFY(test::waitRepliesHandled(kLongWait));
        const emu::RecordedRequest request = moves().back();
        QCOMPARE(moves().size(), size_t(1));
        QVERIFY2(test::bodyOf(request).value("to").toString() == to,
                 qPrintable(QString::fromStdString(request.body) + QStringLiteral(" last row ") + m_watch.lastRow));
        QStringList items = movedItems(request);
        items.sort();
        QCOMPARE(items, moved);
        waitListed();
        for (const QString &code : moved)
            QTRY_COMPARE_WITH_TIMEOUT(m_page->viewRowOfCode(code), -1, kLongWait);
    }
};

int main(int argc, char *argv[])
{
    const nuvexa::test::DisplayPlan plan{
        QSize(1280, 1024),
        nullptr,
        {QStringLiteral("Xvfb"), QStringLiteral("xdotool")},
        QStringLiteral("real drags need Xvfb and xdotool (installed by scripts/setup)")};
    return nuvexa::test::runOnPrivateDisplay<TestRealDrag>(argc, argv, plan, g_display, __FILE__);
}
#include "tst_realdrag.moc"
