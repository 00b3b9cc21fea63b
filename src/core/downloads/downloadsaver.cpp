#include "core/downloads/downloadsaver.h"

#include "core/app/diagnostics.h"
#include "core/fs/filenames.h"
#include "core/net/urls.h"
#include "core/store/historyrecords.h"

#include <QFileInfo>
#include <QUrl>
#include <QUuid>

namespace nuvexa {

DownloadSaver::Placed DownloadSaver::place(const QString &key, const Downloading &entry, const QString &partPath) const
{
    QString name = storageFileName(key);
    if (name.isEmpty())
        name = entry.name;
    const fs::Created saved = fs::renameToFreeName(partPath, entry.systemSavingLocation, name);
    if (saved.path.isEmpty()) {
        diag(QStringLiteral("file error: ") + saved.error);
        return {QString(), saved.error.isEmpty() ? QStringLiteral("?") : saved.error};
    }
    // Lines of every finished file (a folder may hold thousands): written together.
    diagSoon(QStringLiteral("------"));
    diagSoon(QUrl::fromLocalFile(saved.path).toString());
    diagSoon(QStringLiteral("------"));
    return {saved.path, QString()};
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
