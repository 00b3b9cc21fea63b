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
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                      QStringLiteral("--print-pid=1")});
        if (!nuvexa::test::waitForEnd(daemon, 10000) || daemon.exitCode() != 0)
            QSKIP("no dbus-daemon");
        const QList<QByteArray> lines = daemon.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const auto stopDaemon = qScopeGuard([pid = lines[1].trimmed().toLongLong()] { ::kill(pid_t(pid), SIGTERM); });
        qputenv("DBUS_SESSION_BUS_ADDRESS", lines[0].trimmed());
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
