// The window-level boxes of late outcomes on a real X display with a window manager (Xvfb
// 1,280 x 800 and openbox, the pointer and the keys through xdotool): a burst of 10,000 refusals
// that arrive after their dialog closed keeps the box, frame included, wholly inside the screen's
// available area, and its OK is clicked by the mouse; OK pressed mid-burst closes the box and the
// rest of the burst opens one in the same place. Three boxes open at once each stay in sight,
// none under another. A box that opens while a window-modal dialog is up stands over that
// dialog without taking its keyboard, and F6 typed in the dialog brings it forward; once that
// dialog closes, the box stays over the main window, a click there included; two boxes handed on
// so keep their order and leave the keyboard where it was. A line more for an open box brings it
// over the dialog in use. However a box is closed (its buttons, its keys, the title bar's, its
// window destroyed), the next late outcome opens one again. Without the tools the program is
// skipped, saying so.
#include "emulatorfixture.h"
#include "menugesture.h"
#include "privatedisplay.h"
#include "processend.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/lateoutcomes.h"
#include "gui/components/outcomesbox.h"
#include "gui/download/popupdownloadurl.h"
#include "gui/download/tabdownload.h"
#include "gui/upload/uploadfilepopup.h"
#include "gui/upload/uploadmessagesheet.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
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
// How long the window manager may take to restack or refocus after a change it has been told of.
constexpr int kSettle = 15000;

// Why the program cannot run: a tool is missing (a skip), or its display did not start.
nuvexa::test::DisplayOutcome g_display;

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The client windows from the bottom of the stack to its top, as the window manager keeps them
// (_NET_CLIENT_LIST_STACKING); empty when it cannot be read.
QList<quint64> stackingOrder()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    if (!nuvexa::test::waitForEnd(xprop, kLongWait))
        return {};
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    QList<quint64> order;
    const qsizetype hash = out.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return {};
    for (const QString &id : out.mid(hash + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const quint64 window = id.trimmed().toULongLong(&ok, 16);
        if (ok)
            order.append(window);
    }
    return order;
}

// The window the window manager names active (_NET_ACTIVE_WINDOW), or 0.
quint64 activeXWindow()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    if (!nuvexa::test::waitForEnd(xdotool, kLongWait))
        return 0;
    return xdotool.readAllStandardOutput().trimmed().toULongLong();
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

    // The window manager stacks `box` over `under`.
    static bool above(QWidget *box, QWidget *under)
    {
        const QList<quint64> stack = stackingOrder();
        const qsizetype level = box ? stack.indexOf(quint64(box->winId())) : -1;
        return level >= 0 && level > stack.indexOf(quint64(under->winId()));
    }

    // The close button of the window manager's title bar over `box`: the right end of the bar.
    static QPoint closeButtonOf(QWidget *box)
    {
        const QRect frame = box->frameGeometry();
        const int title = box->geometry().top() - frame.top();
        return QPoint(frame.right() - title / 2, frame.top() + title / 2);
    }

    // Shows `dialog` window-modal with a text field, and waits until the window manager has made
    // it the active window and the field has the keyboard; the field, or null when that did not
    // come.
    static QLineEdit *showModalDialog(QDialog &dialog)
    {
        dialog.setWindowModality(Qt::WindowModal);
        auto *field = new QLineEdit(&dialog);
        dialog.resize(400, 200);
        dialog.show();
        const bool ready = QTest::qWaitForWindowExposed(&dialog, kLongWait)
            && QTest::qWaitFor([&] { return activeXWindow() == quint64(dialog.winId()); }, kLongWait)
            && QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, kLongWait);
        return ready ? field : nullptr;
    }

    static OutcomesBox *shownBox(QWidget *window)
    {
        auto *box = window->findChild<OutcomesBox *>();
        return box && box->isVisible() ? box : nullptr;
    }

    static bool typeKey(const QString &name)
    {
        return test::xdotool(QStringLiteral("key --clearmodifiers ") + name, kLongWait);
    }

    // A main window in the middle of the screen, active.
    static bool showWindow(QWidget &window)
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        window.resize(1000, 600);
        window.move(area.center() - QPoint(500, 300));
        window.show();
        return QTest::qWaitForWindowExposed(&window, kLongWait) && QTest::qWaitForWindowActive(&window, kLongWait);
    }

