/*
 * Holds the account's figures as properties and fills them from two chained requests.
 * getUserInfo() fetches the profile; its handler writes the texts, dates and storage quotas,
 * announces them, and then asks for the traffic of the id just received. Writes go through put(),
 * which notes the change signal in m_pending, and flush() emits the noted signals once the related
 * members are set, so code that calls put() has to flush afterwards. Failed replies go to m_alert
 * and leave the figures as they were. clear() drops the replies still out and restores the
 * starting values.
 */
#include "core/account/usermodel.h"

#include "core/app/diagnostics.h"
#include "core/app/settings.h"
#include "core/common/units.h"
#include "core/net/apiclient.h"
#include "core/net/jsonvalues.h"
#include "core/operations/operation.h"
#include "core/operations/operationreport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QUrl>
#include <utility>

#include <cmath>
#include <limits>

namespace nuvexa {

namespace {

// A reply member as text: texts as they are, numbers in decimal (the service sends texts,
// but a number is not worth losing the value over). Anything else has no text.
std::optional<QString> textOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (const auto t = jsonText(v))
        return t;
    // Seventeen significant digits are enough to give back the same double. 1700000000 becomes
    // "1700000000", while 0.1 becomes "0.10000000000000001"; from 1e17 upwards the text takes the
    // exponent form.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    return std::nullopt;
}

// The whole text as a number: optional sign, digits with an optional fraction and exponent,
// nothing around them.
std::optional<double> strictDouble(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double d = text.toDouble(&ok);
    // A text such as "1e999" fits the pattern but has no finite double, so it is refused here.
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

bool isDecimalInteger(const QString &text) { return decimalInteger(text).has_value(); }

// A signed 64-bit decimal count; 0 when the text is anything else or out of range.
qint64 byteCount(const std::optional<QString> &text) { return text ? decimalInteger(*text).value_or(0) : 0; }

// Bytes still free. Both callers first raise total to at least used, so the subtraction can only
// overflow upwards, and only when used is negative: the largest qint64 minus -1 gives the largest
// qint64 instead of wrapping round.
qint64 leftOf(qint64 total, qint64 used)
{
    qint64 left = 0;
    if (__builtin_sub_overflow(total, used, &left))
        return std::numeric_limits<qint64>::max();
    return left;
}

// Bytes as GiB in single precision: 1610612736 gives 1.5. The rounding touches the figures and
// charts only, since the readable texts are made from the whole byte counts.
float gib(qint64 bytes) { return float(bytes) / 1024.0f / 1024.0f / 1024.0f; }

// Builds a chart with the used part first (id 0, red) and the rest second (id 1, gray). A total of
// 10 with 2.5 used gives 25 and 75 percent. The names stay in English here, and each slice carries
// its readable amount beside the percent.
QList<Pie> twoSlices(float total, float used, const char *usedName, const char *leftName, const QString &usedText,
                     const QString &leftText)
{
    // Single precision as the figures are stored; a zero total gives NaN percents, which the
    // charts draw as nothing.
    const float usedPercent = used / total * 100.0f;
    const float leftPercent = (total - used) / total * 100.0f;
    return {Pie{0, double(usedPercent), QString::fromLatin1(usedName), PieColor::Red, usedText},
            Pie{1, double(leftPercent), QString::fromLatin1(leftName), PieColor::Gray, leftText}};
}

// The two requests read their replies themselves (the profile by HTTP status and shape, the
// traffic by its own members).
OperationResult readNothing(const ApiOutcome &) { return OperationResult::success(); }

// The order matters: User::fromJson() collects one value for each key in this order and then hands
// them out by position. A key added, removed or moved here needs the same change in the
// assignments there.
const char *const kUserKeys[] = {"id",
                                 "level",
                                 "name",
                                 "phone",
                                 "birthday",
                                 "gender",
                                 "address",
                                 "id_card",
                                 "city",
                                 "occupation",
                                 "email",
                                 "joindate",
                                 "totalpoints",
                                 "expire_vip",
                                 "traffic",
                                 "traffic_used",
                                 "webspace",
                                 "webspace_used",
                                 "webspace_secure",
                                 "webspace_secure_used",
                                 "amount",
                                 "dl_time_avail",
                                 "status_telesale_prepaid",
                                 "account_type",
                                 "job_name",
                                 "country_name"};

}  // namespace

// ---- records ---------------------------------------------------------------------------

std::optional<User> User::fromJson(const QJsonObject &o)
{
    // First pass: one entry for each key, so that the positions match kUserKeys. The members are
    // filled afterwards, when every key has been accepted.
    QList<QString> values;
    User u;
    for (const char *key : kUserKeys) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (qstrcmp(key, "id_card") == 0) {
            if (v.isUndefined() || v.isNull()) {
                // An empty entry holds the place of the missing card. Without it city and all
                // later members would each get the value of the key after their own.
                values.append(QString());
                continue;
            }
        }
        // One missing or non-text member refuses the whole record. This also covers an "id_card"
        // that is present as a number, because only absent and null are let through above.
        if (!v.isString())
            return std::nullopt;
        values.append(v.toString());
    }
    int i = 0;
    u.id = values[i++];
    u.level = values[i++];
    u.name = values[i++];
    u.phone = values[i++];
    u.birthday = values[i++];
    u.gender = values[i++];
    u.address = values[i++];
    {
        // Read again from the object, because the list holds an empty text both for a missing card
        // and for an empty one. Here a missing card leaves id_card unset.
        const QJsonValue card = o.value(QLatin1String("id_card"));
        if (card.isString())
            u.id_card = card.toString();
        // Steps over the card's entry at position 7, so that city takes position 8.
        ++i;
    }
    u.city = values[i++];
    u.occupation = values[i++];
    u.email = values[i++];
    u.joindate = values[i++];
    u.totalpoints = values[i++];
    u.expire_vip = values[i++];
    u.traffic = values[i++];
    u.traffic_used = values[i++];
    u.webspace = values[i++];
    u.webspace_used = values[i++];
    u.webspace_secure = values[i++];
    u.webspace_secure_used = values[i++];
    u.amount = values[i++];
    u.dl_time_avail = values[i++];
    u.status_telesale_prepaid = values[i++];
    u.account_type = values[i++];
    u.job_name = values[i++];
    u.country_name = values[i++];
    return u;
}

