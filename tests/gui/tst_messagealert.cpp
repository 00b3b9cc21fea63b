// The shared result box: plain text, translated fixed texts, one close callback, reuse, and an
// icon that follows the outcome.
#include "screenshots.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "gui/components/messagealert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

using namespace nuvexa;
using namespace nuvexa::gui;

// Opens message boxes on a throwaway parent widget and checks their text, icon, closing and reuse,
// without a service or a login. Each test holds its box in a QPointer, which turns null when the
// box is deleted, so the box's lifetime can be watched without owning it. There is no init() here:
// a test that changes the shared language has to set it back to English itself.
class TestMessageAlert : public QObject {
    Q_OBJECT
private slots:
    void showsPlainTextAndCallsBackOnce_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("OK") << false;
        QTest::newRow("Escape") << true;
    }
    void showsPlainTextAndCallsBackOnce()
    {
        QFETCH(bool, escape);
        QWidget parent;
        parent.show();
        int closed = 0;
        // The markup must appear literally, tags included. The callback refers to the local
        // counter, so the box has to be gone before this function returns.
        QPointer<QMessageBox> box = MessageAlert::open(&parent, QStringLiteral("<b>x</b>"), [&] { ++closed; });
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), QStringLiteral("<b>x</b>"));
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        if (escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->buttons().first()->click();
        // Closing must also delete the box, which may need a turn of the event loop. Counting only
        // afterwards also catches a second call made while the box is being destroyed.
        QTRY_VERIFY(!box);
        QCOMPARE(closed, 1);
    }

    // A short text (an "Added" outcome) still leaves the box wide enough for its title and
    // text, in either language.
    void shortTextKeepsTheTitle_data()
    {
        QTest::addColumn<Language>("language");
        QTest::newRow("English") << Language::english_us;
        QTest::newRow("Vietnamese") << Language::vietnamese;
    }
    void shortTextKeepsTheTitle()
    {
        QFETCH(Language, language);
        LocalizationService::shared().setLanguage(language);
        QWidget parent;
        parent.resize(800, 600);
        parent.show();
        QPointer<QMessageBox> box =
            MessageAlert::openShown(&parent, QStringLiteral("OK"), {}, {}, MessageAlert::Outcome::NotError);
        // The sizes are final only once the box is on screen, so the clipping check has to wait
        // for this.
        QVERIFY(QTest::qWaitForWindowExposed(box));
        test::verifyNothingClipped(&parent, true);
        box->close();
        // Needed after the Vietnamese row, since the tests that follow share the same language
        // setting.
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    void translatesFixedTexts()
    {
        QWidget parent;
        LocalizationService::shared().setLanguage(Language::vietnamese);
        QPointer<QMessageBox> box = MessageAlert::open(&parent, QStringLiteral("Server error"));
        // Checked apart from the comparison below: with a missing translation, localized() could
        // hand back the English text and the two would still be equal.
        QVERIFY(box->text() != QStringLiteral("Server error"));
        QCOMPARE(box->text(), localized(QStringLiteral("Server error"), Language::vietnamese));
        box->close();
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    void reusesAVisibleBox()
    {
        QWidget parent;
        parent.show();
        QPointer<QMessageBox> first = MessageAlert::open(&parent, QStringLiteral("one"));
        // Passing the open box as the last argument makes the call reuse it: both pointers must be
        // the same object, with "two" in place of "one".
        QPointer<QMessageBox> second = MessageAlert::open(&parent, QStringLiteral("two"), {}, first);
        QCOMPARE(first.data(), second.data());
        QCOMPARE(second->text(), QStringLiteral("two"));
        second->close();
    }

    // A success is shown with the information icon, an error (or an outcome the caller cannot
    // tell) with the warning icon; a reused box takes the newer outcome's icon.
    void iconFollowsTheOutcome()
    {
        QWidget parent;
        parent.show();
        QPointer<QMessageBox> box =
            MessageAlert::open(&parent, QStringLiteral("Success"), {}, {}, MessageAlert::Outcome::NotError);
        QCOMPARE(box->icon(), QMessageBox::Information);
        // The reused box starts with the information icon, so a warning icon afterwards proves
        // that the icon is set again and not only on creation.
        QPointer<QMessageBox> again =
            MessageAlert::open(&parent, QStringLiteral("Server error"), {}, box, MessageAlert::Outcome::Error);
        QCOMPARE(again.data(), box.data());
        QCOMPARE(again->icon(), QMessageBox::Warning);
        again->close();
        // No outcome is given, so this covers the default, which must warn rather than look like a
        // success.
        QPointer<QMessageBox> unknown = MessageAlert::open(&parent, QStringLiteral("Connection error"));
        QCOMPARE(unknown->icon(), QMessageBox::Warning);
        unknown->close();
    }
};

// As the test class is declared in a .cpp file, its generated .moc file has to be included below
// it.
NUVEXA_GUI_TEST_MAIN(TestMessageAlert)
#include "tst_messagealert.moc"
