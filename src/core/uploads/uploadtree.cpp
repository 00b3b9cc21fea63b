/*
 * Wires a folder tree to the upload model through callbacks: listings come from the model or from
 * a fixed list, a chosen folder is written back to the model, and the model's signals make the
 * tree reload or update its target.
 */
#include "core/uploads/uploadtree.h"

#include "core/uploads/uploadmodel.h"

#include <QPointer>

namespace nuvexa {

FolderTreeModel *forUpload(UploadModel *model, bool clearTargetOnOpen, QObject *parent,
                           std::optional<QList<FolderNode>> fixedTop)
{
    // The callbacks are stored for later use and may run after the model is destroyed; through
    // this guarded pointer they then give an empty list, a null call or an empty code.
    QPointer<UploadModel> m(model);
    FolderTreeModel::Source s;
    if (fixedTop) {
        s.top = [top = *fixedTop] { return top; };
        s.listTop = [] {};
    } else {
        s.top = [m] { return m ? m->listFolder() : QList<FolderNode>(); };
        s.listTop = [m] {
            if (m)
                m->getFolderList();
        };
    }
    s.listChildren = [m](const FolderNode &node, std::function<void(const FolderNode &)> done) -> OperationCall * {
        return m ? m->getSubFolderList(0, 1, 0, node.listingPath(), node, std::move(done)) : nullptr;
    };
    s.targetLinkCode = [m] { return m ? m->selectedFileUploadLocationLinkCode() : QString(); };
    s.setTarget = [m](const QString &code, const QString &location) {
        if (!m)
            return;
        m->setSelectedFileUploadLocationLinkCode(code);
        m->setSelectedFileUploadLocation(location);
    };
    auto *tree = new FolderTreeModel(
        std::move(s), FolderTreeModel::Options{FolderTreeModel::TapRule::ToggleTogether, clearTargetOnOpen}, parent);
    // A fixed top does not come from the model, so a new listing there must not reload the tree.
    if (!fixedTop)
        QObject::connect(model, &UploadModel::listFolderChanged, tree, &FolderTreeModel::reload);
    QObject::connect(model, &UploadModel::selectedFileUploadLocationLinkCodeChanged, tree,
                     &FolderTreeModel::targetChanged);
    return tree;
}

}  // namespace nuvexa
