// The preview program's --shot: every request its previews make goes to its own emulator, the
// account's daily traffic included, and none to a host elsewhere. Its --list needs no display.
#include "processend.h"
#include "testenv.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

class TestPreviewShot : public QObject {
    Q_OBJECT

    QString m_exe;

private slots:
    void initTestCase()
    {
        m_exe = qEnvironmentVariable("NUVEXA_BIN_DIR") + QStringLiteral("/src/nuvexa-preview");
        if (!QFile::exists(m_exe))
            QSKIP("nuvexa-preview is not built next to this test");
    }

    // Without any display, and with the platform left to its default (xcb) or named.
    void theListNeedsNoDisplay_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("the default platform") << QString();
        QTest::newRow("xcb") << QStringLiteral("xcb");
    }
    void theListNeedsNoDisplay()
    {
        QFETCH(QString, platform);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name :
             {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QT_QPA_PLATFORM")})
            env.remove(name);
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        QProcess list;
        list.setProcessEnvironment(env);
        list.start(m_exe, {QStringLiteral("--list")});
        QVERIFY(nuvexa::test::waitForEnd(list, 120000));
        const QString err = QString::fromUtf8(list.readAllStandardError());
        QCOMPARE(list.exitStatus(), QProcess::NormalExit);
        QVERIFY2(list.exitCode() == 0, qPrintable(err));
        const QStringList names = QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(names.contains(QStringLiteral("Home_Previews")), qPrintable(names.join(u' ')));
        QVERIFY2(names.contains(QStringLiteral("RenameSheet_Previews")), qPrintable(names.join(u' ')));
    }

    void everyRequestOfAShotReachesItsEmulator()
    {
        QTemporaryDir shots;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess shot;
        shot.setProcessEnvironment(env);
        shot.setProcessChannelMode(QProcess::SeparateChannels);
        shot.start(m_exe, {QStringLiteral("--shot"), shots.path()});
        QVERIFY(shot.waitForStarted(10000));
        QVERIFY(nuvexa::test::waitForEnd(shot, 480000));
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
