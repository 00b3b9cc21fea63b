// The account model against the emulator: profile, quotas and the day's traffic, their
// refusals, failures and malformed values; the readable units; the account records.
#include "emulatorfixture.h"
#include "testenv.h"

#include "core/account/usermodel.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/common/units.h"
#include "core/net/apiclient.h"
#include "state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimeZone>

#include <cmath>
#include <memory>

using namespace nuvexa;

namespace {
// Quotas are counted in units of 1024, so the expected figures below are powers of two and not of
// ten.
constexpr qint64 GiB = 1024LL * 1024 * 1024;
const char *kUserPath = "/api/user/get";
const char *kTrafficPath = "/api/v3/tools/get-download-traffic-info";

// The percents are computed in single precision.
QList<float> percents(const QList<Pie> &slices)
{
    QList<float> out;
    for (const Pie &p : slices)
        out.append(float(p.percent));
    return out;
}

// A full account record with every value a text, as the service sends it.
QJsonObject record()
{
    // Holds 26 keys, id_card among them as null. Tests change single keys to make one value
    // malformed while the rest stays readable. The quotas are "0", so a test that looks at
    // percents has to set them.
    return QJsonObject{{"id", "1001"},
                       {"level", "1"},
                       {"name", "Demo"},
                       {"phone", "0901"},
                       {"birthday", "1990"},
                       {"gender", "1"},
                       {"address", "Street"},
                       {"id_card", QJsonValue::Null},
                       {"city", "Hue"},
                       {"occupation", "2"},
                       {"email", "d@x.test"},
                       {"joindate", "1617235200"},
                       {"totalpoints", "12"},
                       {"expire_vip", "1617235200"},
                       {"traffic", "0"},
                       {"traffic_used", "0"},
                       {"webspace", "0"},
                       {"webspace_used", "0"},
                       {"webspace_secure", "0"},
                       {"webspace_secure_used", "0"},
                       {"amount", "5"},
                       {"dl_time_avail", "0"},
                       {"status_telesale_prepaid", "0"},
                       {"account_type", "Free"},
                       {"job_name", "Cook"},
                       {"country_name", "VN"}};
}
}  // namespace

// Drives UserModel through one emulator shared by all the tests. A profile that is read leads to a
// second request for the day's traffic, so the helpers wait for the model's two handled signals,
// which also come after a failure. init() puts back the settings and faults a test may have
// changed.
class TestUserModel : public QObject {
    Q_OBJECT

    std::unique_ptr<test::EmulatorFixture> m_emu;
    // The emulator's address as the fixture set it; init() restores it after tests that point the
    // setting at a dead port.
    QString m_apiUrl;

    emu::Emulator &emulator() { return m_emu->emulator(); }

    // Counts since init(), which clears the log before each test.
    int requestsTo(const std::string &path) { return int(test::requestsTo(emulator(), path).size()); }

    // Fetches the profile and waits until the profile reply and, when one is sent, the
    // traffic reply are handled.
    void fetch(UserModel &m, bool expectTraffic = true)
    {
        // Both spies are made before the request, since the traffic reply may be handled while the
        // profile is still being waited for.
        QSignalSpy info(&m, &UserModel::userInfoHandled);
        QSignalSpy traffic(&m, &UserModel::trafficHandled);
        m.getUserInfo();
        QVERIFY(info.wait(10000));
        // Looks at what the spy has already gathered; wait() alone would ask for one more signal
        // and time out if the traffic had already come in.
        if (expectTraffic)
            QTRY_VERIFY_WITH_TIMEOUT(!traffic.isEmpty(), 30000);
        else  // none came while the profile was awaited, nor comes now
            QVERIFY(traffic.isEmpty() && !traffic.wait(300));
    }

    // Asks for the traffic alone, with no profile before it, so an error seen afterwards can only
    // come from the traffic reply.
    void fetchTraffic(UserModel &m, const QString &userId = QStringLiteral("1001"))
    {
        QSignalSpy traffic(&m, &UserModel::trafficHandled);
        m.getUserTrafficDownload(userId);
        QVERIFY(traffic.wait(10000));
    }

private slots:
    void initTestCase()
    {
        // The expected dates are written for UTC. tzset() makes the C library read the changed
        // variable, and both must run before the first date is converted.
        qputenv("TZ", "UTC");
        tzset();
        m_emu = std::make_unique<test::EmulatorFixture>();
        QVERIFY(m_emu->ok());
        m_apiUrl = Settings::instance().text(keys::ApiUrl);
    }

    // The emulator is kept between tests, so the leftovers of the last one are removed here:
    // faults, logged requests, address, verify code and language. Signing in anew replaces a
    // session that a test let expire.
    void init()
    {
        emulator().clearFaults();
        emulator().clearRequests();
        auto &s = Settings::instance();
        s.setText(keys::ApiUrl, m_apiUrl);
        s.setText(keys::TrafficVerifyCode, QStringLiteral(NUVEXA_DEFAULT_TRAFFIC_VERIFY_CODE));
        s.setText(keys::Language, QStringLiteral("en"));
        m_emu->signIn();
    }

