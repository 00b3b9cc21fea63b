#include "core/downloads/downloadsaver.h"

#include "core/fs/fileidentity.h"
#include "core/fs/filenames.h"
#include "core/fs/folderanchor.h"
#include "core/net/urls.h"
#include "core/store/historyrecords.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace nuvexa {

namespace {

struct HookHolder {
    std::mutex mutex;
    DownloadSaver::FileCallHook hook;
};

HookHolder &hookHolder()
{
    static HookHolder *h = new HookHolder;  // never taken down: a placing may outlive the run's end
    return *h;
}

// The error number the tests' hook stands in for the call with, or the call's own.
int fileCall(DownloadSaver::FileCall call, const QString &path, const std::function<int()> &made)
{
    DownloadSaver::FileCallHook hook;
    {
        HookHolder &h = hookHolder();
        std::lock_guard lock(h.mutex);
        hook = h.hook;
    }
    if (hook)
        if (const int err = hook(call, path))
            return err;
    return made ? made() : 0;
}

QString systemWords(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

}  // namespace

void DownloadSaver::setFileCallHook(FileCallHook hook)
{
    HookHolder &h = hookHolder();
    std::lock_guard lock(h.mutex);
    h.hook = std::move(hook);
}

DownloadSaver::Folders::~Folders()
{
    for (const auto &open : m_open)
        ::close(open.second);
}

int DownloadSaver::Folders::sync(QString *error)
{
    int failed = 0;
    for (const auto &[path, fd] : std::exchange(m_open, {})) {
        const int err =
            failed ? 0 : fileCall(FileCall::SyncFolder, path, [fd = fd] { return ::fsync(fd) == 0 ? 0 : errno; });
        ::close(fd);
        // A file system that keeps no folder apart from its files (or syncs none) has nothing
        // more to write.
        if (err == 0 || err == EINVAL || err == ENOTSUP)
            continue;
        failed = err;
        if (error)
            *error = QStringLiteral("cannot write the folder %1 to the disk: %2").arg(path, systemWords(err));
    }
    return failed;
}

DownloadSaver::Placed DownloadSaver::place(const QString &key, const Downloading &entry, const QString &partPath,
                                           const FileIdentity &written, Folders &folders,
                                           const std::atomic<bool> *ended) const
{
    using Fault = TransferResult::TargetFault;
    const auto failed = [](Fault fault, const QString &error) { return Placed{QString(), fault, error}; };
    // The folder chosen at the press, still at its path: the file is moved within it, and into
    // no folder a link put at that path leads to (the record would name a file that is not there).
    fs::FolderNow folderNow = fs::FolderNow::Noted;
    const int folder =
        fs::openNotedFolder(QFile::encodeName(entry.systemSavingLocation), entry.savingFolder, &folderNow);
    if (folder < 0)
        return failed(
            folderNow == fs::FolderNow::Elsewhere ? Fault::FolderElsewhere : Fault::FolderGone,
            QStringLiteral("the save folder %1 is no longer the folder chosen").arg(entry.systemSavingLocation));
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    // Another program's file put at its name, or the file changed since the transfer let go of
    // it (its change time too: a write in place that put the modification time back), is not
    // the download: it stays where it is.
    const QByteArray partName = QFile::encodeName(QFileInfo(partPath).fileName());
    const auto isTheDownload = [&written](const FileIdentity &now, bool regular) {
        return regular && written.isSameFile(now) && fs::anyChangeSince(written, now) == fs::FileChange::None;
    };
    bool regular = false;
    const FileIdentity now = fs::identityAt(folder, partName.constData(), &regular);
    if (now.isNull())
        return failed(targetFaultOf(ENOENT, partPath, false),
                      QStringLiteral("the partial file %1 is no longer there").arg(partPath));
    // On another file system than the file written: the folder's path leads to another one now
    // (mounted again since), which does not hold the file the download wrote.
    if (now.device != written.device && !written.isNull())
        return failed(Fault::FolderElsewhere,
                      QStringLiteral("the partial file %1 is on another file system now").arg(partPath));
    if (!isTheDownload(now, regular))
        return failed(Fault::PartChanged,
                      QStringLiteral("the partial file %1 is not the file the download wrote").arg(partPath));
    // Its bytes go to the disk before it takes its name: a power cut must not leave the
    // finished name on an empty file. Opened without following a link or waiting on a reader;
    // what it opened must still be the file judged above.
    {
        const int fd = ::openat(folder, partName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            return failed(targetFaultOf(err, partPath, false),
                          QStringLiteral("cannot open %1: %2").arg(partPath, systemWords(err)));
        }
        const auto closePart = qScopeGuard([fd] { ::close(fd); });
        if (!isTheDownload(fs::identityOf(fd, &regular), regular))
            return failed(Fault::PartChanged,
                          QStringLiteral("the partial file %1 is not the file the download wrote").arg(partPath));
        const int err = fileCall(FileCall::SyncData, partPath, [fd] { return ::fdatasync(fd) == 0 ? 0 : errno; });
        if (err)
            return failed(targetFaultOf(err, partPath, false),
                          QStringLiteral("cannot write %1 to the disk: %2").arg(partPath, systemWords(err)));
    }
    QString name = storageFileName(key);
    if (name.isEmpty())
        name = entry.name;
    if (ended && ended->load())
        return failed(Fault::Unwritable, QStringLiteral("the run ended before %1 was placed").arg(partPath));
    fs::Created saved;
    if (const int err = fileCall(FileCall::Rename, partPath, {}))
        saved = {QString(), systemWords(err), err};
    else
        saved = fs::renameToFreeName(partPath, entry.systemSavingLocation, name, folder);
    if (saved.path.isEmpty())
        return failed(saved.errorNumber ? targetFaultOf(saved.errorNumber, partPath, true) : Fault::Unwritable,
                      QStringLiteral("cannot move %1: %2").arg(partPath, saved.error));
    // Its new name is synced with the folder, once for the files placed there together. A folder
    // that cannot be opened for it (one the user may write but not read) is left to the system.
    const int sync = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sync >= 0)
        folders.m_open.emplace_back(entry.systemSavingLocation, sync);
    return {saved.path, Fault::None, QString()};
}

void DownloadSaver::record(const QString &key, const Downloading &entry, HistoryRecords &records) const
{
    if (!entry.store)
        return;
    // The history names the file that was written, which differs from the listed name when
    // a file of that name was already in the folder.
    records.record(key, entry.savedPath, entry.store, entry.userEmail,
                   {QUuid::createUuid(), entry.linkCode, entry.systemSavingLocation,
                    QFileInfo(entry.savedPath).fileName(), entry.totalSize});
}

}  // namespace nuvexa
