#pragma once
// The signed-in account's information: profile texts, the two storage quotas and the day's
// download traffic (figures, readable sizes and two-slice charts), and the last failure.
// One instance lives for the whole run; the views only read it.
#include "core/app/localization.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>

namespace nuvexa {

struct ApiOutcome;
class Operation;
class OperationReport;
struct OperationResult;

// Slice colours; the views map them to their palette.
enum class PieColor { Red, Gray };

// One slice of an account chart.
struct Pie {
    int id = 0;
    double percent = 0;  // share of the whole, 0..100; NaN when the total is zero
    QString name;  // English legend text, localised when shown
    PieColor color = PieColor::Gray;
    QString space;  // readable amount

    friend bool operator==(const Pie &a, const Pie &b)
    {
        return a.id == b.id && a.percent == b.percent && a.name == b.name && a.color == b.color && a.space == b.space;
    }
};

// The account record of "api/user/get", as the service documents it. The model reads the
// reply key by key; this record is what the emulator writes and what tools can read.
struct User {
    QString id, level, name, phone, birthday, gender, address;
    std::optional<QString> id_card;
    QString city, occupation, email, joindate, totalpoints, expire_vip, traffic, traffic_used, webspace, webspace_used,
        webspace_secure, webspace_secure_used, amount, dl_time_avail, status_telesale_prepaid, account_type, job_name,
        country_name;

    // Every key but "id_card" must hold a text; "id_card" may be absent or null.
    static std::optional<User> fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
};

// The service's two-member failure body.
struct ResponseFailModel {
    int code = 0;
    QString msg;
    static std::optional<ResponseFailModel> fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
};

class UserModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString accountCode READ accountCode WRITE setAccountCode NOTIFY accountCodeChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString joinDate READ joinDate WRITE setJoinDate NOTIFY joinDateChanged)
    Q_PROPERTY(QString expireVip READ expireVip WRITE setExpireVip NOTIFY expireVipChanged)
    Q_PROPERTY(QString accountType READ accountType WRITE setAccountType NOTIFY accountTypeChanged)
    Q_PROPERTY(QString rewardPoint READ rewardPoint WRITE setRewardPoint NOTIFY rewardPointChanged)
    Q_PROPERTY(QString tallo READ tallo WRITE setTallo NOTIFY talloChanged)
    Q_PROPERTY(QString phoneNumber READ phoneNumber WRITE setPhoneNumber NOTIFY phoneNumberChanged)
    Q_PROPERTY(QString birthday READ birthday WRITE setBirthday NOTIFY birthdayChanged)
    Q_PROPERTY(QString gender READ gender WRITE setGender NOTIFY genderChanged)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString country READ country WRITE setCountry NOTIFY countryChanged)
    Q_PROPERTY(QString province READ province WRITE setProvince NOTIFY provinceChanged)
    Q_PROPERTY(QString job READ job WRITE setJob NOTIFY jobChanged)
    Q_PROPERTY(QList<Pie> webspaceData READ webspaceData WRITE setWebspaceData NOTIFY webspaceDataChanged)
    Q_PROPERTY(QList<Pie> webspaceSecureData READ webspaceSecureData WRITE setWebspaceSecureData NOTIFY
                   webspaceSecureDataChanged)
    Q_PROPERTY(QList<Pie> trafficData READ trafficData WRITE setTrafficData NOTIFY trafficDataChanged)
    Q_PROPERTY(float webspace READ webspace WRITE setWebspace NOTIFY webspaceChanged)
    Q_PROPERTY(float webspace_used READ webspace_used WRITE setWebspace_used NOTIFY webspace_usedChanged)
    Q_PROPERTY(QString webspace_used_string READ webspace_used_string WRITE setWebspace_used_string NOTIFY
                   webspace_used_stringChanged)
    Q_PROPERTY(QString webspace_left_string READ webspace_left_string WRITE setWebspace_left_string NOTIFY
                   webspace_left_stringChanged)
    Q_PROPERTY(float webspace_secure READ webspace_secure WRITE setWebspace_secure NOTIFY webspace_secureChanged)
    Q_PROPERTY(float webspace_secure_used READ webspace_secure_used WRITE setWebspace_secure_used NOTIFY
                   webspace_secure_usedChanged)
    Q_PROPERTY(QString webspace_secure_used_string READ webspace_secure_used_string WRITE setWebspace_secure_used_string
                   NOTIFY webspace_secure_used_stringChanged)
    Q_PROPERTY(QString webspace_secure_left_string READ webspace_secure_left_string WRITE setWebspace_secure_left_string
                   NOTIFY webspace_secure_left_stringChanged)
    Q_PROPERTY(float traffic READ traffic WRITE setTraffic NOTIFY trafficChanged)
    Q_PROPERTY(float traffic_used READ traffic_used WRITE setTraffic_used NOTIFY traffic_usedChanged)
    Q_PROPERTY(QString traffic_used_string READ traffic_used_string WRITE setTraffic_used_string NOTIFY
                   traffic_used_stringChanged)
    Q_PROPERTY(QString traffic_left_string READ traffic_left_string WRITE setTraffic_left_string NOTIFY
                   traffic_left_stringChanged)
    Q_PROPERTY(QString errorMsg READ errorMsg WRITE setErrorMsg NOTIFY errorMsgChanged)
    Q_PROPERTY(bool error READ error WRITE setError NOTIFY errorChanged)
