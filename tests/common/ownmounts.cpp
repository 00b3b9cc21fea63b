#include "ownmounts.h"
#include "processend.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <sys/mount.h>

namespace nuvexa::test {

SelfRun runSelf(const char *variable, const QString &value, bool ownMounts)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString self = QCoreApplication::applicationFilePath();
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
    run.skipped = run.said.contains("\nSKIP   : ");
    run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return run;
}

bool bindReadOnly(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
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
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(1024, 'x');
    while (filler.write(block) == block.size()) {
    }
}

}  // namespace nuvexa::test
