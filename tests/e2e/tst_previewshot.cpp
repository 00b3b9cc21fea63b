// The preview program's --shot: every request its previews make goes to its own emulator, the
// account's daily traffic included, and none to a host elsewhere.
#include "testenv.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

class TestPreviewShot : public QObject {
    Q_OBJECT
private slots:
    void everyRequestOfAShotReachesItsEmulator()
    {
        const QString exe = qEnvironmentVariable("NUVEXA_BIN_DIR") + QStringLiteral("/src/nuvexa-preview");
        if (!QFile::exists(exe))
            QSKIP("nuvexa-preview is not built next to this test");
        QTemporaryDir shots;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess shot;
        shot.setProcessEnvironment(env);
        shot.setProcessChannelMode(QProcess::SeparateChannels);
        shot.start(exe, {QStringLiteral("--shot"), shots.path()});
        QVERIFY(shot.waitForStarted(10000));
        QVERIFY(shot.waitForFinished(480000));
        const QString out = QString::fromUtf8(shot.readAllStandardOutput());
        const QString err = QString::fromUtf8(shot.readAllStandardError());
        QCOMPARE(shot.exitStatus(), QProcess::NormalExit);
        QVERIFY2(shot.exitCode() == 0, qPrintable(err));
        QVERIFY(!QDir(shots.path()).entryList({QStringLiteral("*.png")}).isEmpty());

        // What the emulator served, one "METHOD /path STATUS" line each.
        static const QRegularExpression served(QStringLiteral("^(GET|POST|PUT|DELETE) (/\\S*) (\\d{3})$"),
                                               QRegularExpression::MultilineOption);
        QStringList traffic;
        for (auto m = served.globalMatch(err); m.hasNext();) {
            const auto hit = m.next();
            if (hit.captured(2) == QLatin1String("/api/v3/tools/get-download-traffic-info"))
                traffic << hit.captured(3);
        }
        // The home preview asks for the account, then its traffic, once per language.
        QVERIFY2(traffic.size() >= 2, qPrintable(err));
        QCOMPARE(traffic.count(QStringLiteral("200")), traffic.size());

        // A request that reached no emulator says so with the host it tried.
        QVERIFY2(!out.contains(QLatin1String("request failed")), qPrintable(out));
        static const QRegularExpression host(QStringLiteral("host ([^ )]+)"));
        for (auto m = host.globalMatch(out); m.hasNext();) {
            const QString named = m.next().captured(1);
            QVERIFY2(named == QLatin1String("127.0.0.1") || named == QLatin1String("-"), qPrintable(out));
        }
    }
};

NUVEXA_TEST_MAIN(TestPreviewShot)
#include "tst_previewshot.moc"
