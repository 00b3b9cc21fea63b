// Keys held down on a real X display with a window manager (Xvfb and openbox, the key through
// xdotool): the X server repeats a held key as releases and presses, most of which Qt does not
// mark as repeats. Return held over a dialog whose request the service refuses, or Space held on
// its focused OK, sends the request once; the repeats neither close the refusal's box nor press
// the dialog's OK again. Without the tools the program is skipped, saying so.
#include "emulatorfixture.h"
#include "menugesture.h"
#include "privatedisplay.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/loadingscreen.h"
#include "gui/filetable/filetablesheets.h"
#include "gui/filetable/filetableview.h"
#include "gui/filetable/listfiletable.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <xcb/xcb.h>

#include <functional>
#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::test::EmulatorFixture;

namespace {

constexpr int kLongWait = 60000;
// Repeats to wait for while the key is held: well past the first refusal and its box.
constexpr int kRepeats = 50;
const char *const kAccount = "browser@nuvexa.test";
const QString kSeed = QStringLiteral("../../emulator/seed/browser.json");

nuvexa::test::DisplayOutcome g_display;

// Counts the releases of the held key that reach the dialogs: each press of it but the first
// comes after one.
class KeyReleases : public QObject {
public:
    explicit KeyReleases(int key) : m_key(key) {}
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyRelease || !watched->isWidgetType())
            return false;
        const auto *release = static_cast<QKeyEvent *>(event);
        // A release may go up from the focused widget to its window, seen once by each: one
        // release of the server is one time stamp.
        if (release->key() == m_key && release->timestamp() != m_last) {
            m_last = release->timestamp();
            ++count;
        }
        return false;
    }

private:
    int m_key;
    quint64 m_last = 0;
};

// The held key's presses and releases as the X server hands them to the client's windows. Qt
// drops a key event whose window a modal box blocks: while the refusal's box waits for the window
// manager to give it the focus (long, on a loaded machine), the keys still go to the dialog
// behind it and never reach a widget. Once the client has read the last release the server sent,
// every event of the hold has been served.
//
// The server repeats a held key as a release and a press, so the presses equal the releases time
// and again all through the hold: the last release is known only by coming after the hold's end.
// Once xdotool has let the key go, the server has sent that release; a property then changed on a
// window of the client's reaches the client behind it, in the one stream of its events.
class ServerKeys : public QAbstractNativeEventFilter {
public:
    explicit ServerKeys(QWidget *window)
        : m_connection(qApp->nativeInterface<QNativeInterface::QX11Application>()->connection()),
          m_window(xcb_window_t(window->winId()))
    {
        static const char name[] = "NUVEXA_TEST_HOLD_ENDED";
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, false, sizeof name - 1, name), nullptr);
        if (reply)
            m_mark = reply->atom;
        free(reply);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || m_holdEnded)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t type = event->response_type & ~0x80;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            m_holdEnded = m_endMarked && change->window == m_window && change->atom == m_mark;
            return false;
        }
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
        if (type == XCB_KEY_PRESS && m_presses == 0)
            m_code = key->detail;
        if (key->detail == m_code)
            ++(type == XCB_KEY_PRESS ? m_presses : m_releases);
        return false;
    }
    // Once the key has been let go: the end of the hold, marked in the server's events to the
    // client. False when it cannot be marked.
    bool markHoldEnded()
    {
        if (m_mark == XCB_ATOM_NONE)
            return false;
        const quint32 value = 1;
        m_endMarked = true;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_mark, XCB_ATOM_CARDINAL, 32, 1, &value);
        xcb_flush(m_connection);
        return true;
    }
    // The key went down, the client has read every event up to the hold's end, and the last of
    // them for the key was its release.
    bool up() const { return m_holdEnded && m_presses > 0 && m_releases == m_presses; }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    xcb_atom_t m_mark = XCB_ATOM_NONE;
    bool m_endMarked = false;
    bool m_holdEnded = false;
    xcb_keycode_t m_code = 0;
    int m_presses = 0;
    int m_releases = 0;
};

