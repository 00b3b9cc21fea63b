// The upload dialogs on a small real X display with a window manager (Xvfb 800 × 600 and
// openbox), with the client's own fonts and style: the text naming the skipped items stands below
// the list of picked ones once the window manager has framed and placed the dialog, and is never
// drawn over the list, neither while it appears nor while the sections or the list scroll.
// Without the tools the program is skipped, saying so.
#include "privatedisplay.h"
#include "testenv.h"
#include "uploaddialogtest.h"

#include "core/app/localization.h"
#include "core/uploads/uploadmodel.h"
#include "gui/app/appstyle.h"
#include "gui/app/startupwork.h"
#include "gui/upload/popupupload.h"
#include "gui/upload/uploaddialogbase.h"
#include "gui/upload/uploadfilepopup.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <sys/stat.h>

using namespace nuvexa;
using namespace nuvexa::gui;

namespace {

constexpr int kLongWait = 60000;

nuvexa::test::DisplayOutcome g_display;

// One left click of the real pointer on the middle of `w`, through the X server.
bool clickOn(QWidget *w)
{
    const QPoint at = w->mapToGlobal(w->rect().center());
    return test::xdotool(QStringLiteral("mousemove --sync %1 %2 click 1").arg(at.x()).arg(at.y()), kLongWait);
}

// Notes every paint of the watched label that lands over the list beside it.
class OverlapWatch : public QObject {
public:
    QWidget *list = nullptr;
    QStringList seen;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        auto *w = static_cast<QWidget *>(o);
        if (e->type() == QEvent::Paint && w->geometry().intersects(list->geometry()))
            seen << QStringLiteral("drawn from %1 with the list down to %2").arg(w->y()).arg(list->geometry().bottom());
        return false;
    }
};

}  // namespace

class TestUploadSkipped : public test::UploadDialogTest {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NUVEXA_REQUIRE_DISPLAY(g_display);
        startup::readFonts();
        startup::fillFontDatabase();
        QApplication::setStyle(new AppStyle);
    }
    void init() { QVERIFY(startFixture()); }
    void cleanup()
    {
        stopFixture();
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    void skippedTextSitsBelowTheList_data()
    {
        QTest::addColumn<bool>("filePopup");
        QTest::addColumn<bool>("dropped");  // the items come with the dialog, before it shows
        QTest::addColumn<int>("language");
        for (const auto &[name, language] :
             {std::pair{"English", Language::english_us}, std::pair{"Vietnamese", Language::vietnamese}}) {
            QTest::addRow("upload page's dialog, picked, %s", name) << false << false << int(language);
            QTest::addRow("upload page's dialog, dropped, %s", name) << false << true << int(language);
            QTest::addRow("file table's dialog, picked, %s", name) << true << false << int(language);
        }
    }
    void skippedTextSitsBelowTheList()
    {
        QFETCH(bool, filePopup);
        QFETCH(bool, dropped);
        QFETCH(int, language);
        LocalizationService::shared().setLanguage(Language(language));
        m_host->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get(), kLongWait));
        QStringList picked;
        for (int i = 0; i < 15; ++i) {
            const QString name = QStringLiteral("report-%1.pdf").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(makeFile(name));
            picked << local(name);
        }
        QCOMPARE(::mkfifo(QFile::encodeName(local(QStringLiteral("pipe"))).constData(), 0600), 0);
        picked << local(QStringLiteral("pipe")) << local(QStringLiteral("gone.txt"))
               << local(QStringLiteral(
                      "Gone/with_a_rather_long_name_without_spaces_that_cannot_wrap_on_a_small_screen.txt"))
               << local(QStringLiteral("Gone/another/deep/folder/Quarterly-report-of-the-whole-team.pdf"));

        QList<QUrl> urls;
        for (const QString &path : picked)
            urls << QUrl::fromLocalFile(path);
        UploadDialogBase *dlg =
            dropped ? new PopupUpload(m_model.get(), urls, m_host.get(), m_store.get()) : makeDialog(filePopup, picked);
        QPointer<UploadDialogBase> alive(dlg);
        OverlapWatch watch;
        watch.list = dlg->pickedList();
        dlg->skippedLine()->installEventFilter(&watch);
        dlg->open();
        QVERIFY(QTest::qWaitForWindowExposed(dlg, kLongWait));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), dlg->windowHandle(), kLongWait);
        if (!dropped)
            QVERIFY(clickOn(dlg->chooseButton()));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->selectedFileToUpload().size(), 15, kLongWait);
        QLabel *skipped = dlg->skippedLine();
        QTRY_VERIFY_WITH_TIMEOUT(skipped->isVisible(), kLongWait);

        QListView *list = dlg->pickedList();
        QWidget *content = skipped->parentWidget();
        QCOMPARE(list->parentWidget(), content);
        // Everything the window manager and the layouts still had to do is done by the time the
        // pointer has moved through the X server and back.
        QVERIFY(test::xdotool(QStringLiteral("mousemove --sync 1 1"), kLongWait));
        QTRY_VERIFY2_WITH_TIMEOUT(skipped->geometry().top() > list->geometry().bottom(),
                                  qPrintable(QStringLiteral("list %1..%2 (height %3), skipped text from %4, content %5")
                                                 .arg(list->geometry().top())
                                                 .arg(list->geometry().bottom())
                                                 .arg(list->height())
                                                 .arg(skipped->geometry().top())
                                                 .arg(content->height())),
                                  5000);
        QVERIFY(skipped->height() >= skipped->heightForWidth(skipped->width()));
        QVERIFY(content->rect().contains(skipped->geometry()));

        // Scrolled by the wheel, the sections under the title, then the list under the pointer:
        // the text moves with its sections and never comes over the list's rows.
        const QPoint onHeading = dlg->mapToGlobal(QPoint(dlg->width() / 2, dlg->height() / 3));
        QVERIFY(test::xdotool(QStringLiteral("mousemove --sync %1 %2 click 5").arg(onHeading.x()).arg(onHeading.y()),
                              kLongWait));
        QTRY_VERIFY_WITH_TIMEOUT(content->y() < 0, kLongWait);
        const QPoint onList = list->mapToGlobal(list->rect().center());
        QVERIFY(
            test::xdotool(QStringLiteral("mousemove --sync %1 %2 click 5").arg(onList.x()).arg(onList.y()), kLongWait));
        QTRY_VERIFY_WITH_TIMEOUT(list->verticalScrollBar()->value() > 0, kLongWait);
        QVERIFY(test::xdotool(QStringLiteral("mousemove --sync 1 1"), kLongWait));
        QVERIFY(skipped->geometry().top() > list->geometry().bottom());
        QVERIFY2(watch.seen.isEmpty(), qPrintable(watch.seen.join(QStringLiteral("; "))));

        QVERIFY(clickOn(dlg->cancelButton()));
        QTRY_VERIFY_WITH_TIMEOUT(!alive, kLongWait);
    }
};

int main(int argc, char *argv[])
{
    const nuvexa::test::DisplayPlan plan{
        QSize(800, 600),
        "openbox",
        {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xdotool")},
        QStringLiteral(
            "the upload dialogs on a small screen need Xvfb, openbox and xdotool (installed by scripts/setup)")};
    return nuvexa::test::runOnPrivateDisplay<TestUploadSkipped>(argc, argv, plan, g_display, __FILE__);
}
#include "tst_uploadskipped.moc"
