// What the upload dialogs show of their own starts of uploads, and where the outcomes of a
// start go once its dialog has closed: a window-level box, never a later dialog.
#include "messagelines.h"
#include "screenshots.h"
#include "testenv.h"
#include "uploaddialogtest.h"

#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/lateoutcomes.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/outcomesbox.h"
#include "gui/upload/uploadfilepopup.h"
#include "gui/upload/uploadmessagesheet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>
#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::emu::Fault;
using nuvexa::test::EmulatorFixture;

class TestUploadOutcomes : public test::UploadDialogTest {
    Q_OBJECT

    // The service refuses every address ("Storage full"), each answer `delayMs` late.
    void refuseAddresses(int delayMs, int times = -1)
    {
        Fault refuse;
        refuse.status = 500;
        refuse.body = "{\"code\":500,\"msg\":\"Storage full\"}";
        refuse.delayMs = delayMs;
        refuse.times = times;
        (*m_emu)->addFault("/api/session/upload", refuse);
    }
    int addressRequests()
    {
        int n = 0;
        for (const auto &r : (*m_emu)->requests())
            n += r.path == "/api/session/upload";
        return n;
    }
    // Uploads `urls` from a file table's dialog and closes it by the sheet's OK while its
    // call is out.
    void uploadAndClose(const QList<QUrl> &urls)
    {
        ListFileTableModel table;
        auto dlg = UploadFilePopup::present(m_host.get(), m_model.get(), &table, QString(), urls, m_store.get());
        QTRY_VERIFY_WITH_TIMEOUT(dlg->uploadButton()->isEnabled(), 30000);
        QTest::mouseClick(dlg->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY(dlg->messageSheet());
        QTest::mouseClick(dlg->messageSheet()->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!dlg);
        QVERIFY(m_model->isLoadingData());
    }

private slots:
    void init() { QVERIFY(startFixture()); }
    void cleanup() { stopFixture(); }

    // The window-level box of a late refusal is no modal box: the window under it still takes
    // the user's click.
    void lateRefusalBoxLeavesTheWindowFree()
    {
        m_model->setLateOutcomes(WindowOutcomes::of(m_host.get()));
        QVERIFY(makeFile(QStringLiteral("free.txt"), "x"));
        refuseAddresses(1500, 1);
        uploadAndClose({QUrl::fromLocalFile(local(QStringLiteral("free.txt")))});
        OutcomesBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = m_host->findChild<OutcomesBox *>()) != nullptr, 30000);
        QVERIFY(box->isVisible());
        QPushButton probe(QStringLiteral("probe"), m_host.get());
        probe.move(10, 10);
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        QSignalSpy clicked(&probe, &QPushButton::clicked);
        QTest::mouseClick(m_host->windowHandle(), Qt::LeftButton, {}, probe.mapTo(m_host.get(), probe.rect().center()));
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!QApplication::activeModalWidget());
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_host->findChild<OutcomesBox *>());
    }

    // Refusals that arrive once the dialog has closed show over the window in one box that
    // names each refused file, stays within the screen with OK showing, and does not turn up
    // in the next dialog.
    void lateRefusalsShowAtWindowLevel()
    {
        constexpr int kFiles = 300;
        m_model->setLateOutcomes(WindowOutcomes::of(m_host.get()));
        QList<QUrl> urls;
        for (int i = 0; i < kFiles; ++i) {
            QVERIFY(makeFile(QStringLiteral("late/f%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x"));
            urls << QUrl::fromLocalFile(local(QStringLiteral("late/f%1.txt").arg(i, 3, 10, QLatin1Char('0'))));
        }
        // The first answers wait until the dialog has closed; the requests after them wait
        // for their connections.
        refuseAddresses(1500, 8);
        refuseAddresses(0);
        uploadAndClose(urls);
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->isLoadingData(), 60000);
        (*m_emu)->clearFaults();
        QCOMPARE(m_host->findChildren<OutcomesBox *>().size(), 1);
        auto *box = m_host->findChild<OutcomesBox *>();
        QTRY_COMPARE(box->lines().size(), kFiles);
        box->flush();
        const QString text = box->textArea()->toPlainText();
        for (const QUrl &url : urls)
            QVERIFY2(text.contains(url.toLocalFile() + QStringLiteral(": Storage full")),
                     qPrintable(url.toLocalFile() + QStringLiteral(" in:\n")
                                + box->lines().filter(QStringLiteral("f24")).join('\n')));
        // Wholly inside the screen's available area, with OK inside it too.
        const QRect area = box->screen()->availableGeometry();
        QVERIFY2(area.contains(box->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(box->frameGeometry().x())
                                .arg(box->frameGeometry().y())
                                .arg(box->frameGeometry().width())
                                .arg(box->frameGeometry().height())));
        QVERIFY(box->okButton()->isVisible());
        QVERIFY(area.contains(QRect(box->okButton()->mapToGlobal(QPoint(0, 0)), box->okButton()->size())));
        QVERIFY(!m_model->isShowAlert());
        // Every refused file has its failed row.
        QCOMPARE(m_model->listUploadingFile().size(), kFiles);
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_host->findChild<OutcomesBox *>());
        // Nothing is kept for the next dialog.
        ListFileTableModel table;
        auto next = UploadFilePopup::present(m_host.get(), m_model.get(), &table, QString());
        QTest::qWait(50);  // a sheet would open from the same turn of the event loop
        QVERIFY(!next->messageSheet());
        next->close();
    }

    // Refusals of a dialog that closed with its call out show at window level, never in the
    // dialog opened after it.
    void closedDialogRefusalsSkipTheNextDialog()
    {
        m_model->setLateOutcomes(WindowOutcomes::of(m_host.get()));
        QList<QUrl> urls;
        for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
            QVERIFY(makeFile(QString::fromLatin1(name)));
            urls << QUrl::fromLocalFile(local(QString::fromLatin1(name)));
        }
        refuseAddresses(1500);
        uploadAndClose(urls);
        // The next dialog, opened at once.
        ListFileTableModel nextTable;
        auto next = UploadFilePopup::present(m_host.get(), m_model.get(), &nextTable, QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_host->findChild<OutcomesBox *>(), 10000);
        auto *box = m_host->findChild<OutcomesBox *>();
        QTRY_COMPARE_WITH_TIMEOUT(box->lines().size(), 3, 10000);
        for (const QUrl &url : urls)
            QVERIFY(box->lines().contains(url.toLocalFile() + QStringLiteral(": Storage full")));
        QVERIFY(!next->messageSheet());
        QVERIFY(!next->loadingScreen()->isActive());
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_host->findChild<OutcomesBox *>());
        QVERIFY(!next->messageSheet());
        next->close();
    }

    // A dialog opened while an earlier one's call is out follows only its own: no overlay, and
    // nothing of the earlier call's outcome, whichever it is.
    void laterDialogIsFreeOfAnEarlierCall_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("address given") << false;
        QTest::newRow("address refused") << true;
    }
    void laterDialogIsFreeOfAnEarlierCall()
    {
        QFETCH(bool, refused);
        m_model->setLateOutcomes(WindowOutcomes::of(m_host.get()));
        QVERIFY(makeFile("early.txt"));
        QVERIFY(makeFile("later.txt"));
        if (refused) {
            refuseAddresses(1500, 1);
        } else {
            m_emu->delay("/api/session/upload", 1500);
        }
        uploadAndClose({QUrl::fromLocalFile(local("early.txt"))});
        ListFileTableModel laterTable;
        auto later = UploadFilePopup::present(m_host.get(), m_model.get(), &laterTable, QString(),
                                              {QUrl::fromLocalFile(local("later.txt"))}, m_store.get());
        QVERIFY(!later->loadingScreen()->isActive());
        QTRY_VERIFY(later->uploadButton()->isEnabled());
        // The earlier call ends while the later dialog is open.
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->isLoadingData(), 10000);
        QTest::qWait(50);  // a sheet would open from the same turn of the event loop
        QVERIFY(!later->messageSheet());
        QVERIFY(!later->loadingScreen()->isActive());
        QVERIFY(later->uploadButton()->isEnabled());
        QCOMPARE(bool(m_host->findChild<OutcomesBox *>()), refused);
        if (refused)
            QTRY_COMPARE(m_host->findChild<OutcomesBox *>()->lines(),
                         QStringList{local("early.txt") + QStringLiteral(": Storage full")});
        // Its own start is its own: busy, then "Uploading".
        QTest::mouseClick(later->uploadButton(), Qt::LeftButton);
        QVERIFY(later->loadingScreen()->isActive());
        QTRY_VERIFY(later->messageSheet());
        QCOMPARE(later->messageSheet()->messageLabel()->text(), QStringLiteral("Uploading"));
        later->messageSheet()->okButton()->click();
        QTRY_VERIFY(!later);
    }

    // A refusal of a dialog that closed with its call out, arriving while a later dialog shows
    // "Uploading" of its own call: the later dialog and the engine's alert keep "Uploading"
    // (neither lowered nor replaced), and the refusal shows in the window's box.
    void earlierRefusalLeavesTheLaterAlertAsItIs()
    {
        m_model->setLateOutcomes(WindowOutcomes::of(m_host.get()));
        QVERIFY(makeFile("early.txt"));
        QVERIFY(makeFile("later.txt"));
        refuseAddresses(3000, 1);
        uploadAndClose({QUrl::fromLocalFile(local("early.txt"))});
        // The earlier request has taken its fault; the later one stays out past its refusal.
        QTRY_COMPARE(addressRequests(), 1);
        m_emu->delay("/api/session/upload", 8000);
        ListFileTableModel laterTable;
        auto later = UploadFilePopup::present(m_host.get(), m_model.get(), &laterTable, QString(),
                                              {QUrl::fromLocalFile(local("later.txt"))}, m_store.get());
        QTRY_VERIFY(later->uploadButton()->isEnabled());
        QTest::mouseClick(later->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY(later->messageSheet());
        MessageText *label = later->messageSheet()->messageLabel();
        QCOMPARE(label->text(), QStringLiteral("Uploading"));
        QCOMPARE(m_model->alertMsg(), QStringLiteral("Uploading"));

        QTRY_VERIFY_WITH_TIMEOUT(m_host->findChild<OutcomesBox *>(QStringLiteral("uploadOutcomes")), 10000);
        auto *box = m_host->findChild<OutcomesBox *>(QStringLiteral("uploadOutcomes"));
        QTRY_COMPARE(box->lines(), QStringList{local("early.txt") + QStringLiteral(": Storage full")});
        QVERIFY2(later->loadingScreen()->isActive(), "the later call must still be out");
        QCOMPARE(label->text(), QStringLiteral("Uploading"));
        QVERIFY(m_model->isShowAlert());
        QCOMPARE(m_model->alertMsg(), QStringLiteral("Uploading"));
        QVERIFY(m_model->successGetUploadLinkStorage());

        QTest::mouseClick(later->messageSheet()->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!later);
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
    }

    // An upload of many files whose address requests the service answers, after a few, late
    // with "session gone": the service's message is told once with how many files did not
    // start. With the dialog open, in its sheet, whose first count is the final one, once the
    // overlay is off; with the dialog left through its "Uploading" sheet, in the window's box.
    void sessionEndOfAnUpload_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("dialog open") << false;
        QTest::newRow("dialog closed") << true;
    }
    void sessionEndOfAnUpload()
    {
        QFETCH(bool, closed);
        constexpr int kFiles = 300;
        constexpr int kAnswered = 3;
        m_model->setLateOutcomes(WindowOutcomes::of(m_host.get()));
        QList<QUrl> urls;
        for (int i = 0; i < kFiles; ++i) {
            const QString name = QStringLiteral("gone/f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(makeFile(name, "x"));
            urls << QUrl::fromLocalFile(local(name));
        }
        Fault asUsual;  // the first ones are answered as usual
        asUsual.times = kAnswered;
        (*m_emu)->addFault("/api/session/upload", asUsual);
        Fault gone;
        gone.expireSession = true;
        gone.delayMs = closed ? 1500 : 300;  // time to leave the dialog first
        gone.times = -1;
        (*m_emu)->addFault("/api/session/upload", gone);
        const QString told = QStringLiteral("Session expired\nFiles not started: %1").arg(kFiles - kAnswered);
        if (closed) {
            uploadAndClose(urls);
            OutcomesBox *box = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                (box = m_host->findChild<OutcomesBox *>(QStringLiteral("uploadOutcomes"))) != nullptr, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(box->textArea()->toPlainText().contains(QLatin1String("Files not started")),
                                     30000);
            QCOMPARE(box->textArea()->toPlainText(), told);
            QCOMPARE(m_host->findChildren<OutcomesBox *>().size(), 1);
            QTest::mouseClick(box->okButton(), Qt::LeftButton);
            QTRY_VERIFY(!m_host->findChild<OutcomesBox *>());
        } else {
            ListFileTableModel table;
            auto dlg = UploadFilePopup::present(m_host.get(), m_model.get(), &table, QString(), urls, m_store.get());
            QTRY_VERIFY_WITH_TIMEOUT(dlg->uploadButton()->isEnabled(), 30000);
            QTest::mouseClick(dlg->uploadButton(), Qt::LeftButton);
            QTRY_VERIFY(dlg->messageSheet());
            QCOMPARE(dlg->messageSheet()->messageLabel()->text(), QStringLiteral("Uploading"));
            // Read as the window shows it, each turn of the event loop.
            QString firstCount;
            for (int turns = 0; firstCount.isEmpty() && dlg && dlg->messageSheet() && turns < 60000; ++turns) {
                QTest::qWait(1);
                if (dlg && dlg->messageSheet()) {
                    const QString shown = dlg->messageSheet()->messageLabel()->text();
                    if (shown.contains(QLatin1String("Files not started")))
                        firstCount = shown;
                }
            }
            QCOMPARE(firstCount, told);
            QTRY_VERIFY(!dlg->loadingScreen()->isActive());
            QCOMPARE(dlg->messageSheet()->messageLabel()->text(), told);
            QVERIFY(!m_host->findChild<OutcomesBox *>());
            QTest::mouseClick(dlg->messageSheet()->okButton(), Qt::LeftButton);
            QTRY_VERIFY(!dlg);
        }
        QVERIFY(Settings::instance().logIsLogin());
    }

    // The sheet shows "Uploading", then the refusals of the dialog's own call in its place, as
    // plain text; OK closes the dialog that started them.
    void sheetShowsItsOwnCallsMessages()
    {
        QVERIFY(makeFile("s.txt"));
        Fault refuse;
        refuse.status = 500;
        refuse.body = "{\"code\":500,\"msg\":\"first <b>text</b>\"}";
        refuse.delayMs = 300;
        (*m_emu)->addFault("/api/session/upload", refuse);
        ListFileTableModel table;
        auto dlg = UploadFilePopup::present(m_host.get(), m_model.get(), &table, QString(),
                                            {QUrl::fromLocalFile(local("s.txt"))}, m_store.get());
        QTRY_VERIFY(dlg->uploadButton()->isEnabled());
        QTest::mouseClick(dlg->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY(dlg->messageSheet());
        MessageText *label = dlg->messageSheet()->messageLabel();
        QCOMPARE(label->text(), QStringLiteral("Uploading"));
        QTRY_COMPARE(label->text(), local("s.txt") + QStringLiteral(": first <b>text</b>"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(dlg->messageSheet()->size(), QSize(300, 150));
        QVERIFY(!dlg->loadingScreen()->isActive());
        QTest::mouseClick(dlg->messageSheet()->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!dlg);
    }

    // A refused file with a 250-character name: the sheet keeps its 300 x 150, the path breaks
    // inside its width with every line centred, and End on the text brings the reason into view.
    void longNameRefusalShowsItsReason()
    {
        const QString name = QString(246, QLatin1Char('n')) + QStringLiteral(".txt");
        QCOMPARE(name.size(), 250);
        QVERIFY(makeFile(name));
        Fault refuse;
        refuse.status = 500;
        refuse.body = "{\"code\":500,\"msg\":\"Storage full\"}";
        refuse.delayMs = 300;
        (*m_emu)->addFault("/api/session/upload", refuse);
        ListFileTableModel table;
        auto dlg = UploadFilePopup::present(m_host.get(), m_model.get(), &table, QString(),
                                            {QUrl::fromLocalFile(local(name))}, m_store.get());
        QTRY_VERIFY(dlg->uploadButton()->isEnabled());
        QTest::mouseClick(dlg->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY(dlg->messageSheet());
        SheetAlertPopupUploadView *sheet = dlg->messageSheet();
        MessageText *text = sheet->messageLabel();
        const QString message = local(name) + QStringLiteral(": Storage full");
        QTRY_COMPARE(text->text(), message);
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QCOMPARE(sheet->size(), QSize(300, 150));
        QCOMPARE(text->toPlainText(), message);
        QCOMPARE(sheet->messageArea()->horizontalScrollBar()->maximum(), 0);
        const QString misplaced = test::misplacedLine(text);
        QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
        test::verifyNothingClipped(sheet, true);
        test::saveScreenshot(sheet, test::screenshotDir(), QStringLiteral("upload_sheet_long_name"));
        // By the keyboard: Tab from OK to the text, End to its last line.
        QCOMPARE(QApplication::focusWidget(), sheet->okButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), text);
        QTest::keyClick(text, Qt::Key_End);
        const int reason = int(message.lastIndexOf(QStringLiteral("Storage full")));
        QVERIFY(test::textShown(text, reason, 12));
        test::saveScreenshot(sheet, test::screenshotDir(), QStringLiteral("upload_sheet_long_name_end"));
        QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!dlg);
    }

    // Refused paths with a folder whose name and "/" fill a line of the sheet's message to
    // within a pixel of its room, a table of how near. The line breaks after the "/", whose
    // glyph reaches past its advance: Qt wraps on the glyphs' reach and centres the line on
    // their advance, so the line's extent as the centred start plus the natural width runs a
    // fraction of a pixel past the room; what is painted stays within it.
    void longRefusalLinesStayInTheirRoom_data()
    {
        QTest::addColumn<double>("nearest");  // how near the line's natural width comes to the room
        QTest::addColumn<double>("farthest");
        QTest::newRow("within 1/4 pixel") << 0.0 << 0.25;
        QTest::newRow("1/4 to 1/2 pixel") << 0.25 << 0.5;
        QTest::newRow("1/2 to 3/4 pixel") << 0.5 << 0.75;
        QTest::newRow("3/4 to 1 pixel") << 0.75 << 1.0;
    }
    void longRefusalLinesStayInTheirRoom()
    {
        QFETCH(double, nearest);
        QFETCH(double, farthest);
        // The room the message has with its scroll bar shown, as the refusal's will, and its font.
        int room = 0;
        QFont font;
        {
            SheetAlertPopupUploadView probe(nullptr, m_host.get());
            probe.setMessage(QString(400, QLatin1Char('n')));
            probe.show();
            QVERIFY(QTest::qWaitForWindowExposed(&probe));
            QTRY_VERIFY(probe.messageLabel()->verticalScrollBar()->isVisible());
            room = probe.messageLabel()->viewport()->width();
            font = probe.messageLabel()->document()->defaultFont();
        }
        const auto widthOf = [&font](const QString &text) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(100000);
            layout.endLayout();
            return line.naturalTextWidth();
        };
        // A folder name that with its "/" comes that near the room.
        const QString letters = QStringLiteral("ijlrtfscevxyz");
        QStringList fills{QString()};
        for (QChar a : letters) {
            fills << QString(a);
            for (QChar b : letters)
                fills << QString(a) + b;
        }
        QString folder;
        for (int n = 1; folder.isEmpty() && n < 120; ++n) {
            for (const QString &fill : std::as_const(fills)) {
                const QString candidate = QString(n, QLatin1Char('n')) + fill;
                const qreal width = widthOf(candidate + QLatin1Char('/'));
                if (width > room - farthest && width <= room - nearest) {
                    folder = candidate;
                    break;
                }
            }
        }
        QVERIFY2(!folder.isEmpty(), qPrintable(QStringLiteral("no folder fills %1 pixels").arg(room)));
        const QString name =
            QStringLiteral("x ") + folder + QLatin1Char('/') + QString(120, QLatin1Char('n')) + QStringLiteral(".txt");
        QVERIFY(makeFile(name));
        refuseAddresses(300);
        ListFileTableModel table;
        auto dlg = UploadFilePopup::present(m_host.get(), m_model.get(), &table, QString(),
                                            {QUrl::fromLocalFile(local(name))}, m_store.get());
        QTRY_VERIFY(dlg->uploadButton()->isEnabled());
        QTest::mouseClick(dlg->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY(dlg->messageSheet());
        SheetAlertPopupUploadView *sheet = dlg->messageSheet();
        MessageText *text = sheet->messageLabel();
        QTRY_COMPARE(text->text(), local(name) + QStringLiteral(": Storage full"));
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QTRY_VERIFY(text->verticalScrollBar()->isVisible());
        QCOMPARE(text->viewport()->width(), room);
        // The folder and its "/" are a line of their own, whose start plus natural width lies
        // past the room, by less than a pixel.
        bool found = false;
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
            const QTextLayout *layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                if (block.text().mid(line.textStart(), line.textLength()) != folder + QLatin1Char('/'))
                    continue;
                found = true;
                const qreal right = line.cursorToX(line.textStart()) + line.naturalTextWidth();
                QVERIFY2(right > room && right < room + 1, qPrintable(QString::number(right)));
            }
        }
        QVERIFY2(found, qPrintable(folder));
        int lines = 0;
        const QString misplaced = test::misplacedLine(text, &lines);
        QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
        QVERIFY(lines >= 3);
        QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!dlg);
    }

    // A picked local file whose name holds an override: the picked list shows it without bidi
    // controls, and in the sheet the words after it (the service's reason, the request to zip
    // the bundles) read in their order. Two refused bundles leave the refusal flag set (it
    // flips once per refusal); the sheet's OK clears it.
    void localNameLeavesTheSheetsWordsInOrder_data()
    {
        QTest::addColumn<bool>("bundles");
        QTest::newRow("the service refuses the file") << false;
        QTest::newRow("two bundles refused") << true;
    }
    void localNameLeavesTheSheetsWordsInOrder()
    {
        QFETCH(bool, bundles);
        const auto hasBidiControl = [](const QString &text) {
            return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
                const char16_t u = c.unicode();
                return (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0x200e || u == 0x200f
                    || u == 0x061c;
            });
        };
        // Shown with its override, "plain<RLO>txt.exe" reads "plainexe.txt", and the override
        // runs on into whatever follows it on its line.
        const QString name = bundles ? QStringLiteral(u"plain\u202Etxt.app") : QStringLiteral(u"plain\u202Etxt.exe");
        const QString shown =
            m_dir->path() + (bundles ? QStringLiteral("/plaintxt.app") : QStringLiteral("/plaintxt.exe"));
        QStringList picked{local(name)};
        if (bundles) {
            QVERIFY(QDir().mkpath(local(name)));
            QVERIFY(QDir().mkpath(local(QStringLiteral("Other.app"))));
            picked << local(QStringLiteral("Other.app"));
        } else {
            QVERIFY(makeFile(name));
            Fault refuse;
            refuse.status = 500;
            refuse.body = "{\"code\":500,\"msg\":\"Storage full\"}";
            refuse.delayMs = 300;
            (*m_emu)->addFault("/api/session/upload", refuse);
        }
        ListFileTableModel table;
        auto dlg = UploadFilePopup::present(m_host.get(), m_model.get(), &table, QString(), {}, m_store.get());
        auto *picker = new test::FakePicker;
        picker->setParent(dlg);
        dlg->setPicker(picker);
        picker->paths = picked;
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        QTest::mouseClick(dlg->chooseButton(), Qt::LeftButton);
        QCOMPARE(picker->picks, 1);
        QString expected;
        if (bundles) {
            expected = QStringLiteral("Please zip file ") + shown + QStringLiteral(" before upload.\nPlease zip file ")
                + local(QStringLiteral("Other.app")) + QStringLiteral(" before upload.");
        } else {
            const QModelIndex row = dlg->pickedList()->model()->index(0, 0);
            QCOMPARE(row.data().toString(), shown);
            QCOMPARE(row.data(Qt::ToolTipRole).toString(), shown);
            QTRY_VERIFY(dlg->uploadButton()->isEnabled());
            QTest::mouseClick(dlg->uploadButton(), Qt::LeftButton);
            expected = shown + QStringLiteral(": Storage full");
        }
        QTRY_VERIFY(dlg->messageSheet());
        MessageText *text = dlg->messageSheet()->messageLabel();
        QTRY_COMPARE(text->text(), expected);
        QVERIFY2(!hasBidiControl(text->toPlainText()), qPrintable(text->toPlainText()));
        if (bundles)
            QVERIFY(m_model->isValidUploadFile());
        QTest::mouseClick(dlg->messageSheet()->okButton(), Qt::LeftButton);
        QVERIFY(!m_model->isValidUploadFile());
        if (dlg)
            dlg->close();
    }

    // The window's box from the keyboard: F6 in the window reaches it, Tab goes between its
    // lines and OK, Return and Escape close it (whichever has the focus).
    void theBoxByKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }
    void theBoxByKeys()
    {
        QFETCH(int, key);
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        WindowOutcomes::of(m_host.get())->lines(QStringLiteral("upload"))->add(QStringLiteral("a.txt: refused"), true);
        QTRY_VERIFY(m_host->findChild<OutcomesBox *>());
        QPointer<OutcomesBox> box = m_host->findChild<OutcomesBox *>();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // The keyboard in the window (this platform hands it to every window it shows; a desktop's
        // window manager leaves it where it was): F6 there brings the box forward with the focus.
        m_host->activateWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), m_host->windowHandle());
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_F6);
        QTRY_COMPARE(QGuiApplication::focusWindow(), box->windowHandle());
        QVERIFY(box->isAncestorOf(QApplication::focusWidget()));
        box->okButton()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box->textArea());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box->okButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), box->textArea());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QTRY_VERIFY(!box);
    }
};

NUVEXA_GUI_TEST_MAIN(TestUploadOutcomes)
#include "tst_uploadoutcomes.moc"
