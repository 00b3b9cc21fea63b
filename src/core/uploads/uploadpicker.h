#pragma once
// The local files and folders picked for upload, keyed by local path: chosen in the picker,
// dropped, or found below a picked folder. Also keeps the items that could not be taken.
#include "core/fs/folderwalk.h"
#include "core/uploads/fileupload.h"
#include "core/uploads/uploaditemchooser.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace nuvexa {

class UploadModel;

class UploadPicker : public QObject {
    Q_OBJECT
public:
    // Refusals are written into `model`'s published members; it also owns this picker.
    explicit UploadPicker(UploadModel *model);

    const QMap<QString, FileUpload> &selection() const { return m_selected; }
    void setSelection(const QMap<QString, FileUpload> &selection);
    // The picked or dropped items that got no entry (not a regular file or folder, a link
    // inside a folder, a folder that could not be listed, an item that is not there), by
    // path: the choice of the picker replaces them, a drop adds to them.
    const QStringList &skipped() const { return m_skipped; }
    void setSkipped(const QStringList &paths);

    void setChooser(UploadItemChooser *chooser) { m_chooser = chooser; }
    // Runs the chooser; on OK replaces the selection by the chosen items (folders walked).
    void getFile();
    // Adds dropped local items (files and folders) to the selection.
    void getDropFile(const QStringList &localPaths);
    // The same for dropped URLs, each read by the bytes of its path; anything but a local
    // file URL is ignored.
    void getDropUrls(const QList<QUrl> &urls);
    // Adds every item below the folder record to the selection.
    void getFileInFolder(const FileUpload &folder);

signals:
    void selectionChanged();
    void skippedChanged();
    // The bundles of one pick were refused: one message names them all.
    void bundlesRefused(const QString &message);

private:
    // Walked items go into the pick's selection (`changed` set when an entry was stored); the
    // refused bundles are gathered and raised together in one message.
    struct Pick {
        QMap<QString, FileUpload> selection;
        bool changed = false;
        QStringList refused;
        QStringList skipped;
    };
    WalkSink selectionSink(Pick &pick);
    void getDropNative(const QList<QByteArray> &nativePaths);
    // Adds what a drop or a folder walk found to the selection and to the skipped items.
    void addPick(const Pick &pick);
    void refuse(const QString &path, QStringList &refused);
    void raiseRefusals(const QStringList &refused);

    UploadModel *m_model;
    UploadItemChooser *m_chooser = nullptr;
    QMap<QString, FileUpload> m_selected;
    QStringList m_skipped;
};

}  // namespace nuvexa
