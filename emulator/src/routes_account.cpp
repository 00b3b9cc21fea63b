// The account profile with its quotas, and the day's download traffic. The profile is the
// service's 26-member record, every member a text (byte counts and dates as decimal text);
// the traffic address lives on the service's main web domain and takes the account id and a
// verify code instead of the session.
#include "context.h"
#include "routes.h"

#include <QDateTime>
#include <QJsonValue>
#include <QTimeZone>

namespace nuvexa::emu {

namespace {

// A member of the account's "profile" seed entry as text; numbers written as integers.
QString profileText(const QJsonObject &profile, const char *key, const QString &fallback = {})
{
    const QJsonValue v = profile.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return fallback;
}

qint64 number(const QJsonObject &o, const char *key, qint64 fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isDouble())
        return qint64(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok)
            return n;
    }
    return fallback;
}

constexpr qint64 GiB = 1024LL * 1024 * 1024;

QJsonObject accountRecord(const Account &a)
{
    const QJsonObject p = a.extra.value(QLatin1String("profile")).toObject();
    // Accounts seeded without a profile get plain defaults: a free account with 10 GiB.
    const qint64 joined = QDateTime(QDate(2021, 4, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    QJsonObject o;
    o.insert("id", QString::fromStdString(a.userId));
    o.insert("level", profileText(p, "level", "1"));
    o.insert("name", profileText(p, "name", QString::fromStdString(a.name)));
    o.insert("phone", profileText(p, "phone", "0"));
    o.insert("birthday", profileText(p, "birthday"));
    o.insert("gender", profileText(p, "gender", "0"));
    o.insert("address", profileText(p, "address"));
    if (p.contains(QLatin1String("id_card")) && !p.value(QLatin1String("id_card")).isNull())
        o.insert("id_card", profileText(p, "id_card"));
    else
        o.insert("id_card", QJsonValue::Null);
    o.insert("city", profileText(p, "city"));
    o.insert("occupation", profileText(p, "occupation"));
    o.insert("email", QString::fromStdString(a.email));
    o.insert("joindate", profileText(p, "joindate", QString::number(joined)));
    o.insert("totalpoints", profileText(p, "totalpoints", "0"));
    o.insert("expire_vip", profileText(p, "expire_vip", QString::number(joined)));
    o.insert("traffic", profileText(p, "traffic", QString::number(5 * GiB)));
    o.insert("traffic_used", profileText(p, "traffic_used", "0"));
    o.insert("webspace", profileText(p, "webspace", QString::number(10 * GiB)));
    o.insert("webspace_used", profileText(p, "webspace_used", "0"));
    o.insert("webspace_secure", profileText(p, "webspace_secure", QString::number(2 * GiB)));
    o.insert("webspace_secure_used", profileText(p, "webspace_secure_used", "0"));
    o.insert("amount", profileText(p, "amount", "0"));
    o.insert("dl_time_avail", profileText(p, "dl_time_avail", "0"));
    o.insert("status_telesale_prepaid", profileText(p, "status_telesale_prepaid", "0"));
    o.insert("account_type", profileText(p, "account_type", "Free"));
    o.insert("job_name", profileText(p, "job_name"));
    o.insert("country_name", profileText(p, "country_name"));
    return o;
}

}  // namespace

void registerAccountRoutes(Context &ctx)
{
    // GET api/user/get with the "session_id" cookie: the account record.
    ctx.server.Get("/api/user/get", [&ctx](const httplib::Request &req, httplib::Response &res) {
        const auto account = ctx.sessionAccount(req);
        if (!account) {
            Context::sessionExpired(res);
            return;
        }
        Context::json(res, accountRecord(*account));
    });

    // GET /api/v3/tools/get-download-traffic-info?user_id=..&verifyCode=..: no session; the
    // verify code stands for the caller. Refusals are status 200 with a "message".
    ctx.server.Get("/api/v3/tools/get-download-traffic-info",
                   [&ctx](const httplib::Request &req, httplib::Response &res) {
                       const std::string code = req.get_param_value("verifyCode");
                       if (code.empty() || code != ctx.options.trafficVerifyCode) {
                           Context::json(res, QJsonObject{{"message", "Invalid verify code"}});
                           return;
                       }
                       const auto account = ctx.state.accountById(req.get_param_value("user_id"));
                       if (!account) {
                           Context::json(res, QJsonObject{{"message", "User not found"}});
                           return;
                       }
                       const QJsonObject t = account->extra.value(QLatin1String("traffic")).toObject();
                       const qint64 total = number(t, "total", 5 * GiB);
                       const qint64 used = number(t, "used", 0);
                       Context::json(res, QJsonObject{{"used", double(used)}, {"totalDownloadTraffic", double(total)}});
                   });
}

}  // namespace nuvexa::emu
