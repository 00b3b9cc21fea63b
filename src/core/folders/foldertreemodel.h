#pragma once
// The one lazily expanding folder tree for views: the move and copy target trees of the file
// table, the upload-location tree, and the tree browser's target trees. Put it in a QTreeView
// (items not expandable by the view, no root decoration) and forward clicks to tap().
//
// Shape: the invisible top holds the model's published top level (in practice one root,
// "Home", with the first level already listed); deeper levels are listed when a node expands,
// again at every expansion of a node other than the root.
//
// Using it:
// - Make one with forMove(), forCopy() or forUpload(), which live beside the owning models (or
//   the general constructor); call open() when the dialog is shown: it asks for the top level
//   (and empties the target when the options say so). The tree rebuilds whenever the model publishes a new top level.
// - A click on a row: tap(index). It chooses or clears the target on the owning model (link
//   code and location), then expands or collapses the node by the tap rule, and emits
//   expandedChanged(); the view calls QTreeView::setExpanded() with it.
// - Draw with the roles: Qt::DisplayRole (the name, shown as it is, never translated),
//   IsTargetRole (draw the name red), IconNameRole ("folder.fill"), IsExpandedRole,
//   IsListingRole (a listing of the node's children is out), LinkCodeRole, LocationRole.
// - Late replies: a listing reply writes only to the node that asked, if that node still
//   exists and the reply belongs to its newest listing; collapsing a node drops its own reply
//   still out and the state of the nodes below it (their expansion and listed children).
//   Re-listed children are merged by id: rows of ids still listed keep their place and state.
#include "core/folders/foldernode.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nuvexa {

class OperationCall;

class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        LinkCodeRole = Qt::UserRole + 1,  // the folder's link code ("home" for the root)
        LocationRole,  // its path below the root without a leading "/" ("" for the root)
        PathRole,  // the service's "path" of the node
        IdRole,  // its position in the listing that produced it
        IconNameRole,  // "folder.fill"
        IsTargetRole,  // the owning model's target link code is this node's
        IsExpandedRole,
        IsListingRole,
    };

    // How the second half of a tap (after choosing or clearing the target) treats expansion.
    enum class TapRule {
        // Move and copy trees: an expanded node collapses unless it has just become the
        // target; a collapsed node expands.
        KeepTargetOpen,
        // Upload-location tree: every tap flips the expansion, whatever the target.
        ToggleTogether,
    };
    struct Options {
        TapRule tap = TapRule::KeepTargetOpen;
        // open() empties the target (the copy dialog) or keeps it (the move dialog).
        bool clearTargetOnOpen = false;
    };

    // What the tree reads and writes of the model that owns the listings and the target.
    struct Source {
        std::function<QList<FolderNode>()> top;  // the published top level
        std::function<void()> listTop;  // asks for the top level again
        // Lists the children of `node` and gives back the listing's call (null: nothing was
        // sent); `done` gets the node holding them, never after a failure nor once the tree
        // abandoned the call.
        std::function<OperationCall *(const FolderNode &node, std::function<void(const FolderNode &)> done)>
            listChildren;
        std::function<QString()> targetLinkCode;
        std::function<void(const QString &linkCode, const QString &location)> setTarget;
    };

    // The owner calls reload() when its top level changes and targetChanged() when its target
    // link code changes (the factories beside the owning models connect both).
    FolderTreeModel(Source source, Options options, QObject *parent = nullptr);
    ~FolderTreeModel() override;

    const Options &options() const { return m_options; }

    // The dialog was shown.
    void open();
    // A click on the node's row: the choice, then selectDeselect().
    void tap(const QModelIndex &index);
    // The second half of a tap alone: opens a closed node, closes an open one by the tap rule
    // (a move or copy tree keeps its chosen node open). The keyboard's Right and Left use it.
    void selectDeselect(const QModelIndex &index);
    // Expansion without choosing (a view's own arrows, keyboard). Expanding lists the node's
    // children unless it is the root.
    void expand(const QModelIndex &index);
    void collapse(const QModelIndex &index);
    bool isExpanded(const QModelIndex &index) const;
    bool isListing(const QModelIndex &index) const;
    // The node as the tree holds it (children filled once listed).
    FolderNode node(const QModelIndex &index) const;
    // The first node with this link code (depth first), or an invalid index.
    QModelIndex indexOfLinkCode(const QString &linkCode) const;
    // The owning model's target link code now ("" for none).
    QString targetLinkCode() const { return m_source.targetLinkCode ? m_source.targetLinkCode() : QString(); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

public slots:
    void reload();  // the owner published a new top level
    void targetChanged();  // the owner's target link code changed

signals:
    void expandedChanged(const QModelIndex &index, bool expanded);
    // A tap chose a folder (its link code and listing path), or cleared the choice (both empty).
    void targetChosen(const QString &linkCode, const QString &location);

private:
    struct Node;
    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(const Node *node) const;
    std::unique_ptr<Node> makeNode(const FolderNode &data, Node *parent);
    void forget(Node *node);  // a subtree about to be deleted: its ids and replies
    void stopListing(Node *node);  // abandons the node's listing still out
    void dropBelow(Node *node);  // the children's state: expansion, listed children
    void setExpanded(Node *node, bool expanded);
    void list(Node *node);
    void merge(Node *node, const QList<FolderNode> &listed);

    Source m_source;
    Options m_options;
    std::unique_ptr<Node> m_top;
    QHash<quint64, Node *> m_live;  // every node by its own id; late replies look up here
    quint64 m_nextKey = 0;
    QString m_shownTarget;
};

}  // namespace nuvexa
