// The start-up pictures are read as PNG without any image-format plugin being loaded, also when
// they were begun on another thread at start, and the window's menu bar loads none either; the
// session bus connection begun at start serves the main thread.
#include "gui/app/appstyle.h"
#include "gui/app/startupwork.h"
#include "gui/components/resourceimage.h"
#include "processend.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFontDatabase>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>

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

    void picturesBegunAtStartAreHandedOutOnce()
    {
        const QString welcome = QStringLiteral(":/images/nuvexa-tool-welcom.png");
        const QString logo = QStringLiteral(":/images/nuvexa-tool-logo.png");
        const QImage direct = readResourcePng(welcome);
        readPicturesAhead({welcome, logo});
        startup::fillFontDatabase();
        QCOMPARE(takePicture(welcome), direct);
        QVERIFY(takePicture(welcome).isNull());  // taken: read again by whoever asks
        QCOMPARE(resourcePng(welcome).size(), direct.size());
        startup::end();  // the logo nobody took is dropped
        QVERIFY(takePicture(logo).isNull());
        QVERIFY(QFontDatabase::families().size() > 0);
        QVERIFY(!imagePluginLoaded());
    }

    // The bus connection begun at start is the one the application then uses, from this thread.
    void sessionBusBegunAtStartServesTheMainThread()
    {
        // The bus a child of this test's, not a daemon on its own: it is ended through its QProcess,
        // which holds its id until it has seen its end.
        QProcess daemon;
        const auto stopDaemon = qScopeGuard([&] {
            if (nuvexa::test::sendSignal(daemon, SIGTERM))
                (void)nuvexa::test::waitForEnd(daemon, 60000);
        });
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        while (!daemon.canReadLine() && daemon.waitForReadyRead(60000)) {
        }
        const QByteArray address = daemon.readLine().trimmed();
        if (address.isEmpty() && nuvexa::test::waitForEnd(daemon, 0))
            QSKIP("no dbus-daemon");
        QVERIFY2(!address.isEmpty(), daemon.readAllStandardError().constData());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        startup::connectSessionBus();
        startup::end();  // waits for the connection
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        QVERIFY(!bus.baseService().isEmpty());
        QVERIFY(bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")));
        QVERIFY(bus.interface()->isServiceRegistered(bus.baseService()));
    }

    void menuBarLoadsNoPlugin()
    {
        QApplication::setStyle(new AppStyle);
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("Language"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QIcon arrow = window.style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        QVERIFY(!arrow.isNull());
        QVERIFY(!arrow.availableSizes().isEmpty());
        QVERIFY(!imagePluginLoaded());
    }
};

QTEST_MAIN(TestResourceImage)
#include "tst_resourceimage.moc"
