#pragma once
// The upload-location tree of the upload page's dialog: "Home" with the account's folders,
// listed folder by folder as nodes expand. A single click on a row chooses that folder as the
// upload target, or clears the target when it is the chosen one, and in the same click expands
// or collapses the node (sliding its children in or out over 0.3 s); every expansion of a
// folder other than "Home" lists it again. Rows are those of every folder tree of the dialogs.
#include "gui/components/foldertreeview.h"

#include <QPointer>

namespace nuvexa {
class FolderTreeModel;
class UploadModel;
}  // namespace nuvexa

namespace nuvexa::gui {

class UploadLocationTree : public FolderTreeView {
    Q_OBJECT
public:
    explicit UploadLocationTree(UploadModel *uploader, QWidget *parent = nullptr);
    // Over a tree of its own (made for `uploader`'s target, with the upload tap rule); the
    // view takes it over. The developer previews show a sample node this way.
    UploadLocationTree(UploadModel *uploader, FolderTreeModel *tree, QWidget *parent = nullptr);

    // The tap on a row: target first, then expansion.
    void tap(const QModelIndex &index);
    // The row of the node with this link code among the rows shown; invalid when none.
    QModelIndex findRow(const QString &linkCode) const;

private:
    QPointer<UploadModel> m_uploader;
};

}  // namespace nuvexa::gui
