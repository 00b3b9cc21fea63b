// The suite's loopback guard (tests/netguard/netguard.cpp, preloaded by CTest into every test):
// a program that looks up a name or sends to an address outside loopback is stopped with a line
// that fails its test, also when it is a client whose own output the test drops; lookups and
// connections on loopback and local sockets go through, and a test that opts out is let through.
// Each case runs a small probe under the guard as its own test would, and no case lets anything
// leave the machine: an outside address is only ever reached with the guard on.
#include "testenv.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

using namespace Qt::StringLiterals;

class TestNetGuard : public QObject {
    Q_OBJECT

    // The probe's environment: this program's (the guard preloaded), the probe the first process
    // of its own run so that what it reports reaches its own output and not this program's.
    static QProcessEnvironment probeEnvironment(bool allowed)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"NUVEXA_NETWORK_GUARD_REPORT"_s);
        env.remove(u"NUVEXA_NETWORK_ALLOWED"_s);
        if (allowed)
            env.insert(u"NUVEXA_NETWORK_ALLOWED"_s, u"1"_s);
        return env;
    }

    struct Run {
        bool finished = false;
        bool crashed = false;
        int exitCode = -1;
        QString errors;
    };

    static Run runProbe(const QStringList &args, bool allowed = false)
    {
        QProcess probe;
        probe.setProcessEnvironment(probeEnvironment(allowed));
        probe.start(QStringLiteral(NETGUARD_PROBE), args);
        Run run;
        run.finished = probe.waitForFinished(60000);
        run.crashed = probe.exitStatus() == QProcess::CrashExit;
        run.exitCode = probe.exitCode();
        run.errors = QString::fromLocal8Bit(probe.readAllStandardError());
        return run;
    }

private slots:
    void initTestCase()
    {
        if (!qEnvironmentVariable("LD_PRELOAD").contains(u"netguard"_s))
            QSKIP("the loopback guard is preloaded by CTest (run through ctest)");
    }

    // What leaves loopback stops the program, with a line that names the call and its target.
    void outsideLoopbackFails_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("target");
        QTest::newRow("a name looked up")
            << QStringList{u"resolve"_s, u"api.nuvexa.invalid"_s} << u"getaddrinfo"_s << u"api.nuvexa.invalid"_s;
        QTest::newRow("a name by the old call")
            << QStringList{u"hostbyname"_s, u"www.nuvexa.invalid"_s} << u"gethostbyname"_s << u"www.nuvexa.invalid"_s;
        QTest::newRow("a name that starts as a loopback one")
            << QStringList{u"resolve"_s, u"localhost.nuvexa.invalid"_s} << u"getaddrinfo"_s
            << u"localhost.nuvexa.invalid"_s;
        QTest::newRow("a connection") << QStringList{u"connect"_s, u"192.0.2.1"_s, u"443"_s} << u"connect"_s
                                      << u"192.0.2.1 port 443"_s;
        QTest::newRow("an IPv6 connection")
            << QStringList{u"connect"_s, u"2001:db8::1"_s, u"443"_s} << u"connect"_s << u"[2001:db8::1] port 443"_s;
        QTest::newRow("a connection to a mapped outside address")
            << QStringList{u"connect"_s, u"::ffff:192.0.2.1"_s, u"443"_s} << u"connect"_s << u"192.0.2.1"_s;
        QTest::newRow("a datagram") << QStringList{u"send"_s, u"192.0.2.1"_s, u"53"_s} << u"sendto"_s
                                    << u"192.0.2.1 port 53"_s;
        QTest::newRow("a datagram by message")
            << QStringList{u"sendmsg"_s, u"192.0.2.1"_s, u"53"_s} << u"sendmsg"_s << u"192.0.2.1 port 53"_s;
    }
    void outsideLoopbackFails()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, call);
        QFETCH(QString, target);
        const Run run = runProbe(args);
        QVERIFY(run.finished);
        QVERIFY2(run.crashed || run.exitCode != 0, qPrintable(run.errors));
        QVERIFY2(run.errors.contains(u"NETWORK GUARD: "_s), qPrintable(run.errors));
        QVERIFY2(run.errors.contains(u" called "_s + call + u" for "_s), qPrintable(run.errors));
        QVERIFY2(run.errors.contains(target), qPrintable(run.errors));
    }

    // A client started by a test, its output dropped: its line still reaches the test's own
    // output, where CTest looks for it, and the client fails.
    void aStartedProgramReportsToTheTest()
    {
        const Run run = runProbe({u"spawn"_s, u"resolve"_s, u"api.nuvexa.invalid"_s});
        QVERIFY(run.finished);
        QVERIFY2(!run.crashed && run.exitCode == 128 + SIGABRT, qPrintable(QString::number(run.exitCode)));
        QVERIFY2(run.errors.contains(u"NETWORK GUARD: "_s), qPrintable(run.errors));
        QVERIFY2(run.errors.contains(u"getaddrinfo for api.nuvexa.invalid"_s), qPrintable(run.errors));
    }

    // Loopback, numbers that ask nobody, and local sockets go through untouched.
    void loopbackPasses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("localhost") << QStringList{u"resolve"_s, u"localhost"_s};
        QTest::newRow("a loopback number") << QStringList{u"resolve"_s, u"127.0.0.1"_s};
        QTest::newRow("numbers only") << QStringList{u"numeric"_s, u"192.0.2.1"_s};
        QTest::newRow("localhost by the old call") << QStringList{u"hostbyname"_s, u"localhost"_s};
        QTest::newRow("a connection on 127.0.0.1") << QStringList{u"connect"_s, u"127.0.0.1"_s, u"9"_s};
        QTest::newRow("a connection on 127.0.0.2") << QStringList{u"connect"_s, u"127.0.0.2"_s, u"9"_s};
        QTest::newRow("a connection on ::1") << QStringList{u"connect"_s, u"::1"_s, u"9"_s};
        QTest::newRow("a datagram on loopback") << QStringList{u"send"_s, u"127.0.0.1"_s, u"9"_s};
        QTest::newRow("a datagram by message on loopback") << QStringList{u"sendmsg"_s, u"127.0.0.1"_s, u"9"_s};
        QTest::newRow("a local socket") << QStringList{u"unix"_s};
        QTest::newRow("a started program on loopback") << QStringList{u"spawn"_s, u"resolve"_s, u"localhost"_s};
    }
    void loopbackPasses()
    {
        QFETCH(QStringList, args);
        const Run run = runProbe(args);
        QVERIFY(run.finished);
        QVERIFY2(!run.crashed && run.exitCode == 0, qPrintable(run.errors));
        QVERIFY2(!run.errors.contains(u"NETWORK GUARD"_s), qPrintable(run.errors));
    }

    // A test that goes out on purpose says so in its environment. (0.0.0.0 is no loopback
    // address to the guard, yet the system connects it to the machine itself: nothing leaves.)
    void anOptedOutTestGoesThrough()
    {
        const QStringList args{u"connect"_s, u"0.0.0.0"_s, u"9"_s};
        const Run guarded = runProbe(args);
        QVERIFY(guarded.finished);
        QVERIFY2(guarded.errors.contains(u"NETWORK GUARD: "_s), qPrintable(guarded.errors));
        const Run allowed = runProbe(args, true);
        QVERIFY(allowed.finished);
        QVERIFY2(!allowed.crashed && allowed.exitCode == 0, qPrintable(allowed.errors));
        QVERIFY2(!allowed.errors.contains(u"NETWORK GUARD"_s), qPrintable(allowed.errors));
    }
};

NUVEXA_TEST_MAIN(TestNetGuard)
#include "tst_netguard.moc"
