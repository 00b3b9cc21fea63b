// The top folders' Follow on a real X display with a window manager (Xvfb and openbox; clicks
// and keys through xdotool, at the places the window shows them): a click on a row's Follow puts
// the keyboard on that row, the result box takes Return, and closing it gives the keyboard back
// to that row's button, so Space presses it (now Unfollow). Without the tools the program is
// skipped, saying so.
#include "emulatorfixture.h"
#include "followingpage.h"
#include "privatedisplay.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "gui/following/folderlists.h"
#include "gui/following/followingtable.h"
#include "gui/following/tabfollowingfolder.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

using namespace nuvexa;
using test::EmulatorFixture;
using test::following::Page;
using test::following::settle;

namespace {

constexpr int kLongWait = 60000;
const char *const kAccount = "follow@nuvexa.test";
const char *const kFollow = "/api/fileops/followFolder";
const char *const kUnfollow = "/api/fileops/unFollowFolder";

nuvexa::test::DisplayOutcome g_display;

bool clickAt(QWidget *widget, const QPoint &point) { return test::clickAt(widget, point, kLongWait); }

bool typeKey(const QString &name) { return test::typeKey(name, kLongWait); }

QMessageBox *shownBox(QWidget *view)
{
    for (QMessageBox *box : view->findChildren<QMessageBox *>())
        if (box->isVisible())
            return box;
    return nullptr;
}

}  // namespace

class TestFollowKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;

    int requestsTo(const std::string &path) { return int(test::requestsTo(m_emu->emulator(), path).size()); }

    QString sentLink(const std::string &path)
    {
        const auto sent = test::requestsTo(m_emu->emulator(), path);
        return sent.empty() ? QString() : test::bodyOf(sent.back()).value(QStringLiteral("link")).toString();
    }

private slots:
    void initTestCase()
    {
        NUVEXA_REQUIRE_DISPLAY(g_display);
        m_emu = std::make_unique<EmulatorFixture>(QFINDTESTDATA("../../emulator/seed/following.json"));
        QVERIFY(m_emu->ok());
        Settings::instance().setText(keys::WebClientUrl, m_emu->baseUrl());
        LocalizationService::shared().setLanguage(Language::english_us);
        m_emu->signIn(kAccount);
        Settings::instance().setFlag(keys::IsLogin, true);
    }

    void cleanupTestCase() { m_emu.reset(); }

    // The last of the three top folders is followed by a click on its Follow; Return closes the
    // box; Space then unfollows that same folder, and nothing opens.
    void spaceAfterTheFollowBoxPressesTheClickedRow()
    {
        Page p;
        QVERIFY(QTest::qWaitForWindowExposed(p.page.get(), kLongWait));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), p.page->windowHandle(), kLongWait);
        QTabBar *tabs = p.page->tabs()->tabBar();
        QVERIFY(clickAt(tabs, tabs->tabRect(2).center()));
        QTRY_COMPARE_WITH_TIMEOUT(tabs->currentIndex(), 2, 5000);
        settle(p.model);
        gui::TopFolderFollowList *top = p.page->topFolders();
        gui::FollowTableView *table = top->table();
        QTRY_COMPARE(top->tempList().size(), 3);
        const int row = 2;
        QCOMPARE(table->rowButtonText(row), QStringLiteral("Follow"));
        const QString link = top->tempList()[row].linkcode;
        QVERIFY(!table->rowButtonRect(row).isEmpty());

        QVERIFY(clickAt(table->viewport(), table->rowButtonRect(row).center()));
        QTRY_VERIFY_WITH_TIMEOUT(shownBox(top), 15000);
        QPointer<QMessageBox> box = shownBox(top);
        QCOMPARE(box->text(), QStringLiteral("Follow folder success"));
        QCOMPARE(sentLink(kFollow), link);
        settle(p.model);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), box->windowHandle(), 15000);

        QVERIFY(typeKey(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(!box || !box->isVisible(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), p.page->windowHandle(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), table, 15000);
        settle(p.model);
        QCOMPARE(table->rowButtonText(row), QStringLiteral("Unfollow"));
        const QString where =
            QStringLiteral("the keyboard is on row %1%2")
                .arg(table->currentIndex().row())
                .arg(table->keyboardOnButton(table->currentIndex().row()) ? ", on its button" : ", not on its button");

        QVERIFY(typeKey(QStringLiteral("space")));
        QTRY_VERIFY2_WITH_TIMEOUT(requestsTo(kUnfollow) == 1, qPrintable(where), 15000);
        // The emulator notes a request's body once its answer is made: read after the answer came.
        QTRY_VERIFY_WITH_TIMEOUT(shownBox(top), 15000);
        QCOMPARE(shownBox(top)->text(), QStringLiteral("Unfollow folder success"));
        QCOMPARE(sentLink(kUnfollow), link);
        QVERIFY(!p.page->fileList());
        settle(p.model);
    }
};

int main(int argc, char *argv[])
{
    const nuvexa::test::DisplayPlan plan{
        QSize(1280, 800),
        "openbox",
        {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xprop"), QStringLiteral("xdotool")},
        QStringLiteral("the follow keys need Xvfb, openbox, xprop and xdotool (installed by scripts/setup)")};
    return nuvexa::test::runOnPrivateDisplay<TestFollowKeys>(argc, argv, plan, g_display, __FILE__);
}
#include "tst_followkeys.moc"
