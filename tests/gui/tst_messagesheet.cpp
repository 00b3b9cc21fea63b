// The body of every message sheet: a message longer than the sheet's fixed 300 x 150 frame
// scrolls inside it, and its last line can be reached from the keyboard; a word longer than a
// line breaks inside the width, every line centred, and the text stays as it was given.
#include "messagelines.h"
#include "screenshots.h"
#include "testenv.h"

#include "gui/components/messagesheet.h"
#include "gui/sheets/operationsheet.h"

#include <QApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cmath>
#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;

namespace {

class PlainSheet : public MessageSheet {
public:
    PlainSheet() : MessageSheet(nullptr) { setFixedSize(300, 150); }
};

QString linesOf(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Line %1 of the message").arg(i);
    return lines.join(QLatin1Char('\n'));
}

// Where the text's last line begins.
int lastLineStart(const QString &text) { return int(text.lastIndexOf(QLatin1Char('\n')) + 1); }

}  // namespace

class TestMessageSheet : public QObject {
    Q_OBJECT
private slots:
    void longMessageScrollsToItsLastLine_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("lines");
        for (const char *kind : {"plain", "result box"}) {
            QTest::addRow("%s, 1 line", kind) << QString::fromLatin1(kind) << 1;
            QTest::addRow("%s, 4 lines", kind) << QString::fromLatin1(kind) << 4;
            QTest::addRow("%s, 30 lines", kind) << QString::fromLatin1(kind) << 30;
        }
    }
    void longMessageScrollsToItsLastLine()
    {
        QFETCH(QString, kind);
        QFETCH(int, lines);
        std::unique_ptr<MessageSheet> sheet;
        if (kind == QLatin1String("plain")) {
            sheet = std::make_unique<PlainSheet>();
            sheet->messageLabel()->setText(linesOf(lines));
        } else {
            sheet = std::make_unique<OperationResultBox>(SheetLook::Table, linesOf(lines), false, nullptr, nullptr,
                                                         nullptr);
        }
        sheet->show();
        QVERIFY(QTest::qWaitForWindowActive(sheet.get()));
        // 300 wide; at least 150 high, and the result box as high as its title, icon and OK need.
        QCOMPARE(sheet->width(), 300);
        QVERIFY(sheet->height() >= 150);
        test::verifyNothingClipped(sheet.get(), true);
        QVERIFY(sheet->okButton()->isVisible());
        QVERIFY(sheet->rect().contains(sheet->okButton()->geometry()));

        MessageText *text = sheet->messageLabel();
        const QString message = linesOf(lines);
        QCOMPARE(text->text(), message);
        int laidOut = 0;
        const QString misplaced = test::misplacedLine(text, &laidOut);
        QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
        QCOMPARE(laidOut, lines);  // each short line on a line of its own
        QVERIFY(test::textShown(text, 0, 4));  // the first line
        const int last = lastLineStart(message);
        const bool fits = test::textShown(text, last, int(message.size()) - last);
        QCOMPARE(fits, sheet->messageArea()->verticalScrollBar()->maximum() == 0);
        if (fits) {
            // Fewer lines than the room: as much room above them as below.
            const QRectF all =
                test::textRect(text, 0, int(message.size())).translated(text->viewport()->geometry().topLeft());
            const qreal above = all.top();
            const qreal below = text->height() - all.bottom();
            QVERIFY2(std::abs(above - below) <= 2,
                     qPrintable(QStringLiteral("%1 above, %2 below").arg(above).arg(below)));
        }

        // OK has the focus; Tab reaches the text, whose page keys scroll it to the end.
        QCOMPARE(sheet->focusWidget(), sheet->okButton());
        QTest::keyClick(sheet->focusWidget(), Qt::Key_Tab);
        QCOMPARE(sheet->focusWidget(), sheet->messageArea());
        for (int i = 0; i < lines; ++i)
            QTest::keyClick(sheet->focusWidget(), Qt::Key_PageDown);
        QVERIFY(test::textShown(text, last, int(message.size()) - last));
        QCOMPARE(sheet->messageArea()->verticalScrollBar()->value(),
                 sheet->messageArea()->verticalScrollBar()->maximum());
        if (lines > 4)
            QVERIFY(!fits);
    }

    // Tab reaches the text: it is framed as a focused field is, and the frame goes with the
    // focus. In the sheet's room of a few lines (at the desktop's usual font sizes) its scroll
    // bar has a handle of at most half the groove between the arrows, so that where the view
    // stands can be seen.
    void focusedTextIsFramedAndItsBarHasAHandle_data()
    {
        QTest::addColumn<int>("points");
        for (int points : {9, 10, 11})
            QTest::addRow("%d pt", points) << points;
    }
    void focusedTextIsFramedAndItsBarHasAHandle()
    {
        QFETCH(int, points);
        const QFont font = QApplication::font();
        const auto restore = qScopeGuard([font] { QApplication::setFont(font); });
        QFont sized = font;
        sized.setPointSize(points);
        QApplication::setFont(sized);
        PlainSheet sheet;
        sheet.messageLabel()->setText(linesOf(30));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        MessageText *text = sheet.messageLabel();
        const int lines = text->viewport()->height() / text->fontMetrics().lineSpacing();
        QVERIFY2(lines >= 2 && lines <= 4, qPrintable(QString::number(lines)));

        QScrollBar *bar = text->verticalScrollBar();
        QVERIFY(bar->isVisible());
        QVERIFY(bar->maximum() > 0);
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        const QRect groove =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
        const QRect handle =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        QVERIFY(!handle.isEmpty());
        QVERIFY2(
            groove.contains(handle) && handle.height() <= groove.height() / 2,
            qPrintable(QStringLiteral("handle %1 high in a groove of %2").arg(handle.height()).arg(groove.height())));

        // The frame: the text's outermost pixels change with the focus, and change back.
        const QRect box = text->geometry();
        const QList<QPoint> frame{{box.left(), box.center().y()},
                                  {box.right(), box.center().y()},
                                  {box.center().x(), box.top()},
                                  {box.center().x(), box.bottom()}};
        const QImage before = sheet.grab().toImage();
        QCOMPARE(sheet.focusWidget(), sheet.okButton());
        QTest::keyClick(sheet.focusWidget(), Qt::Key_Tab);
        QCOMPARE(sheet.focusWidget(), text);
        const QImage focused = sheet.grab().toImage();
        for (const QPoint &at : frame) {
            const QColor was = before.pixelColor(at);
            const QColor now = focused.pixelColor(at);
            QVERIFY2(std::abs(now.lightness() - was.lightness()) > 40 || std::abs(now.hue() - was.hue()) > 20,
                     qPrintable(QStringLiteral("%1,%2: %3, %4 without the focus")
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(now.name(), was.name())));
        }
        QTest::keyClick(text, Qt::Key_Backtab);
        QCOMPARE(sheet.focusWidget(), sheet.okButton());
        const QImage after = sheet.grab().toImage();
        for (const QPoint &at : frame)
            QCOMPARE(after.pixelColor(at), before.pixelColor(at));
    }

    // A word longer than a line (a long file name, a path) breaks inside the sheet's width at
    // any character, every line stays centred, nothing runs out sideways, the end of the text
    // is reached by End, and the text is the one given, character for character.
    void longWordBreaksInsideTheWidth_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("end");
        const QString name = QString(250, QLatin1Char('n')) + QStringLiteral(".txt");
        QTest::newRow("a 250-character name and its reason") << QStringLiteral("/home/user/") + name
                + QStringLiteral(": Storage full") << QStringLiteral("Storage full");
        QTest::newRow("one word of 400 characters") << QString(400, QLatin1Char('w')) << QStringLiteral("wwww");
        QTest::newRow("words around a long word")
            << QStringLiteral("Could not upload ") + name + QStringLiteral(" because the folder is full")
            << QStringLiteral("folder is full");
        QTest::newRow("long words on two lines") << QString(120, QLatin1Char('a')) + QLatin1Char('\n')
                + QString(120, QLatin1Char('b')) << QStringLiteral("bbb");
        QTest::newRow("markup stays text") << QStringLiteral("<b>") + QString(200, QLatin1Char('x'))
                + QStringLiteral("</b>") << QStringLiteral("</b>");
    }
    void longWordBreaksInsideTheWidth()
    {
        QFETCH(QString, message);
        QFETCH(QString, end);
        PlainSheet sheet;
        sheet.messageLabel()->setText(message);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        QCOMPARE(sheet.size(), QSize(300, 150));
        MessageText *text = sheet.messageLabel();
        QCOMPARE(text->text(), message);
        QCOMPARE(text->toPlainText(), message);
        QVERIFY(text->viewport()->width() <= 300);
        QCOMPARE(sheet.messageArea()->horizontalScrollBar()->maximum(), 0);
        int lines = 0;
        const QString misplaced = test::misplacedLine(text, &lines);
        QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
        QVERIFY(lines > 1);
        // From the keyboard: Tab to the text, End to its last line, where the end is seen whole.
        QTest::keyClick(sheet.focusWidget(), Qt::Key_Tab);
        QCOMPARE(sheet.focusWidget(), text);
        QTest::keyClick(text, Qt::Key_End);
        const int at = int(message.lastIndexOf(end));
        const QRectF where = test::textRect(text, at, int(end.size()));
        QVERIFY2(test::textShown(text, at, int(end.size())),
                 qPrintable(QStringLiteral("\"%1\" at %2,%3 %4x%5 outside the viewport's %6x%7")
                                .arg(end)
                                .arg(where.x())
                                .arg(where.y())
                                .arg(where.width())
                                .arg(where.height())
                                .arg(text->viewport()->width())
                                .arg(text->viewport()->height())));
    }
};

NUVEXA_GUI_TEST_MAIN(TestMessageSheet)
#include "tst_messagesheet.moc"
