#include "core/browser/fileoperations.h"

#include "core/browser/fileoperationparams.h"

#include <algorithm>

namespace nuvexa::fileops {

namespace {
RequestSpec post(const char *path, const QJsonObject &body)
{
    return RequestSpec::post(QLatin1String(path), ApiClient::jsonAndCookie(), body);
}
}  // namespace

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
    bool ok = o.httpStatus == 200;
    if (ok && o.json.isObject() && o.object().contains(QLatin1String("code")))
        ok = o.code() == 200;
    return ok ? OperationResult::success(QString::fromLatin1(Success))
              : OperationResult::failure(QString::fromLatin1(outcome::ServerError));
}

}  // namespace nuvexa::fileops
