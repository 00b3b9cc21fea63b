/*
 * Picks and creates the folder for screenshots and writes a widget's picture there as a PNG,
 * logging its path and size.
 */
#include "screenshots.h"

#include "testenv.h"

#include <QDir>
#include <QPixmap>
#include <QTest>
#include <QWidget>

namespace nuvexa::test {

QString screenshotDir()
{
    QString dir = qEnvironmentVariable("NUVEXA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        const QString bin = qEnvironmentVariable("NUVEXA_BIN_DIR");
        dir = (bin.isEmpty() ? tempRoot() : bin) + QStringLiteral("/screenshots");
    }
    QDir().mkpath(dir);
    return dir;
}

void saveScreenshot(QWidget *w, const QString &dir, const QString &name)
{
    QTest::qWait(60);  // let queued layout and paint work settle
    const QPixmap pm = w->grab();
    // A failing QVERIFY returns from this function only; the calling test is marked failed but
    // runs on.
    QVERIFY(!pm.isNull());
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    QVERIFY(pm.save(path));
    qInfo("screenshot: %s (%dx%d)", qPrintable(path), pm.width(), pm.height());
}

}  // namespace nuvexa::test
