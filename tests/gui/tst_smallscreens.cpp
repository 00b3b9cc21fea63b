// The upload dialogs on small screens (800 x 600 by default; NUVEXA_TEST_SCREEN="1024x768" for
// another), in English and Vietnamese: each keeps the frame its screen gives it, wholly on the
// screen, with Upload and Cancel in sight and every line within reach of the keyboard, and the
// items it skipped named below the list of picked ones, never over it.
#include "screenshots.h"
#include "testenv.h"
#include "uploaddialogtest.h"

#include "core/app/localization.h"
#include "core/uploads/uploadmodel.h"
#include "gui/upload/popupupload.h"
#include "gui/upload/uploaddialogbase.h"
#include "gui/upload/uploadfilepopup.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>

#include <sys/stat.h>

using namespace nuvexa;
using namespace nuvexa::gui;

namespace {

QSize testScreen()
{
    const QList<QByteArray> parts = qgetenv("NUVEXA_TEST_SCREEN").split('x');
    if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toInt() > 0)
        return QSize(parts[0].toInt(), parts[1].toInt());
    return QSize(800, 600);
}

// Whether the whole of `w` is drawn: not cut by the edge of a scrolled area or of its window.
bool wholeInSight(const QWidget *w) { return w->visibleRegion().boundingRect() == w->rect(); }

QRect onScreen(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

}  // namespace

class TestSmallScreens : public test::UploadDialogTest {
    Q_OBJECT

