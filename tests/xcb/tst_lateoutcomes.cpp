// The window-level box of late upload refusals on a real X display with a window manager
// (Xvfb 1,280 x 800 and openbox, the pointer moved by xdotool): a burst of 10,000 refusals that
// arrive after their dialog closed keeps the box, frame included, wholly inside the screen's
// available area, and its OK is clicked by the mouse; OK pressed mid-burst closes the box and
// the rest of the burst opens one in the same place. Without the tools the program is skipped,
// saying so.
#include "emulatorfixture.h"
#include "privatedisplay.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/browser/listfiletablemodel.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/lateoutcomes.h"
#include "gui/components/outcomesbox.h"
#include "gui/upload/uploadfilepopup.h"
#include "gui/upload/uploadmessagesheet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::emu::Fault;
using nuvexa::test::EmulatorFixture;

namespace {

// Starting a display and 10,000 requests can each take long on a loaded machine; every wait
// still ends as soon as its condition holds.
constexpr int kLongWait = 300000;
constexpr int kFiles = 10000;

// Why the program cannot run: a tool is missing (a skip), or its display did not start.
nuvexa::test::DisplayOutcome g_display;

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Where each outcome box stood when it came on screen.
class ShownAt : public QObject {
public:
    QList<QPoint> places;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *box = qobject_cast<OutcomesBox *>(watched))
                places.append(box->pos());
        return false;
    }
};

}  // namespace

class TestLateOutcomes : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;

    // One left click of the real pointer at `at` (global), through the X server.
    static bool clickAt(QPoint at)
    {
        return test::xdotool(QStringLiteral("mousemove --sync %1 %2 click 1").arg(at.x()).arg(at.y()), kLongWait);
    }

    // The box, frame included, and its OK lie wholly inside the available area.
    static void checkOnScreen(OutcomesBox *box)
    {
        const QRect area = box->screen()->availableGeometry();
        QVERIFY2(area.contains(box->frameGeometry()),
                 qPrintable(describe(box->frameGeometry()) + QStringLiteral(" outside ") + describe(area)));
        const QRect ok(box->okButton()->mapToGlobal(QPoint(0, 0)), box->okButton()->size());
        QVERIFY2(box->okButton()->isVisible() && area.contains(ok),
                 qPrintable(QStringLiteral("OK at ") + describe(ok) + QStringLiteral(" outside ") + describe(area)));
    }

    // Waits until the box stands still (the same frame twice, a fifth of a second apart, and
    // that frame on screen): a box that has just grown is moved back inside by a request the
    // window manager answers later, and a click aimed before that lands where the OK was.
    static bool cameToRest(OutcomesBox *box)
    {
        const QRect area = box->screen()->availableGeometry();
        QRect before;
        QElapsedTimer waited;
        waited.start();
        while (!waited.hasExpired(kLongWait)) {
            const QRect now = box->frameGeometry();
            if (now == before && area.contains(now))
                return true;
            before = now;
            QTest::qWait(200);  // a sampling period, not a wait for an event
        }
        return false;
    }

    static OutcomesBox *shownBox(QWidget *window)
    {
        auto *box = window->findChild<OutcomesBox *>();
        return box && box->isVisible() ? box : nullptr;
    }

