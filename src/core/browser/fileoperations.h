#pragma once
// The file operations of both browsers: the requests (one place for each path and body, and
// for the one reply that is not read by "code"), and the eight actions with their reports and
// what a success changes in a browser's rows (FileOperations).
#include "core/operations/operation.h"
#include "core/operations/operationreport.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

namespace nuvexa::fileops {

// Whether an item list names anything (a non-empty link code): no action is sent for one that
// does not.
bool namesItems(const QStringList &codes);

// POST bodies with the token; every request sends the JSON and Cookie headers.
RequestSpec deleteItems(const QString &token, const QStringList &codes);
RequestSpec changeSecure(const QString &token, const QStringList &codes, int status);
RequestSpec setDirectLink(const QString &token, const QStringList &codes, int status);
RequestSpec move(const QString &token, const QStringList &codes, const QString &destination);
RequestSpec createFolder(const QString &token, const QString &name, const QString &parentLinkCode);
RequestSpec rename(const QString &token, const QString &newName, const QString &code);
RequestSpec setPass(const QString &token, const QStringList &codes, const QString &pass);
RequestSpec duplicate(const QString &token, const QString &code, const QString &folderLinkCode);

// GET "api/fileops/list" of one folder ("" for the top level): files and folders, one page.
RequestSpec listFolder(const QString &path, int pageIndex, int limit, int dirOnly = 0);

// The copy's reply, for both browsers: success needs the HTTP status 200 and, when the body is
// an object with a "code", that code the integer 200 (a 200 status whose body says otherwise
// is a refusal). Every refusal is "Server error"; a transfer failure or a body that is not
// JSON is "Connection error"; success is "Success".
OperationResult readDuplicate(const ApiOutcome &outcome);

// The file table's reading of a reply: anything but a JSON reply is a connection error; a
// reply is read by its "code".
OperationResult readTableReply(const ApiOutcome &outcome);

inline constexpr const char *Success = "Success";

}  // namespace nuvexa::fileops

namespace nuvexa {

// The eight file actions of both browsers in one place: each action's request, its busy flag and
// report (message, error flag, alert flag: the published members of the browser models), and
// what a success changes in the browser's rows. A browser model is a façade over one of these,
// publishing the reports under its own names and keeping its rows; it hands the rows' changes
// in through `Rows`.
class FileOperations : public QObject {
    Q_OBJECT
public:
    // In the order of the result box's keys.
    enum Action { CreateFolder, Rename, Delete, Move, Duplicate, SetPass, ChangeSecure, SetDirectLink, ActionCount };
    Q_ENUM(Action)
    // The two browsers: they differ in how a success changes their rows and in how a reply
    // that is not JSON reads.
    enum class Browser { Table, Tree };
    // A row field an action writes.
    enum class Field { Name, Password, DirectLink, Secure };

    // The member of a row record (the table's FileTable, the tree's File) that holds `field`.
    template <typename Row>
    static QString Row::*member(Field field)
    {
        switch (field) {
        case Field::Password: return &Row::pwd;
        case Field::DirectLink: return &Row::directlink;
        case Field::Secure: return &Row::secure;
        case Field::Name: break;
        }
        return &Row::name;
    }

    // A browser's rows, as the actions change them after a success.
    class Rows {
    public:
        virtual ~Rows() = default;
        // Every row of the link codes takes `value` in `field`.
        virtual void writeRows(const QStringList &codes, Field field, const QString &value) = 0;
        // The rows of the link codes are gone.
        virtual void removeRows(const QStringList &codes) = 0;
        // The folder on screen is listed again.
        virtual void relist() = 0;
    };

    // `rows` must outlive this object (the façade that owns both).
    FileOperations(Browser browser, Rows *rows, QObject *parent);

    // The result box's key of an action ("create-folder", "rename", ...), and back.
    static QString key(Action action);
    static std::optional<Action> actionOfKey(const QString &key);
    // How the rows of `browser` change after a success of `action` (the table of both).
    enum class Change { None, Relist, Remove, Write };
    static Change changeOf(Browser browser, Action action);

    OperationReport *report(Action action) const { return m_reports[action]; }

    // Each sends its request and gives back its call (null: nothing sent, as for an item list
    // that names nothing). On success the rows change, then `then` runs, then the outcome is
    // raised on the report and announced by the call. A request already sent is never taken
    // back, whoever still follows its call.
    using Then = std::function<void()>;
    OperationCall *createFolder(const QString &name, const QString &folderLinkCode);
    OperationCall *rename(const QString &newName, const QString &code, Then then = {});
    OperationCall *deleteItems(const QStringList &codes, Then then = {});
    // `quiet`: the outcome is recorded (message, error flag) but no result box is asked for.
    OperationCall *move(const QStringList &codes, const QString &destination, bool quiet = false, Then then = {});
    OperationCall *duplicate(const QString &code, const QString &folderLinkCode);
    OperationCall *setPass(const QStringList &codes, const QString &pass);
    OperationCall *setDirectLink(const QStringList &codes, int status, Then then = {});
    OperationCall *changeSecure(const QStringList &codes, int status, Then then = {});

private:
    OperationCall *run(Action action, const RequestSpec &request, const QStringList &codes, const QString &value,
                       Then then, bool quiet = false);
    void applyRows(Action action, const QStringList &codes, const QString &value);

    Browser m_browser;
    Rows *m_rows;
    std::array<Operation *, ActionCount> m_ops{};
    std::array<OperationReport *, ActionCount> m_reports{};
};

}  // namespace nuvexa
