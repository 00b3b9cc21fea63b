#pragma once
// A thin base for request-sending models: the four session settings, read from the settings
// store at each use. No model derives from it; each reads the typed accessors it needs.
#include <QObject>
#include <QString>

#include "app/settings.h"

namespace nuvexa {

class BaseModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QString logApiUrl() const { return Settings::instance().logApiUrl(); }
    QString logWebClientUrl() const { return Settings::instance().logWebClientUrl(); }
    QString logSessionId() const { return Settings::instance().logSessionId(); }
    QString logToken() const { return Settings::instance().logToken(); }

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