public:
    explicit UserModel(QObject *parent = nullptr);

    // Settings-backed, read at every use.
    QString logApiUrl() const;
    QString logWebClientUrl() const;
    QString logSessionId() const;

    QString accountCode() const { return m_accountCode; }
    QString name() const { return m_name; }
    QString email() const { return m_email; }
    QString joinDate() const { return m_joinDate; }
    QString expireVip() const { return m_expireVip; }
    QString accountType() const { return m_accountType; }
    QString rewardPoint() const { return m_rewardPoint; }
    QString tallo() const { return m_tallo; }
    QString phoneNumber() const { return m_phoneNumber; }
    QString birthday() const { return m_birthday; }
    QString gender() const { return m_gender; }
    QString address() const { return m_address; }
    QString country() const { return m_country; }
    QString province() const { return m_province; }
    QString job() const { return m_job; }
    QList<Pie> webspaceData() const { return m_webspaceData; }
    QList<Pie> webspaceSecureData() const { return m_webspaceSecureData; }
    QList<Pie> trafficData() const { return m_trafficData; }
    float webspace() const { return m_webspace; }
    float webspace_used() const { return m_webspace_used; }
    QString webspace_used_string() const { return m_webspace_used_string; }
    QString webspace_left_string() const { return m_webspace_left_string; }
    float webspace_secure() const { return m_webspace_secure; }
    float webspace_secure_used() const { return m_webspace_secure_used; }
    QString webspace_secure_used_string() const { return m_webspace_secure_used_string; }
    QString webspace_secure_left_string() const { return m_webspace_secure_left_string; }
    float traffic() const { return m_traffic; }
    float traffic_used() const { return m_traffic_used; }
    QString traffic_used_string() const { return m_traffic_used_string; }
    QString traffic_left_string() const { return m_traffic_left_string; }
    QString errorMsg() const;
    // Raised at each failure and announced each time, also while already up, so that every
    // failure is heard; whoever shows it lowers it with setError(false).
    bool error() const;
    void setAccountCode(const QString &v);
    void setName(const QString &v);
    void setEmail(const QString &v);
    void setJoinDate(const QString &v);
    void setExpireVip(const QString &v);
    void setAccountType(const QString &v);
    void setRewardPoint(const QString &v);
    void setTallo(const QString &v);
    void setPhoneNumber(const QString &v);
    void setBirthday(const QString &v);
    void setGender(const QString &v);
    void setAddress(const QString &v);
    void setCountry(const QString &v);
    void setProvince(const QString &v);
    void setJob(const QString &v);
    void setWebspaceData(const QList<Pie> &v);
    void setWebspaceSecureData(const QList<Pie> &v);
    void setTrafficData(const QList<Pie> &v);
    void setWebspace(float v);
    void setWebspace_used(float v);
    void setWebspace_used_string(const QString &v);
    void setWebspace_left_string(const QString &v);
    void setWebspace_secure(float v);
    void setWebspace_secure_used(float v);
    void setWebspace_secure_used_string(const QString &v);
    void setWebspace_secure_left_string(const QString &v);
    void setTraffic(float v);
    void setTraffic_used(float v);
    void setTraffic_used_string(const QString &v);
    void setTraffic_left_string(const QString &v);
    void setErrorMsg(const QString &v);
    void setError(bool v);
    // Fetches the profile and quotas; a successful reply then asks for the day's traffic.
    // Every call sends its own request.
    Q_INVOKABLE void getUserInfo();
    // Fetches the day's download traffic of the account `userId`.
    Q_INVOKABLE void getUserTrafficDownload(const QString &userId);
    // Seconds since 1970 as the local calendar day "dd/MM/yyyy".
    static QString convertDate(double seconds);

    // Back to the state of a new model, so that no other account's values show after a
    // sign-out. Replies of requests sent before the call are dropped.
    Q_INVOKABLE void clear();

