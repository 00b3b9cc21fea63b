#include "testenv.h"

#include "tempdir.h"

#include "core/app/secretstore.h"
#include "core/app/settings.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

namespace nuvexa::test {

namespace {
QString g_root;

// At exit, once the application and every static made during the run are gone: the root goes
// with everything the run left in it, except screenshots taken without a folder of their own,
// whose place the run printed.
void removeRoot()
{
    const QString root = g_root;
    if (root.isEmpty())
        return;
    if (!QFileInfo::exists(root + QStringLiteral("/screenshots"))) {
        removeTree(root);
        return;
    }
    for (const QString &name : QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name != QLatin1String("screenshots"))
            removeTree(root + QLatin1Char('/') + name);
}
}  // namespace

QString tempRoot() { return g_root; }

void prepareEnvironment()
{
    // One root a run, however often this is called.
    if (g_root.isEmpty()) {
        QTemporaryDir made(QDir::tempPath() + QStringLiteral("/nuvexa-test-XXXXXX"));
        made.setAutoRemove(false);
        g_root = made.path();
        std::atexit(removeRoot);
    }
    const QString root = g_root;
    // The run's own temporary folder: whatever a test or the code under test puts in the
    // temporary directory goes with the root.
    for (const char *sub : {"home", "config", "data", "runtime", "cache", "tmp"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
    qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("NUVEXA_SECRET_STORE", "memory");
}

void prepareApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Nuvexa"));
    QCoreApplication::setApplicationName(QStringLiteral("nuvexa"));
    Settings::instance().setSecretStore(std::make_shared<MemorySecretStore>());
}

QString useOffscreenScreen(int width, int height)
{
    const QString config = QDir::temp().filePath(
        QStringLiteral("nuvexa-screen-%1x%2-%3.json").arg(width).arg(height).arg(QCoreApplication::applicationPid()));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral(R"({"screens":[{"name":"small","x":0,"y":0,"width":%1,"height":%2,)"
                              R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                   .arg(width)
                   .arg(height)
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    return config;
}

}  // namespace nuvexa::test
