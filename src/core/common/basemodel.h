#pragma once
// A common base for request-sending models with the four session settings. Nothing derives
// from it yet: each model reads the settings it needs itself.
#include <QObject>
#include <QString>

#include "app/settings.h"

namespace nuvexa {

class BaseModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QString logApiUrl() const { return Settings::instance().text(keys::ApiUrl); }
    QString logWebClientUrl() const { return Settings::instance().text(keys::WebClientUrl); }
    QString logSessionId() const { return Settings::instance().text(keys::SessionId); }
    QString logToken() const { return Settings::instance().text(keys::Token); }

    void getRequest() {}
    void postRequest() {}
};

// One entry of the finished-downloads list's extra data (url, name, size).
struct FileObjectModel {
    QString url;
    QString name;
    qint64 size = 0;
};

}  // namespace nuvexa
