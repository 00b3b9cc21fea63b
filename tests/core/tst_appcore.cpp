// Settings, secrets, localisation, raw-value enums and the local object store.
#include "heldsecretstore.h"
#include "historyfiles.h"
#include "testenv.h"

#include "core/account/homeviewmodel.h"
#include "core/app/enums.h"
#include "core/app/localization.h"
#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "core/store/persistencecontroller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace nuvexa;

namespace {

// A thread of its own for a store: a store's connection is used on the thread that opened it.
class StoreThread {
public:
    // Starting the thread runs QThread's default event loop. The context object belongs to that
    // thread, so whatever run() posts to it executes there. The move comes first, while the object
    // still belongs to the creating thread.
    StoreThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    // Runs `f` there; its outcome when it has run.
    template <typename F>
    auto run(F f)
    {
        // A std::promise can only be moved, so it is held by a shared pointer, which lets the
        // posted lambda be copied and keeps the promise alive after run() has returned. A functor
        // must return a value, because set_value() is given its result; that is why the
        // destructor's lambda returns true.
        auto promise = std::make_shared<std::promise<decltype(f())>>();
        auto future = promise->get_future();
        // The call is queued, so run() returns at once and functors execute one after another in
        // the order posted. Waiting on the future from inside another functor of the same thread
        // would never end, as the loop could not reach the new one.
        QMetaObject::invokeMethod(
            &m_context, [promise, f]() mutable { promise->set_value(f()); }, Qt::QueuedConnection);
        return future;
    }
    // Hands out a reference, so the caller can both create and use the store. The reference should
    // be followed only inside a functor given to run(), or the connection would be used on the
    // wrong thread.
    std::unique_ptr<PersistenceController> &store() { return m_store; }
    ~StoreThread()
    {
        // The store is destroyed on the thread that opened it, and this is waited for before the
        // loop is told to quit, since a loop that has quit would no longer run the posted reset.
        // The final wait() matters too: destroying a QThread that still runs aborts the program.
        run([this] {
            m_store.reset();
            return true;
        }).wait();
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<PersistenceController> m_store;
};

// A file that cannot be opened gives a marker text instead of an empty array, so it is not
// mistaken for an empty file when compared with expected bytes.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Device and inode number together tell whether a path still names the same file, which the name
// alone cannot: a file moved away and made anew gets another identity. A path that cannot be
// examined gives {0, 0}. lstat looks at a link itself, not at its target.
std::pair<quint64, quint64> identity(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

// A start meeting the history at `path` leaves it unopened: told once, nothing moved aside,
// nothing read or recorded.
void leftUnopened(const QString &path)
{
    // A QVERIFY that fails in this helper returns from the helper only, not from the test that
    // called it. Callers therefore ask QTest::currentTestFailed() afterwards and return
    // themselves.
    PersistenceController store(false, path);
    QVERIFY(!store.isOpen());
    QVERIFY(store.takeNotOpened());
    QVERIFY(!store.takeNotOpened());  // told once
    QCOMPARE(store.takeMovedAside(), QString());
    QVERIFY(!store.insertDownloaded({QUuid::createUuid(), QStringLiteral("c"), QStringLiteral("/tmp"),
                                     QStringLiteral("x.bin"), QStringLiteral("1 KB"), std::nullopt}));
    // The fetch must give no value at all, which is different from a list with no rows: an
    // unopened history must not look like an empty one.
    QVERIFY(!store.fetchAllDownloaded());
}

// Gives the permission bits with the set-id and sticky bits, without the file type. On failure it
// gives mode_t(-1), which no value masked with 07777 can equal. For a link it reports the link's
// own mode, so tests that care about the target pass the target's path.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

}  // namespace

// Each private slot is a test, run in the order declared. A slot with the suffix _data fills the
// rows for the test of the same name, which then runs once per row and reads its columns with
// QFETCH. A failed QVERIFY or QCOMPARE returns from the slot, so cleanup has to sit in destructors
// or scope guards.
class TestAppCore : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before every test function and every data row. Settings is one shared
    // instance, so each run gets an empty secret store of its own. Plain settings are not reset
    // here: a test that depends on one sets it first.
    void init()
    {
        auto mem = std::make_shared<MemorySecretStore>();
        Settings::instance().setSecretStore(mem);
    }

