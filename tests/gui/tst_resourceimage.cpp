// The start-up pictures are read as PNG without any image-format plugin being loaded.
#include "gui/app/resourceimage.h"

#include <QFile>
#include <QtTest>

using namespace nuvexa;
using namespace nuvexa::gui;

class TestResourceImage : public QObject {
    Q_OBJECT

    static bool imagePluginLoaded()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            return false;
        return maps.readAll().contains("/imageformats/");
    }

private slots:
    void readsWithoutPlugins_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("welcome") << QStringLiteral(":/images/nuvexa-tool-welcom.png") << QSize(450, 450);
        QTest::newRow("logo") << QStringLiteral(":/images/nuvexa-tool-logo.png") << QSize(100, 100);
    }

    void readsWithoutPlugins()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        const QPixmap pm = resourcePng(path);
        QCOMPARE(pm.size(), size);
        QVERIFY(pm.hasAlphaChannel());
        QVERIFY(!imagePluginLoaded());
    }

    void missingPictureIsNull() { QVERIFY(resourcePng(QStringLiteral(":/images/none.png")).isNull()); }
};

QTEST_MAIN(TestResourceImage)
#include "tst_resourceimage.moc"
