#pragma once
// Typing any text into a widget, a key press and release per character, each carrying the
// character as the keyboard layout (or a compose sequence) delivers it. QTest::keyClicks knows
// only the keys of ASCII characters.
#include <QString>
#include <QTest>
#include <QWidget>

namespace nuvexa::test {

inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        const char ascii = c.toLatin1();
        if (c.unicode() < 0x80 && ascii != 0)
            QTest::keyClick(widget, ascii);
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

}  // namespace nuvexa::test
