#pragma once
// The one way a browsing model (the file table's, the tree browser's) feeds a move or copy
// target tree; the factories beside those models use it.
#include "core/folders/foldertreemodel.h"

#include <QPointer>

namespace nuvexa {

// The move or copy target tree of a browsing model: the file table's and the file tree's
// publish the same members; where a model also keeps the chosen folder's location, it is set
// with the link code.
template <class M>
FolderTreeModel *targetTree(M *model, bool copy, QObject *parent)
{
    QPointer<M> m(model);
    FolderTreeModel::Source s;
    s.top = [m] { return m ? m->listFolder() : QList<FolderNode>(); };
    s.listTop = [m] {
        if (m)
            m->getFolderMoveToList();
    };
    s.listChildren = [m](const FolderNode &node, std::function<void(const FolderNode &)> done) -> OperationCall * {
        return m ? m->getSubFolderMoveToList(node.listingPath(), node, std::move(done)) : nullptr;
    };
    s.targetLinkCode = [m, copy] {
        if (!m)
            return QString();
        return copy ? m->selectedDuplicateToLocationLinkCode() : m->selectedFileMoveLocationLinkCode();
    };
    s.setTarget = [m, copy](const QString &code, const QString &location) {
        if (!m)
            return;
        if (copy) {
            m->setSelectedDuplicateToLocationLinkCode(code);
            if constexpr (requires { m->setSelectedFileDuplicateLocation(location); })
                m->setSelectedFileDuplicateLocation(location);
        } else {
            m->setSelectedFileMoveLocationLinkCode(code);
            if constexpr (requires { m->setSelectedFileMoveLocation(location); })
                m->setSelectedFileMoveLocation(location);
        }
    };
    // The move target is kept on reopening; the copy dialog empties its own.
    auto *tree = new FolderTreeModel(std::move(s),
                                     FolderTreeModel::Options{FolderTreeModel::TapRule::KeepTargetOpen, copy}, parent);
    if (model) {
        QObject::connect(model, &M::listFolderChanged, tree, &FolderTreeModel::reload);
        if (copy)
            QObject::connect(model, &M::selectedDuplicateToLocationLinkCodeChanged, tree,
                             &FolderTreeModel::targetChanged);
        else
            QObject::connect(model, &M::selectedFileMoveLocationLinkCodeChanged, tree, &FolderTreeModel::targetChanged);
    }
    return tree;
}

}  // namespace nuvexa
