// The suite's loopback guards. The preloaded one (tests/netguard/netguard.cpp, preloaded by CTest
// into every test): a program that looks up a name or sends to an address outside loopback is
// stopped with a line that fails its test, also when it is a client whose own output the test
// drops; lookups and connections on loopback and local sockets go through, and a test that opts
// out is let through. The network namespace scripts/test runs the suite in where the machine
// allows it: it holds loopback alone, so what the preload cannot see (a bare system call) finds
// no way out either. This program fails when it runs under neither.
// Each case runs a small probe under a guard as its own test would, and no case lets anything
// leave the machine: an outside address is only ever reached with a guard on.
#include "processend.h"
#include "testenv.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <net/if.h>

using namespace Qt::StringLiterals;

class TestNetGuard : public QObject {
    Q_OBJECT

    static bool preloaded() { return qEnvironmentVariable("LD_PRELOAD").contains(u"netguard"_s); }

    // Whether this process's network holds loopback alone.
    static bool loopbackOnly()
    {
        struct if_nameindex *names = if_nameindex();
        if (!names)
            return false;
        bool onlyLoopback = true;
        for (const struct if_nameindex *n = names; n->if_index != 0; ++n)
            onlyLoopback = onlyLoopback && qstrcmp(n->if_name, "lo") == 0;
        if_freenameindex(names);
        return onlyLoopback;
    }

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
        QString output;
        QString errors;
    };

    static Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env)
    {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(program, args);
        Run run;
        run.finished = nuvexa::test::waitForEnd(probe, 60000);
        run.crashed = probe.exitStatus() == QProcess::CrashExit;
        run.exitCode = probe.exitCode();
        run.output = QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
        run.errors = QString::fromLocal8Bit(probe.readAllStandardError());
        return run;
    }

    static Run runProbe(const QStringList &args, bool allowed = false)
    {
        return run(QStringLiteral(NETGUARD_PROBE), args, probeEnvironment(allowed));
    }

    // The probe alone in a network namespace of its own with loopback up, the preloaded guard
    // left out, as the suite runs where it can make one.
    static Run runProbeInNamespace(const QStringList &args)
    {
        QProcessEnvironment env = probeEnvironment(false);
        QStringList preload = env.value(u"LD_PRELOAD"_s).split(u':', Qt::SkipEmptyParts);
        preload.removeIf([](const QString &library) { return library.contains(u"netguard"_s); });
        env.insert(u"LD_PRELOAD"_s, preload.join(u':'));
        return run(u"unshare"_s,
                   QStringList{u"--net"_s, u"sh"_s, u"-c"_s, u"ip link set lo up && exec \"$@\""_s, u"sh"_s,
                               QStringLiteral(NETGUARD_PROBE)}
                       + args,
                   env);
    }

    static QString error(int code) { return u"error "_s + QString::number(code); }

    bool m_namespaces = false;

