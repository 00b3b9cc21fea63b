#include "core/downloads/downloadsaver.h"

#include "core/app/diagnostics.h"
#include "core/common/bytecount.h"
#include "core/downloads/downloadmodel.h"
#include "core/fs/filenames.h"
#include "core/net/urls.h"
#include "core/store/persistencecontroller.h"

#include <QFileInfo>
#include <QUrl>
#include <QUuid>

namespace nuvexa {

QString DownloadSaver::save(const QString &key, const QString &partPath)
{
    const Downloading entry = m.listDownloadingFile().value(key);
    QString name = storageFileName(key);
    if (name.isEmpty())
        name = entry.name;
    const fs::Created saved = fs::renameToFreeName(partPath, entry.systemSavingLocation, name);
    if (saved.path.isEmpty()) {
        diag(QStringLiteral("file error: ") + saved.error);
        return saved.error.isEmpty() ? QStringLiteral("?") : saved.error;
    }
    m_change(key, [&](Downloading &e) {
        e.isSuccessDownload = true;
        e.state = DownloadState::finished;
        e.progress = 1;
        e.savedPath = saved.path;
        if (e.totalBytes < 0) {
            e.totalBytes = e.receivedBytes;
            e.totalSize = formatFileByteCount(e.receivedBytes);
        }
    });
    // Lines of every finished file (a folder may hold thousands): written together.
    diagSoon(QStringLiteral("------"));
    diagSoon(QUrl::fromLocalFile(saved.path).toString());
    diagSoon(QStringLiteral("------"));
    record(key);
    return {};
}

void DownloadSaver::record(const QString &key)
{
    PersistenceController *context = m.context();
    if (!context)
        return;
    const Downloading entry = m.listDownloadingFile().value(key);
    const auto users = context->fetchUsers(m.logUserEmail());
    if (!users) {
        diag(QStringLiteral("file error: ") + context->lastError());
        return;
    }
    if (users->isEmpty())
        return;
    DownloadedFileEntity record;
    // The history names the file that was written, which differs from the listed name when
    // a file of that name was already in the folder.
    record.name = QFileInfo(entry.savedPath).fileName();
    record.size = entry.totalSize;
    record.location = entry.systemSavingLocation;
    record.linkCode = entry.linkCode;
    record.id = QUuid::createUuid();
    record.ofUser = users->first().rowId;
    if (!context->insertDownloaded(record)) {
        diag(QStringLiteral("file error: ") + context->lastError());
        return;
    }
    diagSoon(QStringLiteral("Order saved."));
    m_leave(key);
}

}  // namespace nuvexa