QJsonObject User::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("level"), level);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("phone"), phone);
    o.insert(QStringLiteral("birthday"), birthday);
    o.insert(QStringLiteral("gender"), gender);
    o.insert(QStringLiteral("address"), address);
    // An unset card is left out rather than written as an empty text, so that fromJson() reads it
    // back as unset.
    if (id_card)
        o.insert(QStringLiteral("id_card"), *id_card);
    o.insert(QStringLiteral("city"), city);
    o.insert(QStringLiteral("occupation"), occupation);
    o.insert(QStringLiteral("email"), email);
    o.insert(QStringLiteral("joindate"), joindate);
    o.insert(QStringLiteral("totalpoints"), totalpoints);
    o.insert(QStringLiteral("expire_vip"), expire_vip);
    o.insert(QStringLiteral("traffic"), traffic);
    o.insert(QStringLiteral("traffic_used"), traffic_used);
    o.insert(QStringLiteral("webspace"), webspace);
    o.insert(QStringLiteral("webspace_used"), webspace_used);
    o.insert(QStringLiteral("webspace_secure"), webspace_secure);
    o.insert(QStringLiteral("webspace_secure_used"), webspace_secure_used);
    o.insert(QStringLiteral("amount"), amount);
    o.insert(QStringLiteral("dl_time_avail"), dl_time_avail);
    o.insert(QStringLiteral("status_telesale_prepaid"), status_telesale_prepaid);
    o.insert(QStringLiteral("account_type"), account_type);
    o.insert(QStringLiteral("job_name"), job_name);
    o.insert(QStringLiteral("country_name"), country_name);
    return o;
}

std::optional<ResponseFailModel> ResponseFailModel::fromJson(const QJsonObject &o)
{
    const auto code = jsonInteger(o.value(QLatin1String("code")));
    // Here "msg" is required: a body without a text in it is no failure record, whereas
    // LogoutResponseModel puts an empty text in its place.
    const QJsonValue msg = o.value(QLatin1String("msg"));
    if (!code || std::llabs(*code) > 2147483647LL || !msg.isString())
        return std::nullopt;
    return ResponseFailModel{int(*code), msg.toString()};
}

