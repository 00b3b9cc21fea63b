// Keyboard focus after a transfer dialog closes, on a real X display with a window manager
// (Xvfb and openbox, clicks and keys through xdotool): OK on the "Downloading" sheet closes the
// sheet and its dialog, and the page that opened them is the active window again, so that the
// next key typed reaches it. Without the tools the program is skipped, saying so.
#include "emulatorfixture.h"
#include "menugesture.h"
#include "privatedisplay.h"
#include "processend.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/store/persistencecontroller.h"
#include "gui/download/downloadmessagesheet.h"
#include "gui/download/popupdownloadurl.h"
#include "gui/download/tabdownload.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::test::EmulatorFixture;

namespace {

constexpr int kLongWait = 60000;

nuvexa::test::DisplayOutcome g_display;

// Counts the key presses that reach the watched window's widgets.
class KeyCounter : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent *>(event)->isAutoRepeat())
            ++presses;
        return false;
    }
};

// The window the window manager names active (_NET_ACTIVE_WINDOW), or 0.
quint64 activeXWindow()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    if (!nuvexa::test::waitForEnd(xdotool, kLongWait))
        return 0;
    return xdotool.readAllStandardOutput().trimmed().toULongLong();
}

DownloadMessageSheet *shownSheet(QWidget *dialog)
{
    for (auto *s : dialog->findChildren<DownloadMessageSheet *>())
        if (s->isVisible())
            return s;
    return nullptr;
}

}  // namespace

class TestDialogFocus : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;

    // One left click of the real pointer on the middle of `button`, through the X server.
    static bool clickOn(QWidget *button)
    {
        const QPoint at = button->mapToGlobal(button->rect().center());
        return test::xdotool(QStringLiteral("mousemove --sync %1 %2 click 1").arg(at.x()).arg(at.y()), kLongWait);
    }

private slots:
    void initTestCase()
    {
        NUVEXA_REQUIRE_DISPLAY(g_display);
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
    }

    void cleanupTestCase() { m_emu.reset(); }

    void downloadSheetOkGivesTheWindowBack()
    {
        LocalizationService::shared().setLanguage(Language::english_us);
        m_emu->signIn();
        PersistenceController store(true);
        QVERIFY(store.insertUser({0, EmulatorFixture::demoEmail(), QString(), QUuid::createUuid()}));
        QTemporaryDir folder;
        Settings::instance().setLogDefaultSaveLocation(folder.path());
        auto node = m_emu->emulator().state().createFile("1001", "0", "report.pdf", {5000, ""});
        QVERIFY(node);
        const QString link = m_emu->baseUrl() + QStringLiteral("file/") + QString::fromStdString(node->code);

        DownloadModel model;
        TabDownload page(&model, nullptr, &store);
        page.resize(1000, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kLongWait));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), page.windowHandle(), kLongWait);

        KeyCounter keys;
        page.installEventFilter(&keys);
        for (QWidget *w : page.findChildren<QWidget *>())
            w->installEventFilter(&keys);
        // Where the focus lands depends on the order the window manager serves the closings in:
        // a few rounds catch a wrong order.
        for (int round = 0; round < 5; ++round) {
            QVERIFY(test::chooseFromButtonMenu(page.downloadButton(), QStringLiteral("downloadFileAction")));
            QTRY_VERIFY_WITH_TIMEOUT(page.downloadPopup() && page.downloadPopup()->isVisible(), kLongWait);
            QPointer<PopupDownloadUrl> dialog = page.downloadPopup();
            QVERIFY(QTest::qWaitForWindowExposed(dialog, kLongWait));
            dialog->linkField()->setFocus();
            QTest::keyClicks(dialog->linkField(), link);
            QTRY_VERIFY(dialog->downloadButton()->isEnabled());
            QVERIFY(clickOn(dialog->downloadButton()));
            QTRY_VERIFY_WITH_TIMEOUT(shownSheet(dialog), kLongWait);
            DownloadMessageSheet *sheet = shownSheet(dialog);
            QVERIFY(QTest::qWaitForWindowExposed(sheet, kLongWait));
            QTRY_COMPARE_WITH_TIMEOUT(sheet->messageLabel()->text(), QStringLiteral("Downloading"), kLongWait);
            QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), sheet->windowHandle(), kLongWait);
            QVERIFY(clickOn(sheet->okButton()));
            QTRY_VERIFY_WITH_TIMEOUT(!dialog, kLongWait);

            // The page is the active window again, for the window manager too, and takes keys.
            QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), page.windowHandle(), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), quint64(page.winId()), 5000);
            const int before = keys.presses;
            QVERIFY(test::xdotool(QStringLiteral("key --clearmodifiers x"), kLongWait));
            QTRY_VERIFY_WITH_TIMEOUT(keys.presses > before, 5000);
        }
    }
};

int main(int argc, char *argv[])
{
    const nuvexa::test::DisplayPlan plan{
        QSize(1280, 800),
        "openbox",
        {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xprop"), QStringLiteral("xdotool")},
        QStringLiteral("dialog focus needs Xvfb, openbox, xprop and xdotool (installed by scripts/setup)")};
    return nuvexa::test::runOnPrivateDisplay<TestDialogFocus>(argc, argv, plan, g_display, __FILE__);
}
#include "tst_dialogfocus.moc"
