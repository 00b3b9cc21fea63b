// A late outcome box on a real X display with a window manager (Xvfb and openbox, keys and clicks
// through xdotool): while the user types in the file table's search field, a closed upload
// dialog's refusal opens its box, and every letter still reaches the field, whose window keeps
// the keyboard. F6 brings the box forward with the focus; a click on the box does too. Without
// the tools the program is skipped, saying so.
#include "emulatorfixture.h"
#include "privatedisplay.h"
#include "processend.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/lateoutcomes.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/outcomesbox.h"
#include "gui/filetable/listfiletable.h"
#include "gui/upload/uploadfilepopup.h"
#include "gui/upload/uploadmessagesheet.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::emu::Fault;
using nuvexa::test::EmulatorFixture;

namespace {

constexpr int kLongWait = 60000;

nuvexa::test::DisplayOutcome g_display;

// The window the window manager names active (_NET_ACTIVE_WINDOW), or 0.
quint64 activeXWindow()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    if (!nuvexa::test::waitForEnd(xdotool, kLongWait))
        return 0;
    return xdotool.readAllStandardOutput().trimmed().toULongLong();
}

// One left click of the real pointer on the middle of `widget`, through the X server. The point is
// given inside the widget's own window, which the X server places: the window manager may still be
// moving a window it has just mapped when Qt's idea of its place on the screen is read.
bool clickOn(QWidget *widget) { return test::clickAt(widget, widget->rect().center(), kLongWait); }

// One key typed on the real keyboard.
bool typeKey(const QString &name) { return test::typeKey(name, kLongWait); }

OutcomesBox *shownBox(QWidget *window)
{
    for (auto *box : window->findChildren<OutcomesBox *>())
        if (box->isVisible())
            return box;
    return nullptr;
}

}  // namespace

