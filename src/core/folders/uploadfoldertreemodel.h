#pragma once
// The upload-location tree for views: "Home" with the first level from the top listing;
// deeper levels are listed when a node is expanded (again at every expansion). A reply for a
// node that was collapsed, or for a tree that has been listed again since, is dropped.
#include "folders/uploadlistfolder.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <memory>
#include <vector>

namespace nuvexa {

class UploadModel;

class UploadFolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        LinkCodeRole = Qt::UserRole + 1,  // the folder's link code ("home" for the root)
        LocationRole,  // its path below the root without a leading "/" ("" for the root)
        PathRole,      // the service's "path" of the node
    };

    explicit UploadFolderTreeModel(UploadModel *model, QObject *parent = nullptr);
    ~UploadFolderTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The view expanded / collapsed a node.
    void expand(const QModelIndex &index);
    void collapse(const QModelIndex &index);
    // The node as the tree holds it (children filled once listed).
    UploadListFolder node(const QModelIndex &index) const;
    bool isListing(const QModelIndex &index) const;

private:
    struct Node;
    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(Node *node) const;
    void rebuild();
    void forget(Node *node);  // drops pending requests of a subtree about to be deleted

    QPointer<UploadModel> m_model;
    std::unique_ptr<Node> m_top;  // invisible; its children are the roots ("Home")
    QHash<quint64, Node *> m_pending;
    quint64 m_nextRequest = 0;
};

}  // namespace nuvexa
