// The nuvexa executable quit by SIGTERM early in its run, while its first request (the launch
// refresh) is under way: with its TLS handshake held by the service, and sent and waiting for an
// answer. The run exits 0, with no sanitizer report: nothing of the request layer outlives main.
#include "emulatorfixture.h"
#include "processend.h"
#include "testenv.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

using nuvexa::test::EmulatorFixture;

class TestEarlyQuit : public QObject {
    Q_OBJECT
private slots:
    void aQuitWhileTheFirstRequestIsUnderWayExitsCleanly_data()
    {
        QTest::addColumn<bool>("handshakeHeld");
        QTest::newRow("TLS handshake held") << true;
        QTest::newRow("request sent, no answer") << false;
    }
    void aQuitWhileTheFirstRequestIsUnderWayExitsCleanly()
    {
        QFETCH(bool, handshakeHeld);
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        if (handshakeHeld)
            fx->holdHandshakes(true);
        else
            fx.stall("/api/user/login");
        const auto release = qScopeGuard([&] { fx.clearFaults(); });

        QTemporaryDir home;
        QProcessEnvironment env = fx.clientEnvironment(home.path());
        env.insert(QStringLiteral("NUVEXA_TRAFFIC_URL"),
                   fx.baseUrl() + QStringLiteral("api/v3/tools/get-download-traffic-info"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(EmulatorFixture::clientExecutable(), {});
        QVERIFY(app.waitForStarted(10000));
        const auto end = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished(10000);
            }
        });

        const auto underWay = [&] {
            return handshakeHeld ? fx->handshakesHeld() > 0
                                 : !nuvexa::test::requestsTo(fx.emulator(), "/api/user/login").empty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(underWay(), 30000);
        app.terminate();
        QVERIFY(nuvexa::test::waitForEnd(app, 30000));
        const QByteArray said = app.readAllStandardError();
        QVERIFY2(!said.contains("Sanitizer") && !said.contains("runtime error"), said.constData());
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        // The run's quit steps did run.
        QSettings conf(home.filePath(QStringLiteral("config/Nuvexa/nuvexa.conf")), QSettings::IniFormat);
        QVERIFY(conf.contains(QStringLiteral("log_IsAppTerminate")));
    }
};

NUVEXA_TEST_MAIN(TestEarlyQuit)
#include "tst_earlyquit.moc"
