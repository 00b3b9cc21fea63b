// The preview program ended by SIGTERM, SIGINT or SIGHUP ends as a close of its window does:
// with success, and its temporary folder, which holds the emulator's keys, removed. A --shot
// stops at the signal and says so, its folder removed too.
#include "processend.h"
#include "testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestPreviewSignals : public QObject {
    Q_OBJECT

    QString m_exe;

private slots:
    void initTestCase()
    {
        m_exe = qEnvironmentVariable("NUVEXA_BIN_DIR") + QStringLiteral("/src/nuvexa-preview");
        if (!QFile::exists(m_exe))
            QSKIP("nuvexa-preview is not built next to this test");
    }

    void endsAsOnAClose_data()
    {
        QTest::addColumn<bool>("shot");
        QTest::addColumn<int>("signal");
        QTest::newRow("a preview shown, SIGTERM") << false << int(SIGTERM);
        QTest::newRow("a preview shown, SIGINT") << false << int(SIGINT);
        QTest::newRow("a preview shown, SIGHUP") << false << int(SIGHUP);
        QTest::newRow("shots being taken, SIGTERM") << true << int(SIGTERM);
    }
    void endsAsOnAClose()
    {
        QFETCH(bool, shot);
        QFETCH(int, signal);
        // The program's temporary directory is this test's own, so its folder is the one made there.
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QTemporaryDir shots;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess preview;
        preview.setProcessEnvironment(env);
        preview.setProcessChannelMode(QProcess::SeparateChannels);
        preview.start(m_exe,
                      shot ? QStringList{QStringLiteral("--shot"), shots.path()}
                           : QStringList{QStringLiteral("Home_Previews")});
        QVERIFY(preview.waitForStarted(30000));
        // Its folder, once the emulator's keys are in it.
        QString folder;
        const bool made = QTest::qWaitFor(
            [&] {
                const QStringList names =
                    QDir(temp.path())
                        .entryList({QStringLiteral("nuvexa-preview-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
                if (names.size() != 1 || !QFileInfo::exists(temp.filePath(names.first() + "/emulator/ca.pem")))
                    return false;
                folder = temp.filePath(names.first());
                return true;
            },
            120000);
        QVERIFY2(made, qPrintable(QString::fromUtf8(preview.readAllStandardError())));
        QVERIFY(nuvexa::test::sendSignal(preview, signal));
        QVERIFY(nuvexa::test::waitForEnd(preview, 120000));
        const QString err = QString::fromUtf8(preview.readAllStandardError());
        QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder + QStringLiteral(" is left\n") + err));
        const QStringList left =
            QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
        QCOMPARE(preview.exitStatus(), QProcess::NormalExit);
        if (shot) {
            QCOMPARE(preview.exitCode(), 1);
            QVERIFY2(err.contains(QLatin1String("ended by a signal before every shot was taken")), qPrintable(err));
        } else {
            QVERIFY2(preview.exitCode() == 0, qPrintable(err));
        }
    }
};

NUVEXA_TEST_MAIN(TestPreviewSignals)
#include "tst_previewsignals.moc"
