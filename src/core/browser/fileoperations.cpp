/*
 * Sends a browser's file operations to the service and carries each success into its rows. Free
 * functions build the requests and readers judge the replies; the methods that act on existing
 * items first check that one is named, then pass the request to run(). There the action's
 * Operation sends it, and the callback logs a failure, or on success changes the rows as
 * changeOf() says, calls the caller's continuation and settles the wording, before it reports.
 * Written rows take the value that was sent, not one read from the reply.
 */
#include "core/browser/fileoperations.h"

#include "core/app/diagnostics.h"
#include "core/app/settings.h"
#include "core/browser/fileoperationparams.h"

#include <algorithm>

namespace nuvexa::fileops {

namespace {
RequestSpec post(const char *path, const QJsonObject &body)
{
    return RequestSpec::post(QLatin1String(path), ApiClient::jsonAndCookie(), body);
}
}  // namespace

// One non-empty code is enough: an empty list or {""} fails, while {"", "a"} passes, and the
// callers then send that list whole.
bool namesItems(const QStringList &codes)
{
    return std::any_of(codes.begin(), codes.end(), [](const QString &c) { return !c.isEmpty(); });
}

RequestSpec deleteItems(const QString &token, const QStringList &codes)
{
    return post("api/fileops/delete", DeleteParameters{token, codes}.toJson());
}

RequestSpec changeSecure(const QString &token, const QStringList &codes, int status)
{
    return post("api/fileops/changeSecure", ChangeSecureFileParam{codes, status, token}.toJson());
}

RequestSpec setDirectLink(const QString &token, const QStringList &codes, int status)
{
    return post("api/share/SetDirectLink", SetDirectLinkParam{codes, status, token}.toJson());
}

RequestSpec move(const QString &token, const QStringList &codes, const QString &destination)
{
    return post("api/fileops/move", MoveTableParameters{token, codes, destination}.toJson());
}

RequestSpec createFolder(const QString &token, const QString &name, const QString &parentLinkCode)
{
    return post("api/fileops/createFolder", QJsonObject{{"name", name}, {"token", token}, {"in_dir", parentLinkCode}});
}

RequestSpec rename(const QString &token, const QString &newName, const QString &code)
{
    return post("api/fileops/rename", QJsonObject{{"token", token}, {"new_name", newName}, {"file", code}});
}

RequestSpec setPass(const QString &token, const QStringList &codes, const QString &pass)
{
    return post("api/fileops/createFilePass", SetPassParam{codes, pass, token}.toJson());
}

RequestSpec duplicate(const QString &token, const QString &code, const QString &folderLinkCode)
{
    return post("api/fileops/duplicate", DuplicateFileParam{token, code, folderLinkCode, true}.toJson());
}

RequestSpec listFolder(const QString &path, int pageIndex, int limit, int dirOnly)
{
    return RequestSpec::get(QStringLiteral("api/fileops/list"), ApiClient::jsonAndCookie(),
                            QueryItems{{QStringLiteral("dirOnly"), dirOnly},
                                       {QStringLiteral("limit"), limit},
                                       {QStringLiteral("pageIndex"), pageIndex},
                                       {QStringLiteral("path"), path}});
}

OperationResult readDuplicate(const ApiOutcome &o)
{
    // Only a readable reply can be judged: a web page, an empty, cut-off or too deeply nested
    // body is a connection error whatever its status.
    if (!o.isReply())
        return OperationResult::failure(QString::fromLatin1(outcome::ConnectionError));
    // Both levels must agree. HTTP 200 with {"code": 400} fails, and so does HTTP 500 with
    // {"code": 200}, as the body is looked at only after a 200. HTTP 200 with an array, or an
    // object without "code", succeeds.
    bool ok = o.httpStatus == 200;
    if (ok && o.json.isObject() && o.object().contains(QLatin1String("code")))
        ok = o.code() == 200;
    return ok ? OperationResult::success(QString::fromLatin1(Success))
              : OperationResult::failure(QString::fromLatin1(outcome::ServerError));
}

OperationResult readTableReply(const ApiOutcome &o)
{
    // Checked before byCode() so that an unreadable body in the table is told as a connection
    // error.
    if (!o.isReply())
        return OperationResult::failure(QString::fromLatin1(outcome::ConnectionError));
    return outcome::byCode(o);
}

}  // namespace nuvexa::fileops