QJsonObject ResponseFailModel::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("code"), code);
    o.insert(QStringLiteral("msg"), msg);
    return o;
}

// ---- model -----------------------------------------------------------------------------

UserModel::UserModel(QObject *parent)
    : QObject(parent),
      m_constructionLanguage(LocalizationService::shared().language()),
      m_userInfo(new Operation(this, Operation::Concurrent, readNothing)),
      m_trafficRequest(new Operation(this, Operation::Concurrent, readNothing)),
      m_alert(new OperationReport(this, nullptr, [this] { return language(); }))
{
    // The alert of every failure: `error` is its flag, `errorMsg` its text.
    m_alert->forward(this, nullptr, nullptr, &UserModel::errorChanged, &UserModel::errorMsgChanged);
    // Replies dropped by clear() are still announced to whoever waits on them.
    connect(m_userInfo, &Operation::dropped, this, &UserModel::userInfoHandled);
    connect(m_trafficRequest, &Operation::dropped, this, &UserModel::trafficHandled);
}

QString UserModel::logApiUrl() const { return Settings::instance().logApiUrl(); }
QString UserModel::logWebClientUrl() const { return Settings::instance().logWebClientUrl(); }
QString UserModel::logSessionId() const { return Settings::instance().logSessionId(); }

Language UserModel::language() const { return LocalizationService::shared().languageOr(m_constructionLanguage); }

void UserModel::flush()
{
    // The list is taken out before anything is emitted. A slot may call a setter, which adds to
    // m_pending and flushes again; that works on the fresh list while this loop runs over its own
    // copy.
    const auto pending = std::exchange(m_pending, {});
    for (auto signal : pending)
        (this->*signal)();
}

void UserModel::recordFailure(const QString &englishText) { raiseError(OperationResult::failure(englishText)); }

void UserModel::raiseError(const OperationResult &result)
{
    // The members changed before come first; then the text, then the alert, raised and
    // announced at every failure even while it is up (see error()).
    flush();
    m_alert->raise(result);
}

QString UserModel::convertDate(double seconds)
{
    // The limit keeps the conversion below within range: 1e13 seconds are 1e16 milliseconds, well
    // inside a qint64. Beyond it, or for NaN and infinity, the result is empty, which
    // applyProfile() takes as "keep the present date".
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1.0e13)
        return {};
    // The day depends on the local time zone: 0 seconds is 01/01/1970 in UTC but 31/12/1969 five
    // hours to the west.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)));
    // The calendar year ("yyyy"): the week-based year would show 30/12/2024 as 30/12/2025.
    return when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
}

void UserModel::clear()
{
    // Without the two resets, a reply still out could fill the emptied members again with the
    // former account's values.
    m_userInfo->reset();
    m_trafficRequest->reset();
    for (auto *s : {&m_accountCode, &m_name, &m_email, &m_joinDate, &m_expireVip, &m_accountType, &m_birthday,
                    &m_gender, &m_address, &m_country, &m_province, &m_job, &m_webspace_used_string,
                    &m_webspace_left_string, &m_webspace_secure_used_string, &m_webspace_secure_left_string,
                    &m_traffic_used_string, &m_traffic_left_string})
        s->clear();
    // These three start as "0" and not as empty texts, as their initialisers in the class do; the
    // two places have to stay alike.
    m_rewardPoint = m_tallo = m_phoneNumber = QStringLiteral("0");
    m_webspaceData.clear();
    m_webspaceSecureData.clear();
    m_trafficData.clear();
    m_webspace = m_webspace_used = m_webspace_secure = m_webspace_secure_used = 0.0f;
    m_traffic = m_traffic_used = 0.0f;
    {
        const QSignalBlocker quiet(m_alert);  // announced with every member below
        m_alert->acknowledge();
    }
    // The loop below announces these members anyway. Signals left in the list would be emitted a
    // second time at the next flush().
    m_pending.clear();
    // Everything may have changed: announce every member once.
    const QMetaObject *mo = metaObject();
    // Starts at propertyOffset() to pass over the properties inherited from QObject. A new
    // property with a NOTIFY signal is covered without a change here, but its member still has to
    // be reset above.
    for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        // Emitted whether or not the value changed, unlike flush(). The direct connection type
        // makes the emission happen inside clear(), after all members have their starting values.
        if (p.hasNotifySignal())
            p.notifySignal().invoke(this, Qt::DirectConnection);
    }
}

