// The tests' own helpers for the programs they start: the wait for a program's end and the
// signals sent to one answer for that program alone, whatever its QProcess has seen.
#include "processend.h"
#include "testenv.h"

#include <QProcess>

#include <csignal>

using nuvexa::test::sendSignal;
using nuvexa::test::waitForEnd;

namespace {

constexpr int kLongWait = 60000;

// A shell that runs until its input closes, then ends with 3.
void startReader(QProcess &process)
{
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("read line; exit 3")});
}

}  // namespace

class TestProcessEnd : public QObject {
    Q_OBJECT
private slots:
    void waitForEndAnswersForTheProgram_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("ended");
        QTest::newRow("never started") << "never started" << false;
        QTest::newRow("could not be started") << "missing" << false;
        QTest::newRow("still running") << "running" << false;
        QTest::newRow("ends during the wait") << "ends" << true;
        QTest::newRow("its end already seen") << "seen" << true;
    }
    void waitForEndAnswersForTheProgram()
    {
        QFETCH(QString, how);
        QFETCH(bool, ended);
        QProcess process;
        const auto stop = qScopeGuard([&] {
            process.closeWriteChannel();
            (void)process.waitForFinished(kLongWait);
        });
        if (how == QLatin1String("missing")) {
            process.start(QStringLiteral("/nonexistent/nuvexa-no-such-program"), {});
        } else if (how != QLatin1String("never started")) {
            startReader(process);
            QVERIFY(process.waitForStarted(kLongWait));
        }
        if (how == QLatin1String("ends") || how == QLatin1String("seen"))
            process.closeWriteChannel();
        if (how == QLatin1String("seen")) {
            QVERIFY(process.waitForFinished(kLongWait));
            QVERIFY(!process.waitForFinished(kLongWait));  // what waitForEnd must not be misled by
        }
        QCOMPARE(waitForEnd(process, how == QLatin1String("running") ? 0 : kLongWait), ended);
        if (ended) {
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), 3);
        }
    }

    // Signal 0 is sent where a signal would have gone, and harms nothing where it should not go:
    // a process whose end was seen has the id 0, which names this test's own process group.
    void aSignalGoesOnlyToTheRunningProgram_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("sent");
        QTest::newRow("never started") << "never started" << 0 << false;
        QTest::newRow("its end already seen") << "seen" << 0 << false;
        QTest::newRow("running") << "running" << int(SIGTERM) << true;
    }
    void aSignalGoesOnlyToTheRunningProgram()
    {
        QFETCH(QString, how);
        QFETCH(int, signal);
        QFETCH(bool, sent);
        QProcess process;
        const auto stop = qScopeGuard([&] {
            process.closeWriteChannel();
            (void)process.waitForFinished(kLongWait);
        });
        if (how != QLatin1String("never started")) {
            startReader(process);
            QVERIFY(process.waitForStarted(kLongWait));
        }
        if (how == QLatin1String("seen")) {
            process.closeWriteChannel();
            QVERIFY(waitForEnd(process, kLongWait));
        }
        QCOMPARE(sendSignal(process, signal), sent);
        if (how == QLatin1String("running")) {
            QVERIFY(waitForEnd(process, kLongWait));
            QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        }
    }
};

NUVEXA_TEST_MAIN(TestProcessEnd)
#include "tst_processend.moc"
