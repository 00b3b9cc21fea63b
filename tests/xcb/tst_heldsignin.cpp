// The nuvexa executable on a real X display with a window manager (Xvfb and openbox, keys through
// xdotool where the X server sends them): a sign-in with a wrong password is answered by a box;
// Return pressed on that box and held, the X server repeating it, closes the box and signs in
// nothing more in the form behind it. The next fresh Return in the form signs in again. Without
// the tools the program is skipped, saying so.
#include "emulatorfixture.h"
#include "privatedisplay.h"
#include "runningclient.h"
#include "testenv.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

using nuvexa::test::clientWindows;
using nuvexa::test::EmulatorFixture;
using nuvexa::test::kClientWait;
using nuvexa::test::RunningClient;
using nuvexa::test::runXdotool;
using nuvexa::test::xdotool;
using nuvexa::test::xdotoolLines;

namespace {

nuvexa::test::DisplayOutcome g_display;

// Each step's wait: the test function as a whole stays well inside QtTest's five minutes.
constexpr int kWait = 50000;

const QString kWrong = QStringLiteral("not-the-password");
const QString kSecondTry = QStringLiteral("second-try");

// The window the X server sends the keys to, or empty.
QString keyboardWindow() { return xdotoolLines({QStringLiteral("getwindowfocus")}).value(0); }

// Whether the X server repeats a held key: a held key's repeats are what this program is about.
bool serverRepeatsKeys()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    xcb_connection_t *connection = x11->connection();
    xcb_get_keyboard_control_reply_t *reply =
        xcb_get_keyboard_control_reply(connection, xcb_get_keyboard_control(connection), nullptr);
    const bool on = reply && reply->global_auto_repeat == XCB_AUTO_REPEAT_MODE_ON;
    free(reply);
    return on;
}

// Lets the key go whatever happens to the test meanwhile.
struct HeldKey {
    explicit HeldKey(const QString &name) : m_name(name)
    {
        down = xdotool(QStringLiteral("keydown ") + m_name, kClientWait);
    }
    ~HeldKey() { release(); }
    void release()
    {
        if (down)
            down = !xdotool(QStringLiteral("keyup ") + m_name, kClientWait);
    }
    bool down = false;

private:
    QString m_name;
};

}  // namespace

class TestHeldSignIn : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        NUVEXA_REQUIRE_DISPLAY(g_display);
        QVERIFY2(QFile::exists(EmulatorFixture::clientExecutable()), qPrintable(EmulatorFixture::clientExecutable()));
        QVERIFY2(serverRepeatsKeys(), "the X server does not repeat held keys");
    }

    // Wrong password, Return: one sign-in and its box, the keyboard on the box. Return goes down
    // on the box and stays down until the box has gone and the keyboard is back in the form, and
    // on a while longer, the server repeating it into the form: nothing more is sent. A fresh
    // Return after another password signs in with it.
    void returnHeldOnTheFailedSignInsBoxSignsInNothing()
    {
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        QTemporaryDir home;
        nuvexa::test::leaveSignedOut(home.path());
        RunningClient client(fx, home.path());
        QVERIFY2(client.reachesTheLoginScreen(), qPrintable(client.said()));
        const QString main = client.waitForWindow(QStringLiteral("Nuvexa"));
        QVERIFY2(!main.isEmpty(), qPrintable(client.said()));
        // The sign-ins this test's client sent with `password`.
        const auto signIns = [&](const QString &password) {
            int count = 0;
            for (const auto &request : nuvexa::test::requestsTo(fx.emulator(), "/api/user/login")) {
                const QJsonObject sent = nuvexa::test::bodyOf(request);
                count += sent.value(QStringLiteral("user_email")).toString() == EmulatorFixture::demoEmail()
                    && sent.value(QStringLiteral("password")).toString() == password;
            }
            return count;
        };
        const auto boxes = [&] { return clientWindows(client.pid(), QStringLiteral("Message")); };

        QVERIFY(
            runXdotool({QStringLiteral("windowactivate --sync %1 type %2").arg(main, EmulatorFixture::demoEmail()),
                        QStringLiteral("key Tab"), QStringLiteral("type ") + kWrong, QStringLiteral("key Return")}));
        QTRY_COMPARE_WITH_TIMEOUT(signIns(kWrong), 1, kWait);
        QString box;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         box = keyboardWindow();
                         return boxes().contains(box);
                     },
                     kWait),
                 qPrintable(QStringLiteral("the keys go to %1, not to the refusal's box [%2]")
                                .arg(box, boxes().join(QLatin1Char(' ')))));

        {
            HeldKey held(QStringLiteral("Return"));
            QVERIFY(held.down);
            // The press closes the box; its repeats go on into the form once it has the keyboard
            // (or sign in again, and a new box takes it).
            QTRY_VERIFY_WITH_TIMEOUT(!boxes().contains(box), kWait);
            QVERIFY2(QTest::qWaitFor([&] { return keyboardWindow() == main || signIns(kWrong) > 1; }, kWait),
                     qPrintable(QStringLiteral("the keys go to %1, not to the form").arg(keyboardWindow())));
            QTest::qWait(2000);
            held.release();
            QVERIFY(!held.down);
        }
        QCOMPARE(signIns(kWrong), 1);

        // A fresh stroke after another password: that sign-in goes out, after every repeat of the
        // hold has reached the client (a repeat's sign-in would have gone before it, or brought
        // the box back to take these keys).
        QVERIFY(runXdotool(
            {QStringLiteral("key ctrl+a"), QStringLiteral("type ") + kSecondTry, QStringLiteral("key Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(signIns(kSecondTry) == 1 || signIns(kWrong) > 1, kWait);
        QCOMPARE(signIns(kWrong), 1);
        QCOMPARE(signIns(kSecondTry), 1);
        QCOMPARE(int(nuvexa::test::requestsTo(fx.emulator(), "/api/user/login").size()), 2);
        QVERIFY2(client.running(), qPrintable(client.said()));
    }
};

int main(int argc, char *argv[])
{
    const nuvexa::test::DisplayPlan plan{
        QSize(1280, 800),
        "openbox",
        {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xprop"), QStringLiteral("xdotool")},
        QStringLiteral("a held Return needs Xvfb, openbox, xprop and xdotool (installed by scripts/setup)")};
    return nuvexa::test::runOnPrivateDisplay<TestHeldSignIn>(argc, argv, plan, g_display, __FILE__);
}
#include "tst_heldsignin.moc"
