#include "core/downloads/downloadsaver.h"

#include "core/app/diagnostics.h"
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
#include <fcntl.h>
#include <unistd.h>

namespace nuvexa {

DownloadSaver::Placed DownloadSaver::place(const QString &key, const Downloading &entry, const QString &partPath,
                                           const FileIdentity &written) const
{
    using Fault = TransferResult::TargetFault;
    const auto failed = [](Fault fault, const QString &error) {
        diag(QStringLiteral("file error: ") + error);
        return Placed{QString(), fault, error};
    };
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
    bool regular = false;
    const FileIdentity now = fs::identityAt(AT_FDCWD, QFile::encodeName(partPath).constData(), &regular);
    if (now.isNull())
        return failed(targetFaultOf(ENOENT, partPath, false),
                      QStringLiteral("the partial file %1 is no longer there").arg(partPath));
    // On another file system than the file written: the folder's path leads to another one now
    // (mounted again since), which does not hold the file the download wrote.
    if (now.device != written.device && !written.isNull())
        return failed(Fault::FolderElsewhere,
                      QStringLiteral("the partial file %1 is on another file system now").arg(partPath));
    if (!regular || !written.isSameFile(now) || fs::anyChangeSince(written, now) != fs::FileChange::None)
        return failed(Fault::PartChanged,
                      QStringLiteral("the partial file %1 is not the file the download wrote").arg(partPath));
    QString name = storageFileName(key);
    if (name.isEmpty())
        name = entry.name;
    const fs::Created saved = fs::renameToFreeName(partPath, entry.systemSavingLocation, name, folder);
    if (saved.path.isEmpty())
        return failed(saved.errorNumber ? targetFaultOf(saved.errorNumber, partPath, true) : Fault::Unwritable,
                      QStringLiteral("cannot move %1: %2").arg(partPath, saved.error));
    diag(QStringLiteral("------"));
    diag(QUrl::fromLocalFile(saved.path).toString());
    diag(QStringLiteral("------"));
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