private slots:
    void initTestCase()
    {
        if (!preloaded() && !loopbackOnly())
            QFAIL("no loopback guard: neither the preloaded guard nor a network namespace of loopback alone (run "
                  "the tests through ctest or scripts/test)");
        const Run probe = run(u"unshare"_s, {u"--net"_s, u"true"_s}, probeEnvironment(false));
        m_namespaces = probe.finished && !probe.crashed && probe.exitCode == 0;
    }

    void init()
    {
        const QByteArray test = QTest::currentTestFunction();
        if (test.startsWith("inANamespace")) {
            if (!m_namespaces)
                QSKIP("no network namespace can be made here (it takes root, and a container may forbid it): the "
                      "preloaded guard alone keeps the tests on loopback");
        } else if (!preloaded()) {
            QSKIP("the preloaded guard is not in this run; the namespace's cases show what stops the calls");
        }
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
        QTest::newRow("a name by the asynchronous call")
            << QStringList{u"resolveasync"_s, u"api.nuvexa.invalid"_s} << u"getaddrinfo_a"_s << u"api.nuvexa.invalid"_s;
        QTest::newRow("an address's name")
            << QStringList{u"nameinfo"_s, u"192.0.2.1"_s} << u"getnameinfo"_s << u"192.0.2.1"_s;
        QTest::newRow("an address's name by the old call")
            << QStringList{u"hostbyaddr"_s, u"2001:db8::1"_s} << u"gethostbyaddr"_s << u"[2001:db8::1]"_s;
        // The resolver's own calls ask the name server for any name, a loopback one too.
        QTest::newRow("a query of the resolver")
            << QStringList{u"query"_s, u"localhost"_s} << u"res_query"_s << u"localhost"_s;
        QTest::newRow("a search of the resolver")
            << QStringList{u"search"_s, u"api.nuvexa.invalid"_s} << u"res_search"_s << u"api.nuvexa.invalid"_s;
        QTest::newRow("a query of a resolver's own state")
            << QStringList{u"nquery"_s, u"api.nuvexa.invalid"_s} << u"res_nquery"_s << u"api.nuvexa.invalid"_s;
        QTest::newRow("a query of the resolver in a domain")
            << QStringList{u"querydomain"_s, u"api"_s} << u"res_querydomain"_s << u"api"_s;
        QTest::newRow("a query in a domain of a resolver's own state")
            << QStringList{u"nquerydomain"_s, u"api"_s} << u"res_nquerydomain"_s << u"api"_s;
        // A message the caller built goes to the name server as it is; the line names what it asks.
        QTest::newRow("a query message sent")
            << QStringList{u"sendquery"_s, u"localhost"_s} << u"res_send"_s << u"localhost"_s;
        QTest::newRow("a query message sent by a resolver's own state")
            << QStringList{u"nsendquery"_s, u"api.nuvexa.invalid"_s} << u"res_nsend"_s << u"api.nuvexa.invalid"_s;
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
        // The C library's other names of two of these calls, which a program can link to too.
        QTest::newRow("a connection by the other name")
            << QStringList{u"__connect"_s, u"192.0.2.1"_s, u"443"_s} << u"__connect"_s << u"192.0.2.1 port 443"_s;
        QTest::newRow("datagrams by the other name")
            << QStringList{u"__sendmmsg"_s, u"192.0.2.1"_s, u"53"_s} << u"__sendmmsg"_s << u"192.0.2.1 port 53"_s;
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
        QTest::newRow("localhost by the asynchronous call") << QStringList{u"resolveasync"_s, u"localhost"_s};
        QTest::newRow("a loopback address's name") << QStringList{u"nameinfo"_s, u"127.0.0.1"_s};
        QTest::newRow("a loopback address's name by the old call") << QStringList{u"hostbyaddr"_s, u"127.0.0.1"_s};
        QTest::newRow("a connection on 127.0.0.1") << QStringList{u"connect"_s, u"127.0.0.1"_s, u"9"_s};
        QTest::newRow("a connection on 127.0.0.2") << QStringList{u"connect"_s, u"127.0.0.2"_s, u"9"_s};
        QTest::newRow("a connection on ::1") << QStringList{u"connect"_s, u"::1"_s, u"9"_s};
        QTest::newRow("a datagram on loopback") << QStringList{u"send"_s, u"127.0.0.1"_s, u"9"_s};
        QTest::newRow("a datagram by message on loopback") << QStringList{u"sendmsg"_s, u"127.0.0.1"_s, u"9"_s};
        QTest::newRow("a connection by the other name on loopback")
            << QStringList{u"__connect"_s, u"127.0.0.1"_s, u"9"_s};
        QTest::newRow("datagrams by the other name on loopback")
            << QStringList{u"__sendmmsg"_s, u"127.0.0.1"_s, u"9"_s};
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

    // In the namespace nothing but loopback exists: a connection or a datagram outside it, by the
    // C library or by the bare system call, finds no network, and a lookup no name server.
    void inANamespaceNothingLeaves_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("outcome");
        const QString unreachable = error(ENETUNREACH);
        QTest::newRow("a connection") << QStringList{u"connect"_s, u"192.0.2.1"_s, u"443"_s} << unreachable;
        QTest::newRow("a connection by the system call")
            << QStringList{u"rawconnect"_s, u"192.0.2.1"_s, u"443"_s} << unreachable;
        QTest::newRow("an IPv6 connection by the system call")
            << QStringList{u"rawconnect"_s, u"2001:db8::1"_s, u"443"_s} << unreachable;
        QTest::newRow("a datagram") << QStringList{u"send"_s, u"192.0.2.1"_s, u"53"_s} << unreachable;
        QTest::newRow("a name looked up") << QStringList{u"resolve"_s, u"api.nuvexa.invalid"_s} << u"not found"_s;
        QTest::newRow("a query of the resolver") << QStringList{u"query"_s, u"api.nuvexa.invalid"_s} << u"not found"_s;
        QTest::newRow("a query message sent") << QStringList{u"sendquery"_s, u"api.nuvexa.invalid"_s} << u"not found"_s;
    }
    void inANamespaceNothingLeaves()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, outcome);
        const Run run = runProbeInNamespace(args);
        QVERIFY(run.finished);
        QVERIFY2(!run.crashed && run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(run.output, outcome);
    }

    // Loopback is up in the namespace, on IPv4 and IPv6, and localhost is found: the suite's
    // emulator, display and buses work there.
    void inANamespaceLoopbackWorks_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("outcome");
        const QString refused = error(ECONNREFUSED);
        QTest::newRow("127.0.0.1") << QStringList{u"connect"_s, u"127.0.0.1"_s, u"9"_s} << refused;
        QTest::newRow("::1") << QStringList{u"connect"_s, u"::1"_s, u"9"_s} << refused;
        QTest::newRow("localhost") << QStringList{u"resolve"_s, u"localhost"_s} << u"found"_s;
        QTest::newRow("a local socket") << QStringList{u"unix"_s} << QString();
    }
    void inANamespaceLoopbackWorks()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, outcome);
        const Run run = runProbeInNamespace(args);
        QVERIFY(run.finished);
        QVERIFY2(!run.crashed && run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(run.output, outcome);
    }
};

NUVEXA_TEST_MAIN(TestNetGuard)
#include "tst_netguard.moc"