// Serves events until `done` holds, as the client's own loop does: woken by each event as it
// comes. A test's usual wait sleeps between rounds, which leaves the release and the press of a
// repeat side by side in the queue, where Qt marks the press as a repeat; the client's loop is
// woken by the release alone as often as not. False when `done` did not come true in `ms`.
bool serveUntil(const std::function<bool()> &done, int ms)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(20);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

// Lets the key go whatever happens to the test meanwhile.
struct HeldKey {
    explicit HeldKey(const char *name) : m_name(QString::fromLatin1(name))
    {
        down = test::xdotool(QStringLiteral("keydown ") + m_name, kLongWait);
    }
    ~HeldKey() { release(); }
    void release()
    {
        if (down)
            down = !test::xdotool(QStringLiteral("keyup ") + m_name, kLongWait);
    }
    bool down = false;

private:
    QString m_name;
};

}  // namespace

class TestHeldKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    std::unique_ptr<DownloadModel> m_downloader;
    std::unique_ptr<UploadModel> m_uploader;
    std::unique_ptr<ListFileTable> m_page;

    ListFileTableModel *model() const { return m_page->listFileTableModel(); }

    QPoint rowCentre(const QString &name) const
    {
        for (const FileTable &r : model()->listFileTable())
            if (r.name == name)
                return m_page->view()->visualRect(m_page->proxy()->index(m_page->viewRowOfCode(r.code), 0)).center();
        return {};
    }

    bool waitListed()
    {
        return QTest::qWaitFor(
            [this] {
                return !model()->isLoadingGetFile() && !model()->listFileTable().isEmpty()
                    && !m_page->loadingScreen()->isActive();
            },
            kLongWait);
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
        m_emu->signIn(QString::fromLatin1(kAccount));
        Settings::instance().setFlag(keys::IsLogin, true);
        m_downloader = std::make_unique<DownloadModel>();
        m_uploader = std::make_unique<UploadModel>();
        m_page = std::make_unique<ListFileTable>(m_downloader.get(), m_uploader.get());
        m_page->resize(1000, 600);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get(), kLongWait));
        QVERIFY(waitListed());
        const QPoint docs = rowCentre(QStringLiteral("Docs"));
        QTest::mouseClick(m_page->view()->viewport(), Qt::LeftButton, {}, docs);
        QTest::mouseDClick(m_page->view()->viewport(), Qt::LeftButton, {}, docs);
        QTRY_VERIFY_WITH_TIMEOUT(model()->currentPathFolder().contains(QStringLiteral("Docs")), kLongWait);
        QVERIFY(waitListed());
    }

    void cleanup()
    {
        m_page.reset();
        m_uploader.reset();
        m_downloader.reset();
        m_emu->clearFaults();
    }

    void cleanupTestCase() { m_emu.reset(); }

    // The key goes down on the dialog (Return in its field, Space on its OK brought the focus by
    // Tab) and stays down through the refusal and a good many of the server's repeats, then comes
    // up: the service got one request, the refusal's box is still open, and the dialog behind it
    // too. A fresh press then closes the box.
    void heldKeyOverARefusalSendsOnce_data()
    {
        QTest::addColumn<QString>("entry");  // the row menu's entry; empty: the New Folder button
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("key");  // xdotool's name of the key held
        const char *const folder = "/api/fileops/createFolder";
        const char *const rename = "/api/fileops/rename";
        QTest::newRow("new folder, Return") << QString() << folder << "Return";
        QTest::newRow("rename, Return") << "Rename" << rename << "Return";
        QTest::newRow("set password, Return") << "Set Password"
                                              << "/api/fileops/createFilePass"
                                              << "Return";
        QTest::newRow("new folder, Space on OK") << QString() << folder << "space";
        QTest::newRow("rename, Space on OK") << "Rename" << rename << "space";
        QTest::newRow("delete, Space on OK") << "Delete"
                                             << "/api/fileops/delete"
                                             << "space";
    }
    void heldKeyOverARefusalSendsOnce()
    {
        QFETCH(QString, entry);
        QFETCH(QString, route);
        QFETCH(QString, key);
        const bool space = key == QLatin1String("space");
        m_emu->reply(route.toStdString(), 200, R"({"code":400,"msg":"Refused for the test"})", -1);

        TableSheet *sheet = nullptr;
        if (entry.isEmpty()) {
            QTest::mouseClick(m_page->newFolderButton(), Qt::LeftButton);
            sheet = qobject_cast<TableSheet *>(m_page->newFolderSheet());
        } else {
            QMenu *menu = test::rightClickMenu(m_page->view(), rowCentre(QStringLiteral("plain.txt")));
            QVERIFY(test::chooseMenuEntry(menu, entry));
            sheet = qobject_cast<TableSheet *>(m_page->sheet());
        }
        QVERIFY(sheet);
        QPointer<TableSheet> alive(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet, kLongWait));
        QLineEdit *field = nullptr;
        if (auto *named = qobject_cast<NameTableSheet *>(sheet))
            field = named->nameField();
        else if (auto *password = qobject_cast<SetPasswordTableSheet *>(sheet))
            field = password->passwordField();
        QVERIFY(field || space);
        if (field) {
            field->selectAll();
            QTest::keyClicks(field, QStringLiteral("fresh-name"));
        }
        QVERIFY(sheet->confirmButton()->isEnabled());
        sheet->activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), sheet->windowHandle(), kLongWait);
        if (space) {
            for (int i = 0; i < 10 && !sheet->confirmButton()->hasFocus(); ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(sheet->confirmButton()->hasFocus());
        }

        ServerKeys serverKeys(m_page.get());
        qApp->installNativeEventFilter(&serverKeys);
        const auto unfilter = qScopeGuard([&] { qApp->removeNativeEventFilter(&serverKeys); });
        KeyReleases releases(space ? Qt::Key_Space : Qt::Key_Return);
        qApp->installEventFilter(&releases);
        {
            HeldKey held(qPrintable(key));
            QVERIFY(held.down);
            QVERIFY2(serveUntil([&] { return releases.count >= kRepeats; }, kLongWait),
                     "the X server repeats no held key");
            held.release();
            QVERIFY(!held.down);
        }
        QVERIFY(serverKeys.markHoldEnded());
        QVERIFY2(serveUntil([&] { return serverKeys.up(); }, kLongWait), "the held key's last release never came");
        QTRY_VERIFY_WITH_TIMEOUT(!model()->report(sheet->operation())->busy(), kLongWait);
        QCOMPARE(test::requestsTo(m_emu->emulator(), route.toStdString()).size(), size_t(1));
        QPointer<OperationResultBox> box = sheet->resultBox();
        QVERIFY(box && box->isVisible());
        QVERIFY(box->isError());
        QVERIFY(alive && alive->isVisible());

        // A fresh press: the box closes, the dialog stays for another try, nothing is sent.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), box->windowHandle(), kLongWait);
        QVERIFY(test::xdotool(QStringLiteral("key --clearmodifiers ") + key, kLongWait));
        QTRY_VERIFY_WITH_TIMEOUT(!box || !box->isVisible(), kLongWait);
        QVERIFY(alive && alive->isVisible());
        QCOMPARE(test::requestsTo(m_emu->emulator(), route.toStdString()).size(), size_t(1));
        QTest::mouseClick(alive->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive || !alive->isVisible());
    }
};

int main(int argc, char *argv[])
{
    const nuvexa::test::DisplayPlan plan{
        QSize(1280, 800),
        "openbox",
        {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xdotool")},
        QStringLiteral("a held key needs Xvfb, openbox and xdotool (installed by scripts/setup)")};
    return nuvexa::test::runOnPrivateDisplay<TestHeldKeys>(argc, argv, plan, g_display, __FILE__);
}
#include "tst_heldkeys.moc"
