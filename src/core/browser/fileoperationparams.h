#pragma once
// JSON bodies of the file operations. Every member is always written, empty or not.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace nuvexa {

namespace detail {
inline QJsonArray stringArray(const QStringList &items)
{
    QJsonArray a;
    for (const QString &s : items)
        a.append(s);
    return a;
}
}  // namespace detail

struct DeleteParameters {
    QString token;
    QStringList items;
    QJsonObject toJson() const { return QJsonObject{{"token", token}, {"items", detail::stringArray(items)}}; }
};

struct ChangeSecureFileParam {
    QStringList items;
    int status = 0;  // SecureFileEnum raw value
    QString token;
    QJsonObject toJson() const
    {
        return QJsonObject{{"items", detail::stringArray(items)}, {"status", status}, {"token", token}};
    }
};

struct SetDirectLinkParam {
    QStringList items;
    int status = 0;  // DirectLinkEnum raw value
    QString token;
    QJsonObject toJson() const
    {
        return QJsonObject{{"items", detail::stringArray(items)}, {"status", status}, {"token", token}};
    }
};

struct SetPassParam {
    QStringList items;  // exactly one link code
    QString pass;  // empty: remove the password
    QString token;
    QJsonObject toJson() const
    {
        return QJsonObject{{"items", detail::stringArray(items)}, {"pass", pass}, {"token", token}};
    }
};

struct DuplicateFileParam {
    QString token;
    QString linkcode;  // the item to copy
    QString path;  // link code of the target folder ("0" for the root)
    bool confirm = true;
    QJsonObject toJson() const
    {
        return QJsonObject{{"token", token}, {"linkcode", linkcode}, {"path", path}, {"confirm", confirm}};
    }
};

struct MoveTableParameters {
    QString token;
    QStringList items;
    QString to;
    QJsonObject toJson() const
    {
        return QJsonObject{{"token", token}, {"items", detail::stringArray(items)}, {"to", to}};
    }
};

}  // namespace nuvexa
