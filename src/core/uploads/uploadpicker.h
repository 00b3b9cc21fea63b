#pragma once
// The local files and folders one opening of an upload dialog picked, keyed by local path:
// chosen in the picker, dropped, or found below a picked folder. Also keeps the items that
// could not be taken. The dialog hands its selection to the start of uploads itself; what
// picking does to the engine's published members (the selection and the skipped items as
// mirrors, the refusal flags and message) is written into the model as it happens.
#include "core/fs/folderwalk.h"
#include "core/uploads/fileupload.h"
#include "core/uploads/uploadmodel.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace nuvexa {

class UploadPicker : public QObject {
    Q_OBJECT
public:
    // Starts with nothing picked; `model` (may be null) gets the mirrors and the refusals.
    explicit UploadPicker(UploadModel *model, QObject *parent = nullptr);

    const QMap<QString, FileUpload> &selection() const { return m_selected; }
    // Replaces the selection (and the model's mirror of it).
    void setSelection(const QMap<QString, FileUpload> &selection);
    // The picked or dropped items that got no entry (not a regular file or folder, a link
    // inside a folder, a folder that could not be listed, an item that is not there), by
    // path: the choice of the picker replaces them, a drop adds to them.
    const QStringList &skipped() const { return m_skipped; }
    void setSkipped(const QStringList &paths);
    // Nothing picked and nothing skipped, here and in the model's mirrors.
    void clear();
    // Takes `selection` and `skipped` as they are, writing nothing into the model (a picker
    // that goes on from the model's own mirrors).
    void resume(const QMap<QString, FileUpload> &selection, const QStringList &skipped);

    // What the user accepted in the file picker replaces the selection (folders walked).
    void getFile(const QStringList &chosen);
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
    // The bundles of one pick were refused: one message names them all (the model's alert is
    // raised with it just before).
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

    QPointer<UploadModel> m_model;
    QMap<QString, FileUpload> m_selected;
    QStringList m_skipped;
};

}  // namespace nuvexa