    // Tabs (or back-tabs) from the focus until `target` has it; false when it never does.
    static bool tabTo(QWidget *target, bool back = false)
    {
        for (int i = 0; i < 30 && !target->hasFocus(); ++i) {
            QWidget *focus = QApplication::focusWidget();
            if (!focus)
                return false;
            QTest::keyClick(focus, back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        }
        return target->hasFocus();
    }

private slots:
    void init() { QVERIFY(startFixture()); }
    void cleanup()
    {
        stopFixture();
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    void uploadDialogKeepsItsButtonsInReach_data()
    {
        QTest::addColumn<bool>("filePopup");
        QTest::addColumn<int>("language");
        for (const auto &[name, language] :
             {std::pair{"English", Language::english_us}, std::pair{"Vietnamese", Language::vietnamese}}) {
            QTest::addRow("upload page's dialog, %s", name) << false << int(language);
            QTest::addRow("file table's dialog, %s", name) << true << int(language);
        }
    }
    void uploadDialogKeepsItsButtonsInReach()
    {
        QFETCH(bool, filePopup);
        QFETCH(int, language);
        LocalizationService::shared().setLanguage(Language(language));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(screen.size(), testScreen());
        m_host->setGeometry(screen);
        QVERIFY(makeFile(QStringLiteral("report.pdf")));

        UploadDialogBase *dlg = makeDialog(filePopup, {local(QStringLiteral("report.pdf"))});
        QPointer<UploadDialogBase> alive(dlg);
        dlg->open();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        QTest::mouseClick(dlg->chooseButton(), Qt::LeftButton);
        QTRY_COMPARE(m_model->selectedFileToUpload().size(), 1);

        // The frame its screen gives it, wholly on that screen, its buttons whole on it.
        QCOMPARE(dlg->size(), UploadDialogBase::sizeForScreen(screen.width(), filePopup ? 2.5 : 2.0));
        QVERIFY2(screen.contains(dlg->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(dlg->frameGeometry().x())
                                .arg(dlg->frameGeometry().y())
                                .arg(dlg->frameGeometry().width())
                                .arg(dlg->frameGeometry().height())));
        for (QWidget *button :
             {static_cast<QWidget *>(dlg->uploadButton()), static_cast<QWidget *>(dlg->cancelButton())}) {
            QVERIFY(button->isVisible());
            QVERIFY(screen.contains(onScreen(button)));
            QVERIFY(wholeInSight(button));
        }

        // The terms line is reached by Tab and brought into sight, and Space works it.
        QCheckBox *terms = dlg->termsCheckBox();
        QVERIFY(tabTo(terms));
        QTRY_VERIFY(wholeInSight(terms));
        QVERIFY(screen.contains(onScreen(terms)));
        QTest::keyClick(terms, Qt::Key_Space);
        QVERIFY(!m_model->isAgreeToUploadTerm());
        QVERIFY(!dlg->uploadButton()->isEnabled());
        QTest::keyClick(terms, Qt::Key_Space);
        QVERIFY(m_model->isAgreeToUploadTerm());
        // Back to the first line, then back again to the terms by Shift+Tab from the buttons.
        QVERIFY(tabTo(dlg->chooseButton()));
        QTRY_VERIFY(wholeInSight(dlg->chooseButton()));
        QVERIFY(tabTo(terms, true));
        QTRY_VERIFY(wholeInSight(terms));

        // Cancel, clicked where it is drawn, closes the dialog.
        QTest::mouseClick(dlg->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive);
    }

    // Enough files picked or dropped to fill the list, with a pipe and two items no longer there:
    // the "Skipped" text stands whole below the list, in the scrolled sections, and the list's
    // last rows, scrolled to, are drawn clear of it.
    void skippedTextSitsBelowTheList_data()
    {
        QTest::addColumn<bool>("filePopup");
        QTest::addColumn<bool>("dropped");  // the items come with the dialog, before it shows
        QTest::addColumn<int>("language");
        for (const auto &[name, language] :
             {std::pair{"English", Language::english_us}, std::pair{"Vietnamese", Language::vietnamese}}) {
            QTest::addRow("upload page's dialog, %s", name) << false << false << int(language);
            QTest::addRow("upload page's dialog, dropped, %s", name) << false << true << int(language);
            QTest::addRow("file table's dialog, %s", name) << true << false << int(language);
        }
    }
    void skippedTextSitsBelowTheList()
    {
        QFETCH(bool, filePopup);
        QFETCH(bool, dropped);
        QFETCH(int, language);
        LocalizationService::shared().setLanguage(Language(language));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        m_host->setGeometry(screen);
        QStringList picked;
        for (int i = 0; i < 15; ++i) {
            const QString name = QStringLiteral("report-%1.pdf").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(makeFile(name));
            picked << local(name);
        }
        QCOMPARE(::mkfifo(QFile::encodeName(local(QStringLiteral("pipe"))).constData(), 0600), 0);
        picked << local(QStringLiteral("pipe")) << local(QStringLiteral("gone.txt"))
               << local(QStringLiteral("Gone/with a rather long name that wraps on a small screen.txt"));

        QList<QUrl> urls;
        for (const QString &path : picked)
            urls << QUrl::fromLocalFile(path);
        UploadDialogBase *dlg =
            dropped ? new PopupUpload(m_model.get(), urls, m_host.get(), m_store.get()) : makeDialog(filePopup, picked);
        QPointer<UploadDialogBase> alive(dlg);
        dlg->open();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        if (!dropped)
            QTest::mouseClick(dlg->chooseButton(), Qt::LeftButton);
        QTRY_COMPARE(m_model->selectedFileToUpload().size(), 15);
        QLabel *skipped = dlg->skippedLine();
        QTRY_VERIFY(skipped->isVisible());
        QVERIFY(skipped->text().contains(QStringLiteral("(3)")));

        QListView *list = dlg->pickedList();
        QCOMPARE(skipped->parentWidget(), list->parentWidget());
        // Laid out once the dialog has served what showing the text asked.
        QTRY_VERIFY2(skipped->geometry().top() > list->geometry().bottom(),
                     qPrintable(QStringLiteral("list %1..%2, skipped text from %3")
                                    .arg(list->geometry().top())
                                    .arg(list->geometry().bottom())
                                    .arg(skipped->geometry().top())));
        QVERIFY(skipped->height() >= skipped->heightForWidth(skipped->width()));
        QWidget *content = skipped->parentWidget();
        QVERIFY(content->rect().contains(skipped->geometry()));

        // The list scrolled to its end: its last row is drawn where no other widget lies.
        list->scrollToBottom();
        const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
        const QRect lastRow(list->viewport()->mapTo(content, list->visualRect(last).topLeft()),
                            list->visualRect(last).size());
        QVERIFY(list->geometry().contains(lastRow));
        QVERIFY(!skipped->geometry().intersects(lastRow));
        const QString kind = filePopup ? QStringLiteral("file")
            : dropped                  ? QStringLiteral("dropped")
                                       : QStringLiteral("page");
        test::saveScreenshot(dlg, test::screenshotDir(),
                             QStringLiteral("upload_skipped_%1_%2_%3x%4")
                                 .arg(kind, languageRawValue(Language(language)))
                                 .arg(screen.width())
                                 .arg(screen.height()));

        QTest::mouseClick(dlg->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive);
    }
};

NUVEXA_GUI_TEST_MAIN_ON_SCREEN(TestSmallScreens, testScreen().width(), testScreen().height())
#include "tst_smallscreens.moc"
