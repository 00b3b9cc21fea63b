#include "transfers/uploadmodel.h"

#include "app/diagnostics.h"
#include "fs/folderwalk.h"

namespace nuvexa {

// ---------------------------------------------------------------- local item selection

namespace {
// The picker refuses bundles with a message, keeps what it cannot read ahead of sending (the
// send says what failed), and prints every path a folder walk reads.
const FolderWalkOptions kPickerWalk{FolderWalkOptions::Bundles::Refuse,
                                    FolderWalkOptions::Unreadable::StopFolder, true};
}  // namespace

void UploadModel::refuse(const QString &path)
{
    m_isValidUploadFile = false;
    m_fileUploadLocation.clear();
    // Not translated: the message carries the path as the service's users know it.
    raiseAlert(QStringLiteral("Please zip file ") + path + QStringLiteral(" before upload."));
    emit isValidUploadFileChanged();
    emit fileUploadLocationChanged();
}

WalkSink UploadModel::selectionSink(QMap<QString, FileUpload> &into, bool &changed)
{
    return [this, &into, &changed](const WalkItem &item) {
        switch (item.kind) {
        case WalkItem::Entry:
            into.insert(item.entry.path, item.entry);
            changed = true;
            break;
        case WalkItem::Refused:
            refuse(item.path);
            break;
        case WalkItem::Skipped:
            break;  // the walk has printed its line
        }
    };
}

void UploadModel::getFileInFolder(const FileUpload &folder)
{
    QMap<QString, FileUpload> selection = m_selected;
    bool changed = false;
    folderwalk::walkFolder(folder, kPickerWalk, selectionSink(selection, changed));
    if (changed)
        setSelectedFileToUpload(selection);
}

void UploadModel::getFile()
{
    if (!m_chooser)
        return;
    const std::optional<QStringList> chosen = m_chooser->chooseItems();
    if (!chosen || chosen->isEmpty())
        return;
    QMap<QString, FileUpload> selection;
    bool changed = false;
    const WalkSink sink = selectionSink(selection, changed);
    for (const QString &raw : *chosen) {
        if (raw.isEmpty())
            continue;
        const QString path = folderwalk::itemPath(raw);
        setFileUploadLocation(path);
        diag(path);
        folderwalk::walk({path}, kPickerWalk, sink);
    }
    // The count only: the selection's names are the user's own business.
    diag(QStringLiteral("selection: %1 items").arg(selection.size()));
    setSelectedFileToUpload(selection);
}

void UploadModel::getDropFile(const QStringList &localPaths)
{
    if (localPaths.isEmpty())
        return;
    QMap<QString, FileUpload> selection = m_selected;
    bool changed = false;
    folderwalk::walk(localPaths, kPickerWalk, selectionSink(selection, changed));
    if (changed)
        setSelectedFileToUpload(selection);
}

void UploadModel::getDropUrls(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    getDropFile(paths);
}

}  // namespace nuvexa
