// The nuvexa executable, started with an empty settings store against the emulator: it
// refreshes the (empty) session at once, is refused, and lands on the login screen; a normal
// quit (SIGTERM) runs the termination steps once, also when the signal comes twice.
#include "emulatorfixture.h"
#include "testenv.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

using nuvexa::test::EmulatorFixture;

class TestFirstLaunch : public QObject {
    Q_OBJECT
private slots:
    void firstLaunchFallsBackToTheLoginScreen()
    {
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        const QString exe = EmulatorFixture::clientExecutable();
        QVERIFY2(QFile::exists(exe), qPrintable(exe));

        QTemporaryDir home;
        const QProcessEnvironment env = fx.clientEnvironment(home.path());

        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(exe, {});
        QVERIFY(app.waitForStarted(10000));

        const QString conf = home.filePath(QStringLiteral("config/Nuvexa/nuvexa.conf"));
        auto isLogin = [&] {
            QSettings s(conf, QSettings::IniFormat);
            return s.value(QStringLiteral("log_IsLogin"));
        };
        // At first launch the pages' own requests (listing, account) go out beside the refresh
        // and are refused too, so log_IsLogin=false alone does not say the refresh was made:
        // wait for both.
        auto seen = [&] {
            QStringList paths;
            for (const auto &r : fx->requests())
                paths << QString::fromStdString(r.method + ' ' + r.path);
            return paths;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(isLogin().toString() == QLatin1String("false")
                                      && seen().contains(QStringLiteral("POST /api/user/login")),
                                  qPrintable(seen().join(QStringLiteral(", "))), 20000);

        int logins = 0;
        QJsonObject body;
        for (const auto &r : fx->requests())
            if (r.path == "/api/user/login") {
                ++logins;
                body = QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
            }
        QCOMPARE(logins, 1);
        QCOMPARE(body.value(QStringLiteral("user_email")).toString(QStringLiteral("x")), QString());
        QCOMPARE(body.value(QStringLiteral("password")).toString(QStringLiteral("x")), QString());

        {
            QSettings s(conf, QSettings::IniFormat);
            QCOMPARE(s.value(QStringLiteral("log_ApiUrl")).toString(), fx.baseUrl());
            QCOMPARE(s.value(QStringLiteral("log_WebClientUrl")).toString(), fx.baseUrl());
            QVERIFY(!s.contains(QStringLiteral("log_IsAppTerminate")));
        }

        // SIGTERM: a normal quit. A second one that comes while it runs starts no second quit,
        // which would flip "log_IsAppTerminate" back.
        app.terminate();
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(app.readAllStandardOutput()).split(QLatin1Char('\n'));
        const qsizetype first = lines.indexOf(QStringLiteral("first"));
        const qsizetype refresh = lines.indexOf(QStringLiteral("refreshToken"));
        QVERIFY2(first >= 0 && refresh > first, qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY(lines.indexOf(QStringLiteral("Perform any task here in init")) < first);

        QSettings s(conf, QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("log_IsLogin")).toString(), QStringLiteral("false"));
        QCOMPARE(s.value(QStringLiteral("log_IsAppTerminate")).toString(), QStringLiteral("false"));
        // Nothing secret in the settings file.
        QFile f(conf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        QVERIFY(!content.contains("log_SessionId"));
        QVERIFY(!content.contains("log_Token"));
        QVERIFY(!content.contains("log_UserPass"));
    }
};

NUVEXA_TEST_MAIN(TestFirstLaunch)
#include "tst_firstlaunch.moc"
