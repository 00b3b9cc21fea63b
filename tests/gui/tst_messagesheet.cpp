// The body of every message sheet: a message longer than the sheet's fixed 300 x 150 frame
// scrolls inside it, and its last line can be reached from the keyboard.
#include "screenshots.h"
#include "testenv.h"

#include "gui/components/messagesheet.h"
#include "gui/sheets/operationsheet.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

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

// Whether the label's rows from `top` to `bottom` (label coordinates) lie in the area's viewport.
bool shown(const MessageSheet &sheet, int top, int bottom)
{
    const QWidget *viewport = sheet.messageArea()->viewport();
    const QPoint a = sheet.messageLabel()->mapTo(viewport, QPoint(0, top));
    const QPoint b = sheet.messageLabel()->mapTo(viewport, QPoint(0, bottom));
    return a.y() >= 0 && b.y() < viewport->height();
}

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

        const QFontMetrics fm(sheet->messageLabel()->font());
        const int textHeight = lines * fm.lineSpacing();
        const int labelHeight = sheet->messageLabel()->height();
        QVERIFY(labelHeight >= textHeight);  // nothing cut: the label holds every line
        const int lineTop = (labelHeight - textHeight) / 2;  // centred
        QVERIFY(shown(*sheet, lineTop, lineTop + fm.lineSpacing() - 1));  // the first line
        const int lastTop = lineTop + (lines - 1) * fm.lineSpacing();
        const bool fits = shown(*sheet, lastTop, lastTop + fm.lineSpacing() - 1);
        QCOMPARE(fits, sheet->messageArea()->verticalScrollBar()->maximum() == 0);

        // OK has the focus; Tab reaches the text, whose page keys scroll it to the end.
        QCOMPARE(sheet->focusWidget(), sheet->okButton());
        QTest::keyClick(sheet->focusWidget(), Qt::Key_Tab);
        QCOMPARE(sheet->focusWidget(), sheet->messageArea());
        for (int i = 0; i < lines; ++i)
            QTest::keyClick(sheet->messageArea(), Qt::Key_PageDown);
        QVERIFY(shown(*sheet, lastTop, lastTop + fm.lineSpacing() - 1));
        QCOMPARE(sheet->messageArea()->verticalScrollBar()->value(),
                 sheet->messageArea()->verticalScrollBar()->maximum());
        if (lines > 4)
            QVERIFY(!fits);
    }
};

NUVEXA_GUI_TEST_MAIN(TestMessageSheet)
#include "tst_messagesheet.moc"
