#pragma once
// Screenshots that view tests save for people to look at, and the check that nothing on a
// window is cut off.
#include <QString>
#include <QStringList>

class QWidget;

namespace nuvexa::test {

// $NUVEXA_SCREENSHOT_DIR, else <build>/screenshots (or the test's temporary root); created.
QString screenshotDir();

// Saves `w` as <dir>/<name>.png once queued layout and paint work has settled. QVERIFY fails
// the calling test when it cannot grab or write.
void saveScreenshot(QWidget *w, const QString &dir, const QString &name);

// What of `window`, and of the boxes and dialogs open over it, is cut off: a widget outside its
// parent, or scrolled content the scroll bars cannot reach; a label narrower or, word-wrapped,
// lower than its text; a tab, header section or item-view cell smaller than its text (a cell
// measured by the delegate that paints it); a text a widget or delegate paints itself
// (gui::PaintsTexts, gui::PaintsCellTexts) larger than its room or out of its widget or cell;
// with `buttons`, a button, or a button a delegate paints, smaller than its text. A text may be
// cut only where it is cut on purpose: an elide mode set (for a label, the property
// "elidesText") and the whole text in its tooltip.
QStringList clippingFaults(QWidget *window, bool buttons = false);

// Fails the calling test, naming each fault, when clippingFaults() finds any.
void verifyNothingClipped(QWidget *window, bool buttons = false);

}  // namespace nuvexa::test
