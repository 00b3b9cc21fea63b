// The real Secret Service (gnome-keyring on a private D-Bus session): secrets written by one
// run are read back by the next, and never reach the settings file.
#include "testenv.h"

#include "core/app/secretstore.h"
#include "core/app/settings.h"

#include <QFile>

using namespace nuvexa;

// Stores two secrets through Settings, backed by a KeychainSecretStore, and then checks the result
// from outside Settings. Separate store objects with the same service name read the entries back,
// and the raw settings file is searched for the values. The steps depend on their order: the final
// one clears a token that the earlier ones stored and read.
class TestKeychain : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip raised in initTestCase skips the test functions too.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a D-Bus session with a Secret Service (run through ctest)");
    }

    void secretsRoundTripThroughTheKeychain()
    {
        auto &s = Settings::instance();
        const QString address = QStringLiteral("kc@example.test");
        const QString token = secretEntryName(address, QStringLiteral("log_Token"));
        const QString password = secretEntryName(address, QStringLiteral("log_UserPass"));
        // The entry names above are built from this address, so the settings must hold it before
        // the secrets are written.
        s.setText(keys::UserEmail, address);
        auto store = std::make_shared<KeychainSecretStore>(QStringLiteral("nuvexa-test"));
        s.setSecretStore(store);
        QVERIFY(s.loadSecrets(std::chrono::seconds(10)));
        QVERIFY(s.secretsPersistent());
        s.setText(keys::Token, QStringLiteral("kc-token-value"));
        s.setText(keys::UserPass, QStringLiteral("kc-password"));

        // A later run: a new store reads what the first wrote.
        QHash<QString, QString> got;
        // The macro evaluates the lambda again until it returns true, so each attempt loads
        // through a fresh store.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                bool done = false;
                KeychainSecretStore again(QStringLiteral("nuvexa-test"));
                again.load({token, password}, [&](bool, QHash<QString, QString> v) {
                    got = v;
                    done = true;
                });
                (void)QTest::qWaitFor([&] { return done; }, 5000);
                return got.value(token) == QLatin1String("kc-token-value")
                    && got.value(password) == QLatin1String("kc-password");
            }(),
            10000);

        s.sync();
        QFile f(s.fileName());
        // A missing file fails here instead of passing as one without secrets.
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        QVERIFY(!content.contains("kc-token-value"));
        QVERIFY(!content.contains("kc-password"));

        // Clearing a secret removes it from the keychain.
        s.setText(keys::Token, QString());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                bool done = false;
                KeychainSecretStore again(QStringLiteral("nuvexa-test"));
                again.load({token}, [&](bool, QHash<QString, QString> v) {
                    got = v;
                    done = true;
                });
                (void)QTest::qWaitFor([&] { return done; }, 5000);
                // Tests for the entry itself, as value() would give an empty string for a kept but
                // empty one too. If no callback arrives, got still holds the earlier token and the
                // attempt fails.
                return !got.contains(token);
            }(),
            10000);
    }
};

NUVEXA_TEST_MAIN(TestKeychain)
#include "tst_keychain.moc"