void UserModel::getUserInfo()
{
    m_userInfo->run(RequestSpec::get(QStringLiteral("api/user/get"), ApiClient::cookieOnly()),
                    [this](const ApiOutcome &outcome, const OperationResult &) {
                        // The handler runs before the signal, so whoever waits on
                        // userInfoHandled() finds the members or the alert already set. The signal
                        // follows refusals and failures too. It does not mean that the traffic
                        // figures have arrived, since their request has only been started by then.
                        handleUserInfo(outcome);
                        emit userInfoHandled();
                    });
}

void UserModel::handleUserInfo(const ApiOutcome &outcome)
{
    if (!outcome.isReply()) {
        diag(outcome.errorString);
        // Only the alert changes on this path. The profile and quotas from an earlier reply stay
        // in place.
        recordFailure(QStringLiteral("Connection error"));
        return;
    }
    // The HTTP status alone decides; a refusal's body is not read.
    if (outcome.httpStatus != 200) {
        recordFailure(QStringLiteral("Some thing went wrong. Please try again."));
        return;
    }
    const QJsonObject o = outcome.object();
    if (!outcome.json.isObject() || !o.contains(QLatin1String("id"))) {
        // Not an account record (a scalar, an array, or a refusal sent with status 200).
        recordFailure(QStringLiteral("Some thing went wrong. Please try again."));
        return;
    }
    // Only the presence of "id" has been checked so far. Other members may be missing: a text or
    // date then keeps its present value, while a quota count becomes 0.
    applyProfile(o);
    // Announced before the traffic request is made, so that the profile shows whatever becomes of
    // that request.
    flush();
    // Taken from this reply and not from m_accountCode, which keeps an older value when the id has
    // no text, for example when it is null. In that case no traffic is asked for.
    const auto id = textOf(o, "id");
    if (id && !id->isEmpty())
        getUserTrafficDownload(*id);
}

void UserModel::applyProfile(const QJsonObject &o)
{
    // A member that textOf() cannot read leaves the field alone. The signal is only noted here;
    // handleUserInfo() flushes after the last member, so no listener sees a half-updated profile.
    auto text = [&](const char *key, QString &field, void (UserModel::*sig)()) {
        if (const auto v = textOf(o, key))
            put(field, *v, sig);
    };
    // The service's dates are seconds in a text or number: "1700000000" becomes "14/11/2023" in
    // UTC and "15/11/2023" seven hours to the east. A value that is no number or is out of range
    // keeps the former date.
    auto date = [&](const char *key, QString &field, void (UserModel::*sig)()) {
        const auto v = textOf(o, key);
        if (!v)
            return;
        const auto secs = strictDouble(*v);
        if (!secs)
            return;
        const QString formatted = convertDate(*secs);
        if (!formatted.isEmpty())
            put(field, formatted, sig);
    };
    text("id", m_accountCode, &UserModel::accountCodeChanged);
    text("name", m_name, &UserModel::nameChanged);
    text("email", m_email, &UserModel::emailChanged);
    date("expire_vip", m_expireVip, &UserModel::expireVipChanged);
    text("account_type", m_accountType, &UserModel::accountTypeChanged);
    date("joindate", m_joinDate, &UserModel::joinDateChanged);
    text("totalpoints", m_rewardPoint, &UserModel::rewardPointChanged);
    text("amount", m_tallo, &UserModel::talloChanged);
    text("phone", m_phoneNumber, &UserModel::phoneNumberChanged);
    // Stored as it comes, without the seconds conversion that the expiry and joining dates go
    // through.
    text("birthday", m_birthday, &UserModel::birthdayChanged);
    // Only whole numbers are translated; a word such as "male" in the reply leaves the member
    // unchanged. "0" gives "female", "1" gives "male", and another number such as "2" gives the
    // third word.
    if (const auto g = textOf(o, "gender"); g && isDecimalInteger(*g)) {
        bool ok = false;
        const qint64 n = g->toLongLong(&ok);
        // The test of ok has to come first: toLongLong() returns 0 when it fails, which would
        // otherwise read as "female".
        const QString word = !ok ? QStringLiteral("LGBT")
            : n == 0             ? QStringLiteral("female")
            : n == 1             ? QStringLiteral("male")
                                 : QStringLiteral("LGBT");
        put(m_gender, word, &UserModel::genderChanged);
    }
    text("address", m_address, &UserModel::addressChanged);
    text("country_name", m_country, &UserModel::countryChanged);
    text("city", m_province, &UserModel::provinceChanged);
    text("job_name", m_job, &UserModel::jobChanged);
    // The last argument picks the members to fill, so it has to agree with the keys: false for the
    // plain pair, true for the "secure" pair.
    applyQuota(o, "webspace", "webspace_used", false);
    applyQuota(o, "webspace_secure", "webspace_secure_used", true);
}