namespace nuvexa {

namespace {

// Indexed by Action: key() and actionOfKey() turn positions into actions and back, so the order
// here must follow the enum.
const char *const kKeys[FileOperations::ActionCount] = {
    "create-folder", "rename", "delete", "move", "duplicate", "set-pass", "on-off-secure", "set-directlink",
};

// A request that could not be read is said in the diagnostics; the reply itself is not
// printed: it could carry what logs must not.
void printFailure(const ApiOutcome &outcome, const OperationResult &result)
{
    // A failed reply that is an object with a code to go by prints nothing; the result alone tells
    // of it.
    if (!outcome.isReply())
        diag(outcome.errorString);
    else if (!result.ok && (!outcome.json.isObject() || !outcome.code()))
        diag(QStringLiteral("Unexpected reply from the service"));
}

// The fixed text a success shows in place of the service's message (the copy's reader says
// "Success" itself).
const char *successText(FileOperations::Action action)
{
    // Null leaves the wording to the reader, or to directLinkSuccess() for a direct link.
    return action == FileOperations::SetPass || action == FileOperations::ChangeSecure ? fileops::Success : nullptr;
}

// A switched direct link shows the service's words exactly as they came, an empty text too.
OperationResult directLinkSuccess(const ApiOutcome &o)
{
    // A "msg" that is missing or not a string gives the plain success instead.
    const QJsonValue msg = o.object().value(QStringLiteral("msg"));
    return msg.isString() ? OperationResult::serviceAsSaid(true, msg.toString()) : OperationResult::success();
}

FileOperations::Field fieldOf(FileOperations::Action action)
{
    // Only actions that changeOf() maps to Change::Write get here, so the default serves
    // ChangeSecure. A new writing action needs its own case, or its value would land in the Secure
    // field.
    switch (action) {
    case FileOperations::Rename: return FileOperations::Field::Name;
    case FileOperations::SetPass: return FileOperations::Field::Password;
    case FileOperations::SetDirectLink: return FileOperations::Field::DirectLink;
    default: return FileOperations::Field::Secure;
    }
}

// The value for the rows: only 1 counts as on, while the request carries the status number itself.
QString onOff(int status) { return status == 1 ? QStringLiteral("1") : QStringLiteral("0"); }

// Read as each request is built, so a call made after a new sign-in carries the new token.
QString token() { return Settings::instance().logToken(); }

}  // namespace

FileOperations::FileOperations(Browser browser, Rows *rows, QObject *parent)
    : QObject(parent),
      m_browser(browser),
      m_rows(rows)
{
    // The index is the Action, by which run() finds the operation and its report. Duplicate is
    // tested first, so it keeps its own reader in both browsers.
    for (int i = 0; i < ActionCount; ++i) {
        // The tree reads a body that is not JSON as "Server error".
        const Operation::Reader reader = i == Duplicate ? fileops::readDuplicate
            : browser == Browser::Table                 ? fileops::readTableReply
                                                        : outcome::byCode;
        m_ops[i] = new Operation(this, Operation::Concurrent, reader);
        m_reports[i] = new OperationReport(this, m_ops[i]);
    }
}

QString FileOperations::key(Action action) { return QString::fromLatin1(kKeys[action]); }

// The reverse of key(): the match is exact and case-sensitive, and an unknown key gives no action.
std::optional<FileOperations::Action> FileOperations::actionOfKey(const QString &k)
{
    for (int i = 0; i < ActionCount; ++i)
        if (k == QLatin1String(kKeys[i]))
            return Action(i);
    return std::nullopt;
}

FileOperations::Change FileOperations::changeOf(Browser browser, Action action)
{
    const bool table = browser == Browser::Table;
    // A move shows the difference between the browsers: the table lists its folder again, the tree
    // drops the moved nodes. With no default label, a compiler's switch warning can point out a
    // new action left out here.
    switch (action) {
    case CreateFolder: return table ? Change::Relist : Change::None;  // the tree lists a folder when opened
    case Rename: return Change::Write;
    case Delete: return Change::Remove;
    case Move: return table ? Change::Relist : Change::Remove;
    case Duplicate: return Change::None;
    case SetPass: return table ? Change::Write : Change::None;  // the tree's node keeps its password
    case ChangeSecure:
    case SetDirectLink: return Change::Write;
    case ActionCount: break;
    }
    return Change::None;
}

void FileOperations::applyRows(Action action, const QStringList &codes, const QString &value)
{
    // Without rows the operation still runs and reports; only this step falls away.
    if (!m_rows)
        return;
    switch (changeOf(m_browser, action)) {
    case Change::None: break;
    case Change::Relist: m_rows->relist(); break;
    case Change::Remove: m_rows->removeRows(codes); break;
    case Change::Write: m_rows->writeRows(codes, fieldOf(action), value); break;
    }
}

OperationCall *FileOperations::run(Action action, const RequestSpec &request, const QStringList &codes,
                                   const QString &value, Then then, bool quiet)
{
    OperationReport *report = m_reports[action];
    // The callback holds its own copies of the codes and the value, so the caller's may be gone
    // when the answer comes.
    return m_ops[action]->run(request,
                              [this, action, report, codes, value, then = std::move(then),
                               quiet](const ApiOutcome &o, OperationResult &result) {
                                  // Logged first, while the result is still the one the reader
                                  // gave.
                                  printFailure(o, result);
                                  if (result.ok) {
                                      // The rows change before the continuation runs, so it finds
                                      // removed rows gone and written values in place.
                                      applyRows(action, codes, value);
                                      if (then)
                                          then();
                                      // Replaced before the report below, which must get the final
                                      // wording.
                                      if (const char *text = successText(action))
                                          result = OperationResult::success(QString::fromLatin1(text));
                                      else if (action == SetDirectLink)
                                          result = directLinkSuccess(o);
                                  }
                                  if (quiet)
                                      report->record(result);
                                  else
                                      report->raise(result);
                              });
}

OperationCall *FileOperations::createFolder(const QString &name, const QString &folderLinkCode)
{
    // No codes are passed, as the new folder's is not known here; the table's relist needs none.
    return run(CreateFolder, fileops::createFolder(token(), name, folderLinkCode), {}, {}, {});
}

OperationCall *FileOperations::rename(const QString &newName, const QString &code, Then then)
{
    // Null means that nothing was sent: no report follows and the continuation never runs, so a
    // caller must allow for it. The methods below do the same.
    if (code.isEmpty())
        return nullptr;
    return run(Rename, fileops::rename(token(), newName, code), {code}, newName, std::move(then));
}

OperationCall *FileOperations::deleteItems(const QStringList &codes, Then then)
{
    if (!fileops::namesItems(codes))
        return nullptr;
    // The same codes name the items in the request and the rows to remove after a success.
    return run(Delete, fileops::deleteItems(token(), codes), codes, {}, std::move(then));
}

OperationCall *FileOperations::move(const QStringList &codes, const QString &destination, bool quiet, Then then)
{
    if (!fileops::namesItems(codes))
        return nullptr;
    return run(Move, fileops::move(token(), codes, destination), codes, {}, std::move(then), quiet);
}

OperationCall *FileOperations::duplicate(const QString &code, const QString &folderLinkCode)
{
    if (code.isEmpty())
        return nullptr;
    // The code goes into the request only: changeOf() gives None for a copy, so there are no rows
    // to name.
    return run(Duplicate, fileops::duplicate(token(), code, folderLinkCode), {}, {}, {});
}

OperationCall *FileOperations::setPass(const QStringList &codes, const QString &pass)
{
    if (!fileops::namesItems(codes))
        return nullptr;
    // The password sent is also what the table's rows are given on success; an empty one clears it
    // in both places.
    return run(SetPass, fileops::setPass(token(), codes, pass), codes, pass, {});
}

OperationCall *FileOperations::setDirectLink(const QStringList &codes, int status, Then then)
{
    if (!fileops::namesItems(codes))
        return nullptr;
    // The request takes the raw status, the rows its "1" or "0" form.
    return run(SetDirectLink, fileops::setDirectLink(token(), codes, status), codes, onOff(status), std::move(then));
}

OperationCall *FileOperations::changeSecure(const QStringList &codes, int status, Then then)
{
    if (!fileops::namesItems(codes))
        return nullptr;
    return run(ChangeSecure, fileops::changeSecure(token(), codes, status), codes, onOff(status), std::move(then));
}

}  // namespace nuvexa
