#include "screenshots.h"

#include "testenv.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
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
    QVERIFY(!pm.isNull());
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    QVERIFY(pm.save(path));
    qInfo("screenshot: %s (%dx%d)", qPrintable(path), pm.width(), pm.height());
}

void verifyNothingClipped(QWidget *window, bool buttons)
{
    // Layouts settle in posted passes, later on a slow machine: let them run before measuring.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    const QRect bounds = window->rect();
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->isWindow())
            continue;
        bool scrolled = false;
        for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
            scrolled = scrolled || qobject_cast<QAbstractScrollArea *>(p);
        if (scrolled)
            continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        const QString what = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
        QVERIFY2(bounds.contains(r), qPrintable(what));
        // A label that cuts its text by design passes when its tooltip holds the whole text.
        if (auto *label = qobject_cast<QLabel *>(w); label && !label->wordWrap() && !label->text().isEmpty()) {
            const bool elidesWell = label->property("elidesText").toBool() && label->toolTip() == label->text();
            QVERIFY2(elidesWell || label->width() >= label->sizeHint().width(),
                     qPrintable(what + QStringLiteral(": ") + label->text()));
        }
        if (auto *button = qobject_cast<QAbstractButton *>(w); buttons && button && !button->text().isEmpty())
            QVERIFY2(button->width() >= button->minimumSizeHint().width(),
                     qPrintable(what + QStringLiteral(": ") + button->text()));
    }
}

}  // namespace nuvexa::test