class TestOutcomeFocus : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    std::unique_ptr<PersistenceController> m_store;
    std::unique_ptr<DownloadModel> m_downloader;
    std::unique_ptr<UploadModel> m_uploader;
    std::unique_ptr<ListFileTable> m_page;

    QLineEdit *searchField() const { return m_page->searchBar()->lineEdit(); }

    // The keyboard is in the search field, for Qt and for the window manager.
    void checkTypingInTheField()
    {
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), m_page->windowHandle(), 5000);
        QCOMPARE(QApplication::focusWidget(), searchField());
        QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), quint64(m_page->winId()), 5000);
    }

    // F6 in the window brings `box` forward with the focus; Return then closes it.
    void bringForwardByKey(OutcomesBox *box)
    {
        QPointer<OutcomesBox> guard(box);
        QVERIFY(typeKey(QStringLiteral("F6")));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), box->windowHandle(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), quint64(box->winId()), 5000);
        QVERIFY(box->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(typeKey(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);
    }

private slots:
    void initTestCase()
    {
        NUVEXA_REQUIRE_DISPLAY(g_display);
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
    }

    void init()
    {
        LocalizationService::shared().setLanguage(Language::english_us);
        m_emu->signIn();
        Settings::instance().setFlag(keys::IsLogin, true);
        m_store = std::make_unique<PersistenceController>(true);
        QVERIFY(m_store->insertUser({0, EmulatorFixture::demoEmail(), QString(), QUuid::createUuid()}));
        m_downloader = std::make_unique<DownloadModel>();
        m_uploader = std::make_unique<UploadModel>();
        m_page = std::make_unique<ListFileTable>(m_downloader.get(), m_uploader.get());
        m_uploader->setLateOutcomes(WindowOutcomes::of(m_page.get()));
        m_page->resize(1000, 600);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get(), kLongWait));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), m_page->windowHandle(), kLongWait);
        QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), quint64(m_page->winId()), kLongWait);
    }

    void cleanup()
    {
        (*m_emu)->clearFaults();
        m_page.reset();
        m_uploader.reset();
        m_downloader.reset();
        m_store.reset();
    }

    void cleanupTestCase() { m_emu.reset(); }

    // The user closes an upload dialog whose address is still asked for and types in the search
    // field; the refusal's box comes up meanwhile. Every letter, a space among them, lands in the
    // field, and the box stays open, unread, until F6 brings it forward.
    void typingGoesOnWhileALateBoxAppears()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/late.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
        file.close();
        Fault refuse;
        refuse.status = 500;
        refuse.body = "{\"code\":500,\"msg\":\"Storage full\"}";
        refuse.delayMs = 1500;
        refuse.times = 1;
        (*m_emu)->addFault("/api/session/upload", refuse);

        QPointer<UploadFilePopup> dlg =
            UploadFilePopup::present(m_page.get(), m_uploader.get(), m_page->listFileTableModel(), QString(),
                                     {QUrl::fromLocalFile(path)}, m_store.get());
        QVERIFY(QTest::qWaitForWindowExposed(dlg, kLongWait));
        QTRY_VERIFY_WITH_TIMEOUT(dlg->uploadButton()->isEnabled(), kLongWait);
        QVERIFY(clickOn(dlg->uploadButton()));
        QTRY_VERIFY_WITH_TIMEOUT(dlg->messageSheet() && dlg->messageSheet()->isVisible(), kLongWait);
        QVERIFY(QTest::qWaitForWindowExposed(dlg->messageSheet(), kLongWait));
        QVERIFY(clickOn(dlg->messageSheet()->okButton()));
        QTRY_VERIFY_WITH_TIMEOUT(!dlg, kLongWait);
        QVERIFY2(m_uploader->isLoadingData(), "the refusal came before the dialog closed");

        // Letters go into the field one by one until the box is up, and a few after it.
        QVERIFY(clickOn(searchField()));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), searchField(), 5000);
        const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
        QString typed;
        for (int i = 0; !shownBox(m_page.get()) && i < 400; ++i) {
            const QString letter = letters.at(i % letters.size());
            QVERIFY(typeKey(letter));
            typed += letter;
            QTRY_COMPARE_WITH_TIMEOUT(searchField()->text(), typed, 5000);
        }
        QPointer<OutcomesBox> box = shownBox(m_page.get());
        QVERIFY2(box, "no box came up");
        QVERIFY(QTest::qWaitForWindowExposed(box, kLongWait));
        QTRY_COMPARE(box->lines(), QStringList{path + QStringLiteral(": Storage full")});
        for (const QString &key : {QStringLiteral("l"), QStringLiteral("a"), QStringLiteral("space"),
                                   QStringLiteral("t"), QStringLiteral("e")}) {
            QVERIFY(typeKey(key));
            typed += key == QLatin1String("space") ? QStringLiteral(" ") : key;
            QTRY_COMPARE_WITH_TIMEOUT(searchField()->text(), typed, 5000);
        }
        checkTypingInTheField();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(box && box->isVisible());
        QVERIFY(!box->isActiveWindow());

        bringForwardByKey(box);
    }

    // A box that came up while the user was in the field: a click on its text brings it forward
    // with the focus; OK by the mouse closes it.
    void aClickBringsTheBoxForward()
    {
        QVERIFY(clickOn(searchField()));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), searchField(), 5000);
        WindowOutcomes::of(m_page.get())->lines(QStringLiteral("upload"))->add(QStringLiteral("a.txt: refused"));
        QTRY_VERIFY_WITH_TIMEOUT(shownBox(m_page.get()), 5000);
        QPointer<OutcomesBox> box = shownBox(m_page.get());
        QVERIFY(QTest::qWaitForWindowExposed(box, kLongWait));
        checkTypingInTheField();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(clickOn(box->textArea()));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), box->windowHandle(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), quint64(box->winId()), 5000);
        QVERIFY(clickOn(box->okButton()));
        QTRY_VERIFY_WITH_TIMEOUT(!box, 5000);
    }

    // Two kinds of box open at once: F6 takes the newest forward, then, once it is closed, the
    // one still open.
    void theKeyTakesTheNewestOpenBox()
    {
        QVERIFY(clickOn(searchField()));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), searchField(), 5000);
        WindowOutcomes::of(m_page.get())->lines(QStringLiteral("upload"))->add(QStringLiteral("a.txt: refused"));
        QTRY_VERIFY_WITH_TIMEOUT(shownBox(m_page.get()), 5000);
        QPointer<OutcomesBox> first = shownBox(m_page.get());
        WindowOutcomes::of(m_page.get())->lines(QStringLiteral("download"))->add(QStringLiteral("b: refused"));
        QPointer<OutcomesBox> second = WindowOutcomes::of(m_page.get())->lines(QStringLiteral("download"))->box();
        QVERIFY(second && second != first);
        QVERIFY(QTest::qWaitForWindowExposed(first, kLongWait));
        QVERIFY(QTest::qWaitForWindowExposed(second, kLongWait));
        checkTypingInTheField();
        if (QTest::currentTestFailed())
            return;
        bringForwardByKey(second);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(first);
        // The keyboard is back in the window once the box closed, and F6 reaches the other box.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), m_page->windowHandle(), 5000);
        bringForwardByKey(first);
    }
};

int main(int argc, char *argv[])
{
    const nuvexa::test::DisplayPlan plan{
        QSize(1280, 800),
        "openbox",
        {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xprop"), QStringLiteral("xdotool")},
        QStringLiteral("outcome focus needs Xvfb, openbox, xprop and xdotool (installed by scripts/setup)")};
    return nuvexa::test::runOnPrivateDisplay<TestOutcomeFocus>(argc, argv, plan, g_display, __FILE__);
}
#include "tst_outcomefocus.moc"