private slots:
    void initTestCase()
    {
        NUVEXA_REQUIRE_DISPLAY(g_display);
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
    }

    void cleanupTestCase() { m_emu.reset(); }

    // Three kinds of late outcome, each in its own box, arrive one after the other: every box is
    // on screen and shows a good piece of itself (its title bar's corner among it) that no box
    // stacked over it covers.
    void threeBoxesStayInSight()
    {
        QWidget window;
        QVERIFY(showWindow(window));
        WindowOutcomes *late = WindowOutcomes::of(&window);
        QList<QPointer<OutcomesBox>> boxes;
        for (const char *kind : {"upload", "singleLink", "linkList"}) {
            late->lines(QString::fromLatin1(kind))->add(QStringLiteral("%1: refused").arg(QString::fromLatin1(kind)));
            OutcomesBox *box = late->lines(QString::fromLatin1(kind))->box();
            QVERIFY(box);
            QVERIFY(QTest::qWaitForWindowExposed(box, kLongWait));
            boxes.append(box);
        }
        for (const QPointer<OutcomesBox> &box : std::as_const(boxes)) {
            QVERIFY2(cameToRest(box), qPrintable(describe(box->frameGeometry())));
            checkOnScreen(box);
        }
        if (QTest::currentTestFailed())
            return;
        QList<quint64> stack;
        QTRY_VERIFY_WITH_TIMEOUT((stack = stackingOrder()).size() >= 4, kLongWait);
        for (const QPointer<OutcomesBox> &box : std::as_const(boxes)) {
            const qsizetype level = stack.indexOf(quint64(box->winId()));
            QVERIFY2(level >= 0, "a box the window manager does not list");
            QRegion seen(box->frameGeometry());
            for (const QPointer<OutcomesBox> &other : std::as_const(boxes))
                if (other != box && stack.indexOf(quint64(other->winId())) > level)
                    seen -= QRegion(other->frameGeometry());
            const bool shows = std::any_of(seen.begin(), seen.end(),
                                           [](const QRect &part) { return part.width() >= 24 && part.height() >= 24; });
            QVERIFY2(shows,
                     qPrintable(describe(box->frameGeometry()) + QStringLiteral(" hidden by the boxes over it")));
        }
        for (const QPointer<OutcomesBox> &box : std::as_const(boxes))
            if (box)
                box->close();
        QTRY_VERIFY(std::none_of(boxes.cbegin(), boxes.cend(), [](const QPointer<OutcomesBox> &b) { return b; }));
    }

    // The user works in a window-modal dialog and a late box is open: one that came up while the
    // dialog was open stands over it and leaves the keyboard in the dialog's field; one that was
    // open before the dialog stays where it was. Either way F6 typed in the dialog brings the box
    // forward, over the dialog, with the focus; Return closes it and the keyboard is back in the
    // dialog.
    void theKeyFromAWindowModalDialog_data()
    {
        QTest::addColumn<bool>("boxFirst");
        QTest::newRow("box comes up over the dialog") << false;
        QTest::newRow("box open before the dialog") << true;
    }
    void theKeyFromAWindowModalDialog()
    {
        QFETCH(bool, boxFirst);
        QWidget window;
        QVERIFY(showWindow(window));
        QPointer<OutcomesBox> box;
        const auto openBox = [&] {
            WindowOutcomes::of(&window)->lines(QStringLiteral("upload"))->add(QStringLiteral("a.txt: refused"));
            box = WindowOutcomes::of(&window)->lines(QStringLiteral("upload"))->box();
            return box && QTest::qWaitForWindowExposed(box, kLongWait) && cameToRest(box);
        };
        if (boxFirst)
            QVERIFY(openBox());
        QDialog dialog(&window);
        QLineEdit *field = showModalDialog(dialog);
        QVERIFY(field);
        const auto overTheDialog = [&] {
            const QList<quint64> stack = stackingOrder();
            return stack.indexOf(quint64(box->winId())) > stack.indexOf(quint64(dialog.winId()));
        };
        if (!boxFirst) {
            QVERIFY(openBox());
            QTRY_VERIFY2_WITH_TIMEOUT(overTheDialog(), "the box is under the dialog", kLongWait);
        }
        // The box took nothing from the dialog.
        QVERIFY(typeKey(QStringLiteral("a")));
        QTRY_COMPARE_WITH_TIMEOUT(field->text(), QStringLiteral("a"), 5000);
        QCOMPARE(activeXWindow(), quint64(dialog.winId()));

        QVERIFY(typeKey(QStringLiteral("F6")));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), box->windowHandle(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), quint64(box->winId()), 5000);
        QVERIFY(box->isAncestorOf(QApplication::focusWidget()));
        QTRY_VERIFY2_WITH_TIMEOUT(overTheDialog(), "the box is under the dialog", kLongWait);
        QCOMPARE(field->text(), QStringLiteral("a"));
        QVERIFY(typeKey(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(!box, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), quint64(dialog.winId()), 5000);
        QVERIFY(dialog.isVisible());
    }

    // A refusal that arrives after its upload dialog closed, while the user works in another
    // dialog: its box comes up over that dialog. Once the user closes the dialog and clicks in
    // the main window, the box is still over the main window, in sight.
    void aBoxOverAClosedDialogStaysInSight()
    {
        LocalizationService::shared().setLanguage(Language::english_us);
        m_emu->signIn();
        PersistenceController store(true);
        QVERIFY(store.insertUser({0, EmulatorFixture::demoEmail(), QString(), QUuid::createUuid()}));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("refused.txt"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        UploadModel model;
        QWidget window;
        auto *button = new QPushButton(QStringLiteral("Work"), &window);
        button->setGeometry(10, 10, 120, 32);
        int clicks = 0;
        connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
        QVERIFY(showWindow(window));
        model.setLateOutcomes(WindowOutcomes::of(&window));

        // The address request is held until the test lets it go, then refused.
        Fault held;
        held.stall = true;
        held.status = 500;
        held.body = "{\"code\":500,\"msg\":\"Storage full\"}";
        (*m_emu)->addFault("/api/session/upload", held);
        ListFileTableModel table;
        QPointer<UploadFilePopup> upload =
            UploadFilePopup::present(&window, &model, &table, QString(), {QUrl::fromLocalFile(file)}, &store);
        QTRY_VERIFY_WITH_TIMEOUT(upload->uploadButton()->isEnabled(), kLongWait);
        QTest::mouseClick(upload->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY(upload->messageSheet());
        QTest::mouseClick(upload->messageSheet()->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!upload);
        QTRY_VERIFY_WITH_TIMEOUT(!test::requestsTo(m_emu->emulator(), "/api/session/upload").empty(), kLongWait);

        // The user is in another dialog when the refusal comes.
        QDialog dialog(&window);
        QLineEdit *field = showModalDialog(dialog);
        QVERIFY(field);
        m_emu->clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(shownBox(&window) && QTest::qWaitForWindowExposed(shownBox(&window)), kLongWait);
        QPointer<OutcomesBox> box = shownBox(&window);
        QVERIFY(cameToRest(box));
        const auto above = [&](QWidget *under) {
            const QList<quint64> stack = stackingOrder();
            const qsizetype boxLevel = box ? stack.indexOf(quint64(box->winId())) : -1;
            return boxLevel >= 0 && boxLevel > stack.indexOf(quint64(under->winId()));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(above(&dialog), "the box is under the dialog", kLongWait);

        // The dialog closed by its key, then a click in the main window.
        QVERIFY(typeKey(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kLongWait);
        QVERIFY(box && box->isVisible());
        QVERIFY(!box->frameGeometry().contains(button->mapToGlobal(button->rect().center())));
        QVERIFY(clickAt(button->mapToGlobal(button->rect().center())));
        // The window had the click, so the window manager has restacked for it.
        QTRY_COMPARE_WITH_TIMEOUT(clicks, 1, kLongWait);
        QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), quint64(window.winId()), kLongWait);
        QVERIFY(box && box->isVisible());
        QVERIFY2(above(&window), "the box went under the main window");
        box->close();
        QTRY_VERIFY(!box);
    }

    // A single link's refusal that arrives after its dialog was closed opens a box over the
    // page; the user closes that box one way or another. The next link's late refusal opens a
    // box again, in sight over the page.
    void theNextOutcomeAfterABoxClosed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("title bar's button") << "close button";
        QTest::newRow("Alt+F4") << "alt+F4";
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("Return") << "Return";
        QTest::newRow("OK") << "OK";
        // Another program destroys the window itself, asking nothing.
        QTest::newRow("its window destroyed") << "windowclose";
    }
    void theNextOutcomeAfterABoxClosed()
    {
        QFETCH(QString, how);
        LocalizationService::shared().setLanguage(Language::english_us);
        m_emu->signIn();
        PersistenceController store(true);
        QVERIFY(store.insertUser({0, EmulatorFixture::demoEmail(), QString(), QUuid::createUuid()}));
        QTemporaryDir folder;
        Settings::instance().setLogDefaultSaveLocation(folder.path());
        DownloadModel model;
        TabDownload page(&model, nullptr, &store);
        QVERIFY(showWindow(page));
        model.setLateOutcomes(WindowOutcomes::of(&page));

        const size_t asked = test::requestsTo(m_emu->emulator(), "/api/session/download").size();
        for (int round = 0; round < 2; ++round) {
            const std::string name = "late" + std::to_string(round) + ".pdf";
            auto node = m_emu->emulator().state().createFile("1001", "0", name, {5000, ""});
            QVERIFY(node);
            const QString link = m_emu->baseUrl() + QStringLiteral("file/") + QString::fromStdString(node->code);
            // The address is held until the dialog has gone, then refused.
            Fault held;
            held.stall = true;
            held.status = 200;
            held.body = R"({"code":404,"msg":"File not found"})";
            (*m_emu)->addFault("/api/session/download", held);
            QVERIFY(test::chooseFromButtonMenu(page.downloadButton(), QStringLiteral("downloadFileAction")));
            QTRY_VERIFY_WITH_TIMEOUT(page.downloadPopup() && page.downloadPopup()->isVisible(), kLongWait);
            QPointer<PopupDownloadUrl> dialog = page.downloadPopup();
            QVERIFY(QTest::qWaitForWindowExposed(dialog, kLongWait));
            dialog->linkField()->setFocus();
            QTest::keyClicks(dialog->linkField(), link);
            QTRY_VERIFY(dialog->downloadButton()->isEnabled());
            QTest::mouseClick(dialog->downloadButton(), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(test::requestsTo(m_emu->emulator(), "/api/session/download").size(),
                                      asked + round + 1, kLongWait);
            QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), quint64(dialog->winId()), kLongWait);
            QVERIFY(typeKey(QStringLiteral("Escape")));
            QTRY_VERIFY_WITH_TIMEOUT(!dialog, kLongWait);
            QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), quint64(page.winId()), kLongWait);

            m_emu->clearFaults();
            QTRY_VERIFY_WITH_TIMEOUT(shownBox(&page) && QTest::qWaitForWindowExposed(shownBox(&page)), kLongWait);
            QPointer<OutcomesBox> box = shownBox(&page);
            QVERIFY(cameToRest(box));
            QVERIFY(box->lines().constLast().endsWith(QStringLiteral("File not found")));
            QTRY_VERIFY2_WITH_TIMEOUT(above(box, &page), "the box is under the page", kLongWait);
            QCOMPARE(activeXWindow(), quint64(page.winId()));  // it took no keyboard
            if (round == 1)
                break;
            // Closed by the user's way.
            if (how == QLatin1String("OK")) {
                QVERIFY(clickAt(box->okButton()->mapToGlobal(box->okButton()->rect().center())));
            } else if (how == QLatin1String("windowclose")) {
                QVERIFY(test::xdotool(QStringLiteral("windowclose %1").arg(box->winId()), kLongWait));
            } else if (how == QLatin1String("close button")) {
                QVERIFY(clickAt(closeButtonOf(box)));
            } else {
                QVERIFY(typeKey(QStringLiteral("F6")));
                QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), quint64(box->winId()), kLongWait);
                QVERIFY(typeKey(how));
            }
            QTRY_VERIFY2_WITH_TIMEOUT(!box, "the box is still open for the client", kSettle);
            QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), quint64(page.winId()), kLongWait);
        }
        if (QPointer<OutcomesBox> last = shownBox(&page)) {
            last->close();
            QTRY_VERIFY(!last);
        }
    }

    // A box is open over the main window when the user opens a window-modal dialog over it; a
    // second outcome of the box's kind then brings the box over the dialog, in sight, and the
    // keyboard stays in the dialog.
    void aLineMoreBringsTheBoxOverTheDialogInUse()
    {
        QWidget window;
        QVERIFY(showWindow(window));
        OutcomeLines *lines = WindowOutcomes::of(&window)->lines(QStringLiteral("upload"));
        lines->add(QStringLiteral("a.txt: refused"));
        QPointer<OutcomesBox> box = lines->box();
        QVERIFY(box && QTest::qWaitForWindowExposed(box, kLongWait) && cameToRest(box));
        QDialog dialog(&window);
        QLineEdit *field = showModalDialog(dialog);
        QVERIFY(field);
        QTRY_VERIFY2_WITH_TIMEOUT(above(box, &window) && !above(box, &dialog), "the dialog did not open over the box",
                                  kLongWait);

        lines->add(QStringLiteral("b.txt: refused"));
        QCOMPARE(lines->box(), box.data());
        QTRY_VERIFY2_WITH_TIMEOUT(above(box, &dialog), "the box stays under the dialog", kSettle);
        QVERIFY(box->isVisible());
        QCOMPARE(box->lines(), (QStringList{QStringLiteral("a.txt: refused"), QStringLiteral("b.txt: refused")}));
        // The keyboard stayed in the dialog.
        QVERIFY(typeKey(QStringLiteral("a")));
        QTRY_COMPARE_WITH_TIMEOUT(field->text(), QStringLiteral("a"), kSettle);
        QCOMPARE(activeXWindow(), quint64(dialog.winId()));
        QCOMPARE(QApplication::focusWidget(), field);
        box->close();
        QTRY_VERIFY(!box);
    }

    // Two boxes came up over a window-modal dialog, the newer over the older; the dialog closes
    // by its key. Both are handed on to the main window in their order, the newer still over the
    // older, and the keyboard is back where it was before the dialog, in the main window's field.
    // The dialog's hiding reaches the newer box's watch first, the opposite of their making.
    void boxesHandedOnTogetherKeepTheirOrder()
    {
        QWidget window;
        auto *field = new QLineEdit(&window);
        field->setGeometry(10, 10, 200, 30);
        QVERIFY(showWindow(window));
        field->setFocus();
        QDialog dialog(&window);
        QVERIFY(showModalDialog(dialog));

        WindowOutcomes *late = WindowOutcomes::of(&window);
        QList<QPointer<OutcomesBox>> boxes;  // oldest first
        for (const QString &kind : {QStringLiteral("upload"), QStringLiteral("linkList")}) {
            late->lines(kind)->add(kind + QStringLiteral(": refused"));
            boxes.append(late->lines(kind)->box());
            QVERIFY(boxes.constLast() && QTest::qWaitForWindowExposed(boxes.constLast(), kLongWait));
            QVERIFY(cameToRest(boxes.constLast()));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(above(boxes[0], &dialog) && above(boxes[1], boxes[0]),
                                  "the boxes did not come up over the dialog in their order", kLongWait);
        QObject *newerWatch = boxes[1]->findChild<QObject *>(QStringLiteral("handOn"));
        QVERIFY(newerWatch);
        dialog.removeEventFilter(newerWatch);
        dialog.installEventFilter(newerWatch);  // the last installed is the first asked

        QVERIFY(typeKey(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kLongWait);
        QTRY_VERIFY_WITH_TIMEOUT(boxes[0]->windowHandle()->transientParent() == window.windowHandle()
                                     && boxes[1]->windowHandle()->transientParent() == window.windowHandle(),
                                 kLongWait);
        QTRY_VERIFY2_WITH_TIMEOUT(above(boxes[0], &window) && above(boxes[1], boxes[0]),
                                  "the boxes swapped their order", kSettle);
        QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), quint64(window.winId()), kSettle);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), field, kSettle);
        QVERIFY(typeKey(QStringLiteral("a")));
        QTRY_COMPARE_WITH_TIMEOUT(field->text(), QStringLiteral("a"), kSettle);
        QVERIFY(boxes[0]->isVisible() && boxes[1]->isVisible());
        for (const QPointer<OutcomesBox> &box : std::as_const(boxes))
            box->close();
        QTRY_VERIFY(!boxes[0] && !boxes[1]);
    }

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
