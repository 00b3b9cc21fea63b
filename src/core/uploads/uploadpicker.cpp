#include "core/uploads/uploadpicker.h"

#include "core/app/diagnostics.h"
#include "core/app/shownname.h"
#include "core/uploads/uploadmodel.h"

#include <QFile>

namespace nuvexa {

namespace {
// The picker refuses bundles with a message, keeps what it cannot read ahead of sending (the
// send says what failed), and prints every path a folder walk reads.
const FolderWalkOptions kPickerWalk{FolderWalkOptions::Bundles::Refuse, FolderWalkOptions::Unreadable::KeepUnchecked,
                                    true};
}  // namespace

UploadPicker::UploadPicker(UploadModel *model, QObject *parent) : QObject(parent), m_model(model) {}

void UploadPicker::setSelection(const QMap<QString, FileUpload> &selection)
{
    m_selected = selection;
    if (m_model)
        m_model->setSelectedFileToUpload(selection);
    emit selectionChanged();
}

void UploadPicker::setSkipped(const QStringList &paths)
{
    if (paths == m_skipped)
        return;
    m_skipped = paths;
    if (m_model)
        m_model->setSkippedItems(paths);
    emit skippedChanged();
}

void UploadPicker::clear()
{
    m_selected.clear();
    m_skipped.clear();
    if (m_model)
        m_model->clearSelectedFileToUpload();
    emit selectionChanged();
    emit skippedChanged();
}

void UploadPicker::resume(const QMap<QString, FileUpload> &selection, const QStringList &skipped)
{
    m_selected = selection;
    m_skipped = skipped;
}

void UploadPicker::refuse(const QString &path, QStringList &refused)
{
    if (m_model) {
        // A toggle per refused item, not a verdict: two refusals leave it set again.
        m_model->setIsValidUploadFile(!m_model->isValidUploadFile());
        m_model->setFileUploadLocation(QString());
    }
    refused.append(path);
}

void UploadPicker::raiseRefusals(const QStringList &refused)
{
    if (refused.isEmpty())
        return;
    // Every bundle of the pick in one message, one line each. Not translated: the message
    // carries the path as the service's users know it. The path in its shown form, so that a
    // bidi control in a local name cannot turn the words after it around.
    QStringList lines;
    for (const QString &path : refused)
        lines.append(QStringLiteral("Please zip file ") + shownName(path) + QStringLiteral(" before upload."));
    const QString message = lines.join(QLatin1Char('\n'));
    if (m_model)
        m_model->raisePickRefusal(message);
    emit bundlesRefused(message);
}

WalkSink UploadPicker::selectionSink(Pick &pick)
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

void UploadPicker::addPick(const Pick &pick)
{
    if (pick.changed)
        setSelection(pick.selection);
    if (!pick.skipped.isEmpty())
        setSkipped(m_skipped + pick.skipped);
    raiseRefusals(pick.refused);
}

void UploadPicker::getFileInFolder(const FileUpload &folder)
{
    Pick pick;
    pick.selection = m_selected;
    folderwalk::walkFolder(folder, kPickerWalk, selectionSink(pick));
    addPick(pick);
}

void UploadPicker::getFile(const QStringList &chosen)
{
    if (chosen.isEmpty())
        return;
    Pick pick;
    const WalkSink sink = selectionSink(pick);
    for (const QString &raw : chosen) {
        if (raw.isEmpty())
            continue;
        const QString path = folderwalk::itemPath(raw);
        if (m_model)
            m_model->setFileUploadLocation(path);
        diag(path);
        folderwalk::walk({path}, kPickerWalk, sink);
    }
    // The count only: the selection's names are the user's own business.
    diag(QStringLiteral("selection: %1 items").arg(pick.selection.size()));
    setSelection(pick.selection);
    setSkipped(pick.skipped);
    raiseRefusals(pick.refused);
}

void UploadPicker::getDropFile(const QStringList &localPaths)
{
    QList<QByteArray> native;
    for (const QString &path : localPaths)
        if (!path.isEmpty())
            native.append(QFile::encodeName(folderwalk::itemPath(path)));
    getDropNative(native);
}

void UploadPicker::getDropUrls(const QList<QUrl> &urls) { getDropNative(folderwalk::localItemBytes(urls)); }

void UploadPicker::getDropNative(const QList<QByteArray> &nativePaths)
{
    if (nativePaths.isEmpty())
        return;
    Pick pick;
    pick.selection = m_selected;
    folderwalk::walk(nativePaths, kPickerWalk, selectionSink(pick));
    addPick(pick);
}

}  // namespace nuvexa
