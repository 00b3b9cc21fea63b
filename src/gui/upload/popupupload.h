#pragma once
// The upload page's dialog: pick local files and folders (or find the items dropped on the
// running uploads already picked), choose the remote folder in the upload-location tree,
// decide on the secure storage area, agree to the terms and press Upload.
#include "gui/upload/uploaddialogbase.h"

#include <QList>
#include <QUrl>

namespace nuvexa::gui {

class UploadLocationTree;

class PopupUpload : public UploadDialogBase {
    Q_OBJECT
public:
    // Empties the engine's picks and target, then adds `droppedUrls` (local files and folders).
    // `context` records the finished uploads (nullptr: the application's store).
    PopupUpload(UploadModel *uploader, const QList<QUrl> &droppedUrls = {}, QWidget *parent = nullptr,
                PersistenceController *context = nullptr);

    UploadLocationTree *tree() const { return m_tree; }

protected:
    void retranslate() override;
    bool canUpload() const override;
    void upload() override;

private:
    QLabel *m_folderHeading;
    UploadLocationTree *m_tree;
    // The folder chosen in the tree (the engine's target mirrors it); empty when none is.
    QString m_targetLinkCode;
    QString m_target;
};

}  // namespace nuvexa::gui