void UserModel::applyQuota(const QJsonObject &o, const char *totalKey, const char *usedKey, bool secure)
{
    // A missing or unreadable count is 0 here. Unlike the profile texts, the quota is therefore
    // overwritten by every accepted reply, even one that lacks these keys.
    qint64 total = byteCount(textOf(o, totalKey));
    const qint64 used = byteCount(textOf(o, usedKey));
    // Use above the quota raises the total to the use. With 100 bytes in total and 150 used, the
    // total becomes 150, nothing is left and the used slice is 100 percent.
    if (total < used)
        total = used;
    const QString usedText = Units(used).getReadableUnit();
    const QString leftText = Units(leftOf(total, used)).getReadableUnit();
    const float totalGib = gib(total);
    const float usedGib = gib(used);
    if (!secure) {
        put(m_webspace_used_string, usedText, &UserModel::webspace_used_stringChanged);
        put(m_webspace_left_string, leftText, &UserModel::webspace_left_stringChanged);
        // The two figures are set before the chart, because twoSlices() below reads them from the
        // members. In the other order the chart would be drawn from the previous reply.
        put(m_webspace, totalGib, &UserModel::webspaceChanged);
        put(m_webspace_used, usedGib, &UserModel::webspace_usedChanged);
        // With a zero total the percents are NaN, which never equals itself, so the new list
        // differs from the old one and the chart is announced at every reply.
        put(m_webspaceData,
            twoSlices(m_webspace, m_webspace_used, "Not guaranteed capacity used", "Not guaranteed capacity available",
                      usedText, leftText),
            &UserModel::webspaceDataChanged);
    } else {
        put(m_webspace_secure_used_string, usedText, &UserModel::webspace_secure_used_stringChanged);
        put(m_webspace_secure_left_string, leftText, &UserModel::webspace_secure_left_stringChanged);
        // The same order as in the other branch: figures first, then the chart made from them.
        put(m_webspace_secure, totalGib, &UserModel::webspace_secureChanged);
        put(m_webspace_secure_used, usedGib, &UserModel::webspace_secure_usedChanged);
        put(m_webspaceSecureData,
            twoSlices(m_webspace_secure, m_webspace_secure_used, "Guaranteed capacity used",
                      "Guaranteed capacity available", usedText, leftText),
            &UserModel::webspaceSecureDataChanged);
    }
}

// handleUserInfo() calls this with a non-empty id only; other callers have to see to that
// themselves. The address and code are read from the settings at each call, so a changed setting
// counts from the next request on.
void UserModel::getUserTrafficDownload(const QString &userId)
{
    // No headers of our own: the traffic address takes neither the session cookie nor a
    // content type.
    RequestSpec request = RequestSpec::absolute("GET", Settings::instance().trafficUrl(), {});
    request.query = {{QStringLiteral("user_id"), userId},
                     {QStringLiteral("verifyCode"), Settings::instance().trafficVerifyCode()}};
    m_trafficRequest->run(request, [this](const ApiOutcome &outcome, const OperationResult &) {
        // As with the profile, trafficHandled() comes after the handler on every path, including
        // the ones that change nothing.
        handleTraffic(outcome);
        emit trafficHandled();
    });
}

