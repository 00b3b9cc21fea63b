#pragma once
// The request and reply records of sign-in, session refresh and sign-out, under the members'
// own JSON names. Reading a reply checks each member's JSON type; a reply that does not fit
// its record is "Server error" to the caller, and nothing of it is stored.
#include <QJsonObject>
#include <QString>
#include <optional>

namespace nuvexa {

// The body of the sign-in and refresh requests, encoded in this member order.
struct LoginInfo {
    QString password;
    QString user_email;
    QString app_key;

    QJsonObject toJson() const;
    static std::optional<LoginInfo> fromJson(const QJsonObject &o);
};

// The sign-in (and refresh) reply. "code" must be an integer; "msg" is read when it is a text.
// With "code" 200, "session_id" and "token" must be non-empty texts that can travel in a
// header: one holding CR, LF, ";" or another control character is a malformed reply.
struct LoginResponseModel {
    int code = 0;
    QString msg;
    QString token;
    QString session_id;

    QJsonObject toJson() const;
    static std::optional<LoginResponseModel> fromJson(const QJsonObject &o);
};

// The sign-out reply: an integer "code" (200, 201 or another) and a "msg" text (empty when
// absent or not a text).
struct LogoutResponseModel {
    int code = 0;
    QString msg;

    QJsonObject toJson() const;
    static std::optional<LogoutResponseModel> fromJson(const QJsonObject &o);
};

// A refused sign-in has the same two members.
using LoginResponseFailModel = LogoutResponseModel;

}  // namespace nuvexa
