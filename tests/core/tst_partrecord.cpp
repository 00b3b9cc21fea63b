// The partial files of a run that ended without its quit: another process of this program
// makes and notes them as a download does, and is killed with SIGKILL or kept alive; a later
// start removes only those of the dead run that are still the files it made.
#include "testenv.h"

#include "core/fs/filenames.h"
#include "core/fs/partrecord.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace nuvexa;

namespace {

// The other run: notes a partial file for each name in `folder`, says so, then waits to be
// killed.
int otherRun(const QString &records, const QString &folder, const QStringList &names)
{
    if (!fs::PartRecord::begin(records))
        return 2;
    for (const QString &name : names) {
        int fd = -1;
        const fs::Created made = fs::createFreeFile(folder, name, QStringLiteral(".part"), &fd);
        if (made.path.isEmpty())
            return 3;
        fs::PartRecord::noteMade(fd, made.path);
        if (::write(fd, "body", 4) != 4)
            return 4;
        ::close(fd);
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

}  // namespace

class TestPartRecord : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_records;
    std::unique_ptr<QTemporaryDir> m_folder;

    QString inFolder(const QString &name) const { return m_folder->filePath(name); }
    QStringList folderFiles() const
    {
        return QDir(m_folder->path())
            .entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList records() const
    {
        return QDir(m_records->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Another run of this program that made `names`' partial files; null when it failed.
    std::unique_ptr<QProcess> startRun(const QStringList &names)
    {
        auto run = std::make_unique<QProcess>();
        run->start(QCoreApplication::applicationFilePath(),
                   QStringList{QStringLiteral("--other-run"), m_records->path(), m_folder->path()} + names);
        if (!run->waitForReadyRead(30000) || !run->readAllStandardOutput().startsWith("ready"))
            return nullptr;
        return run;
    }

    static void kill(QProcess &run)
    {
        run.kill();  // SIGKILL: no quit step runs
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitStatus(), QProcess::CrashExit);
    }

    static void write(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(data), data.size());
    }

private slots:
    void init()
    {
        m_records = std::make_unique<QTemporaryDir>();
        m_folder = std::make_unique<QTemporaryDir>();
    }

    void killedRunsPartialFilesGoAtTheNextStart()
    {
        auto killed = startRun({QStringLiteral("a.bin"), QStringLiteral("swapped.bin"), QStringLiteral("linked.bin")});
        QVERIFY(killed);
        auto live = startRun({QStringLiteral("b.bin")});
        QVERIFY(live);
        // The user's own file of that shape, beside them.
        write(inFolder(QStringLiteral("x.part")), "mine");
        kill(*killed);

        // After the kill, one partial file was replaced by another file of the same name, one
        // by a link to a file outside: neither is what the run made.
        write(inFolder(QStringLiteral("new")), "other");
        QVERIFY(::rename(QFile::encodeName(inFolder(QStringLiteral("new"))).constData(),
                         QFile::encodeName(inFolder(QStringLiteral("swapped.bin.part"))).constData())
                == 0);
        QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("target"));
        write(target, "outside");
        QVERIFY(QFile::remove(inFolder(QStringLiteral("linked.bin.part"))));
        QVERIFY(QFile::link(target, inFolder(QStringLiteral("linked.bin.part"))));
        QCOMPARE(records().size(), 2);

        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 1);
        QCOMPARE(folderFiles(),
                 (QStringList{QStringLiteral("b.bin.part"), QStringLiteral("linked.bin.part"),
                              QStringLiteral("swapped.bin.part"), QStringLiteral("x.part")}));
        QCOMPARE(QFileInfo(inFolder(QStringLiteral("linked.bin.part"))).symLinkTarget(), target);
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("outside"));
        // The dead run's record went; the live one's stays, and a second start changes nothing.
        QCOMPARE(records().size(), 1);
        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 0);
        QVERIFY(QFile::exists(inFolder(QStringLiteral("b.bin.part"))));

        // Once the other run is killed too, its file goes at the next start.
        kill(*live);
        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 1);
        QCOMPARE(folderFiles(),
                 (QStringList{QStringLiteral("linked.bin.part"), QStringLiteral("swapped.bin.part"),
                              QStringLiteral("x.part")}));
        QVERIFY(records().isEmpty());
    }

    // A run that quits ends its record; a file its quit could not remove is left to the next
    // start, and one renamed into place (a finished download) is never touched.
    void quitLeavesTheRestToTheNextStart()
    {
        QVERIFY(fs::PartRecord::begin(m_records->path()));
        QVERIFY(!fs::PartRecord::currentRecord().isEmpty());
        QStringList made;
        for (const char *name : {"left.bin", "done.bin"}) {
            int fd = -1;
            const fs::Created part =
                fs::createFreeFile(m_folder->path(), QString::fromLatin1(name), QStringLiteral(".part"), &fd);
            QVERIFY(!part.path.isEmpty());
            fs::PartRecord::noteMade(fd, part.path);
            ::close(fd);
            made << part.path;
        }
        QVERIFY(QFile::rename(made[1], inFolder(QStringLiteral("done.bin"))));
        // Its own record is a live run's: a sweep of this run leaves its files.
        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 0);
        fs::PartRecord::end();
        QVERIFY(fs::PartRecord::currentRecord().isEmpty());
        QCOMPARE(records().size(), 1);
        QCOMPARE(fs::PartRecord::sweep(m_records->path()), 1);
        QCOMPARE(folderFiles(), QStringList{QStringLiteral("done.bin")});
        QVERIFY(records().isEmpty());

        // With nothing left at the quit, the record goes with it.
        QVERIFY(fs::PartRecord::begin(m_records->path()));
        int fd = -1;
        const fs::Created part =
            fs::createFreeFile(m_folder->path(), QStringLiteral("gone.bin"), QStringLiteral(".part"), &fd);
        fs::PartRecord::noteMade(fd, part.path);
        ::close(fd);
        QVERIFY(QFile::remove(part.path));
        fs::PartRecord::end();
        QVERIFY(records().isEmpty());
    }
};

int main(int argc, char *argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], "--other-run") == 0) {
        QStringList names;
        for (int i = 4; i < argc; ++i)
            names << QString::fromLocal8Bit(argv[i]);
        return otherRun(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), names);
    }
    nuvexa::test::prepareEnvironment();
    QCoreApplication app(argc, argv);
    nuvexa::test::prepareApplication();
    TestPartRecord tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_partrecord.moc"
