#include "core/transfers/uploadmodel.h"

#include "core/app/diagnostics.h"
#include "core/fs/folderwalk.h"

#include <QFile>

namespace nuvexa {

// ---------------------------------------------------------------- local item selection

namespace {
// The picker refuses bundles with a message, keeps what it cannot read ahead of sending (the
// send says what failed), and prints every path a folder walk reads.
const FolderWalkOptions kPickerWalk{FolderWalkOptions::Bundles::Refuse, FolderWalkOptions::Unreadable::KeepUnchecked,
                                    true};
}  // namespace

void UploadModel::refuse(const QString &path, QStringList &refused)
{
    m_isValidUploadFile = false;
    m_fileUploadLocation.clear();
    refused.append(path);
    emit isValidUploadFileChanged();
    emit fileUploadLocationChanged();
}

void UploadModel::raiseRefusals(const QStringList &refused)
{
    if (refused.isEmpty())
        return;
    // Every bundle of the pick in one message, one line each. Not translated: the message
    // carries the path as the service's users know it.
    QStringList lines;
    for (const QString &path : refused)
        lines.append(QStringLiteral("Please zip file ") + path + QStringLiteral(" before upload."));
    raiseAlert(lines.join(QLatin1Char('\n')));
}

WalkSink UploadModel::selectionSink(Pick &pick)
{
    return [this, &pick](const WalkItem &item) {
        switch (item.kind) {
        case WalkItem::Entry:
            pick.selection.insert(item.entry.path, item.entry);
            pick.changed = true;
            break;
        case WalkItem::Refused: refuse(item.path, pick.refused); break;
        case WalkItem::Skipped: pick.skipped.append(item.path); break;
        }
    };
}

void UploadModel::getFileInFolder(const FileUpload &folder)
{
    Pick pick;
    pick.selection = m_selected;
    folderwalk::walkFolder(folder, kPickerWalk, selectionSink(pick));
    if (pick.changed)
        setSelectedFileToUpload(pick.selection);
    if (!pick.skipped.isEmpty())
        setSkippedItems(m_skipped + pick.skipped);
    raiseRefusals(pick.refused);
}

void UploadModel::getFile()
{
    if (!m_chooser)
        return;
    const std::optional<QStringList> chosen = m_chooser->chooseItems();
    if (!chosen || chosen->isEmpty())
        return;
    Pick pick;
    const WalkSink sink = selectionSink(pick);
    for (const QString &raw : *chosen) {
        if (raw.isEmpty())
            continue;
        const QString path = folderwalk::itemPath(raw);
        setFileUploadLocation(path);
        diag(path);
        folderwalk::walk({path}, kPickerWalk, sink);
    }
    // The count only: the selection's names are the user's own business.
    diag(QStringLiteral("selection: %1 items").arg(pick.selection.size()));
    setSelectedFileToUpload(pick.selection);
    setSkippedItems(pick.skipped);
    raiseRefusals(pick.refused);
}

void UploadModel::getDropFile(const QStringList &localPaths)
{
    QList<QByteArray> native;
    for (const QString &path : localPaths)
        if (!path.isEmpty())
            native.append(QFile::encodeName(folderwalk::itemPath(path)));
    getDropNative(native);
}

void UploadModel::getDropUrls(const QList<QUrl> &urls) { getDropNative(folderwalk::localItemBytes(urls)); }

void UploadModel::getDropNative(const QList<QByteArray> &nativePaths)
{
    if (nativePaths.isEmpty())
        return;
    Pick pick;
    pick.selection = m_selected;
    folderwalk::walk(nativePaths, kPickerWalk, selectionSink(pick));
    if (pick.changed)
        setSelectedFileToUpload(pick.selection);
    if (!pick.skipped.isEmpty())
        setSkippedItems(m_skipped + pick.skipped);
    raiseRefusals(pick.refused);
}

}  // namespace nuvexa
