// The one outcome report: the text shown (fixed texts looked up, the service's words as sent),
// the order and repetition of its announcements, acknowledging, call numbers and the busy hold,
// on replies of the emulator.
#include "emulatorfixture.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/operations/operationreport.h"

#include <QSignalSpy>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;

namespace {
RequestSpec login()
{
    return RequestSpec::post(QStringLiteral("api/user/login"), ApiClient::jsonAndUserAgent("test"),
                             {{QStringLiteral("password"), EmulatorFixture::demoPassword()},
                              {QStringLiteral("user_email"), EmulatorFixture::demoEmail()},
                              {QStringLiteral("app_key"), Settings::instance().appKey()}});
}
}  // namespace

class TestOperationReport : public QObject {
    Q_OBJECT
    std::unique_ptr<EmulatorFixture> emu;

    // Runs one sign-in answered with `body` (status 200) and raises its outcome on `report`.
    void raiseReply(Operation &op, OperationReport &report, const QString &body)
    {
        emu->reply("/api/user/login", 200, body.toStdString());
        OperationCall *call = op.run(login(), [&](const ApiOutcome &, const OperationResult &r) { report.raise(r); });
        QVERIFY(call);
        QSignalSpy finished(call, &OperationCall::finished);
        QVERIFY(finished.wait(10000));
    }

private slots:
    void initTestCase()
    {
        emu = std::make_unique<EmulatorFixture>();
        QVERIFY(emu->ok());
    }
    void cleanup()
    {
        (*emu)->clearFaults();
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    // One rule for the text shown, in Vietnamese so that a lookup shows.
    void showsFixedTextsTranslatedAndTheServicesWordsAsSent_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("shown");
        QTest::newRow("not json: fixed") << QStringLiteral("<html>") << true << QStringLiteral("Lỗi máy chủ");
        QTest::newRow("refusal without msg: fixed")
            << QStringLiteral(R"({"code":500})") << true << QStringLiteral("Lỗi máy chủ");
        QTest::newRow("refusal with msg: as sent")
            << QStringLiteral(R"({"code":500,"msg":"Quota exceeded"})") << true << QStringLiteral("Quota exceeded");
        // The service's words are never looked up, even when they read like a fixed text.
        QTest::newRow("service msg equal to a fixed text")
            << QStringLiteral(R"({"code":500,"msg":"Server error"})") << true << QStringLiteral("Server error");
        QTest::newRow("success with msg: as sent")
            << QStringLiteral(R"({"code":200,"msg":"Done"})") << false << QStringLiteral("Done");
        QTest::newRow("success without msg: fixed")
            << QStringLiteral(R"({"code":200})") << false << QStringLiteral("Thành công");
    }
    void showsFixedTextsTranslatedAndTheServicesWordsAsSent()
    {
        QFETCH(QString, body);
        QFETCH(bool, error);
        QFETCH(QString, shown);
        LocalizationService::shared().setLanguage(Language::vietnamese);
        Operation op(nullptr);
        OperationReport report(nullptr, &op);
        raiseReply(op, report, body);
        QCOMPARE(report.message(), shown);
        QCOMPARE(report.error(), error);
        QVERIFY(report.alert());
    }

    void languageSourceDecidesTheLookup()
    {
        LocalizationService::shared().setLanguage(Language::vietnamese);
        OperationReport report(nullptr, nullptr, [] { return Language::english_us; });
        report.raise(OperationResult::failure(QStringLiteral("Server error")));
        QCOMPARE(report.message(), QStringLiteral("Server error"));
    }

    // The message and the error flag are in place when the alert is announced, and every
    // outcome announces the alert, also while it is still up.
    void everyOutcomeAnnouncesTheAlertAfterItsMessage()
    {
        Operation op(nullptr);
        OperationReport report(nullptr, &op);
        QStringList seen;
        connect(&report, &OperationReport::alertChanged, &report,
                [&] { seen << QStringLiteral("%1|%2").arg(report.message()).arg(report.error()); });
        raiseReply(op, report, QStringLiteral(R"({"code":500,"msg":"first"})"));
        raiseReply(op, report, QStringLiteral(R"({"code":200,"msg":"second"})"));
        QCOMPARE(seen, (QStringList{"first|1", "second|0"}));
        QVERIFY(report.alert());
    }

    void acknowledgeLowersTheAlertAndTellsWhetherItFailed()
    {
        OperationReport report(nullptr);
        QSignalSpy alert(&report, &OperationReport::alertChanged);
        report.raise(OperationResult::failure(QStringLiteral("Connection error")));
        QVERIFY(!report.acknowledge());
        QVERIFY(!report.alert());
        QVERIFY(report.message().isEmpty());
        QVERIFY(report.error());  // the flag stays until the next outcome
        report.raise(OperationResult::success());
        QVERIFY(report.acknowledge());
        QCOMPARE(alert.size(), 4);
    }

    void recordLeavesTheAlertDown()
    {
        OperationReport report(nullptr);
        QSignalSpy alert(&report, &OperationReport::alertChanged);
        report.record(OperationResult::failure(QStringLiteral("Server error")));
        QVERIFY(report.error());
        QCOMPARE(report.message(), QStringLiteral("Server error"));
        QCOMPARE(alert.size(), 0);
    }

    // The busy flag follows the operation's requests, and a view's hold until it lets go.
    void busyFollowsRequestsAndTheHold()
    {
        Operation op(nullptr);
        OperationReport report(nullptr, &op);
        QSignalSpy busy(&report, &OperationReport::busyChanged);
        report.setBusy(true);
        QVERIFY(report.busy());
        OperationCall *call = op.run(login());
        QVERIFY(call);
        QSignalSpy finished(call, &OperationCall::finished);
        report.setBusy(false);  // the request carries the flag now
        QVERIFY(report.busy());
        QVERIFY(finished.wait(10000));
        QVERIFY(!report.busy());
        QCOMPARE(busy.size(), 2);
    }
};

NUVEXA_TEST_MAIN(TestOperationReport)
#include "tst_operationreport.moc"