signals:
    // Each reply of the two requests has been handled (also when it was dropped or changed
    // nothing), for whoever waits on them.
    void userInfoHandled();
    void trafficHandled();

    void accountCodeChanged();
    void nameChanged();
    void emailChanged();
    void joinDateChanged();
    void expireVipChanged();
    void accountTypeChanged();
    void rewardPointChanged();
    void talloChanged();
    void phoneNumberChanged();
    void birthdayChanged();
    void genderChanged();
    void addressChanged();
    void countryChanged();
    void provinceChanged();
    void jobChanged();
    void webspaceDataChanged();
    void webspaceSecureDataChanged();
    void trafficDataChanged();
    void webspaceChanged();
    void webspace_usedChanged();
    void webspace_used_stringChanged();
    void webspace_left_stringChanged();
    void webspace_secureChanged();
    void webspace_secure_usedChanged();
    void webspace_secure_used_stringChanged();
    void webspace_secure_left_stringChanged();
    void trafficChanged();
    void traffic_usedChanged();
    void traffic_used_stringChanged();
    void traffic_left_stringChanged();
    void errorMsgChanged();
    void errorChanged();

private:
    Language language() const;
    void recordFailure(const QString &englishText);
    void raiseError(const OperationResult &result);
    void handleUserInfo(const ApiOutcome &outcome);
    void applyProfile(const QJsonObject &o);
    void applyQuota(const QJsonObject &o, const char *totalKey, const char *usedKey, bool secure);
    void handleTraffic(const ApiOutcome &outcome);

    template <typename T>
    void put(T &field, const T &value, void (UserModel::*signal)())
    {
        if (field == value)
            return;
        field = value;
        if (!m_pending.contains(signal))
            m_pending.append(signal);
    }
    void flush();

    Language m_constructionLanguage;
    Operation *m_userInfo;  // clear() drops the replies still out
    Operation *m_trafficRequest;
    QList<void (UserModel::*)()> m_pending;

    QString m_accountCode;
    QString m_name;
    QString m_email;
    QString m_joinDate;
    QString m_expireVip;
    QString m_accountType;
    QString m_rewardPoint = QStringLiteral("0");
    QString m_tallo = QStringLiteral("0");
    QString m_phoneNumber = QStringLiteral("0");
    QString m_birthday;
    QString m_gender;
    QString m_address;
    QString m_country;
    QString m_province;
    QString m_job;
    QList<Pie> m_webspaceData;
    QList<Pie> m_webspaceSecureData;
    QList<Pie> m_trafficData;
    float m_webspace = 0.0f;
    float m_webspace_used = 0.0f;
    QString m_webspace_used_string;
    QString m_webspace_left_string;
    float m_webspace_secure = 0.0f;
    float m_webspace_secure_used = 0.0f;
    QString m_webspace_secure_used_string;
    QString m_webspace_secure_left_string;
    float m_traffic = 0.0f;
    float m_traffic_used = 0.0f;
    QString m_traffic_used_string;
    QString m_traffic_left_string;
    OperationReport *m_alert;
};

}  // namespace nuvexa

Q_DECLARE_METATYPE(nuvexa::Pie)