private slots:
    void initTestCase()
    {
        NUVEXA_REQUIRE_DISPLAY(g_display);
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
    }

    void cleanupTestCase() { m_emu.reset(); }

    void lateRefusalBurstStaysOnScreen()
    {
        LocalizationService::shared().setLanguage(Language::english_us);
        m_emu->signIn();
        PersistenceController store(true);
        QVERIFY(store.insertUser({0, EmulatorFixture::demoEmail(), QString(), QUuid::createUuid()}));
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/late");
        QVERIFY(QDir().mkpath(folder));
        for (int i = 0; i < kFiles; ++i) {
            QFile f(folder + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0')));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        UploadModel model;
        // The main window, in the middle of the screen.
        QWidget window;
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(area.height(), 800);
        window.resize(1000, 600);
        window.move(area.center() - QPoint(500, 300));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kLongWait));
        model.setLateOutcomes(WindowOutcomes::of(&window));

        // Every address is refused: the first ones after the dialog has closed, the others a
        // little apart, so that the burst runs on for a while.
        Fault refuse;
        refuse.status = 500;
        refuse.body = "{\"code\":500,\"msg\":\"Storage full\"}";
        Fault first = refuse;
        first.delayMs = 1500;
        first.times = 8;
        (*m_emu)->addFault("/api/session/upload", first);
        refuse.delayMs = 5;
        refuse.times = -1;
        (*m_emu)->addFault("/api/session/upload", refuse);

        ShownAt shown;
        qApp->installEventFilter(&shown);
        ListFileTableModel table;
        QPointer<UploadFilePopup> dlg =
            UploadFilePopup::present(&window, &model, &table, QString(), {QUrl::fromLocalFile(folder)}, &store);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->uploadButton()->isEnabled(), kLongWait);
        QTest::mouseClick(dlg->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY(dlg->messageSheet());
        QTest::mouseClick(dlg->messageSheet()->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!dlg);

        // The first box, clicked away by the mouse while the burst still runs.
        QTRY_VERIFY_WITH_TIMEOUT(shownBox(&window) && QTest::qWaitForWindowExposed(shownBox(&window)), kLongWait);
        QPointer<OutcomesBox> firstBox = shownBox(&window);
        QTRY_VERIFY_WITH_TIMEOUT(firstBox->lines().size() >= 100, kLongWait);
        QVERIFY2(model.isLoadingData(), "the burst ended before its first box was closed");
        QVERIFY2(cameToRest(firstBox), qPrintable(describe(firstBox->frameGeometry())));
        checkOnScreen(firstBox);
        if (QTest::currentTestFailed())
            return;
        const QPoint place = firstBox->pos();  // where its frame begins
        int firstLines = -1;
        connect(firstBox, &QDialog::finished, this, [&] { firstLines = int(firstBox->lines().size()); });
        QVERIFY(clickAt(firstBox->okButton()->mapToGlobal(firstBox->okButton()->rect().center())));
        QTRY_VERIFY_WITH_TIMEOUT(!firstBox, kLongWait);
        QVERIFY(firstLines > 0);

        // The rest of the burst: one box, where the first one was.
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingData(), kLongWait);
        QTRY_VERIFY_WITH_TIMEOUT(shownBox(&window), kLongWait);
        OutcomesBox *box = shownBox(&window);
        QCOMPARE(window.findChildren<OutcomesBox *>().size(), 1);
        QCOMPARE(model.listUploadingFile().size(), kFiles);  // every refused file has its row
        // Between them the two boxes named every file once.
        box->flush();
        QCOMPARE(int(box->lines().size()), kFiles - firstLines);
        // It came on screen where the first one was.
        QCOMPARE(shown.places.size(), 2);
        QCOMPARE(shown.places.at(1), place);
        QVERIFY2(cameToRest(box), qPrintable(describe(box->frameGeometry())));
        checkOnScreen(box);
        if (QTest::currentTestFailed())
            return;
        QPointer<OutcomesBox> last = box;
        QVERIFY(clickAt(box->okButton()->mapToGlobal(box->okButton()->rect().center())));
        QTRY_VERIFY_WITH_TIMEOUT(!last, kLongWait);
    }
};

int main(int argc, char *argv[])
{
    const nuvexa::test::DisplayPlan plan{
        QSize(1280, 800),
        "openbox",
        {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xprop"), QStringLiteral("xdotool")},
        QStringLiteral("late outcomes need Xvfb, openbox, xprop and xdotool (installed by "
                       "scripts/setup)")};
    return nuvexa::test::runOnPrivateDisplay<TestLateOutcomes>(argc, argv, plan, g_display, __FILE__);
}
#include "tst_lateoutcomes.moc"
