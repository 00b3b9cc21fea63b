/*
 * Declares a QObject whose properties let a view follow a link lookup from the request to the
 * stream address. A caller passes a link code to getStorageVideoLink and watches the notify
 * signals: videoLink takes the address on success, while the alert, error and message properties
 * tell of a failure. Of the published values only videoLink is stored in the object; the others
 * are read from the report.
 */
#pragma once
// Turns a file link into a stream address for an external video player.
#include <QObject>
#include <QString>

#include "core/app/localization.h"

namespace nuvexa {

class Operation;
class OperationReport;
struct OperationResult;

class VideoPlayerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QString alertWatchVideoMsg READ alertWatchVideoMsg WRITE setAlertWatchVideoMsg NOTIFY alertWatchVideoMsgChanged)
    Q_PROPERTY(bool isShowWatchVideoAlert READ isShowWatchVideoAlert WRITE setIsShowWatchVideoAlert NOTIFY
                   isShowWatchVideoAlertChanged)
    Q_PROPERTY(bool isLoadingGetVideoLinkData READ isLoadingGetVideoLinkData WRITE setIsLoadingGetVideoLinkData NOTIFY
                   isLoadingGetVideoLinkDataChanged)
    Q_PROPERTY(
        bool isInValidVideoLink READ isInValidVideoLink WRITE setIsInValidVideoLink NOTIFY isInValidVideoLinkChanged)
    Q_PROPERTY(QString videoLink READ videoLink WRITE setVideoLink NOTIFY videoLinkChanged)
public:
    explicit VideoPlayerModel(QObject *parent = nullptr);

    // These six read and write the shared Settings and have no notify signal, so a change made
    // through one model shows in another only when that one reads again.
    QString logApiUrl() const;
    void setLogApiUrl(const QString &v);
    QString logToken() const;
    void setLogToken(const QString &v);
    QString logSessionId() const;
    void setLogSessionId(const QString &v);

    // The address request's outcome report: its message, alert, busy and error flags.
    QString alertWatchVideoMsg() const;
    void setAlertWatchVideoMsg(const QString &v);
    bool isShowWatchVideoAlert() const;
    void setIsShowWatchVideoAlert(bool v);
    bool isLoadingGetVideoLinkData() const;
    void setIsLoadingGetVideoLinkData(bool v);
    bool isInValidVideoLink() const;
    void setIsInValidVideoLink(bool v);
    QString videoLink() const { return m_videoLink; }
    void setVideoLink(const QString &v);

public slots:
    void getStorageVideoLink(const QString &linkCode);

signals:
    void alertWatchVideoMsgChanged(const QString &value);
    void isShowWatchVideoAlertChanged(bool value);
    void isLoadingGetVideoLinkDataChanged(bool value);
    void isInValidVideoLinkChanged(bool value);
    void videoLinkChanged(const QString &value);

private:
    Language language() const;
    void raiseAlert(const OperationResult &result);

    // Read once at construction; it is the fallback handed to languageOr each time the language is
    // asked for.
    Language m_defaultLanguage;
    QString m_videoLink;
    Operation *m_request;  // the address request; its busy count is the loading flag
    // Declared after m_request, which it is built from: members are initialized in declaration
    // order.
    OperationReport *m_report;
};

}  // namespace nuvexa
