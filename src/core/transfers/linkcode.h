#pragma once
// Bodies and replies of the transfer-address requests ("api/session/download",
// "api/session/upload") and of the folder file listing ("api/fileops/getFolderList").
#include <QJsonObject>
#include <QString>
#include <optional>

namespace nuvexa {

struct ApiOutcome;
struct OperationResult;
struct RequestSpec;

// The transfer-address path, "api/session/download".
extern const char *const kDownloadAddressPath;

struct FileLinkStorageUrlRequestParameters {
    QString url;
    QString password;
    QString token;

    QJsonObject toJson() const;
    static std::optional<FileLinkStorageUrlRequestParameters> fromJson(const QJsonObject &o, QString *error = nullptr);
};

// Success reply: the storage address as the service sent it (before the scheme upgrade).
struct LinkCodeModel {
    QString location;

    QJsonObject toJson() const;
    // Needs "location" as a JSON string; further keys are ignored.
    static std::optional<LinkCodeModel> fromJson(const QJsonObject &o, QString *error = nullptr);
};

// Failure reply: "code" must be an integral JSON number and "msg" a JSON string.
struct LinkCodeResponseFailModel {
    qint64 code = 0;
    QString msg;

    QJsonObject toJson() const;
    static std::optional<LinkCodeResponseFailModel> fromJson(const QJsonObject &o, QString *error = nullptr);
};

struct FileFromFolderRequestParameters {
    QString token;
    QString url;
    int dirOnly = 0;
    int pageIndex = 0;
    int limit = 0;

    QJsonObject toJson() const;
    static std::optional<FileFromFolderRequestParameters> fromJson(const QJsonObject &o, QString *error = nullptr);
};

// The multi-link and video address replies, read by their members whatever the HTTP status:
// success when the object's one member is a text "location"; otherwise the refusal's "msg",
// "Connection error" for a failed request or a body that is not JSON, or "Server error".
OperationResult readAddressReplyByMembers(const ApiOutcome &o);

// The address request of one link without a file password (JSON body and the session cookie),
// as the multi-link download and the video player send it; read with readAddressReplyByMembers.
RequestSpec addressRequest(const QString &linkCode, const QString &token);
// The same, made from `shape`: the address and headers, read from the settings once by
// addressRequestShape() for a burst of links; this part reads no settings and runs on any thread.
RequestSpec addressRequestShape();
RequestSpec addressRequest(const QString &linkCode, const QString &token, RequestSpec shape);
// The storage address of a reply that readAddressReplyByMembers accepted, as sent.
QString addressOf(const ApiOutcome &o);

}  // namespace nuvexa
