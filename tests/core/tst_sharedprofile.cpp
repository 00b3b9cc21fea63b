// Two starts on one profile, signed in to different accounts, against the emulator: what this
// run records and the refresh it sends belong to the account it signed in, whatever the other
// start writes to the shared settings file meanwhile.
#include "emulatorfixture.h"
#include "tempdir.h"
#include "testenv.h"

#include "core/account/loginmodel.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadmodel.h"
#include "state.h"

#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;

namespace {
Settings &S() { return Settings::instance(); }

const QString kSecondEmail = QStringLiteral("second@nuvexa.test");
const QString kSecondPassword = QStringLiteral("second-pass-2026");
}  // namespace

class TestSharedProfile : public QObject {
    Q_OBJECT

private slots:
    // This run signs in as one account; the other start, on the same settings file, signs in as
    // the other and writes its address there; this run then saves its settings (a language
    // change), which reads the file again. Its upload, its download and its refresh still go to
    // its own account; the key stays as the last start wrote it.
    void recordsAndRefreshKeepThisRunsAccount_data()
    {
        QTest::addColumn<QString>("ours");
        QTest::addColumn<QString>("oursPassword");
        QTest::addColumn<QString>("theirs");
        QTest::newRow("this run demo, the other second")
            << EmulatorFixture::demoEmail() << EmulatorFixture::demoPassword() << kSecondEmail;
        QTest::newRow("this run second, the other demo")
            << kSecondEmail << kSecondPassword << EmulatorFixture::demoEmail();
    }
    void recordsAndRefreshKeepThisRunsAccount()
    {
        QFETCH(QString, ours);
        QFETCH(QString, oursPassword);
        QFETCH(QString, theirs);
        EmulatorFixture fx;
        QVERIFY(fx.ok());
        LocalizationService::shared().setLanguage(Language::english_us);
        PersistenceController store(true);

        // This run signs in.
        LoginModel login;
        login.setStore(&store);
        login.setEmail(ours);
        login.setPassword(oursPassword);
        login.loginUser();
        QTRY_VERIFY(!login.isLoading());
        QVERIFY(S().logIsLogin());
        QCOMPARE(S().logUserEmail(), ours);
        S().sync();

        // The other start signs in on the same file: its address is written there, its user
        // recorded in the history.
        {
            QSettings other(S().fileName(), QSettings::IniFormat);
            other.setValue(QLatin1String(keys::UserEmail), theirs);
            other.setValue(QLatin1String(keys::IsLogin), true);
            other.sync();
            QCOMPARE(other.status(), QSettings::NoError);
        }
        QVERIFY(store.insertUser({0, theirs, QString(), QUuid::createUuid()}));
        // This run saves a change of its own: the file is read again.
        LocalizationService::shared().setLanguage(Language::vietnamese);
        QTRY_COMPARE(S().logUserEmail(), theirs);

        // An upload.
        QTemporaryDir local;
        QFile file(local.filePath(QStringLiteral("sent.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4000, 's'));
        file.close();
        UploadModel uploads;
        uploads.getDropFile({file.fileName()});
        uploads.getUploadUrl(&store);
        QTRY_VERIFY_WITH_TIMEOUT(store.fetchUploaded(ours).value_or(QList<UploadedEntity>()).size()
                                         + store.fetchUploaded(theirs).value_or(QList<UploadedEntity>()).size()
                                     == 1,
                                 30000);
        QTRY_VERIFY(uploads.listUploadingFile().isEmpty());

        // A download.
        const auto node = fx.state().createFile("1001", "0", "fetched.bin", {3000, ""});
        QVERIFY(node);
        QTemporaryDir folder;
        DownloadModel downloads;
        downloads.setCurrentPopupSystemSavingLocation(folder.path());
        downloads.setContext(&store);
        downloads.getStorageDownloadLink(fx.baseUrl() + QStringLiteral("file/") + QString::fromStdString(node->code),
                                         QString());
        QTRY_VERIFY_WITH_TIMEOUT(store.fetchDownloaded(ours).value_or(QList<DownloadedFileEntity>()).size()
                                         + store.fetchDownloaded(theirs).value_or(QList<DownloadedFileEntity>()).size()
                                     == 1,
                                 30000);

        const auto ourUploads = store.fetchUploaded(ours).value_or(QList<UploadedEntity>());
        QCOMPARE(ourUploads.size(), 1);
        QCOMPARE(ourUploads.first().name, file.fileName());
        QVERIFY(store.fetchUploaded(theirs).value_or(QList<UploadedEntity>()).isEmpty());
        const auto ourDownloads = store.fetchDownloaded(ours).value_or(QList<DownloadedFileEntity>());
        QCOMPARE(ourDownloads.size(), 1);
        QCOMPARE(ourDownloads.first().name, QStringLiteral("fetched.bin"));
        QVERIFY(store.fetchDownloaded(theirs).value_or(QList<DownloadedFileEntity>()).isEmpty());

        // The refresh sends this run's address with this run's password, and keeps the session.
        fx->clearRequests();
        login.refreshToken();
        QTRY_VERIFY(!login.isRefreshTokenLoading());
        const auto refreshes = test::requestsTo(fx.emulator(), "/api/user/login");
        QCOMPARE(refreshes.size(), size_t(1));
        QCOMPARE(test::bodyOf(refreshes.front()).value(QStringLiteral("user_email")).toString(), ours);
        QVERIFY(S().logIsLogin());
        // The other start's address stays in the file: this run wrote nothing over it.
        QCOMPARE(S().logUserEmail(), theirs);
        LocalizationService::shared().setLanguage(Language::english_us);
    }
};

NUVEXA_TEST_MAIN(TestSharedProfile)
#include "tst_sharedprofile.moc"
