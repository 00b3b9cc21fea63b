/*
 * Serves a folder tree to item views from nodes the model owns, filling it level by level. The top
 * listing supplies the roots and their first level in one reset; deeper levels arrive in
 * asynchronous replies to expand. Model indexes carry raw node pointers, so nodes shown to views
 * are replaced inside reset or row signals. Running requests are matched by number through one
 * table shared by rebuild, expand and forget, and a node's entry must leave that table before the
 * node is destroyed.
 */
#include "folders/uploadfoldertreemodel.h"

#include "transfers/uploadmodel.h"

namespace nuvexa {

// A node owns its children and points back to its parent, so destroying it destroys the whole
// subtree. The listed flag tells a folder known to be empty from one whose children were not asked
// for yet; pending is the running request's number, 0 for none.
struct UploadFolderTreeModel::Node {
    UploadListFolder data;
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    bool listed = false;
    bool isRoot = false;
    quint64 pending = 0;

    // Searches the parent's children rather than storing a position, so inserting or removing
    // siblings leaves nothing to update.
    int row() const
    {
        if (!parent)
            return 0;
        for (size_t i = 0; i < parent->children.size(); ++i)
            if (parent->children[i].get() == this)
                return int(i);
        return 0;
    }
};

UploadFolderTreeModel::UploadFolderTreeModel(UploadModel *model, QObject *parent)
    : QAbstractItemModel(parent), m_model(model), m_top(std::make_unique<Node>())
{
    connect(model, &UploadModel::listFolderChanged, this, &UploadFolderTreeModel::rebuild);
    rebuild();
}

UploadFolderTreeModel::~UploadFolderTreeModel() = default;

void UploadFolderTreeModel::rebuild()
{
    beginResetModel();
    // The table points into the old tree, so it is emptied before that tree is destroyed.
    m_pending.clear();
    m_top = std::make_unique<Node>();
    if (m_model) {
        for (const UploadListFolder &rootData : m_model->listFolder()) {
            auto root = std::make_unique<Node>();
            root->data = rootData;
            root->parent = m_top.get();
            root->isRoot = true;
            // The first level came with the top listing, so a root is never requested by itself
            // and hasChildren can answer from its real children.
            root->listed = true;
            for (const UploadListFolder &childData : rootData.subUploadListFolder.value_or(
                     QList<UploadListFolder>())) {
                auto child = std::make_unique<Node>();
                child->data = childData;
                child->parent = root.get();
                root->children.push_back(std::move(child));
            }
            m_top->children.push_back(std::move(root));
        }
    }
    endResetModel();
}

UploadFolderTreeModel::Node *UploadFolderTreeModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_top.get();
}

QModelIndex UploadFolderTreeModel::indexOf(Node *node) const
{
    // The invisible top must map to the invalid index, which is how Qt names the parent of
    // top-level rows.
    if (!node || node == m_top.get())
        return {};
    return createIndex(node->row(), 0, node);
}

QModelIndex UploadFolderTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    Node *p = nodeOf(parent);
    if (column != 0 || row < 0 || size_t(row) >= p->children.size())
        return {};
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex UploadFolderTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOf(nodeOf(child)->parent);
}

int UploadFolderTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int UploadFolderTreeModel::columnCount(const QModelIndex &) const { return 1; }

QVariant UploadFolderTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Node *n = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole: return n->data.name;
    case LinkCodeRole: return n->data.linkcode;
    case LocationRole: return n->data.listingPath();
    case PathRole: return n->data.path;
    default: return {};
    }
}

bool UploadFolderTreeModel::hasChildren(const QModelIndex &parent) const
{
    const Node *n = nodeOf(parent);
    // The top never gets its listed flag set, so it is tested separately; otherwise an empty tree
    // would claim to have children.
    if (!parent.isValid() || n->listed)
        return !n->children.empty();
    return true;  // not listed yet: it may hold folders
}

bool UploadFolderTreeModel::canFetchMore(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return false;
    const Node *n = nodeOf(parent);
    return !n->isRoot && !n->listed && n->pending == 0;
}

void UploadFolderTreeModel::fetchMore(const QModelIndex &parent) { expand(parent); }

bool UploadFolderTreeModel::isListing(const QModelIndex &index) const
{
    return index.isValid() && nodeOf(index)->pending != 0;
}

UploadListFolder UploadFolderTreeModel::node(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    const Node *n = nodeOf(index);
    UploadListFolder out = n->data;
    // Puts back one level only: a listed folder without children returns an empty list, not an
    // absent one.
    if (n->listed) {
        QList<UploadListFolder> kids;
        for (const auto &c : n->children)
            kids.append(c->data);
        out.subUploadListFolder = kids;
    }
    return out;
}

void UploadFolderTreeModel::expand(const QModelIndex &index)
{
    Node *n = nodeOf(index);
    if (!index.isValid() || n->isRoot || !m_model || n->pending != 0)
        return;
    // Counting starts at 1, which keeps 0 free to mean no request; numbers are not reused after a
    // rebuild.
    const quint64 request = ++m_nextRequest;
    n->pending = request;
    m_pending.insert(request, n);
    m_model->getSubFolderList(
        0, 1, 0, n->data.listingPath(), n->data,
        [this, request](const UploadListFolder &listed) {
            Node *target = m_pending.take(request);
            if (!target)
                return;  // collapsed, or the tree was listed again
            target->pending = 0;
            const QModelIndex at = indexOf(target);
            if (!target->children.empty()) {
                beginRemoveRows(at, 0, int(target->children.size()) - 1);
                // Old children may have requests of their own, whose table entries would dangle
                // after the clear.
                for (auto &c : target->children)
                    forget(c.get());
                target->children.clear();
                endRemoveRows();
            }
            const QList<UploadListFolder> kids = listed.subUploadListFolder.value_or(
                QList<UploadListFolder>());
            target->listed = true;
            target->data = listed;
            target->data.subUploadListFolder.reset();
            if (!kids.isEmpty()) {
                // Three children announce rows 0 to 2; an empty list has no valid range, hence the
                // other branch.
                beginInsertRows(at, 0, int(kids.size()) - 1);
                for (const UploadListFolder &k : kids) {
                    auto child = std::make_unique<Node>();
                    child->data = k;
                    child->parent = target;
                    target->children.push_back(std::move(child));
                }
                endInsertRows();
            } else {
                emit dataChanged(at, at);
            }
        },
        this);
}

// Children already listed stay in place; only replies still awaited in this subtree are given up.
void UploadFolderTreeModel::collapse(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    Node *n = nodeOf(index);
    forget(n);
}

void UploadFolderTreeModel::forget(Node *node)
{
    if (node->pending) {
        m_pending.remove(node->pending);
        node->pending = 0;
    }
    for (auto &c : node->children)
        forget(c.get());
}

}  // namespace nuvexa
