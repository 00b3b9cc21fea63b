#pragma once
// Screenshots that view tests save for people to look at, and the check that nothing on a
// window is cut off.
#include <QString>

class QWidget;

namespace nuvexa::test {

// $NUVEXA_SCREENSHOT_DIR, else <build>/screenshots (or the test's temporary root); created.
QString screenshotDir();

// Saves `w` as <dir>/<name>.png once queued layout and paint work has settled. QVERIFY fails
// the calling test when it cannot grab or write.
void saveScreenshot(QWidget *w, const QString &dir, const QString &name);

// Every visible widget lies inside the window (scrolled content aside), and no label is cut:
// each is at least as wide as its text needs, unless it cuts its text by design (the property
// "elidesText") and its tooltip holds the whole text; with `buttons`, the same for buttons.
void verifyNothingClipped(QWidget *window, bool buttons = false);

}  // namespace nuvexa::test