    void cleanupTestCase() { m_emu.reset(); }

    void newModelHoldsItsInitialState()
    {
        UserModel m;
        // The counters shown as figures start as "0"; the texts start empty.
        QCOMPARE(m.rewardPoint(), QStringLiteral("0"));
        QCOMPARE(m.tallo(), QStringLiteral("0"));
        QCOMPARE(m.phoneNumber(), QStringLiteral("0"));
        for (const QString &t :
             {m.accountCode(), m.name(), m.email(), m.joinDate(), m.expireVip(), m.accountType(), m.birthday(),
              m.gender(), m.address(), m.country(), m.province(), m.job(), m.webspace_used_string(),
              m.webspace_left_string(), m.traffic_left_string(), m.errorMsg()})
            QVERIFY(t.isEmpty());
        QVERIFY(m.webspaceData().isEmpty() && m.webspaceSecureData().isEmpty() && m.trafficData().isEmpty());
        QCOMPARE(m.webspace(), 0.0f);
        QCOMPARE(m.traffic_used(), 0.0f);
        QVERIFY(!m.error());
    }

    void units_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 bytes";
        // The unit changes exactly at 1024: 1023 is still in bytes, without decimals, and 1024 is
        // the first value in kb.
        QTest::newRow("1023") << qint64(1023) << "1023 bytes";
        QTest::newRow("1024") << qint64(1024) << "1.00 kb";
        // 1152 / 1024 is exactly 1.125, a true tie, and it goes to the even digit: 1.12 and not
        // 1.13.
        QTest::newRow("tie to even") << qint64(1152) << "1.12 kb";
        QTest::newRow("1536") << qint64(1536) << "1.50 kb";
        // The unit is chosen from the byte count before rounding. 1048575 is one byte short of a
        // mb, so it stays in kb, and 1023.999 then rounds up to 1024.00.
        QTest::newRow("top of kb") << qint64(1048575) << "1024.00 kb";
        QTest::newRow("1 MiB") << qint64(1048576) << "1.00 mb";
        QTest::newRow("top of mb") << qint64(1073741823) << "1024.00 mb";
        QTest::newRow("1 GiB") << qint64(GiB) << "1.00 gb";
        QTest::newRow("1.5 GiB") << qint64(1610612736) << "1.50 gb";
        // gb is the largest unit, so a TiB is written as 1024 of them.
        QTest::newRow("1 TiB") << qint64(1024 * GiB) << "1024.00 gb";
        // Just under 2^63 bytes divided by 2^30 is 2^33, or 8589934592 after rounding.
        QTest::newRow("max") << std::numeric_limits<qint64>::max() << "8589934592.00 gb";
        // A negative count is below the first limit, so it is written in bytes however large it
        // is.
        QTest::newRow("-1") << qint64(-1) << "-1 bytes";
        QTest::newRow("min") << std::numeric_limits<qint64>::min() << "-9223372036854775808 bytes";
    }
    void units()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(Units(bytes).getReadableUnit(), text);
    }

    // Both locales are changed, Qt's default and the C library's, because number formatting may
    // follow either; the decimal point must stay a point.
    void unitsIgnoreTheLocale()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Vietnamese, QLocale::Vietnam));
        const char *old = setlocale(LC_NUMERIC, nullptr);
        // Copied because the text returned by setlocale() may be overwritten by the next call.
        const std::string saved = old ? old : "C";
        // Where the locale is not installed the call changes nothing, and the check then runs
        // under the locale already in force.
        setlocale(LC_NUMERIC, "de_DE.UTF-8");  // "," decimal point, when installed
        QCOMPARE(Units(1536).getReadableUnit(), QStringLiteral("1.50 kb"));
        setlocale(LC_NUMERIC, saved.c_str());
        QLocale::setDefault(before);
    }

    void convertDateUsesTheCalendarYear()
    {
        // 1617235200 is midnight UTC at the start of 1 April 2021, so any zone west of UTC would
        // show 31 March.
        QCOMPARE(UserModel::convertDate(1617235200), QStringLiteral("01/04/2021"));
        // 30 December 2024 falls in week 1 of 2025: the calendar year stays 2024.
        const qint64 noon = QDateTime(QDate(2024, 12, 30), QTime(12, 0)).toSecsSinceEpoch();
        // A format built on the week-based year would give 30/12/2025 here.
        QCOMPARE(UserModel::convertDate(double(noon)), QStringLiteral("30/12/2024"));
        // Zero is a real date, the epoch, and not a sign for "no date".
        QCOMPARE(UserModel::convertDate(0), QStringLiteral("01/01/1970"));
    }

    void profileOfTheDemoAccount()
    {
        UserModel m;
        // Returns only after the traffic reply as well, which the last checks need.
        fetch(m);
        QCOMPARE(m.accountCode(), QStringLiteral("1001"));
        QCOMPARE(m.email(), QStringLiteral("demo@nuvexa.test"));
        QCOMPARE(m.accountType(), QStringLiteral("Premium"));
        QCOMPARE(m.joinDate(), QStringLiteral("01/04/2021"));
        QCOMPARE(m.expireVip(), QStringLiteral("01/01/2028"));
        QCOMPARE(m.gender(), QStringLiteral("female"));
        QCOMPARE(m.rewardPoint(), QStringLiteral("1280"));
        QCOMPARE(m.tallo(), QStringLiteral("350"));
        QCOMPARE(m.job(), QStringLiteral("Designer"));
        QCOMPARE(m.webspace(), 100.0f);
        QCOMPARE(m.webspace_used(), 27.0f);
        QCOMPARE(m.webspace_used_string(), QStringLiteral("27.00 gb"));
        QCOMPARE(m.webspace_left_string(), QStringLiteral("73.00 gb"));
        // The used part comes first and the part left second: 27 of 100 GiB gives 27 and 73
        // percent.
        QCOMPARE(percents(m.webspaceData()).size(), 2);
        QCOMPARE(percents(m.webspaceData())[0], 27.0f);
        QCOMPARE(percents(m.webspaceData())[1], 73.0f);
        QCOMPARE(m.webspaceData().at(0).name, QStringLiteral("Not guaranteed capacity used"));
        QCOMPARE(m.webspaceData().at(0).color, PieColor::Red);
        QCOMPARE(m.webspaceData().at(1).color, PieColor::Gray);
        // 62.5 and 37.5 percent with 7.50 gb left mean 12.5 of 20 GiB used. The secure space is
        // counted apart from the 100 GiB above.
        QCOMPARE(percents(m.webspaceSecureData())[0], 62.5f);
        QCOMPARE(percents(m.webspaceSecureData())[1], 37.5f);
        QCOMPARE(m.webspace_secure_left_string(), QStringLiteral("7.50 gb"));
        // Then the day's traffic: 3.5 of 15 GiB.
        QCOMPARE(m.traffic(), 15.0f);
        QCOMPARE(m.traffic_used(), 3.5f);
        QCOMPARE(m.traffic_used_string(), QStringLiteral("3.50 gb"));
        QCOMPARE(m.traffic_left_string(), QStringLiteral("11.50 gb"));
        QCOMPARE(m.trafficData().size(), 2);
        QCOMPARE(m.trafficData().at(1).name, QStringLiteral("Traffic download available"));
        QVERIFY(!m.error());
    }

    void requestsCarryTheSessionAndTheVerifyCode()
    {
        UserModel m;
        fetch(m);
        // init() clears the log before it signs in, so other paths may be listed too; the loop
        // picks out the two it is about.
        const auto reqs = emulator().requests();
        int profile = 0, traffic = 0;
        for (const auto &r : reqs) {
            if (r.path == kUserPath) {
                ++profile;
                QCOMPARE(r.method, std::string("GET"));
                const auto cookie = r.headers.find("Cookie");
                // Checked first, because the next line reads through the iterator.
                QVERIFY(cookie != r.headers.end());
                QCOMPARE(QString::fromStdString(cookie->second),
                         QStringLiteral("session_id=") + Settings::instance().text(keys::SessionId));
                QVERIFY(r.headers.find("Content-Type") == r.headers.end());
            } else if (r.path == kTrafficPath) {
                ++traffic;
                // The user id comes out of the profile reply, which is why the traffic can be
                // asked for only after it. The query is compared as raw text, so order and
                // spelling both count.
                QCOMPARE(QString::fromStdString(r.rawQuery),
                         QStringLiteral("user_id=1001&verifyCode=")
                             + QStringLiteral(NUVEXA_DEFAULT_TRAFFIC_VERIFY_CODE));
                // The traffic request identifies itself by user id and verify code and must not
                // send the session along.
                QVERIFY(r.headers.find("Cookie") == r.headers.end());
            }
        }
        QCOMPARE(profile, 1);
        QCOMPARE(traffic, 1);
    }

    // A row picks one way to fail: a non-zero status sends a fixed reply, expire ends the session,
    // and refuseConnection points the model at an address where no connection is made.
    void profileFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("expire");
        QTest::addColumn<bool>("refuseConnection");
        QTest::addColumn<QString>("message");
        // The two messages are told apart by the body. One that parses as JSON, even a bare 42,
        // gives this text; HTML, an empty body or no connection at all gives the one below.
        const QString wrong = QStringLiteral("Some thing went wrong. Please try again.");
        const QString conn = QStringLiteral("Connection error");
        QTest::newRow("401 with a JSON body") << 401 << QByteArray(R"({"code":401,"msg":"Unauthorized"})")
                                              << QByteArray("application/json") << false << false << wrong;
        // The body would read as a complete account, so only the status can cause the refusal.
        QTest::newRow("401 with a JSON body holding the account")
            << 401 << QJsonDocument(record()).toJson() << QByteArray("application/json") << false << false << wrong;
        QTest::newRow("expired session") << 0 << QByteArray() << QByteArray() << true << false << wrong;
        QTest::newRow("500 HTML") << 500 << QByteArray("<html>oops</html>") << QByteArray("text/html") << false << false
                                  << conn;
        QTest::newRow("200 empty body") << 200 << QByteArray() << QByteArray("application/json") << false << false
                                        << conn;
        QTest::newRow("200 array") << 200 << QByteArray("[1,2]") << QByteArray("application/json") << false << false
                                   << wrong;
        QTest::newRow("200 scalar") << 200 << QByteArray("42") << QByteArray("application/json") << false << false
                                    << wrong;
        QTest::newRow("connection refused") << 0 << QByteArray() << QByteArray() << false << true << conn;
    }
    void profileFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(bool, expire);
        QFETCH(bool, refuseConnection);
        QFETCH(QString, message);
        if (status) {
            m_emu->replyAs(kUserPath, status, body.toStdString(), type.toStdString());
        } else if (expire) {
            m_emu->expireSession(kUserPath);
        }
        if (refuseConnection)
            Settings::instance().setText(keys::ApiUrl, QStringLiteral("https://127.0.0.1:1/"));
        UserModel m;
        // Watches that a failed reply does not write a field, not even with the value it already
        // had.
        QSignalSpy name(&m, &UserModel::nameChanged);
        fetch(m, false);
        QVERIFY(m.error());
        QCOMPARE(m.errorMsg(), message);
        QVERIFY(m.accountCode().isEmpty());
        QCOMPARE(name.count(), 0);
        QVERIFY(m.webspaceData().isEmpty());
        // With no account known, the second request must not be sent.
        QCOMPARE(requestsTo(kTrafficPath), 0);
    }

    void aSecondFailureRaisesTheAlertAgain()
    {
        // A flipped flag would go down on the second failure and close an open alert.
        m_emu->reply(kUserPath, 403, R"({"code":403,"msg":"no"})", 2);
        UserModel m;
        QSignalSpy raised(&m, &UserModel::errorChanged);
        // The first failure sets the flag; the second finds it already true.
        fetch(m, false);
        QVERIFY(m.error());
        fetch(m, false);
        QVERIFY(m.error());
        // The signal comes for each failure although the value stays true, so a view bound to it
        // can show the alert a second time.
        QCOMPARE(raised.count(), 2);
        QCOMPARE(m.errorMsg(), QStringLiteral("Some thing went wrong. Please try again."));
        m.setError(false);
        QVERIFY(!m.error());
        // Lowering the flag signals as well.
        QCOMPARE(raised.count(), 3);
    }

    void failureTextFollowsTheLanguage()
    {
        // A refused connection fails with no reply from the service, so the text can only be the
        // program's own, taken for the language set here.
        Settings::instance().setText(keys::ApiUrl, QStringLiteral("https://127.0.0.1:1/"));
        Settings::instance().setText(keys::Language, QStringLiteral("vi"));
        UserModel m;
        fetch(m, false);
        QCOMPARE(m.errorMsg(), QStringLiteral("Lỗi kết nối"));
    }

    // Rows cover readable quotas, then values that cannot be read as a count. Those are taken as
    // zero, and the profile is still accepted.
    void quotas_data()
    {
        QTest::addColumn<QJsonValue>("total");
        QTest::addColumn<QJsonValue>("used");
        QTest::addColumn<float>("totalGib");
        QTest::addColumn<float>("usedGib");
        QTest::addColumn<double>("usedPercent");  // NaN: both percents NaN
        QTest::addColumn<double>("leftPercent");
        QTest::addColumn<QString>("usedText");
        QTest::addColumn<QString>("leftText");
        // 268435456 of 1073741824 bytes is a quarter; the other 805306368 are 768 mb.
        QTest::newRow("a quarter") << QJsonValue("1073741824") << QJsonValue("268435456") << 1.0f << 0.25f << 25.0
                                   << 75.0 << "256.00 mb"
                                   << "768.00 mb";
        // When more is used than allowed, the total is raised to the used amount: 250 of 100 is
        // reported as 250 of 250, so nothing is left and the percents stay within 0 and 100.
        QTest::newRow("used over total") << QJsonValue("100") << QJsonValue("250") << float(250.0 / GiB)
                                         << float(250.0 / GiB) << 100.0 << 0.0 << "250 bytes"
                                         << "0 bytes";
        // 0 / 0 gives NaN for both parts, and it is passed on as it is; whoever draws the slices
        // must be ready for it.
        QTest::newRow("zero total") << QJsonValue("0") << QJsonValue("0") << 0.0f << 0.0f << qQNaN() << qQNaN()
                                    << "0 bytes"
                                    << "0 bytes";
        // The word reads as 0, and the rule for used over total then lifts it to 512.
        QTest::newRow("total a word") << QJsonValue("lots") << QJsonValue("512") << float(512.0 / GiB)
                                      << float(512.0 / GiB) << 100.0 << 0.0 << "512 bytes"
                                      << "0 bytes";
        // The leading space makes the text unreadable, so used is 0 and all 2048 bytes are left.
        QTest::newRow("used with a space")
            << QJsonValue("2048") << QJsonValue(" 1024") << float(2048.0 / GiB) << 0.0f << 0.0 << 100.0 << "0 bytes"
            << "2.00 kb";
        // Too large for 64 bits: taken as 0 and not cut down to the largest value.
        QTest::newRow("used out of range") << QJsonValue("2048") << QJsonValue("99999999999999999999")
                                           << float(2048.0 / GiB) << 0.0f << 0.0 << 100.0 << "0 bytes"
                                           << "2.00 kb";
        QTest::newRow("missing keys") << QJsonValue(QJsonValue::Undefined) << QJsonValue(QJsonValue::Undefined) << 0.0f
                                      << 0.0f << qQNaN() << qQNaN() << "0 bytes"
                                      << "0 bytes";
        QTest::newRow("null and array") << QJsonValue(QJsonValue::Null) << QJsonValue(QJsonArray{1}) << 0.0f << 0.0f
                                        << qQNaN() << qQNaN() << "0 bytes"
                                        << "0 bytes";
    }
    void quotas()
    {
        QFETCH(QJsonValue, total);
        QFETCH(QJsonValue, used);
        QFETCH(float, totalGib);
        QFETCH(float, usedGib);
        QFETCH(double, usedPercent);
        QFETCH(double, leftPercent);
        QFETCH(QString, usedText);
        QFETCH(QString, leftText);
        QJsonObject o = record();
        // Both keys are taken out first, so a row with an undefined value really sends a record
        // without the key.
        o.remove("webspace");
        o.remove("webspace_used");
        if (!total.isUndefined())
            o.insert("webspace", total);
        if (!used.isUndefined())
            o.insert("webspace_used", used);
        m_emu->reply(kUserPath, 200, QJsonDocument(o).toJson().toStdString());
        UserModel m;
        // Also waits for the traffic request, which shows that a malformed quota does not make the
        // profile fail.
        fetch(m);
        QCOMPARE(m.webspace(), totalGib);
        QCOMPARE(m.webspace_used(), usedGib);
        QCOMPARE(m.webspace_used_string(), usedText);
        QCOMPARE(m.webspace_left_string(), leftText);
        const QList<Pie> slices = m.webspaceData();
        QCOMPARE(slices.size(), 2);
        // NaN is not equal to itself, so it is asked for by name.
        if (std::isnan(usedPercent)) {
            QVERIFY(std::isnan(slices[0].percent));
            QVERIFY(std::isnan(slices[1].percent));
        } else {
            QCOMPARE(float(slices[0].percent), float(usedPercent));
            QCOMPARE(float(slices[1].percent), float(leftPercent));
        }
        // The slices carry the same texts as the model's own properties.
        QCOMPARE(slices[0].space, usedText);
        QCOMPARE(slices[1].space, leftText);
    }

    // Each row changes one key of the record and names the property that shows it. An unreadable
    // value leaves the property at its initial value and raises no error.
    void profileTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("expected");  // empty: left as it was (the initial value)
        QTest::newRow("gender 0") << "gender" << QJsonValue("0") << QByteArray("gender") << "female";
        QTest::newRow("gender 1") << "gender" << QJsonValue("1") << QByteArray("gender") << "male";
        QTest::newRow("gender 2") << "gender" << QJsonValue("2") << QByteArray("gender") << "LGBT";
        // Whole numbers other than 0 and 1, such as 2 and -1, share the third text.
        QTest::newRow("gender -1") << "gender" << QJsonValue("-1") << QByteArray("gender") << "LGBT";
        QTest::newRow("gender empty") << "gender" << QJsonValue("") << QByteArray("gender") << "";
        // The gender is read as a whole number only, so "1.0" and " 1" are both refused.
        QTest::newRow("gender 1.0") << "gender" << QJsonValue("1.0") << QByteArray("gender") << "";
        QTest::newRow("gender with a space") << "gender" << QJsonValue(" 1") << QByteArray("gender") << "";
        QTest::newRow("expiry empty") << "expire_vip" << QJsonValue("") << QByteArray("expireVip") << "";
        QTest::newRow("expiry a word") << "expire_vip" << QJsonValue("soon") << QByteArray("expireVip") << "";
        // Dates are read as floating-point numbers, so the exponent form works: 1.6172352e9 is
        // 1617235200.
        QTest::newRow("expiry with exponent")
            << "expire_vip" << QJsonValue("1.6172352e9") << QByteArray("expireVip") << "01/04/2021";
        // A plain JSON number is taken here as well as a text.
        QTest::newRow("join date as a number")
            << "joindate" << QJsonValue(1617235200.0) << QByteArray("joinDate") << "01/04/2021";
        QTest::newRow("name missing") << "name" << QJsonValue(QJsonValue::Undefined) << QByteArray("name") << "";
        QTest::newRow("name an object") << "name" << QJsonValue(QJsonObject{}) << QByteArray("name") << "";
        // The markup is kept as sent, with nothing stripped or escaped, so a view has to show the
        // name as plain text.
        QTest::newRow("name plain") << "name" << QJsonValue("<b>Ann</b>") << QByteArray("name") << "<b>Ann</b>";
    }
    void profileTexts()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QByteArray, property);
        QFETCH(QString, expected);
        QJsonObject o = record();
        o.remove(key);
        if (!value.isUndefined())
            o.insert(key, value);
        m_emu->reply(kUserPath, 200, QJsonDocument(o).toJson().toStdString());
        UserModel m;
        fetch(m);
        QVERIFY(!m.error());
        // An unknown property name also reads as an empty text, so in the rows that expect nothing
        // a misspelt name would go unnoticed.
        QCOMPARE(m.property(property.constData()).toString(), expected);
    }

    // Rows marked as changing expect new figures. In the others the model must stay empty, whether
    // or not an error is raised.
    void traffic_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<double>("usedPercent");  // NaN: both NaN
        QTest::addColumn<QString>("usedText");
        QTest::addColumn<QString>("leftText");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("message");
        // 536870912 of 2147483648 bytes is a quarter, and the remaining 1610612736 are 1.50 gb.
        QTest::newRow("a quarter") << 200 << QByteArray(R"({"used":536870912,"totalDownloadTraffic":2147483648})")
                                   << true << 25.0 << "512.00 mb"
                                   << "1.50 gb" << false << "";
        // Zero is a valid figure as long as it is present; it gives NaN percents just as an empty
        // quota does.
        QTest::newRow("zero") << 200 << QByteArray(R"({"used":0,"totalDownloadTraffic":0})") << true << qQNaN()
                              << "0 bytes"
                              << "0 bytes" << false << "";
        // The used text keeps the real amount; only the percent stops at 100 and the rest at 0.
        QTest::newRow("used over total") << 200 << QByteArray(R"({"used":2048,"totalDownloadTraffic":1024})") << true
                                         << 100.0 << "2.00 kb"
                                         << "0 bytes" << false << "";
        // Missing or negative figures would show a made-up quota: refused.
        QTest::newRow("total missing") << 200 << QByteArray(R"({"used":1073741824})") << false << 0.0 << ""
                                       << "" << true << "Server error";
        QTest::newRow("used missing") << 200 << QByteArray(R"({"totalDownloadTraffic":4096})") << false << 0.0 << ""
                                      << "" << true << "Server error";
        QTest::newRow("empty object") << 200 << QByteArray("{}") << false << 0.0 << ""
                                      << "" << true << "Server error";
        QTest::newRow("used null") << 200 << QByteArray(R"({"used":null,"totalDownloadTraffic":4096})") << false << 0.0
                                   << ""
                                   << "" << true << "Server error";
        QTest::newRow("negative used") << 200 << QByteArray(R"({"used":-1,"totalDownloadTraffic":4096})") << false
                                       << 0.0 << ""
                                       << "" << true << "Server error";
        // The sign is checked after the text has been read as a number.
        QTest::newRow("negative total as text")
            << 200 << QByteArray(R"({"used":0,"totalDownloadTraffic":"-4096"})") << false << 0.0 << ""
            << "" << true << "Server error";
        QTest::newRow("used a word") << 200 << QByteArray(R"({"used":"lots","totalDownloadTraffic":4096})") << false
                                     << 0.0 << ""
                                     << "" << true << "Server error";
        // Numbers sent as text are read like the other replies' counts.
        QTest::newRow("used as text") << 200 << QByteArray(R"({"used":"1024","totalDownloadTraffic":4096})") << true
                                      << 25.0 << "1.00 kb"
                                      << "3.00 kb" << false << "";
        QTest::newRow("both as text") << 200
                                      << QByteArray(R"({"used":"536870912","totalDownloadTraffic":"2147483648"})")
                                      << true << 25.0 << "512.00 mb"
                                      << "1.50 gb" << false << "";
        // The fraction is cut off and not rounded: 1.9 becomes 1, so 1 of 4 bytes is 25 percent
        // and 3 are left.
        QTest::newRow("used with a fraction")
            << 200 << QByteArray(R"({"used":1.9,"totalDownloadTraffic":4})") << true << 25.0 << "1 bytes"
            << "3 bytes" << false << "";
        // A message text makes the reply a refusal even though both figures are there and
        // readable.
        QTest::newRow("refusal") << 200
                                 << QByteArray(R"({"message":"Quota service down","used":1,"totalDownloadTraffic":2})")
                                 << false << 0.0 << ""
                                 << "" << true << "Quota service down";
        // An empty message still counts as a refusal: the error is raised with an empty text.
        QTest::newRow("empty refusal") << 200 << QByteArray(R"({"message":""})") << false << 0.0 << ""
                                       << "" << true << "";
        // Figures sent with a 500 are ignored without raising an error, unlike the HTML body in
        // the next row, which is reported as a connection error.
        QTest::newRow("status 500") << 500 << QByteArray(R"({"used":1,"totalDownloadTraffic":2})") << false << 0.0 << ""
                                    << "" << false << "";
        QTest::newRow("404 HTML") << 404 << QByteArray("<html>not here</html>") << false << 0.0 << ""
                                  << "" << true << "Connection error";
        QTest::newRow("200 array") << 200 << QByteArray("[]") << false << 0.0 << ""
                                   << "" << true << "Server error";
        // null is not a text, so this is no refusal; the reply then fails for its missing figures.
        QTest::newRow("message not text") << 200 << QByteArray(R"({"message":null})") << false << 0.0 << ""
                                          << "" << true << "Server error";
    }
    void traffic()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, changes);
        QFETCH(double, usedPercent);
        QFETCH(QString, usedText);
        QFETCH(QString, leftText);
        QFETCH(bool, error);
        QFETCH(QString, message);
        m_emu->replyAs(kTrafficPath, status, body.toStdString(),
                       body.startsWith('<') ? "text/html" : "application/json");
        UserModel m;
        fetchTraffic(m);
        // Compared before the branch, so the rows that change nothing are checked for their error
        // too.
        QCOMPARE(m.error(), error);
        QCOMPARE(m.errorMsg(), message);
        if (!changes) {
            QVERIFY(m.trafficData().isEmpty());
            QVERIFY(m.traffic_used_string().isEmpty());
            // There are no slices to look at in these rows, and reading them by index would go out
            // of range.
            return;
        }
        const QList<Pie> slices = m.trafficData();
        QCOMPARE(slices.size(), 2);
        if (std::isnan(usedPercent)) {
            QVERIFY(std::isnan(slices[0].percent) && std::isnan(slices[1].percent));
        } else {
            QCOMPARE(float(slices[0].percent), float(usedPercent));
            // The table gives only the used part; the other must make up the hundred.
            QCOMPARE(float(slices[1].percent), float(100.0 - usedPercent));
        }
        QCOMPARE(m.traffic_used_string(), usedText);
        QCOMPARE(m.traffic_left_string(), leftText);
    }

    void trafficRefusesAWrongVerifyCode()
    {
        // init() puts the built-in code back before the next test.
        Settings::instance().setText(keys::TrafficVerifyCode, QStringLiteral("not-the-code"));
        UserModel m;
        fetchTraffic(m);
        QVERIFY(m.error());
        // The text is the service's own, passed on in the same way as the refusals in the traffic
        // rows.
        QCOMPARE(m.errorMsg(), QStringLiteral("Invalid verify code"));
        QVERIFY(m.trafficData().isEmpty());
    }

    // The code travels in a query string, so it must hold no spaces or control characters. The
    // length is fixed here too, so a change of the built-in value has to be made in this test as
    // well.
    void theBuiltInVerifyCodeHas22PrintableCharacters()
    {
        const QByteArray code(NUVEXA_DEFAULT_TRAFFIC_VERIFY_CODE);
        QCOMPARE(code.size(), 22);
        for (char c : code)
            QVERIFY(c > ' ' && c < 127);
        // init() stored this same value, so this reads it back through the settings' own accessor.
        QCOMPARE(Settings::instance().trafficVerifyCode(), QString::fromLatin1(code));
    }

    // The traffic counterpart of aSecondFailureRaisesTheAlertAgain(): the same refusal is prepared
    // for two requests, and each must signal.
    void twoRefusalsRaiseTheAlertTwice()
    {
        m_emu->reply(kTrafficPath, 200, R"({"message":"second"})", 2);
        UserModel m;
        QSignalSpy raised(&m, &UserModel::errorChanged);
        fetchTraffic(m);
        fetchTraffic(m);
        QVERIFY(m.error());
        QCOMPARE(raised.count(), 2);
        QCOMPARE(m.errorMsg(), QStringLiteral("second"));
    }

    // The profile reply is held for 300 ms, so clear() runs while the request is still out.
    void clearDropsRepliesOfEarlierRequests()
    {
        m_emu->delay(kUserPath, 300);
        UserModel m;
        QSignalSpy info(&m, &UserModel::userInfoHandled);
        m.getUserInfo();
        m.clear();
        // The handled signal comes even for a dropped reply; otherwise there would be nothing to
        // wait for.
        QVERIFY(info.wait(10000));
        QVERIFY(m.accountCode().isEmpty());
        QVERIFY(m.webspaceData().isEmpty());
        // A dropped profile must not start the traffic request either.
        QCOMPARE(requestsTo(kTrafficPath), 0);
    }

    void clearForgetsTheAccount()
    {
        UserModel m;
        fetch(m);
        QVERIFY(!m.email().isEmpty());
        // Made after the fetch, so it counts only the signal that clear() sends.
        QSignalSpy email(&m, &UserModel::emailChanged);
        m.clear();
        QVERIFY(m.email().isEmpty());
        // Goes back to the initial "0" and not to an empty text.
        QCOMPARE(m.tallo(), QStringLiteral("0"));
        QVERIFY(m.trafficData().isEmpty());
        QCOMPARE(m.traffic(), 0.0f);
        QCOMPARE(email.count(), 1);
    }

    void accountRecord_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("reads");
        QTest::newRow("as sent") << "" << true;
        QTest::newRow("id_card missing") << "remove id_card" << true;
        QTest::newRow("id_card text") << "id_card text" << true;
        // User::fromJson() is stricter than the model: the fields must be texts, while UserModel
        // takes a join date sent as a number.
        QTest::newRow("gender a number") << "gender number" << false;
        // id_card is the one key these rows leave out without harm; without level the whole record
        // is refused.
        QTest::newRow("level missing") << "remove level" << false;
        QTest::newRow("null name") << "name null" << false;
        // An unknown key does not stop the reading and is not written back.
        QTest::newRow("extra key") << "extra" << true;
    }
    void accountRecord()
    {
        QFETCH(QString, change);
        QFETCH(bool, reads);
        QJsonObject o = record();
        if (change == "remove id_card")
            o.remove("id_card");
        if (change == "id_card text")
            o.insert("id_card", "0123");
        if (change == "gender number")
            o.insert("gender", 1);
        if (change == "remove level")
            o.remove("level");
        if (change == "name null")
            o.insert("name", QJsonValue::Null);
        if (change == "extra")
            o.insert("avatar", "x.png");
        const auto user = User::fromJson(o);
        // Compared before the early return, so a record wrongly refused fails here and does not
        // slip through.
        QCOMPARE(user.has_value(), reads);
        if (!user)
            return;
        const QJsonObject back = user->toJson();
        // An id_card without a value is left out and not written as null. The 26 keys therefore
        // come back as 25 unless the row gave it a text.
        QCOMPARE(back.size(), change == "id_card text" ? 26 : 25);
        QCOMPARE(back.contains("id_card"), change == "id_card text");
        QVERIFY(!back.contains("avatar"));
        QCOMPARE(back.value("webspace_secure_used").toString(), QStringLiteral("0"));
    }

    void serviceSendsTheDocumentedRecord()
    {
        // What the emulator answers must read as the documented 26-member record.
        ApiOutcome got;
        bool done = false;
        // Goes past UserModel straight to the client, because the model does not show the raw
        // body. The stored address ends in a slash, so the path starts without one. The callback
        // writes into locals, which have to live until it has run.
        ApiClient::shared().get(Settings::instance().text(keys::ApiUrl) + QStringLiteral("api/user/get"),
                                ApiClient::cookieOnly(), {}, this, [&](const ApiOutcome &o) {
                                    got = o;
                                    done = true;
                                });
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QCOMPARE(got.httpStatus, 200);
        const auto user = User::fromJson(got.object());
        QVERIFY(user.has_value());
        QCOMPARE(user->id, QStringLiteral("1001"));
        // 100 GiB written out in bytes, as a text and not as a number.
        QCOMPARE(user->webspace, QString::number(100 * GiB));
        QVERIFY(!user->id_card.has_value());
        // All 26 keys are sent, with id_card as null, which reads as no value.
        QCOMPARE(got.object().size(), 26);
    }

    void failureBody()
    {
        // Here the code has to be a JSON number, the opposite of the account record, where a
        // number is refused.
        QVERIFY(ResponseFailModel::fromJson(QJsonObject{{"code", 201}, {"msg", "x"}}).has_value());
        QVERIFY(!ResponseFailModel::fromJson(QJsonObject{{"code", "201"}, {"msg", "x"}}).has_value());
        // Both members are needed; a code without its message does not read.
        QVERIFY(!ResponseFailModel::fromJson(QJsonObject{{"code", 201}}).has_value());
        const QJsonObject o = ResponseFailModel{201, QStringLiteral("gone")}.toJson();
        QCOMPARE(o.value("code").toInt(), 201);
        QCOMPARE(o.value("msg").toString(), QStringLiteral("gone"));
    }
};

NUVEXA_TEST_MAIN(TestUserModel)
#include "tst_usermodel.moc"