void UserModel::handleTraffic(const ApiOutcome &outcome)
{
    if (!outcome.isReply()) {
        // The address and its verify code stay out of the log: the kind of failure and the
        // host are enough to act on.
        diag(QStringLiteral("Traffic request failed: %1 (error %2, host %3)")
                 .arg(outcome.kind == ApiOutcome::TransferFailure ? QStringLiteral("no reply")
                                                                  : QStringLiteral("unreadable reply"))
                 .arg(int(outcome.error))
                 .arg(outcome.failingHost.isEmpty() ? QStringLiteral("-") : outcome.failingHost));
        recordFailure(QStringLiteral("Connection error"));
        return;
    }
    // Unlike a refused profile, this raises no alert: the traffic figures stay as they were and
    // only trafficHandled() tells that a reply came.
    if (outcome.httpStatus != 200)
        return;
    if (!outcome.json.isObject()) {
        recordFailure(QStringLiteral("Server error"));
        return;
    }
    const QJsonObject o = outcome.object();
    // A "message" marks a refusal even with status 200. It is looked for before the counts, so a
    // reply that holds both shows the message and changes no figure.
    if (o.contains(QLatin1String("message"))) {
        const QJsonValue message = o.value(QLatin1String("message"));
        if (message.isString())
            raiseError(OperationResult::service(false, message.toString()));  // never looked up
        else
            recordFailure(QStringLiteral("Server error"));
        return;
    }
    // Both counts must be there, as numbers or texts of whole numbers, and not negative:
    // anything else would show a made-up quota as if it were real.
    const auto usedCount = jsonCount(o.value(QLatin1String("used")));
    const auto totalCount = jsonCount(o.value(QLatin1String("totalDownloadTraffic")));
    if (!usedCount || !totalCount || *usedCount < 0 || *totalCount < 0) {
        recordFailure(QStringLiteral("Server error"));
        return;
    }
    const qint64 used = *usedCount;
    // The same rule as for the quotas: with 2 GiB allowed and 3 GiB used, the total becomes 3 GiB
    // and nothing is left. Both counts are known not to be negative here, so leftOf() cannot
    // overflow.
    const qint64 total = std::max(*totalCount, used);
    const QString usedText = Units(used).getReadableUnit();
    const QString leftText = Units(leftOf(total, used)).getReadableUnit();
    put(m_traffic_used_string, usedText, &UserModel::traffic_used_stringChanged);
    put(m_traffic_left_string, leftText, &UserModel::traffic_left_stringChanged);
    // Both figures have to be in place before the chart, which is computed from the members.
    put(m_traffic, gib(total), &UserModel::trafficChanged);
    put(m_traffic_used, gib(used), &UserModel::traffic_usedChanged);
    put(m_trafficData,
        twoSlices(m_traffic, m_traffic_used, "Traffic download used", "Traffic download available", usedText, leftText),
        &UserModel::trafficDataChanged);
    // One flush after the last put(), so that a listener to any of these signals finds texts,
    // figures and chart from the same reply.
    flush();
}

// ---- accessors ---------------------------------------------------------------------------

void UserModel::setAccountCode(const QString &v)
{
    // The setters down to the alert's follow one pattern: put() notes the signal only if the value
    // differs, and flush() emits it before the setter returns. Setting an equal value is therefore
    // silent, which also ends a two-way binding's round trip.
    put(m_accountCode, v, &UserModel::accountCodeChanged);
    flush();
}

void UserModel::setName(const QString &v)
{
    put(m_name, v, &UserModel::nameChanged);
    flush();
}

void UserModel::setEmail(const QString &v)
{
    put(m_email, v, &UserModel::emailChanged);
    flush();
}

void UserModel::setJoinDate(const QString &v)
{
    put(m_joinDate, v, &UserModel::joinDateChanged);
    flush();
}

void UserModel::setExpireVip(const QString &v)
{
    put(m_expireVip, v, &UserModel::expireVipChanged);
    flush();
}

void UserModel::setAccountType(const QString &v)
{
    put(m_accountType, v, &UserModel::accountTypeChanged);
    flush();
}

void UserModel::setRewardPoint(const QString &v)
{
    put(m_rewardPoint, v, &UserModel::rewardPointChanged);
    flush();
}

void UserModel::setTallo(const QString &v)
{
    put(m_tallo, v, &UserModel::talloChanged);
    flush();
}

void UserModel::setPhoneNumber(const QString &v)
{
    put(m_phoneNumber, v, &UserModel::phoneNumberChanged);
    flush();
}

