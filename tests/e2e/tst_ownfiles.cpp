// The nuvexa executable started with something else at the places of its settings file and its
// history: a link to a user's document there keeps the document's mode (and the history's
// document its bytes), a folder there keeps its mode; the run goes on as usual.
#include "emulatorfixture.h"
#include "processend.h"
#include "testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

using nuvexa::test::EmulatorFixture;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

}  // namespace

class TestOwnFiles : public QObject {
    Q_OBJECT
private slots:
    void placesHoldingLinksOrFolders_data()
    {
        QTest::addColumn<bool>("links");
        QTest::newRow("links to the user's documents") << true;
        QTest::newRow("folders") << false;
    }
    void placesHoldingLinksOrFolders()
    {
        QFETCH(bool, links);
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        const QString exe = EmulatorFixture::clientExecutable();
        QVERIFY2(QFile::exists(exe), qPrintable(exe));

        QTemporaryDir home;
        const QString conf = home.filePath(QStringLiteral("config/Nuvexa/nuvexa.conf"));
        const QString history = home.filePath(QStringLiteral("data/Nuvexa/nuvexa/DownloadFile.sqlite"));
        QVERIFY(QDir().mkpath(QFileInfo(conf).absolutePath()));
        QVERIFY(QDir().mkpath(QFileInfo(history).absolutePath()));
        QString confTarget = conf;
        QString historyTarget = history;
        if (links) {
            QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("documents"))));
            confTarget = home.filePath(QStringLiteral("documents/notes.ini"));
            historyTarget = home.filePath(QStringLiteral("documents/thesis.txt"));
            for (const auto &[path, text] : {std::pair{confTarget, QByteArray("[General]\nmine=1\n")},
                                             std::pair{historyTarget, QByteArray("Chapter one.\n")}}) {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                QCOMPARE(f.write(text), text.size());
                f.close();
                QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
            }
            QVERIFY(QFile::link(confTarget, conf));
            QVERIFY(QFile::link(historyTarget, history));
        } else {
            for (const QString &path : {conf, history}) {
                QVERIFY(QDir().mkdir(path));
                QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0755), 0);
            }
        }
        const QByteArray thesis = links ? contentOf(historyTarget) : QByteArray();

        const QProcessEnvironment env = fx.clientEnvironment(home.path());
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(exe, {});
        QVERIFY(app.waitForStarted(10000));
        // The history is opened before the launch refresh goes out.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const auto &r : fx->requests())
                    if (r.path == "/api/user/login")
                        return true;
                return false;
            }(),
            30000);
        app.terminate();
        QVERIFY(nuvexa::test::waitForEnd(app, 30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);

        QCOMPARE(modeOf(confTarget), mode_t(links ? 0644 : 0755));
        QCOMPARE(modeOf(historyTarget), mode_t(links ? 0644 : 0755));
        if (links) {
            QVERIFY(QFileInfo(conf).isSymLink());
            QVERIFY(QFileInfo(history).isSymLink());
            QCOMPARE(contentOf(historyTarget), thesis);
            // The settings are used through the link, as before.
            QVERIFY(contentOf(confTarget).contains("mine=1"));
            QVERIFY(contentOf(confTarget).contains("log_IsLogin"));
        } else {
            QVERIFY(QFileInfo(conf).isDir());
            QVERIFY(QFileInfo(history).isDir());
        }
        QCOMPARE(QDir(QFileInfo(history).absolutePath()).entryList({QStringLiteral("*.damaged-*")}, QDir::AllEntries),
                 QStringList());
    }

    // Something at the settings file's place that the client cannot use: no regular file nor a
    // link to one, a file far larger than the client writes, one the client may not both read
    // and write (made so by its owner: refused even to root), or another user's. The start
    // neither waits on it nor reads it nor makes a file behind it. The window comes up with the
    // settings at their defaults, the user is told once why, nothing is written there (a file
    // stays byte for byte and keeps its owner and mode), and no file the run made is open to
    // others under an open umask.
    void unusableSettingsPlaceIsLeftUnopened_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QByteArray>("why");
        const QByteArray noFile = " is not a regular file";
        QTest::newRow("a FIFO") << QStringLiteral("fifo") << noFile;
        QTest::newRow("a folder") << QStringLiteral("folder") << noFile;
        QTest::newRow("a device") << QStringLiteral("device") << noFile;
        QTest::newRow("a dangling link") << QStringLiteral("dangling") << noFile;
        QTest::newRow("50 MB of garbage") << QStringLiteral("large") << QByteArray(" is over 1 MiB");
        const QByteArray noAccess = " cannot be both read and written";
        QTest::newRow("mode 0000") << QStringLiteral("0000") << noAccess;
        QTest::newRow("mode 0400") << QStringLiteral("0400") << noAccess;
        // The client run as root in another user's home: the run's save would replace their
        // file with one they cannot read.
        QTest::newRow("another user's file") << QStringLiteral("other") << QByteArray(" belongs to another user");
    }
    void unusableSettingsPlaceIsLeftUnopened()
    {
        QFETCH(QString, place);
        QFETCH(QByteArray, why);
        if (place == QLatin1String("other") && ::geteuid() != 0)
            QSKIP("needs root to give the settings file to another user");
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        const QString exe = EmulatorFixture::clientExecutable();
        QVERIFY2(QFile::exists(exe), qPrintable(exe));

        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("config/Nuvexa"));
        const QString conf = folder + QStringLiteral("/nuvexa.conf");
        const QString missing = home.filePath(QStringLiteral("documents/settings.ini"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(QFileInfo(missing).absolutePath()));
        const QByteArray confName = QFile::encodeName(conf);
        QByteArray digest;  // of a regular file's bytes
        if (place == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(confName.constData(), 0600), 0);
        } else if (place == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(conf));
            QCOMPARE(::chmod(confName.constData(), 0755), 0);
        } else if (place == QLatin1String("device")) {
            // A null device of the test's own where it may make one: a client that wrote
            // through a link to the system's would take the system's device away.
            if (::mknod(confName.constData(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
                QVERIFY(QFile::link(QStringLiteral("/dev/null"), conf));
        } else if (place == QLatin1String("dangling")) {
            QVERIFY(QFile::link(missing, conf));
        } else {
            // Settings of the client's (a client that read them would show the sign-in page and
            // send no launch refresh), and in the large one garbage after them.
            QByteArray text = "[General]\nlog_IsLogin=false\nlog_UserEmail=odd@example.test\n";
            if (place == QLatin1String("large")) {
                QRandomGenerator garbage(66);
                QByteArray block(1 << 20, Qt::Uninitialized);
                for (int i = 0; i < 50; ++i) {
                    garbage.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
                    text += block;
                }
            }
            QFile file(conf);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(text), text.size());
            file.close();
            digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
            if (place == QLatin1String("other")) {
                QCOMPARE(::chmod(confName.constData(), 0644), 0);
                QCOMPARE(::chown(confName.constData(), 65534, 65534), 0);
            } else if (place != QLatin1String("large")) {
                QCOMPARE(::chmod(confName.constData(), place == QLatin1String("0000") ? 0000 : 0400), 0);
            }
        }
        struct stat before {};
        QCOMPARE(::lstat(confName.constData(), &before), 0);

        QProcess app;
        app.setProcessEnvironment(fx.clientEnvironment(home.path()));
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("umask 000 && exec \"$0\""), exe});
        QVERIFY(app.waitForStarted(10000));
        // The window comes up: the launch refresh goes out after its first frame.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const auto &r : fx->requests())
                    if (r.path == "/api/user/login")
                        return true;
                return false;
            }(),
            30000);
        app.terminate();
        QVERIFY(nuvexa::test::waitForEnd(app, 30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        const QByteArray said = app.readAllStandardError();
        QCOMPARE(said.count("the settings file " + confName + why + ": not opened"), 1);
        QCOMPARE(said.count("the settings file "), 1);

        // What stands there stays as it was, and nothing was made beside it or behind it.
        struct stat after {};
        QCOMPARE(::lstat(confName.constData(), &after), 0);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("nuvexa.conf")});
        if (place == QLatin1String("folder"))
            QVERIFY(QDir(conf).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));
        if (!digest.isEmpty()) {
            QCOMPARE(::chmod(confName.constData(), 0600), 0);  // read back, whoever runs the test
            QFile file(conf);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCryptographicHash hash(QCryptographicHash::Sha256);
            QVERIFY(hash.addData(&file));
            QCOMPARE(hash.result(), digest);
        }
        QVERIFY(!QFileInfo::exists(missing));
        for (const QString &own : {home.filePath(QStringLiteral("config")), home.filePath(QStringLiteral("data"))}) {
            QDirIterator it(own, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                if (file == conf)
                    continue;
                QVERIFY2((modeOf(file) & 077) == 0, qPrintable(file));
            }
        }
    }
};

NUVEXA_TEST_MAIN(TestOwnFiles)
#include "tst_ownfiles.moc"
