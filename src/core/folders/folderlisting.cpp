#include "core/folders/folderlisting.h"

#include "core/app/diagnostics.h"

#include <QJsonArray>
#include <QJsonObject>

#include <any>
#include <memory>

namespace nuvexa {

FolderNode FolderNode::root()
{
    FolderNode node;
    node.id = 1;
    node.name = QStringLiteral("Home");
    node.folder_path = QString();
    node.secure = QStringLiteral("1");
    node.linkcode = QStringLiteral("home");
    return node;
}

QString FolderNode::listingPath() const
{
    if (path.isEmpty())
        return QString();
    if (path == QLatin1String("/"))
        return name;
    return path.mid(1) + QLatin1Char('/') + name;
}

size_t qHash(const FolderNode &f, size_t seed) noexcept
{
    seed = qHashMulti(seed, f.id, f.name, f.path, f.folder_path.has_value(), f.folder_path.value_or(QString()),
                      f.secure, f.icon, f.linkcode);
    seed = qHashRange(f.parentPath.cbegin(), f.parentPath.cend(), seed);
    seed = qHashMulti(seed, f.subFolders.has_value());
    if (f.subFolders)
        for (const FolderNode &child : *f.subFolders)
            seed = qHash(child, seed);
    return seed;
}

namespace folderlisting {

RequestSpec request(const QString &path, int index, int isDirOnly, int limit)
{
    return RequestSpec::get(QStringLiteral("api/fileops/list"), ApiClient::cookieOnly(),
                            {{QStringLiteral("pageIndex"), index},
                             {QStringLiteral("dirOnly"), isDirOnly},
                             {QStringLiteral("limit"), limit},
                             {QStringLiteral("path"), path}});
}

namespace {

// The nodes of a reply that is an array of objects; nothing for any other reply.
std::optional<QList<FolderNode>> nodesOf(const QJsonValue &json, const std::optional<QStringList> &inheritedParentPath)
{
    if (!json.isArray())
        return std::nullopt;
    const QJsonArray array = json.toArray();
    for (const QJsonValue &v : array) {
        if (!v.isObject())
            return std::nullopt;
    }
    QList<FolderNode> nodes;
    nodes.reserve(array.size());
    // Texts that siblings share (their path, their folder's path, the secure mark) are kept
    // once: a folder of many thousands holds one copy of each, not one per node.
    const auto shared = [](const QString &text, QString &last) {
        if (text != last)
            last = text;
        return last;
    };
    QString lastPath, lastSecure, lastFolderPath;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject o = array.at(i).toObject();
        const QJsonValue name = o.value(QLatin1String("name"));
        const QJsonValue path = o.value(QLatin1String("path"));
        const QJsonValue secure = o.value(QLatin1String("secure"));
        const QJsonValue linkcode = o.value(QLatin1String("linkcode"));
        // A folder the tree could not name or address is left out.
        if (!name.isString() || !path.isString() || !secure.isString() || !linkcode.isString()
            || linkcode.toString().isEmpty())
            continue;
        const QJsonValue folderPath = o.value(QLatin1String("folder_path"));
        std::optional<QString> fp;
        if (folderPath.isString())
            fp = shared(folderPath.toString(), lastFolderPath);
        nodes.append(FolderNode(i, name.toString(), shared(path.toString(), lastPath), fp,
                                shared(secure.toString(), lastSecure), QStringLiteral("folder.fill"),
                                linkcode.toString(), inheritedParentPath.value_or(QStringList{linkcode.toString()})));
    }
    return nodes;
}

// The nodes a sub-folder listing's reply was read into on the thread pool.
struct PreparedNodes {
    QList<FolderNode> nodes;
};

// A listing of a large folder reads into many thousands of nodes: they are made on the thread
// pool with the reply's other reading, and the window's thread only takes them.
ApiClient::Prepare prepareNodes(const std::optional<QStringList> &inheritedParentPath)
{
    return [inheritedParentPath](ApiOutcome &o) {
        if (o.kind != ApiOutcome::Reply)
            return;
        if (auto nodes = nodesOf(o.json, inheritedParentPath))
            o.prepared = PreparedNodes{std::move(*nodes)};
    };
}

}  // namespace

std::optional<QList<FolderNode>> read(const ApiOutcome &outcome, const std::optional<QStringList> &inheritedParentPath)
{
    if (outcome.kind == ApiOutcome::TransferFailure) {
        diag(QStringLiteral("Error: ") + outcome.errorString);
        return std::nullopt;
    }
    if (outcome.kind == ApiOutcome::OtherFailure) {
        if (!outcome.errorString.isEmpty())
            diag(outcome.errorString);
        return std::nullopt;
    }
    if (const auto *prepared = std::any_cast<PreparedNodes>(&outcome.prepared))
        return prepared->nodes;
    auto nodes = nodesOf(outcome.json, inheritedParentPath);
    if (!nodes)
        diag(QStringLiteral("bad json"));
    return nodes;
}

OperationCall *listChildren(Operation &op, const RequestSpec &request, const FolderNode &parent,
                            std::function<void(const FolderNode &)> done, std::function<bool()> accept)
{
    // The reply is read by the operation's handler; the starter's `done` hangs on the call, so
    // that abandoning the call lets it go as it lets every other receiver go.
    auto listed = std::make_shared<std::optional<FolderNode>>();
    const QStringList inherited = childParentPath(parent);
    OperationCall *call = op.run(
        request,
        [listed, parent, inherited, accept = std::move(accept)](const ApiOutcome &o, OperationResult &r) {
            auto nodes = read(o, inherited);
            if (!nodes || (accept && !accept())) {
                r = outcome::failureOf(o).value_or(OperationResult::failure(QString::fromLatin1(outcome::ServerError)));
                return;
            }
            FolderNode node = parent;
            node.subFolders = std::move(*nodes);
            *listed = std::move(node);
            r = OperationResult::success();
        },
        prepareNodes(inherited));
    if (call && done)
        QObject::connect(call, &OperationCall::finished, call, [listed, done = std::move(done)] {
            if (!*listed)
                return;
            // Handed over, not kept with the call for as long as the call lives.
            const FolderNode node = std::move(**listed);
            listed->reset();
            done(node);
        });
    return call;
}

FolderNode rootWith(const QList<FolderNode> &firstLevel)
{
    FolderNode root = FolderNode::root();
    root.subFolders = firstLevel;
    return root;
}

}  // namespace folderlisting
}  // namespace nuvexa
