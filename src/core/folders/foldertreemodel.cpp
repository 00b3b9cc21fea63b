#include "core/folders/foldertreemodel.h"

#include "core/app/shownname.h"
#include "core/operations/operationcall.h"

#include <QSet>

namespace nuvexa {

struct FolderTreeModel::Node {
    FolderNode data;  // without children: those are `children`
    quint64 key = 0;
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    bool listed = false;  // children known (the root's come with the top level)
    bool expanded = false;
    bool listing = false;  // the newest listing of this node is out (a failed one stays so)
    QPointer<OperationCall> call;  // that listing
    mutable size_t rowHint = 0;  // where row() found the node last; rows move when others come or go

    int row() const
    {
        if (!parent)
            return 0;
        const auto &siblings = parent->children;
        if (rowHint < siblings.size() && siblings[rowHint].get() == this)
            return int(rowHint);
        for (size_t i = 0; i < siblings.size(); ++i) {
            if (siblings[i].get() == this) {
                rowHint = i;
                return int(i);
            }
        }
        return 0;
    }
};

FolderTreeModel::FolderTreeModel(Source source, Options options, QObject *parent)
    : QAbstractItemModel(parent),
      m_source(std::move(source)),
      m_options(options),
      m_top(std::make_unique<Node>())
{
    m_top->listed = true;
    m_top->expanded = true;
    reload();
}

FolderTreeModel::~FolderTreeModel()
{
    // Replies still out must not reach a tree that is gone.
    for (auto &c : m_top->children)
        forget(c.get());
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<FolderTreeModel::Node> FolderTreeModel::makeNode(const FolderNode &data, Node *parent)
{
    auto node = std::make_unique<Node>();
    node->data = data;
    node->data.subFolders.reset();
    node->parent = parent;
    node->key = ++m_nextKey;
    m_live.insert(node->key, node.get());
    if (data.subFolders) {
        node->listed = true;
        for (const FolderNode &child : *data.subFolders)
            node->children.push_back(makeNode(child, node.get()));
    }
    return node;
}

void FolderTreeModel::stopListing(Node *node)
{
    node->listing = false;
    if (OperationCall *call = std::exchange(node->call, nullptr))
        call->abandon();
}

void FolderTreeModel::forget(Node *node)
{
    m_live.remove(node->key);
    stopListing(node);
    for (auto &c : node->children)
        forget(c.get());
}

void FolderTreeModel::reload()
{
    // A root that was open stays open across a new top listing.
    QSet<QString> openRoots;
    for (const auto &r : m_top->children)
        if (r->expanded)
            openRoots.insert(r->data.linkcode);
    beginResetModel();
    for (auto &c : m_top->children)
        forget(c.get());
    m_top->children.clear();
    if (m_source.top) {
        for (const FolderNode &root : m_source.top()) {
            auto node = makeNode(root, m_top.get());
            node->expanded = openRoots.contains(node->data.linkcode);
            m_top->children.push_back(std::move(node));
        }
    }
    endResetModel();
    m_shownTarget = m_source.targetLinkCode ? m_source.targetLinkCode() : QString();
}

void FolderTreeModel::targetChanged()
{
    const QString now = m_source.targetLinkCode ? m_source.targetLinkCode() : QString();
    const QString before = m_shownTarget;
    m_shownTarget = now;
    if (before == now)
        return;
    for (Node *n : std::as_const(m_live)) {
        if (n->data.linkcode == before || n->data.linkcode == now) {
            const QModelIndex at = indexOf(n);
            emit dataChanged(at, at, {IsTargetRole});
        }
    }
}

void FolderTreeModel::open()
{
    if (m_options.clearTargetOnOpen && m_source.setTarget)
        m_source.setTarget(QString(), QString());
    if (m_source.listTop)
        m_source.listTop();
}

void FolderTreeModel::tap(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    Node *n = nodeOf(index);
    const QString code = n->data.linkcode;
    const quint64 key = n->key;
    // First the choice: the same node again clears it.
    if (m_source.targetLinkCode && m_source.setTarget) {
        const bool clear = m_source.targetLinkCode() == code;
        const QString location = clear ? QString() : n->data.listingPath();
        m_source.setTarget(clear ? QString() : code, location);
        emit targetChosen(clear ? QString() : code, location);
    }
    // The owner's signals may have rebuilt the tree meanwhile.
    n = m_live.value(key);
    if (n)
        selectDeselect(indexOf(n));
}

void FolderTreeModel::selectDeselect(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    Node *n = nodeOf(index);
    // The expansion reads the target as it is now (a tap's choice included).
    if (!n->expanded) {
        setExpanded(n, true);
        return;
    }
    const bool isTarget = m_source.targetLinkCode && m_source.targetLinkCode() == n->data.linkcode;
    if (m_options.tap == TapRule::ToggleTogether || !isTarget)
        setExpanded(n, false);
}

void FolderTreeModel::expand(const QModelIndex &index)
{
    if (index.isValid())
        setExpanded(nodeOf(index), true);
}

void FolderTreeModel::collapse(const QModelIndex &index)
{
    if (index.isValid())
        setExpanded(nodeOf(index), false);
}

void FolderTreeModel::setExpanded(Node *n, bool expanded)
{
    const bool was = n->expanded;
    n->expanded = expanded;
    const QModelIndex at = indexOf(n);
    if (expanded) {
        // Every expansion of a folder other than the root lists its children again; the
        // children of the previous listing show meanwhile.
        if (!n->data.isRoot())
            list(n);
    } else {
        // Collapsing drops the reply still out and what the children held.
        stopListing(n);
        dropBelow(n);
    }
    if (was != expanded) {
        emit dataChanged(at, at, {IsExpandedRole, IsListingRole});
        emit expandedChanged(at, expanded);
    }
}

void FolderTreeModel::dropBelow(Node *node)
{
    for (size_t row = 0; row < node->children.size(); ++row) {
        Node *child = node->children[row].get();
        stopListing(child);
        const QModelIndex at = createIndex(int(row), 0, child);
        if (!child->children.empty()) {
            beginRemoveRows(at, 0, int(child->children.size()) - 1);
            for (auto &g : child->children)
                forget(g.get());
            child->children.clear();
            endRemoveRows();
        }
        child->listed = false;
        if (child->expanded) {
            child->expanded = false;
            emit dataChanged(at, at, {IsExpandedRole, IsListingRole});
            emit expandedChanged(at, false);
        }
    }
}

void FolderTreeModel::list(Node *n)
{
    if (!m_source.listChildren)
        return;
    // A listing still out is superseded: only the newest one writes to the node.
    stopListing(n);
    const quint64 key = n->key;
    FolderNode asked = n->data;
    if (n->listed) {
        QList<FolderNode> kids;
        for (const auto &c : n->children)
            kids.append(c->data);
        asked.subFolders = kids;
    }
    // A call abandoned (the node collapsed or gone, a newer listing, the tree gone) calls
    // nothing of this.
    OperationCall *call = m_source.listChildren(asked, [this, key](const FolderNode &listed) {
        Node *target = m_live.value(key);
        if (!target)
            return;
        target->listing = false;
        target->call = nullptr;
        merge(target, listed.subFolders.value_or(QList<FolderNode>()));
        const QModelIndex at = indexOf(target);
        emit dataChanged(at, at, {IsListingRole});
    });
    n->listing = true;
    n->call = call;
    const QModelIndex at = indexOf(n);
    emit dataChanged(at, at, {IsListingRole});
}

void FolderTreeModel::merge(Node *node, const QList<FolderNode> &listed)
{
    node->listed = true;
    const QModelIndex at = indexOf(node);
    auto &children = node->children;
    QSet<qint64> ids;
    ids.reserve(listed.size());
    for (const FolderNode &f : listed)
        ids.insert(f.id);
    // Rows whose id is gone, a run of neighbours at a time.
    for (int last = int(children.size()) - 1; last >= 0;) {
        if (ids.contains(children[size_t(last)]->data.id)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !ids.contains(children[size_t(first) - 1]->data.id))
            --first;
        beginRemoveRows(at, first, last);
        for (int i = first; i <= last; ++i)
            forget(children[size_t(i)].get());
        children.erase(children.begin() + first, children.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
    // Ids are positions in the reply, so both lists ascend and the kept rows are a
    // subsequence of the new list: each run of new folders goes in at once (a folder of many
    // thousands is one insertion, not one per row).
    int changedFirst = -1, changedLast = -1;
    for (int i = 0; i < listed.size();) {
        if (size_t(i) < children.size() && children[size_t(i)]->data.id == listed[i].id) {
            Node *child = children[size_t(i)].get();
            FolderNode data = listed[i];
            data.subFolders.reset();
            if (child->data.linkcode != data.linkcode) {
                // Another folder at the same place: its old state is not its own.
                if (!child->children.empty()) {
                    beginRemoveRows(createIndex(i, 0, child), 0, int(child->children.size()) - 1);
                    for (auto &g : child->children)
                        forget(g.get());
                    child->children.clear();
                    endRemoveRows();
                }
                child->listed = false;
                child->expanded = false;
                stopListing(child);
            }
            child->data = std::move(data);
            if (changedFirst < 0)
                changedFirst = i;
            changedLast = i;
            ++i;
            continue;
        }
        const bool keptAhead = size_t(i) < children.size();
        const qint64 nextKept = keptAhead ? children[size_t(i)]->data.id : 0;
        int end = i;
        while (end < listed.size() && !(keptAhead && listed[end].id == nextKept))
            ++end;
        std::vector<std::unique_ptr<Node>> added;
        added.reserve(size_t(end - i));
        for (int k = i; k < end; ++k) {
            FolderNode data = listed[k];
            data.subFolders.reset();
            added.push_back(makeNode(data, node));
            added.back()->rowHint = size_t(k);
        }
        beginInsertRows(at, i, end - 1);
        children.insert(children.begin() + i, std::make_move_iterator(added.begin()),
                        std::make_move_iterator(added.end()));
        endInsertRows();
        i = end;
    }
    // The rows kept show what the new listing says of them.
    if (changedFirst >= 0)
        emit dataChanged(index(changedFirst, 0, at), index(changedLast, 0, at));
}

// ---------------------------------------------------------------------------------------------

bool FolderTreeModel::isExpanded(const QModelIndex &index) const { return index.isValid() && nodeOf(index)->expanded; }

bool FolderTreeModel::isListing(const QModelIndex &index) const { return index.isValid() && nodeOf(index)->listing; }

FolderNode FolderTreeModel::node(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    const Node *n = nodeOf(index);
    FolderNode out = n->data;
    if (n->listed) {
        QList<FolderNode> kids;
        for (const auto &c : n->children)
            kids.append(c->data);
        out.subFolders = kids;
    }
    return out;
}

QModelIndex FolderTreeModel::indexOfLinkCode(const QString &linkCode) const
{
    std::function<const Node *(const Node *)> find = [&](const Node *n) -> const Node * {
        for (const auto &c : n->children) {
            if (c->data.linkcode == linkCode)
                return c.get();
            if (const Node *hit = find(c.get()))
                return hit;
        }
        return nullptr;
    };
    return indexOf(find(m_top.get()));
}

FolderTreeModel::Node *FolderTreeModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_top.get();
}

QModelIndex FolderTreeModel::indexOf(const Node *node) const
{
    if (!node || node == m_top.get())
        return {};
    return createIndex(node->row(), 0, const_cast<Node *>(node));
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *p = nodeOf(parent);
    if (column != 0 || row < 0 || size_t(row) >= p->children.size())
        return {};
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOf(nodeOf(child)->parent);
}

int FolderTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex &) const { return 1; }

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Node *n = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole: return shownName(n->data.name);
    case Qt::EditRole: return n->data.name;
    case LinkCodeRole: return n->data.linkcode;
    case LocationRole: return n->data.listingPath();
    case PathRole: return n->data.path;
    case IdRole: return n->data.id;
    case IconNameRole: return n->data.icon;
    case IsTargetRole: return !n->data.linkcode.isEmpty() && n->data.linkcode == m_shownTarget;
    case IsExpandedRole: return n->expanded;
    case IsListingRole: return n->listing;
    default: return {};
    }
}

QHash<int, QByteArray> FolderTreeModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(LinkCodeRole, "linkcode");
    names.insert(LocationRole, "location");
    names.insert(PathRole, "path");
    names.insert(IdRole, "id");
    names.insert(IconNameRole, "icon");
    names.insert(IsTargetRole, "isTarget");
    names.insert(IsExpandedRole, "isExpanded");
    names.insert(IsListingRole, "isListing");
    return names;
}

bool FolderTreeModel::hasChildren(const QModelIndex &parent) const
{
    const Node *n = nodeOf(parent);
    if (!parent.isValid() || n->listed)
        return !n->children.empty();
    return true;  // not listed yet: it may hold folders
}

bool FolderTreeModel::canFetchMore(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return false;
    // Only a node the tree holds open: a view still laying out a node that has just been
    // collapsed (a slide paints it once more) must not list it.
    const Node *n = nodeOf(parent);
    return n->expanded && !n->data.isRoot() && !n->listed && !n->listing;
}

void FolderTreeModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        list(nodeOf(parent));
}

}  // namespace nuvexa