void UserModel::setBirthday(const QString &v)
{
    put(m_birthday, v, &UserModel::birthdayChanged);
    flush();
}

void UserModel::setGender(const QString &v)
{
    put(m_gender, v, &UserModel::genderChanged);
    flush();
}

void UserModel::setAddress(const QString &v)
{
    put(m_address, v, &UserModel::addressChanged);
    flush();
}

void UserModel::setCountry(const QString &v)
{
    put(m_country, v, &UserModel::countryChanged);
    flush();
}

void UserModel::setProvince(const QString &v)
{
    put(m_province, v, &UserModel::provinceChanged);
    flush();
}

void UserModel::setJob(const QString &v)
{
    put(m_job, v, &UserModel::jobChanged);
    flush();
}

void UserModel::setWebspaceData(const QList<Pie> &v)
{
    // Replaces the slices alone; the figures and readable texts of the quota are not derived from
    // them. Lists are compared slice by slice, with all five members of Pie.
    put(m_webspaceData, v, &UserModel::webspaceDataChanged);
    flush();
}

void UserModel::setWebspaceSecureData(const QList<Pie> &v)
{
    put(m_webspaceSecureData, v, &UserModel::webspaceSecureDataChanged);
    flush();
}

void UserModel::setTrafficData(const QList<Pie> &v)
{
    put(m_trafficData, v, &UserModel::trafficDataChanged);
    flush();
}

void UserModel::setWebspace(float v)
{
    // Sets this one figure. The chart and the texts are not computed again, as that happens only
    // in applyQuota(), so a caller that changes a quota by hand has to set those too.
    put(m_webspace, v, &UserModel::webspaceChanged);
    flush();
}

void UserModel::setWebspace_used(float v)
{
    put(m_webspace_used, v, &UserModel::webspace_usedChanged);
    flush();
}

void UserModel::setWebspace_used_string(const QString &v)
{
    put(m_webspace_used_string, v, &UserModel::webspace_used_stringChanged);
    flush();
}

void UserModel::setWebspace_left_string(const QString &v)
{
    put(m_webspace_left_string, v, &UserModel::webspace_left_stringChanged);
    flush();
}

void UserModel::setWebspace_secure(float v)
{
    put(m_webspace_secure, v, &UserModel::webspace_secureChanged);
    flush();
}

void UserModel::setWebspace_secure_used(float v)
{
    put(m_webspace_secure_used, v, &UserModel::webspace_secure_usedChanged);
    flush();
}

void UserModel::setWebspace_secure_used_string(const QString &v)
{
    put(m_webspace_secure_used_string, v, &UserModel::webspace_secure_used_stringChanged);
    flush();
}

void UserModel::setWebspace_secure_left_string(const QString &v)
{
    put(m_webspace_secure_left_string, v, &UserModel::webspace_secure_left_stringChanged);
    flush();
}

void UserModel::setTraffic(float v)
{
    // Like the storage figures, in GiB and independent of m_trafficData, which only
    // handleTraffic() computes from it.
    put(m_traffic, v, &UserModel::trafficChanged);
    flush();
}

void UserModel::setTraffic_used(float v)
{
    put(m_traffic_used, v, &UserModel::traffic_usedChanged);
    flush();
}

void UserModel::setTraffic_used_string(const QString &v)
{
    put(m_traffic_used_string, v, &UserModel::traffic_used_stringChanged);
    flush();
}

void UserModel::setTraffic_left_string(const QString &v)
{
    put(m_traffic_left_string, v, &UserModel::traffic_left_stringChanged);
    flush();
}

// The text and the flag live in m_alert, not in members of this class, and the constructor
// forwards their change signals to errorMsgChanged() and errorChanged(). This is why their setters
// do not use put().
QString UserModel::errorMsg() const { return m_alert->message(); }
bool UserModel::error() const { return m_alert->alert(); }

void UserModel::setErrorMsg(const QString &v)
{
    // Keeps the order of raiseError(): member changes noted earlier are announced before the
    // alert's own.
    flush();
    m_alert->setMessage(v);
}

void UserModel::setError(bool v)
{
    // Flushed first for the same reason, so that a listener to errorChanged() does not run ahead
    // of member signals still waiting.
    flush();
    m_alert->setAlert(v);
}
}  // namespace nuvexa