    // These rows come first in the class on purpose of order: the tests after them write some of
    // the same keys, and the shared Settings instance would then return the written value instead
    // of the default.
    void defaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("IsLogin") << "log_IsLogin" << QVariant(true);
        QTest::newRow("IsAppTerminate") << "log_IsAppTerminate" << QVariant(true);
        QTest::newRow("KeepLogin") << "log_KeepLogin" << QVariant(false);
        QTest::newRow("IsRemember") << "log_IsRemember" << QVariant(false);
        QTest::newRow("Status") << "log_Status" << QVariant(false);
        QTest::newRow("SessionId") << "log_SessionId" << QVariant(QString());
        QTest::newRow("UserEmail") << "log_UserEmail" << QVariant(QString());
        QTest::newRow("DefaultSaveLocation") << "log_DefaultSaveLocation" << QVariant(QString());
        // The expected value is the same build-time macro, not a copied literal, so a build
        // configured with another default key still passes.
        QTest::newRow("AppKey") << "log_AppKey" << QVariant(QStringLiteral(NUVEXA_DEFAULT_APP_KEY));
    }
    void defaults()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        QCOMPARE(Settings::instance().value(key), expected);
    }

    void flagsSurviveAsBooleans()
    {
        auto &s = Settings::instance();
        s.setFlag(keys::KeepLogin, true);
        // An INI file holds text, so a flag can easily come back as the string "true". The type id
        // is checked as well as the truth value, because code reading value() directly relies on
        // getting a real boolean.
        QCOMPARE(s.value(keys::KeepLogin).typeId(), int(QMetaType::Bool));
        QVERIFY(s.flag(keys::KeepLogin));
        s.flip(keys::KeepLogin);
        QVERIFY(!s.flag(keys::KeepLogin));
    }

    void changedIsAnnouncedOncePerRealChange()
    {
        auto &s = Settings::instance();
        // The spy is attached before the first write. That write changes the value and is
        // announced, the second writes the same text and must stay silent, so the count ends at 1
        // and not 2. The signal's first argument is the key of the setting.
        QSignalSpy spy(&s, &Settings::changed);
        s.setText(keys::DefaultSaveLocation, QStringLiteral("/tmp/x"));
        s.setText(keys::DefaultSaveLocation, QStringLiteral("/tmp/x"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("log_DefaultSaveLocation"));
    }

    void secretsNeverReachTheSettingsFile()
    {
        auto mem = std::make_shared<MemorySecretStore>();
        auto &s = Settings::instance();
        s.setSecretStore(mem);
        // The address is set before the secrets because their entries in the secret store are
        // named from the address and the key together, as the lookup with secretEntryName() below
        // shows.
        s.setText(keys::UserEmail, QStringLiteral("a@b.c"));
        s.setText(keys::UserPass, QStringLiteral("hunter2-secret"));
        s.setText(keys::SessionId, QStringLiteral("sess-secret-id"));
        s.setText(keys::Token, QStringLiteral("tok-secret"));
        // The file is read directly from disk below, so pending writes have to be flushed first;
        // otherwise the search for secrets might look at old content.
        s.sync();
        QFile f(s.fileName());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        // Finding the plain setting proves that the right file was read and that it has been
        // written. Without this check, the search for secrets would also pass on an empty file.
        QVERIFY(content.contains("a@b.c"));
        for (const char *secret : {"hunter2-secret", "sess-secret-id", "tok-secret"})
            QVERIFY2(!content.contains(secret), secret);
        QCOMPARE(mem->values().value(secretEntryName(QStringLiteral("a@b.c"), QStringLiteral("log_UserPass"))),
                 QStringLiteral("hunter2-secret"));
        // The secret is absent from the file and still readable through Settings, so callers use
        // the same text() for both kinds of key.
        QCOMPARE(s.text(keys::Token), QStringLiteral("tok-secret"));
        // Owner-only file.
        QCOMPARE(QFileInfo(s.fileName()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }

    // The settings file removed while the client runs is made again owner-only, whatever the
    // umask, when a setting is next written; what was set stays set.
    void removedSettingsFileIsMadeOwnerOnly()
    {
        auto &s = Settings::instance();
        s.setText(keys::UserEmail, QStringLiteral("first@example.test"));
        s.sync();
        QVERIFY(QFile::remove(s.fileName()));
        // With a umask of 0 nothing is taken away from the mode a file is created with, so an
        // exact 0600 can only come from the code that makes the file. The umask belongs to the
        // whole process, hence the guard, which restores it even when a check below returns early.
        const mode_t umaskBefore = ::umask(0);
        const auto restoreUmask = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
        s.setText(keys::UserEmail, QStringLiteral("second@example.test"));
        s.sync();
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(s.fileName()).constData(), &st), 0);
        // The whole mode is compared, not just the bits for others, so an extra bit for anyone
        // would fail as well.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QSettings written(s.fileName(), QSettings::IniFormat);
        QCOMPARE(written.value(QLatin1String(keys::UserEmail)).toString(), QStringLiteral("second@example.test"));
    }

    void secretsLoadedFromTheStore()
    {
        auto mem = std::make_shared<MemorySecretStore>();
        // The entry is put into the store before Settings is given it, and under the same address
        // that is set as UserEmail. With another address the load would ask for another entry name
        // and find nothing.
        mem->write(secretEntryName(QStringLiteral("a@b.c"), QStringLiteral("log_Token")), QStringLiteral("from-store"));
        auto &s = Settings::instance();
        s.setText(keys::UserEmail, QStringLiteral("a@b.c"));
        s.setSecretStore(mem);
        // Handing over a store does not read it: the token stays empty until loadSecrets() is
        // called. A caller that skips the load would see the user as having no stored secrets.
        QCOMPARE(s.text(keys::Token), QString());
        QVERIFY(s.loadSecrets(std::chrono::milliseconds(500)));
        QCOMPARE(s.text(keys::Token), QStringLiteral("from-store"));
    }

    void secretLoadGivesUpWhenTheStoreNeverAnswers()
    {
        // A store whose load() drops the callback, so the answer never comes. This exercises the
        // time limit alone: loadSecrets() must return false after about 50 ms instead of blocking
        // the start of the program.
        struct Silent : SecretStore {
            void load(const QStringList &, std::function<void(bool, QHash<QString, QString>)>) override {}
            void write(const QString &, const QString &) override {}
            bool persistent() const override { return true; }
        };
        auto &s = Settings::instance();
        s.setSecretStore(std::make_shared<Silent>());
        QVERIFY(!s.loadSecrets(std::chrono::milliseconds(50)));
    }

    void secretsWrittenDuringTheLoadWin_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("the store answers late") << true;
        QTest::newRow("the store misses the time limit") << false;
    }
    void secretsWrittenDuringTheLoadWin()
    {
        // A sign-in while the keyring is slow at start: what it wrote is newer than what the
        // store held, before the load began as after; a key it did not write comes from the
        // store, unless the store missed its time limit (then nothing it held is taken).
        QFETCH(bool, answered);
        // The three entries cover the three cases. SessionId is written after the pending mark but
        // before the load begins, Token is written while the load is under way, and UserPass is
        // not written at all, so it alone may be taken from the store.
        const QString address = QStringLiteral("a@b.c");
        const auto entry = [&](const char *key) { return secretEntryName(address, QLatin1String(key)); };
        auto held = std::make_shared<test::HeldSecretStore>();
        held->write(entry("log_SessionId"), QStringLiteral("stored-session"));
        held->write(entry("log_Token"), QStringLiteral("stored-token"));
        held->write(entry("log_UserPass"), QStringLiteral("stored-pass"));
        auto &s = Settings::instance();
        s.setText(keys::UserEmail, address);
        s.setSecretStore(held);
        // This has to come before the write of SessionId below: from the mark on, what is written
        // counts as newer than what the store holds, even though the load has not been asked for
        // yet.
        s.markSecretsPending();
        s.setText(keys::SessionId, QStringLiteral("newer-session"));
        bool ended = false;
        bool loaded = false;
        // In the answered row the limit is a minute, far longer than the test takes, so the
        // release decides the outcome. In the other row nothing is released until the 50 ms have
        // passed, so the limit decides. The callback writes to local variables by reference, so
        // the test must see it end before returning.
        s.loadSecretsLater(answered ? std::chrono::milliseconds(std::chrono::minutes(1))
                                    : std::chrono::milliseconds(50),
                           [&](bool ok) {
                               ended = true;
                               loaded = ok;
                               if (!ok)
                                   s.keepSecretsForRunOnly();
                           });
        s.setText(keys::Token, QStringLiteral("newer-token"));
        // The request must have reached the store before release(), so that the release answers a
        // load that is really waiting.
        QVERIFY(held->loadAsked());
        if (answered)
            held->release();
        // QTRY_VERIFY keeps the event loop running while it polls, which lets the late answer or
        // the expired limit reach the callback. A plain QVERIFY would look once, too early.
        QTRY_VERIFY(ended);
        QCOMPARE(loaded, answered);
        held->release();  // late or again: nothing more is taken
        QCOMPARE(s.text(keys::SessionId), QStringLiteral("newer-session"));
        QCOMPARE(s.text(keys::Token), QStringLiteral("newer-token"));
        QCOMPARE(s.text(keys::UserPass), answered ? QStringLiteral("stored-pass") : QString());
        // The newer values are in the store that serves the run from now on.
        auto *now = dynamic_cast<MemorySecretStore *>(s.secretStore());
        // In the answered row the held store itself goes on serving, so the cast yields the very
        // same object. After a missed limit, keepSecretsForRunOnly() has put a different in-memory
        // store in its place, and the newer values must have been carried into it.
        QVERIFY(now);
        QCOMPARE(now == held.get(), answered);
        QCOMPARE(now->values().value(entry("log_SessionId")), QStringLiteral("newer-session"));
        QCOMPARE(now->values().value(entry("log_Token")), QStringLiteral("newer-token"));
        // A load with nothing written meanwhile takes every stored value.
        auto again = std::make_shared<MemorySecretStore>();
        // The counterpart to the cases above: there is no pending mark and no write between
        // handing over this store and loading it, so "stored-session" replaces "newer-session".
        // Values written earlier must not go on winning over every later load.
        again->write(entry("log_SessionId"), QStringLiteral("stored-session"));
        s.setSecretStore(again);
        QVERIFY(s.loadSecrets(std::chrono::milliseconds(500)));
        QCOMPARE(s.text(keys::SessionId), QStringLiteral("stored-session"));
    }

    // An absent setting is represented by empty text. Both it and a code the client does not
    // support, such as "fr", fall back to US English.
    void language_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << QString() << int(Language::english_us);
        QTest::newRow("en") << "en" << int(Language::english_us);
        QTest::newRow("vi") << "vi" << int(Language::vietnamese);
        QTest::newRow("unknown") << "fr" << int(Language::english_us);
    }
    void language()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        // The code is written straight to Settings and not through setLanguage(), so this checks
        // that the service derives its language from the stored setting.
        Settings::instance().setText(keys::Language, stored);
        QCOMPARE(int(LocalizationService::shared().language()), expected);
    }

    void languageSwitchStoresAndAnnouncesOnlyChanges()
    {
        auto &loc = LocalizationService::shared();
        // "xx" is stored text that reads as English without being the English code. This tells
        // apart comparing languages from comparing texts: choosing English is then no change, so
        // nothing is announced and "xx" is not rewritten.
        Settings::instance().setText(keys::Language, QStringLiteral("xx"));
        QSignalSpy spy(&loc, &LocalizationService::changedLanguage);
        loc.setLanguage(Language::english_us);  // reads as English already: nothing happens
        QCOMPARE(spy.count(), 0);
        QCOMPARE(Settings::instance().text(keys::Language), QStringLiteral("xx"));
        loc.setLanguage(Language::vietnamese);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(Settings::instance().text(keys::Language), QStringLiteral("vi"));
        // The translation is asked for right after the switch, so it must already be in force when
        // setLanguage() returns. After switching back to English the source text itself is
        // returned.
        QCOMPARE(QCoreApplication::translate("Nuvexa", "Connection error"), QStringLiteral("Lỗi kết nối"));
        // Choosing the current language again leaves the count at 1. The switch back to English is
        // a real change and brings it to 2, so the spy has followed 0, 1, 1, 2.
        loc.setLanguage(Language::vietnamese);
        QCOMPARE(spy.count(), 1);
        loc.setLanguage(Language::english_us);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(QCoreApplication::translate("Nuvexa", "Connection error"), QStringLiteral("Connection error"));
    }

    void homeModelFollowsLanguageAnnouncements()
    {
        HomeViewModel home;
        QCOMPARE(home.currentTab(), QStringLiteral("file-manager"));
        QSignalSpy spy(&home, &HomeViewModel::isLanguageChangeChanged);
        auto &loc = LocalizationService::shared();
        // English and then Vietnamese are set in turn so that the second call is a real change
        // whatever language was left by an earlier test. Vietnamese is also the state the later
        // switch to English needs in order to be a change.
        loc.setLanguage(Language::english_us);
        loc.setLanguage(Language::vietnamese);
        QCOMPARE(spy.count(), 0);  // not registered yet
        // Registering twice must not connect twice: with two connections the single switch below
        // could be counted as two notifications, while exactly 1 is expected.
        home.changeLanguageObservable();
        home.changeLanguageObservable();  // the main window shown twice
        loc.setLanguage(Language::english_us);
        QCOMPARE(spy.count(), 1);
        QVERIFY(home.isLanguageChange());
        loc.setLanguage(Language::english_us);  // no change, no announcement
        QCOMPARE(spy.count(), 1);
    }

    void lookup()
    {
        // localized() is given the language as an argument, so these checks do not depend on the
        // language currently set by another test.
        QCOMPARE(localized(QStringLiteral("Connection error"), Language::vietnamese), QStringLiteral("Lỗi kết nối"));
        QCOMPARE(localized(QStringLiteral("Connection error"), Language::english_us),
                 QStringLiteral("Connection error"));
        // A service message with no entry comes back exactly as received.
        QCOMPARE(localized(QStringLiteral("Quota exceeded %d"), Language::vietnamese),
                 QStringLiteral("Quota exceeded %d"));
        // Empty text is returned as empty text, so a caller may pass a message that is not there
        // without checking first.
        QCOMPARE(localized(QString(), Language::vietnamese), QString());
    }

    void enums()
    {
        // Raw values are what is exchanged as text or numbers, so they are fixed here literally.
        // The way back gives an optional: a raw value that matches no enumerator yields no value
        // instead of a default, and the caller has to handle that case.
        QCOMPARE(rawValue(FileTypeEnum::FILE), QStringLiteral("1"));
        QCOMPARE(rawValue(DefaultFileEnum::HOME), QStringLiteral("0"));
        // ON is -1 here, not 1. The reverse lookups below confirm that -1 is accepted and 1 is
        // refused, so the value must not be treated as an ordinary boolean.
        QCOMPARE(rawValue(PrivateFileEnum::ON), -1);
        QVERIFY(!fileTypeFromRaw(QStringLiteral("2")));
        QVERIFY(!defaultFileFromRaw(QStringLiteral("photos")));
        // The match is exact in case: "Photos" is found, while "photos" on the line above is not.
        QVERIFY(defaultFileFromRaw(QStringLiteral("Photos")) == DefaultFileEnum::PHOTOS);
        QVERIFY(!secureFileFromRaw(2));
        QVERIFY(privateFileFromRaw(-1) == PrivateFileEnum::ON);
        QVERIFY(!privateFileFromRaw(1));
        // The number has to be one of the listed sizes. 0.4 gives LARGE, and 0.3 gives nothing
        // rather than being rounded to the nearest size.
        QVERIFY(geoSizeFromRaw(0.4) == GeoSizeEnum::LARGE);
        QVERIFY(!geoSizeFromRaw(0.3));
    }

    void storeQueriesAndReopen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        QUuid d1 = QUuid::createUuid(), d2 = QUuid::createUuid(), u1 = QUuid::createUuid();
        {
            // The first store lives in a scope of its own so that it is closed before the second
            // one opens the same path. What the second reads therefore comes from disk and not
            // from the first one's memory.
            PersistenceController p(false, path);
            QVERIFY(p.isOpen());
            // The row id is passed as 0 and read back through fetchUsers(), because the records
            // added below must name their owner by the id the database gave it.
            QVERIFY2(p.insertUser({0, QStringLiteral("a@x.test"), QString(), QUuid::createUuid()}),
                     qPrintable(p.lastError()));
            QVERIFY(p.insertUser({0, QStringLiteral("b@x.test"), QString(), QUuid::createUuid()}));
            const auto a = p.fetchUsers(QStringLiteral("a@x.test"));
            QVERIFY(a && a->size() == 1);
            QCOMPARE(p.fetchUsers(QStringLiteral("A@x.test"))->size(), 0);  // exact comparison
            const auto b = p.fetchUsers(QStringLiteral("b@x.test"));
            QVERIFY(p.insertDownloaded({d1, QStringLiteral("code1"), QStringLiteral("/tmp"), QStringLiteral("x.bin"),
                                        QStringLiteral("1 KB"), a->first().rowId}));
            QVERIFY(p.insertDownloaded({d2, QStringLiteral("code2"), QStringLiteral("/tmp"), QStringLiteral("y.bin"),
                                        QStringLiteral("2 KB"), b->first().rowId}));
            QVERIFY(p.insertUploaded({u1, QStringLiteral("up1"), QStringLiteral("/docs"), QStringLiteral("z.txt"),
                                      QStringLiteral("3 KB"), a->first().rowId}));
            // A name that looks like SQL is only data.
            QVERIFY(p.insertDownloaded({QUuid::createUuid(), QStringLiteral("c'); DROP TABLE UserEntity;--"),
                                        QStringLiteral("/tmp"), QStringLiteral("n"), QString(), std::nullopt}));
        }
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        PersistenceController p(false, path);
        QVERIFY(p.isOpen());
        // Fetching by address gives only the records whose owner has that address. The record
        // inserted without an owner is in neither user's list, which is why each of the two has
        // exactly one download.
        const auto downA = p.fetchDownloaded(QStringLiteral("a@x.test"));
        QVERIFY(downA && downA->size() == 1);
        QCOMPARE(downA->first().id, d1);
        QCOMPARE(downA->first().name, QStringLiteral("x.bin"));
        QCOMPARE(p.fetchDownloaded(QStringLiteral("b@x.test"))->size(), 1);
        QCOMPARE(p.fetchUploaded(QStringLiteral("a@x.test"))->size(), 1);
        // Deleting by id removes just that record, while deleteAllDownloaded() also clears what
        // belongs to the other user. The users themselves must survive both.
        QVERIFY(p.deleteDownloaded({d1}));
        QCOMPARE(p.fetchDownloaded(QStringLiteral("a@x.test"))->size(), 0);
        QVERIFY(p.deleteUploaded({u1}));
        QCOMPARE(p.fetchUploaded(QStringLiteral("a@x.test"))->size(), 0);
        QVERIFY(p.deleteAllDownloaded());
        QCOMPARE(p.fetchDownloaded(QStringLiteral("b@x.test"))->size(), 0);
        QCOMPARE(p.fetchUsers(QStringLiteral("a@x.test"))->size(), 1);
    }

    // A committed row reaches the database file itself while the store stays open (the log is
    // copied back in the background, not only when it has grown large or at the close), and
    // closing right after a burst of rows loses none of them.
    void rowsReachTheFileWhileOpen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        // The random part makes it certain that the bytes found in the file come from this row and
        // not from the schema or from leftover content.
        const QByteArray marker = "row-marker-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        // Reads the main database file alone, not the "-wal" file beside it. A committed row is
        // first written to that log, so the marker shows up here only once the log has been copied
        // back.
        const auto fileHolds = [&](const QByteArray &bytes) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains(bytes);
        };
        {
            PersistenceController p(false, path);
            QVERIFY(p.isOpen());
            QVERIFY(p.insertDownloaded({QUuid::createUuid(), QStringLiteral("code"), QStringLiteral("/tmp"),
                                        QString::fromLatin1(marker), QStringLiteral("1 KB"), std::nullopt}));
            // The store is still open and idle at this point, so neither its closing nor a large
            // log can be what copies the row. The copy happens in the background, so the check
            // polls for up to ten seconds.
            QTRY_VERIFY_WITH_TIMEOUT(fileHolds(marker), 10000);

            // The scope ends right after the last insert, so the store closes while recent rows
            // may still be only in the log. The marker row and the 200 rows make the 201 expected
            // on reopening.
            for (int i = 0; i < 200; ++i)
                QVERIFY(p.insertDownloaded({QUuid::createUuid(), QStringLiteral("code"), QStringLiteral("/tmp"),
                                            QStringLiteral("burst-%1").arg(i), QStringLiteral("1 KB"), std::nullopt}));
        }
        PersistenceController again(false, path);
        QCOMPARE(again.fetchAllDownloaded()->size(), 201);
    }

    // Records written together: all of them in order, or none when one cannot be stored.
    void uploadRecordsInOneGo_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one") << 1;
        // That is 87 records, written as a sum to show the sizes the batch is meant to split into.
        // If the store comes to split batches differently, this sum has to follow.
        QTest::newRow("every chunk size") << 64 + 16 + 4 + 3;
        QTest::newRow("many") << 300;
    }
    void uploadRecordsInOneGo()
    {
        QFETCH(int, count);
        PersistenceController p(true);
        QVERIFY(p.insertUser({0, QStringLiteral("a@x.test"), QString(), QUuid::createUuid()}));
        const qint64 owner = p.fetchUsers(QStringLiteral("a@x.test"))->first().rowId;
        QList<UploadedEntity> batch;
        // Each record gets its own link code and name, so that a swapped or repeated record would
        // be noticed in the comparison below. The name also contains a quote and an SQL statement,
        // which must be stored as plain text in a batch too.
        for (int i = 0; i < count; ++i)
            batch.append({QUuid::createUuid(), QStringLiteral("link%1").arg(i), QStringLiteral("/d"),
                          QStringLiteral("n%1'); DROP TABLE UserEntity;--").arg(i), QStringLiteral("1 KB"), owner});
        QVERIFY2(p.insertUploaded(batch), qPrintable(p.lastError()));
        const auto stored = p.fetchUploaded(QStringLiteral("a@x.test"));
        QVERIFY(stored);
        QCOMPARE(stored->size(), count);
        // Records are compared by position, so the order they were given in must be kept,
        // including across the points where a large batch is split.
        for (int i = 0; i < count; ++i) {
            QCOMPARE(stored->at(i).id, batch.at(i).id);
            QCOMPARE(stored->at(i).name, batch.at(i).name);
            QCOMPARE(stored->at(i).linkCode, batch.at(i).linkCode);
            QCOMPARE(stored->at(i).ofUser, batch.at(i).ofUser);
        }

        // One id already stored: nothing of the batch is.
        QList<UploadedEntity> clash;
        for (int i = 0; i < count; ++i)
            clash.append({QUuid::createUuid(), QStringLiteral("x"), QStringLiteral("/d"), QStringLiteral("x"),
                          QStringLiteral("1 KB"), owner});
        // The clash is put last so that the records before it are acceptable and may already have
        // been written when it fails. With 300 records, 299 good ones must be undone, and the
        // count stays at 300. In the row with one record, the clash is the whole batch.
        clash.last().id = batch.first().id;
        QVERIFY(!p.insertUploaded(clash));
        QCOMPARE(p.fetchUploaded(QStringLiteral("a@x.test"))->size(), count);
    }

    // A history file that is not a database, whose schema is broken, or whose tables lack columns
    // the client reads and writes (an older or a foreign file), is moved aside with its side
    // files, untouched, and a new store records from then on; the path is given once.
    void damagedStoreIsMovedAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("statements");  // of a file of another shape
        QTest::newRow("garbage") << "garbage" << QStringList();
        QTest::newRow("malformed schema") << "malformed" << QStringList();
        const QString email = QStringLiteral("old@x.test");
        // In the rows of this kind the helper supplies the other tables as the client makes them,
        // and only the named table differs. That way a failure points to the one check on that
        // table. This row also holds a record, so the file is not moved merely for being empty.
        QTest::newRow("downloads without size and ofUser")
            << "shape"
            << (test::unstampedSchemaWithout(QStringLiteral("DownloadedFileEntity"))
                << QStringLiteral("CREATE TABLE DownloadedFileEntity (id TEXT PRIMARY KEY, linkCode TEXT,"
                                  " location TEXT, name TEXT)")
                << QStringLiteral("INSERT INTO DownloadedFileEntity VALUES ('a', 'DL1', '/tmp', 'old.bin')"));
        QTest::newRow("uploads with location in place of locationUpload")
            << "shape"
            << (test::unstampedSchemaWithout(QStringLiteral("UploadedEntity"))
                << QStringLiteral("CREATE TABLE UploadedEntity (id TEXT PRIMARY KEY, linkCode TEXT, location TEXT,"
                                  " name TEXT, size TEXT, ofUser INTEGER)"));
        QTest::newRow("users without userId")
            << "shape"
            << (QStringList{QStringLiteral("CREATE TABLE UserEntity (rowid INTEGER PRIMARY KEY, email TEXT NOT NULL,"
                                           " password TEXT NOT NULL DEFAULT '')")}
                + test::unstampedSchemaWithout(QStringLiteral("UserEntity")));
        // user_version 1 is the stamp the client itself writes. The stamp alone is therefore not
        // enough to accept a file: its columns are checked as well.
        QTest::newRow("the client's stamp, downloads without ofUser")
            << "shape"
            << (test::unstampedSchemaWithout(QStringLiteral("DownloadedFileEntity"))
                << QStringLiteral("CREATE TABLE DownloadedFileEntity (id TEXT PRIMARY KEY, linkCode TEXT,"
                                  " location TEXT, name TEXT, size TEXT)")
                << QStringLiteral("PRAGMA user_version = 1") << test::oneRecordEach(email).at(0));
    }
    void damagedStoreIsMovedAside()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, statements);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        if (kind == QLatin1String("shape")) {
            QVERIFY(test::writeHistory(path, statements));
        } else if (kind == QLatin1String("garbage")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, 'x'));
        } else {
            {
                // A real history is made and closed first, so that its schema text is in the main
                // file, where it can be found and overwritten.
                PersistenceController p(false, path);
                QVERIFY(p.isOpen());
            }
            // The schema's text in the first page is overwritten: the header still says SQLite.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            const qsizetype at = bytes.indexOf("CREATE TABLE");
            QVERIFY(at > 0);
            // The bytes are replaced one for one and the length stays the same. The file keeps its
            // size and header, so the damage shows only when the schema is read.
            for (qsizetype i = at; i < at + 40; ++i)
                bytes[i] = '#';
            // readAll() left the position at the end of the file. Without going back to the start,
            // the changed bytes would be appended and the original schema would remain intact.
            QVERIFY(f.seek(0));
            f.write(bytes);
        }
        // A log left beside the damaged file belongs to it. It has to move along under the
        // matching name, both to keep it with its data and so that the new database does not find
        // a foreign log at its own path.
        QFile wal(path + QStringLiteral("-wal"));
        QVERIFY(wal.open(QIODevice::WriteOnly));
        wal.write("old log");
        wal.close();
        // The bytes are recorded after all the damage has been prepared and before the store is
        // opened, so the comparison with the file moved aside shows that opening changed nothing
        // in it.
        QFile original(path);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray damaged = original.readAll();
        original.close();

        PersistenceController p(false, path);
        QVERIFY2(p.isOpen(), qPrintable(p.lastError()));
        const QString aside = p.takeMovedAside();
        QVERIFY(!aside.isEmpty());
        QCOMPARE(p.takeMovedAside(), QString());  // told once
        QCOMPARE(QFileInfo(aside).absolutePath(), QFileInfo(path).absolutePath());
        QVERIFY(QFileInfo(aside).fileName().startsWith(QStringLiteral("DownloadFile.sqlite.damaged-")));
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);
        QFile keptLog(aside + QStringLiteral("-wal"));
        QVERIFY(keptLog.open(QIODevice::ReadOnly));
        QCOMPARE(keptLog.readAll(), QByteArray("old log"));

        QVERIFY(p.insertUser({0, QStringLiteral("a@x.test"), QString(), QUuid::createUuid()}));
        const qint64 owner = p.fetchUsers(QStringLiteral("a@x.test"))->first().rowId;
        QVERIFY2(p.insertDownloaded({QUuid::createUuid(), QStringLiteral("c"), QStringLiteral("/tmp"),
                                     QStringLiteral("x.bin"), QStringLiteral("1 KB"), owner}),
                 qPrintable(p.lastError()));
        QCOMPARE(p.fetchDownloaded(QStringLiteral("a@x.test"))->size(), 1);
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());

        // A sound file is never moved.
        const QStringList asideFiles = QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
        PersistenceController again(false, path);
        QVERIFY(again.isOpen());
        QCOMPARE(again.takeMovedAside(), QString());
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files), asideFiles);
        QCOMPARE(again.fetchDownloaded(QStringLiteral("a@x.test"))->size(), 1);
    }

    // A history of the client's own shape made before it carried a stamp (every history made so
    // far), or one a table short, is used where it is: its records read, a new one recorded, a
    // missing table made, nothing moved; it gets the client's stamp, and the next start finds it
    // as it left it.
    void unstampedHistoryIsUsedAndStamped_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QStringList>("downloaded");  // the names listed before the new record
        QTest::addColumn<QStringList>("uploaded");
        const QString email = QStringLiteral("old@x.test");
        // The records come in the order user, download, upload. Rows that lack a table pick by
        // index and leave out the record that would have gone into it, as that INSERT would fail.
        const QStringList records = test::oneRecordEach(email);
        QTest::newRow("written by the previous build")
            << (test::unstampedSchema() + records) << QStringList{QStringLiteral("old.bin")}
            << QStringList{QStringLiteral("old-up.bin")};
        QTest::newRow("without UploadedEntity")
            << (test::unstampedSchemaWithout(QStringLiteral("UploadedEntity")) << records.at(0) << records.at(1))
            << QStringList{QStringLiteral("old.bin")} << QStringList();
        QTest::newRow("without DownloadedFileEntity")
            << (test::unstampedSchemaWithout(QStringLiteral("DownloadedFileEntity")) << records.at(0) << records.at(2))
            << QStringList() << QStringList{QStringLiteral("old-up.bin")};
    }
    void unstampedHistoryIsUsedAndStamped()
    {
        QFETCH(QStringList, statements);
        QFETCH(QStringList, downloaded);
        QFETCH(QStringList, uploaded);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        QVERIFY(test::writeHistory(path, statements));
        QCOMPARE(test::historyStamp(path), 0);
        const QString email = QStringLiteral("old@x.test");
        // A fetch that failed is turned into an empty list of whatever type the argument holds, so
        // one lambda serves downloads and uploads alike, and a failure appears as a list of names
        // that does not match.
        const auto names = [](const auto &records) {
            QStringList out;
            for (const auto &r : records.value_or(std::decay_t<decltype(*records)>()))
                out.append(r.name);
            return out;
        };
        {
            // The store is closed at the end of this scope, before the stamp is read from the file
            // by other means.
            PersistenceController store(false, path);
            QVERIFY2(store.isOpen(), qPrintable(store.lastError()));
            QVERIFY(!store.takeNotOpened());
            QCOMPARE(store.takeMovedAside(), QString());
            QCOMPARE(names(store.fetchDownloaded(email)), downloaded);
            QCOMPARE(names(store.fetchUploaded(email)), uploaded);
            // The owner is looked up in the old file instead of being inserted anew, so the new
            // records are tied to a user who was there before the upgrade.
            const qint64 owner = store.fetchUsers(email)->first().rowId;
            QVERIFY2(store.insertDownloaded({QUuid::createUuid(), QStringLiteral("c"), QStringLiteral("/tmp"),
                                             QStringLiteral("new.bin"), QStringLiteral("1 KB"), owner}),
                     qPrintable(store.lastError()));
            QVERIFY2(
                store.insertUploaded({QUuid::createUuid(), QStringLiteral("https://x/file/U2"), QStringLiteral("Docs"),
                                      QStringLiteral("new-up.bin"), QStringLiteral("1 KB"), owner}),
                qPrintable(store.lastError()));
        }
        // The stamp has gone from 0, checked before the opening, to 1. The second start then finds
        // a stamped file and leaves the stamp at 1.
        QCOMPARE(test::historyStamp(path), 1);
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::AllEntries), QStringList());

        PersistenceController again(false, path);
        QVERIFY(again.isOpen());
        QCOMPARE(again.takeMovedAside(), QString());
        // The new name must follow the old ones, so the records keep the order in which they were
        // added across a restart. In the row without a downloads table the list is just "new.bin".
        QCOMPARE(names(again.fetchDownloaded(email)), downloaded + QStringList{QStringLiteral("new.bin")});
        QCOMPARE(names(again.fetchUploaded(email)), uploaded + QStringList{QStringLiteral("new-up.bin")});
        QCOMPARE(test::historyStamp(path), 1);
    }

    // A history stamped by a version of the client this one does not know (a later one, whose
    // tables may hold what this one cannot write) is left as it is, byte for byte, and the run
    // goes on without a history, told once.
    void historyOfAnUnknownStampIsLeftAsItIs_data()
    {
        // The known stamps are 0, for a file without one, and 1, the client's own. 2 is the
        // nearest value above them, 7 lies further off, and -3 shows that a plain "greater than"
        // comparison would not be enough.
        QTest::addColumn<int>("stamp");
        QTest::newRow("a later version") << 7;
        QTest::newRow("the next version") << 2;
        QTest::newRow("a stamp below zero") << -3;
    }
    void historyOfAnUnknownStampIsLeftAsItIs()
    {
        QFETCH(int, stamp);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        QVERIFY(test::writeHistory(path, test::stampedByAnother(stamp, QStringLiteral("old@x.test"))));
        const QByteArray before = contentOf(path);
        // The listing is taken after the history has been written, so that everything found later
        // and missing from it was made by the attempt to open it.
        const QStringList entriesBefore =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        leftUnopened(path);
        if (QTest::currentTestFailed())
            return;
        // The bytes are compared before historyStamp() opens the file, so that this reading cannot
        // be the cause of a difference.
        QCOMPARE(contentOf(path), before);
        QCOMPARE(test::historyStamp(path), stamp);
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::AllEntries), QStringList());
        // Beside it only the opening's lock, and what SQLite's own read of a logged file keeps.
        const QStringList mayBeMade{QStringLiteral("DownloadFile.sqlite.lock"),
                                    QStringLiteral("DownloadFile.sqlite-shm"),
                                    QStringLiteral("DownloadFile.sqlite-wal")};
        for (const QString &made : QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            QVERIFY2(entriesBefore.contains(made) || mayBeMade.contains(made), qPrintable(made));
    }

    // Two starts meet one damaged history: the first is held after judging it damaged, before
    // moving it; the second waits for it instead of judging the same file, then finds the new
    // history, which reads, and moves nothing.
    void twoStartsMeetingOneDamagedHistoryMoveItOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        const QByteArray damaged = QByteArray(8192, 'x');
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(damaged), damaged.size());
        }
        // The mutex guards the three variables below, which the test and both store threads use.
        // The one condition variable announces every change of them, so each waiter checks its own
        // condition again when woken.
        std::mutex mutex;
        std::condition_variable changed;
        int judged = 0;
        bool secondWaits = false;
        bool release = false;
        // The hook is static, so it serves both stores and is called on whichever thread is
        // opening one. At JudgedDamaged it sleeps until released, which holds the first start
        // between judging and moving. The wait gives up the mutex, so the second start can still
        // enter the hook and report that it is waiting.
        PersistenceController::setOpeningHook([&](PersistenceController::OpeningStage stage) {
            std::unique_lock lock(mutex);
            if (stage == PersistenceController::OpeningStage::JudgedDamaged) {
                ++judged;
                changed.notify_all();
                changed.wait(lock, [&] { return release; });
            } else {
                secondWaits = true;
                changed.notify_all();
            }
        });
        // The hook refers to the local variables above by reference. This guard was declared after
        // them, so it runs before they are destroyed, and no later opening can call into variables
        // that are gone.
        const auto noHook = qScopeGuard([] { PersistenceController::setOpeningHook({}); });
        // The condition is evaluated with the mutex held, and an event that happened before the
        // call is seen at once. The limit of 30 seconds turns a start that never gets there into a
        // failed check instead of a test that hangs.
        const auto waitFor = [&](const std::function<bool()> &what) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(30), what);
        };
        const auto releaseFirst = qScopeGuard([&] {
            std::lock_guard lock(mutex);
            release = true;
            changed.notify_all();
        });

        StoreThread first;
        StoreThread second;
        // run() only posts the work, so the test goes on while the first thread stands in the
        // hook. Each store is created inside the functor so that its connection belongs to that
        // thread.
        auto firstOpened = first.run([&] {
            first.store() = std::make_unique<PersistenceController>(false, path);
            return first.store()->isOpen();
        });
        QVERIFY(waitFor([&] { return judged == 1; }));
        auto secondOpened = second.run([&] {
            second.store() = std::make_unique<PersistenceController>(false, path);
            return second.store()->isOpen();
        });
        QVERIFY2(waitFor([&] { return secondWaits; }), "the second start did not wait for the first");
        {
            std::lock_guard lock(mutex);
            QCOMPARE(judged, 1);  // the second has judged nothing yet
            release = true;
            changed.notify_all();
        }
        // get() waits until each opening has finished. After both, no thread calls the hook any
        // more, so judged can be read below without the mutex.
        QVERIFY(firstOpened.get());
        QVERIFY(secondOpened.get());
        QCOMPARE(judged, 1);

        // Exactly one move, the damaged bytes kept under the dated name.
        const QString aside = first.run([&] { return first.store()->takeMovedAside(); }).get();
        QVERIFY(!aside.isEmpty());
        QCOMPARE(second.run([&] { return second.store()->takeMovedAside(); }).get(), QString());
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files),
                 QStringList{QFileInfo(aside).fileName()});
        QCOMPARE(contentOf(aside), damaged);

        // Both use the first one's new history, its side files where they were.
        const auto live = identity(path);
        QVERIFY(first
                    .run([&] {
                        return first.store()->insertDownloaded({QUuid::createUuid(), QStringLiteral("c"),
                                                                QStringLiteral("/tmp"), QStringLiteral("x.bin"),
                                                                QStringLiteral("1 KB"), std::nullopt});
                    })
                    .get());
        QCOMPARE(second
                     .run([&] {
                         // A failed fetch counts as 0 rows, so the expected 1 proves both that the
                         // second store can read and that it sees the row committed by the first.
                         return int(
                             second.store()->fetchAllDownloaded().value_or(QList<DownloadedFileEntity>()).size());
                     })
                     .get(),
                 1);
        QCOMPARE(identity(path), live);
        for (const char *side : {"-wal", "-shm"})
            QVERIFY2(QFileInfo::exists(path + QLatin1String(side)), side);
    }

    // What is at the history's place when it is no file of its own keeps its mode and bytes:
    // a link to a user's document (the document is not taken for a damaged history and moved
    // either), a folder. Neither opens; a link to a history file is used through the link.
    void historyPlaceKeepsWhatIsNotItsOwn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opens");
        QTest::newRow("a link to a document") << "document link" << false;
        QTest::newRow("a link to a history file") << "history link" << true;
        QTest::newRow("a folder") << "folder" << false;
    }
    void historyPlaceKeepsWhatIsNotItsOwn()
    {
        QFETCH(QString, kind);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        // The link targets are in a directory of their own, so the test can check separately that
        // nothing was moved aside beside the link and nothing beside its target.
        QTemporaryDir elsewhere;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        QString target = elsewhere.filePath(QStringLiteral("thesis.txt"));
        if (kind == QLatin1String("folder")) {
            // For the folder there is no link: the thing to protect is at the history path itself,
            // so target and path are the same.
            target = path;
            QVERIFY(QDir().mkdir(path));
            QVERIFY(QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                               | QFileDevice::ExeOther));
        } else {
            if (kind == QLatin1String("history link")) {
                target = elsewhere.filePath(QStringLiteral("history.sqlite"));
                PersistenceController made(false, target);
                QVERIFY(made.isOpen());
            } else {
                QFile f(target);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("Chapter one. A thesis that is no database.");
            }
            // The target is made readable by others on purpose. Had it been 0600 already, a store
            // tightening the mode through the link would leave no trace.
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0644), 0);
            QVERIFY(QFile::link(target, path));
        }
        const mode_t modeBefore = modeOf(target);
        const QByteArray bytesBefore = kind == QLatin1String("folder") ? QByteArray() : contentOf(target);

        {
            PersistenceController store(false, path);
            QCOMPARE(store.isOpen(), opens);
            QCOMPARE(store.takeNotOpened(), !opens);
            QVERIFY(!store.takeNotOpened());  // told once
            QCOMPARE(store.takeMovedAside(), QString());
            if (opens)
                QVERIFY(store.insertDownloaded({QUuid::createUuid(), QStringLiteral("c"), QStringLiteral("/tmp"),
                                                QStringLiteral("x.bin"), QStringLiteral("1 KB"), std::nullopt}));
        }
        // The mode is kept for the linked history too, although that one is opened and written.
        // Only a history file that stands at the path itself is made owner-only, as
        // ownHistoryFileIsOwnerOnly() checks.
        QCOMPARE(modeOf(target), modeBefore);
        // Bytes are compared for the document alone: the linked history has just received a row,
        // and a folder has no content to read.
        if (kind == QLatin1String("document link"))
            QCOMPARE(contentOf(target), bytesBefore);
        if (kind == QLatin1String("history link")) {
            // Opening the target directly shows that the row went through the link into the real
            // file and not into a new file made in place of the link.
            PersistenceController again(false, target);
            QCOMPARE(again.fetchAllDownloaded().value_or(QList<DownloadedFileEntity>()).size(), 1);
        }
        QVERIFY(QFileInfo(path).isSymLink() || QFileInfo(path).isDir());
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::AllEntries), QStringList());
        QCOMPARE(QDir(elsewhere.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::AllEntries), QStringList());
    }

    // The history file that is the client's own is made owner-only, also when found open to others.
    void ownHistoryFileIsOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        {
            PersistenceController made(false, path);
            QVERIFY(made.isOpen());
        }
        QCOMPARE(modeOf(path), mode_t(0600));
        // The mode is loosened by hand between two openings, so the first check covers a newly
        // made file and the last covers one that already existed: 0600, then 0644, then 0600
        // again.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        PersistenceController store(false, path);
        QVERIFY(store.isOpen());
        QVERIFY(!store.takeNotOpened());
        QCOMPARE(modeOf(path), mode_t(0600));
    }

    // Run as root in another user's home, the client leaves that user's history as it was: not
    // opened, told once, its bytes, owner and mode kept, and nothing made beside it.
    void anotherUsersHistoryIsLeftAlone()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to give the history to another user");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        {
            PersistenceController made(false, path);
            QVERIFY(made.isOpen());
            QVERIFY(made.insertDownloaded({QUuid::createUuid(), QStringLiteral("c"), QStringLiteral("/tmp"),
                                           QStringLiteral("theirs.bin"), QStringLiteral("1 KB"), std::nullopt}));
        }
        const QByteArray name = QFile::encodeName(path);
        // The mode and owner are changed only after the store above is closed. 0644 is what the
        // client would tighten in a file of its own, so finding it unchanged later shows that the
        // file was not treated as one.
        QCOMPARE(::chmod(name.constData(), 0644), 0);
        QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        const QByteArray bytesBefore = contentOf(path);
        const QStringList entriesBefore =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        leftUnopened(path);
        if (QTest::currentTestFailed())
            return;
        // The owner and mode are checked separately because root could alter both without any
        // error: file permissions alone would not have stopped it.
        struct stat st {};
        QCOMPARE(::stat(name.constData(), &st), 0);
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_mode & 07777, mode_t(0644));
        QCOMPARE(contentOf(path), bytesBefore);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entriesBefore);
    }

    // A file locked by another client on the same settings is not damaged: it stays in place.
    void lockedStoreIsNeverMoved()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        {
            // The other client is played by a plain connection with a name of its own, so that it
            // does not replace the default connection or share one with the store.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (x)")));
            // The lock is held from here until COMMIT. The INSERT gives the transaction something
            // to write, and the store below must meet the locked file while that is still pending.
            QVERIFY(q.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES (1)")));

            PersistenceController p(false, path);
            QVERIFY(!p.isOpen());
            QCOMPARE(p.takeMovedAside(), QString());
            QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).size(), 0);
            QVERIFY(q.exec(QStringLiteral("COMMIT")));
            // The query is finished and the connection closed, and both objects go out of scope
            // before removeDatabase(). Qt warns when a connection is removed while something still
            // uses it.
            q.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        // Once the lock is gone the same file opens, although it holds only the foreign table t.
        // This shows that the earlier refusal came from the lock and not from the content.
        PersistenceController p(false, path);
        QVERIFY(p.isOpen());
    }

    void inMemoryStoreWritesNothing()
    {
        PersistenceController p(true);
        QVERIFY(p.isOpen());
        QVERIFY(p.insertUser({0, QStringLiteral("m@x.test"), QString(), QUuid::createUuid()}));
        QCOMPARE(p.fetchUsers(QStringLiteral("m@x.test"))->size(), 1);
        // The other tests here give their stores a path in a temporary directory or keep them in
        // memory, so a file at the default path would mean that an in-memory store had written to
        // disk.
        QVERIFY(!QFile::exists(PersistenceController::defaultPath()));
    }
};

// The test class is declared with Q_OBJECT in this source file and not in a header, so the moc
// output has to be included after the class for its slots to be found and linked.
NUVEXA_TEST_MAIN(TestAppCore)
#include "tst_appcore.moc"
