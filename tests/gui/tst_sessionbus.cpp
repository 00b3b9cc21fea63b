// The session bus judged at start: an address in the environment or the user's bus socket in the
// runtime folder is a bus to use, and so is one the bus library's helper can start on an X
// display; with none of them, the process keeps off the bus for the run, starting none (no fork)
// and leaving the environment as it was for the programs it starts.
#include "testenv.h"

#include "gui/app/startupwork.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <memory>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace nuvexa::gui;

namespace {

std::atomic<int> g_forks{0};

// A listening socket at `path`, closed with the object.
struct ListeningSocket {
    explicit ListeningSocket(const QByteArray &path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd < 0 || size_t(path.size()) >= sizeof address.sun_path)
            return;
        std::copy(path.cbegin(), path.cend(), address.sun_path);
        ok = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
    }
    ~ListeningSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
    bool ok = false;
};

}  // namespace

class TestSessionBus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        pthread_atfork([] { ++g_forks; }, nullptr, nullptr);
    }

    void aBusIsKnownByItsAddressOrItsSocket_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QString>("bus");  // what lies at the runtime folder's "bus"
        QTest::addColumn<bool>("known");
        QTest::newRow("address") << QByteArrayLiteral("unix:path=/run/user/1/bus") << "" << true;
        QTest::newRow("address, a socket too") << QByteArrayLiteral("unix:path=/x") << "socket" << true;
        QTest::newRow("nothing") << QByteArray() << "" << false;
        QTest::newRow("socket") << QByteArray() << "socket" << true;
        QTest::newRow("a file, no socket") << QByteArray() << "file" << false;
        QTest::newRow("a folder, no socket") << QByteArray() << "folder" << false;
        QTest::newRow("no runtime folder") << QByteArray() << "no folder" << false;
    }
    void aBusIsKnownByItsAddressOrItsSocket()
    {
        QFETCH(QByteArray, address);
        QFETCH(QString, bus);
        QFETCH(bool, known);
        QTemporaryDir runtime;
        const QByteArray path = QFile::encodeName(runtime.filePath(QStringLiteral("bus")));
        std::unique_ptr<ListeningSocket> socket;
        if (bus == QLatin1String("socket")) {
            socket = std::make_unique<ListeningSocket>(path);
            QVERIFY(socket->ok);
        } else if (bus == QLatin1String("file")) {
            QFile f(QString::fromLocal8Bit(path));
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (bus == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(QString::fromLocal8Bit(path)));
        }
        const QByteArray dir = bus == QLatin1String("no folder") ? QByteArray() : QFile::encodeName(runtime.path());
        QCOMPARE(startup::sessionBusKnown(address, dir), known);
    }

    // With no address and no socket, the bus helper's place given as the case has it (a stand-in
    // of the test's own, so that what the machine has installed decides nothing): where a display
    // is set and the helper may be run, the bus library is left to start a bus as it always has,
    // and nothing is started here; otherwise nothing is forked, the bus is absent for every later
    // ask, and the environment is as it was.
    void aBusIsStartedOnlyByTheHelper_data()
    {
        QTest::addColumn<QString>("helper");  // what stands at the helper's place
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<bool>("found");
        QTest::newRow("helper, a display") << "helper" << QByteArrayLiteral(":97") << true;
        QTest::newRow("helper, no display") << "helper" << QByteArray() << false;
        QTest::newRow("no helper, a display") << "" << QByteArrayLiteral(":97") << false;
        QTest::newRow("a helper that may not be run, a display") << "not runnable" << QByteArrayLiteral(":97") << false;
    }
    void aBusIsStartedOnlyByTheHelper()
    {
        QFETCH(QString, helper);
        QFETCH(QByteArray, display);
        QFETCH(bool, found);
        QTemporaryDir runtime;
        QTemporaryDir tools;
        const QString helperPath = tools.filePath(QStringLiteral("dbus-launch"));
        const QString ran = tools.filePath(QStringLiteral("ran"));
        if (!helper.isEmpty()) {
            // Run, it would leave a mark.
            QFile f(helperPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write("#!/bin/sh\n: > '" + QFile::encodeName(ran) + "'\nexit 1\n") > 0);
            f.close();
            QVERIFY(f.setPermissions(helper == QLatin1String("helper")
                                         ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                         : QFile::ReadOwner | QFile::WriteOwner));
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DISPLAY", display);
        const int forks = g_forks.load();

        QCOMPARE(startup::findSessionBus(QFile::encodeName(helperPath)), found);
        QVERIFY(!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
        if (!found) {
            // Asked again, as the accessibility bridge and the menu bar do.
            QVERIFY(!QDBusConnection::sessionBus().isConnected());
            QVERIFY(!QDBusConnection::sessionBus().isConnected());
        }
        QCOMPARE(g_forks.load(), forks);
        QVERIFY(!QFile::exists(ran));
    }
};

NUVEXA_TEST_MAIN(TestSessionBus)
#include "tst_sessionbus.moc"
