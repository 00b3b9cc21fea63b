/*
 * Reruns the test program as a child in a mount namespace of its own, and gives that child mounts
 * to test against: a read-only bind, a small tmpfs, or a folder served by a helper process. The
 * child learns its case from an environment variable, and the parent reads the result from exit
 * code and output. The mounts land in the caller's namespace, so they belong in a child that
 * runSelf started with ownMounts.
 */
#include "ownmounts.h"
#include "processend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace nuvexa::test {

SelfRun runSelf(const char *variable, const QString &value, bool ownMounts)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString self = QCoreApplication::applicationFilePath();
    // unshare replaces itself with the program, so the exit code read below is the test's own.
    if (ownMounts)
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), self});
    else
        child.start(self, {});
    SelfRun run;
    if (!child.waitForStarted(10000) || !waitForEnd(child, 120000)) {
        run.said = "did not start or end: " + child.errorString().toLocal8Bit();
        return run;
    }
    run.said = child.readAll();
    // The leading newline ties the match to the start of a line. QtTest does not count a skip as a
    // failure, so a run can be both skipped and passed.
    run.skipped = run.said.contains("\nSKIP   : ");
    run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return run;
}

bool bindReadOnly(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    // Linux ignores MS_RDONLY while it makes a bind mount, so a second call sets it; MS_BIND there
    // limits the change to this mount point.
    return ::mount(name.constData(), name.constData(), nullptr, MS_BIND, nullptr) == 0
        && ::mount(nullptr, name.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool mountSmallDisk(const QString &folder, const char *size)
{
    const QByteArray options = "size=" + QByteArray(size) + ",mode=0700";
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

void fillDisk(const QString &folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    // Unbuffered, so that a full disk shows in the result of write itself.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(1024, 'x');
    // Only a short or failed write ends the loop, so the disk must be a bounded one.
    while (filler.write(block) == block.size()) {
    }
}

ForeignFolder::ForeignFolder(const QString &backing, const QString &folder, mode_t shownMode, int longest,
                             qint64 biggest)
{
    m_fs.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The mode travels as octal digits: 0755 is sent as "755".
    m_fs.start(QStringLiteral(NUVEXA_FOREIGN_FS),
               {backing, folder, QString::number(shownMode, 8), QString::number(longest), QString::number(biggest)});
    if (!m_fs.waitForStarted(10000)) {
        m_failure = "the folder's file system did not start: " + m_fs.errorString().toLocal8Bit();
        return;
    }
    // Mounted once it says so; one that ends first could not mount.
    const QDeadlineTimer limit(60000);
    while (!m_fs.canReadLine() && m_fs.state() == QProcess::Running && !limit.hasExpired())
        m_fs.waitForReadyRead(int(qMin<qint64>(limit.remainingTime(), 1000)));
    // After a timeout or an early end there is no such line, and the comparison fails as well.
    if (m_fs.readLine() != "mounted\n")
        m_failure = "the folder's file system did not mount (see its words above)";
}

ForeignFolder::~ForeignFolder()
{
    if (m_fs.state() == QProcess::NotRunning)
        return;
    // It unmounts at its end.
    m_fs.terminate();
    if (!m_fs.waitForFinished(30000)) {
        m_fs.kill();
        m_fs.waitForFinished();
    }
}

QByteArray ForeignFolder::unavailable()
{
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return "needs /dev/fuse for a folder of a memory stick's kind: " + QByteArray(std::strerror(errno));
    ::close(fd);
    return {};
}

}  // namespace nuvexa::test
