// The boxes whose own "Message" and "OK" follow the system's language, whatever language the
// user chose: the login screen's alert and the upload page's sheet; the file table's upload
// sheet follows the chosen language. The program runs once on an English system and once with
// the environment naming Vietnamese (CTest runs both); the chosen language is always the other.
#include "screenshots.h"
#include "testenv.h"
#include "uploaddialogtest.h"

#include "core/app/localization.h"
#include "core/browser/listfiletablemodel.h"
#include "gui/login/login.h"
#include "gui/upload/popupupload.h"
#include "gui/upload/uploadfilepopup.h"
#include "gui/upload/uploadmessagesheet.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::test::EmulatorFixture;
using nuvexa::test::FakePicker;

namespace {

Language systemLanguage()
{
    return QLocale::system().language() == QLocale::Vietnamese ? Language::vietnamese : Language::english_us;
}

Language chosenLanguage()
{
    return systemLanguage() == Language::vietnamese ? Language::english_us : Language::vietnamese;
}

QString in(const char *text, Language language) { return localized(QString::fromLatin1(text), language); }

QMessageBox *visibleAlert(QWidget *parent)
{
    for (QMessageBox *box : parent->findChildren<QMessageBox *>())
        if (box->isVisible())
            return box;
    return nullptr;
}

}  // namespace

class TestSystemLanguage : public test::UploadDialogTest {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Both tables differ in the words checked here, or the program would prove nothing.
        QCOMPARE_NE(in("Message", Language::vietnamese), in("Message", Language::english_us));
        qInfo("system language %s, chosen language %s", qPrintable(languageRawValue(systemLanguage())),
              qPrintable(languageRawValue(chosenLanguage())));
    }

    void init()
    {
        QVERIFY(startFixture());
        LocalizationService::shared().setLanguage(chosenLanguage());
    }

    void cleanup()
    {
        stopFixture();
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    // A refused sign-in: the form speaks the chosen language, the alert's title and OK the
    // system's, and its message is the service's as it came.
    void loginAlertSpeaksTheSystemsLanguage()
    {
        gui::Login login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QTRY_COMPARE(login.greeting()->text(), in("Welcome Back", chosenLanguage()));
        QTest::keyClicks(login.emailField(), EmulatorFixture::demoEmail());
        QTest::keyClicks(login.passwordField(), QStringLiteral("wrong"));
        QTest::mouseClick(login.loginButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(visibleAlert(&login) != nullptr, 30000);
        QMessageBox *box = visibleAlert(&login);
        QCOMPARE(box->text(), QStringLiteral("Email or password is incorrect"));
        QCOMPARE(box->windowTitle(), in("Message", systemLanguage()));
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->buttons().first()->text(), in("OK", systemLanguage()));
        test::saveScreenshot(&login, test::screenshotDir(),
                             QStringLiteral("login_alert_system_") + languageRawValue(systemLanguage()));
        test::saveScreenshot(box, test::screenshotDir(),
                             QStringLiteral("login_alert_box_system_") + languageRawValue(systemLanguage()));
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        QTRY_VERIFY(!visibleAlert(&login));
    }

    // The sheet of each upload dialog, opened by picking an application bundle: the upload
    // page's sheet is titled in the system's language, the file table's in the chosen one, and
    // each keeps to it when the chosen language changes while it is open.
    void uploadSheetTitle_data()
    {
        QTest::addColumn<bool>("uploadPage");
        QTest::newRow("upload page's dialog") << true;
        QTest::newRow("file table's dialog") << false;
    }
    void uploadSheetTitle()
    {
        QFETCH(bool, uploadPage);
        QDir().mkpath(local(QStringLiteral("Tool.app")));
        ListFileTableModel table;
        QPointer<UploadDialogBase> dlg;
        if (uploadPage) {
            dlg = new PopupUpload(m_model.get(), {}, m_host.get(), m_store.get());
            dlg->open();
        } else {
            dlg = UploadFilePopup::present(m_host.get(), m_model.get(), &table, QString(), {}, m_store.get());
        }
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        auto *picker = new FakePicker;
        picker->setParent(dlg);
        dlg->setPicker(picker);
        picker->paths = {local(QStringLiteral("Tool.app"))};
        QTest::mouseClick(dlg->chooseButton(), Qt::LeftButton);
        QTRY_VERIFY(dlg->messageSheet());
        SheetAlertPopupUploadView *sheet = dlg->messageSheet();
        const Language expected = uploadPage ? systemLanguage() : chosenLanguage();
        QCOMPARE(sheet->titleLabel()->text(), in("Message", expected));
        QCOMPARE(sheet->windowTitle(), in("Message", expected));
        QCOMPARE(sheet->okButton()->text(), in("OK", expected));
        // The dialog under it speaks the chosen language.
        QCOMPARE(dlg->uploadButton()->text(), in("Upload", chosenLanguage()));
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        test::saveScreenshot(sheet, test::screenshotDir(),
                             QStringLiteral("%1_sheet_system_%2")
                                 .arg(uploadPage ? QStringLiteral("upload_page") : QStringLiteral("file_table"),
                                      languageRawValue(systemLanguage())));

        // The chosen language becomes the system's and back: the page's sheet never moves.
        LocalizationService::shared().setLanguage(systemLanguage());
        QTRY_COMPARE(sheet->titleLabel()->text(), in("Message", systemLanguage()));
        LocalizationService::shared().setLanguage(chosenLanguage());
        QTRY_COMPARE(dlg->uploadButton()->text(), in("Upload", chosenLanguage()));
        QCOMPARE(sheet->titleLabel()->text(), in("Message", expected));
        QCOMPARE(sheet->okButton()->text(), in("OK", expected));

        QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!dlg->messageSheet());
        dlg->close();
    }
};

NUVEXA_GUI_TEST_MAIN(TestSystemLanguage)
#include "tst_systemlanguage.moc"
