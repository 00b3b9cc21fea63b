// The file table's operations on rows and its move and copy target tree.
#include "core/browser/listfiletablemodel.h"

#include "core/app/diagnostics.h"
#include "core/browser/fileoperations.h"
#include "core/folders/folderlisting.h"
#include "core/net/apiclient.h"

#include <QPointer>
#include <QSet>

namespace nuvexa {

namespace {

const char *const kSuccess = N_NOOP("Success");

// A request that could not be read is said in the diagnostics; the reply itself is not
// printed: it could carry what logs must not.
void printFailure(const ApiOutcome &outcome, const OperationResult &result)
{
    if (!outcome.isReply())
        diag(outcome.errorString);
    else if (!result.ok && (!outcome.json.isObject() || !outcome.code()))
        diag(QStringLiteral("Unexpected reply from the service"));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// File operations

OperationCall *ListFileTableModel::runAction(Operation op, const RequestSpec &request, const char *successText,
                                             std::function<void()> onSuccess)
{
    OperationReport *report = m_reports[op];
    return m_runs[op]->run(
        request,
        [report, successText, onSuccess = std::move(onSuccess)](const ApiOutcome &outcome, OperationResult &result) {
            printFailure(outcome, result);
            if (result.ok && onSuccess)
                onSuccess();
            if (result.ok && successText)
                result = OperationResult::success(QString::fromLatin1(successText));
            report->raise(result);
        });
}

OperationCall *ListFileTableModel::deleteFile(const QStringList &code)
{
    if (!fileops::namesItems(code))
        return nullptr;
    return runAction(DeleteOp, fileops::deleteItems(logToken(), code), nullptr, [this, code] {
        const QSet<QString> gone(code.begin(), code.end());
        bool removed = false;
        // Remove each run of matching rows from the end, so that indexes stay valid.
        int row = int(m_listFileTable.size()) - 1;
        const auto isGone = [&](int r) { return gone.contains(m_listFileTable.text(r, &FileTable::code)); };
        while (row >= 0) {
            if (!isGone(row)) {
                --row;
                continue;
            }
            const int last = row;
            while (row >= 0 && isGone(row))
                --row;
            const int first = row + 1;
            emit rowsAboutToBeRemoved(first, last);
            m_listFileTable.remove(first, last - first + 1);
            emit rowsRemoved();
            removed = true;
        }
        if (removed)
            emit listFileTableChanged();
    });
}

void ListFileTableModel::writeRowField(const QStringList &codes, QString FileTable::*field, const QString &value)
{
    const QSet<QString> wanted(codes.begin(), codes.end());
    bool changed = false;
    const int count = int(m_listFileTable.size());
    for (int i = 0; i < count; ++i) {
        if (!wanted.contains(m_listFileTable.text(i, &FileTable::code)))
            continue;
        m_listFileTable.setText(i, field, value);
        changed = true;
        emit rowChanged(i);
    }
    if (changed)
        emit listFileTableChanged();
}

OperationCall *ListFileTableModel::changeSecureFile(const QStringList &code, int status)
{
    if (!fileops::namesItems(code))
        return nullptr;
    return runAction(
        ChangeSecureFileOp, fileops::changeSecure(logToken(), code, status), kSuccess, [this, code, status] {
            writeRowField(code, &FileTable::secure, status == 1 ? QStringLiteral("1") : QStringLiteral("0"));
        });
}

OperationCall *ListFileTableModel::setDirectLinkFile(const QStringList &code, int status)
{
    if (!fileops::namesItems(code))
        return nullptr;
    return runAction(
        SetDirectLinkFileOp, fileops::setDirectLink(logToken(), code, status), nullptr, [this, code, status] {
            writeRowField(code, &FileTable::directlink, status == 1 ? QStringLiteral("1") : QStringLiteral("0"));
        });
}

OperationCall *ListFileTableModel::move(const QStringList &codes, const QString &destination, bool isDrag)
{
    QStringList items;
    for (const QString &c : codes)
        if (c != destination && !c.isEmpty())
            items.append(c);
    OperationReport *report = m_reports[MoveOp];
    if (items.isEmpty()) {
        report->setBusy(false);  // a drag's hold ends with nothing sent
        return nullptr;
    }
    const RequestSpec request = fileops::move(logToken(), items, destination);
    OperationCall *call = nullptr;
    if (!isDrag) {
        call = runAction(MoveOp, request, nullptr, [this] { getFiles(m_currentPathFolder, true); });
    } else {
        // No result box watches a drag: the view learns of a failure by the signal.
        call = m_runs[MoveOp]->run(request, [this, report](const ApiOutcome &outcome, const OperationResult &result) {
            printFailure(outcome, result);
            if (result.ok)
                getFiles(m_currentPathFolder, true);
            report->record(result);
            if (!result.ok)
                emit dragMoveFailed(report->message());
        });
    }
    // The request now carries the busy flag a drag raised before the call.
    report->setBusy(false);
    return call;
}

OperationCall *ListFileTableModel::createFolder(const QString &name, const QString &folderLinkCode)
{
    return runAction(CreateNewFolderOp, fileops::createFolder(logToken(), name, folderLinkCode), nullptr,
                     [this] { getFiles(m_currentPathFolder, true); });
}

void ListFileTableModel::writeRowOfCode(const QString &code, QString FileTable::*field, const QString &value)
{
    for (int i = 0; i < m_listFileTable.size(); ++i) {
        if (m_listFileTable.view(i, &FileTable::code) == code) {
            m_listFileTable.setText(i, field, value);
            emit rowChanged(i);
            emit listFileTableChanged();
            return;
        }
    }
}

OperationCall *ListFileTableModel::rename(const QString &newName, const QString &code)
{
    if (code.isEmpty())
        return nullptr;
    return runAction(RenameOp, fileops::rename(logToken(), newName, code), nullptr,
                     [this, newName, code] { writeRowOfCode(code, &FileTable::name, newName); });
}

OperationCall *ListFileTableModel::setPassFile(const QString &code, const QString &pass)
{
    if (code.isEmpty())
        return nullptr;
    return runAction(SetPassFileOp, fileops::setPass(logToken(), {code}, pass), kSuccess,
                     [this, code, pass] { writeRowOfCode(code, &FileTable::pwd, pass); });
}

OperationCall *ListFileTableModel::duplicateFile(const QString &fileLinkcode, const QString &folderLinkcode)
{
    if (fileLinkcode.isEmpty())
        return nullptr;
    return runAction(DuplicateFileOp, fileops::duplicate(logToken(), fileLinkcode, folderLinkcode), nullptr, {});
}

// ---------------------------------------------------------------------------------------------
// Move and copy target tree

void ListFileTableModel::getFolderMoveToList(const QString &path, const std::optional<MoveListFolderTable> &)
{
    // Latest call wins: an older listing answering late does not replace a newer tree.
    m_treeOp->run(folderlisting::request(path), [this](const ApiOutcome &outcome, const OperationResult &) {
        const std::optional<QList<FolderNode>> nodes = folderlisting::read(outcome, std::nullopt);
        if (!nodes)
            return;
        setListFolder(MoveListFolderList{folderlisting::rootWith(*nodes)});
    });
}

quint64 ListFileTableModel::getSubFolderMoveToList(const QString &path, const MoveListFolderTable &parentFolder,
                                                   std::function<void(const MoveListFolderTable &)> completion,
                                                   QObject *receiver)
{
    const quint64 ticket = m_nextSubFolderTicket++;
    m_subFolderTickets.insert(ticket);
    QPointer<QObject> guard(receiver);
    const bool hasReceiver = receiver != nullptr;
    m_subTreeOp->run(folderlisting::request(path),
                     [this, ticket, guard, hasReceiver, parentFolder,
                      completion = std::move(completion)](const ApiOutcome &outcome, const OperationResult &) {
                         // A collapsed node (or a closed dialog) no longer wants its children.
                         if (!m_subFolderTickets.remove(ticket) || (hasReceiver && !guard))
                             return;
                         const std::optional<QList<FolderNode>> nodes =
                             folderlisting::read(outcome, folderlisting::childParentPath(parentFolder));
                         if (!nodes)
                             return;
                         MoveListFolderTable node = parentFolder;
                         node.subFolders = *nodes;
                         if (completion)
                             completion(node);
                     });
    return ticket;
}

void ListFileTableModel::cancelSubFolderMoveToList(quint64 ticket) { m_subFolderTickets.remove(ticket); }

}  // namespace nuvexa
