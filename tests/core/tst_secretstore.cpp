// The keychain store without a Secret Service (a session bus that does not exist): every read
// fails, and a store given up while its reads were running (the start-up load hit its time
// limit) is never written to when they end.
#include "testenv.h"

#include "core/app/secretstore.h"
#include "core/app/settings.h"

#include <QSignalSpy>

#include <cstring>
#include <memory>

using namespace nuvexa;

namespace {

// Memory that stays mapped after the object in it is gone, filled with a mark when it is
// given back: a late write into the dead object changes the mark.
constexpr unsigned char kMark = 0xA5;
alignas(64) unsigned char g_arena[16384];
std::size_t g_arenaUsed = 0;
std::size_t g_freedFrom = 0, g_freedSize = 0;

template <typename T>
struct MarkingAllocator {
    using value_type = T;
    MarkingAllocator() = default;
    template <typename U>
    MarkingAllocator(const MarkingAllocator<U> &)
    {}
    T *allocate(std::size_t n)
    {
        const std::size_t size = n * sizeof(T);
        const std::size_t start = (g_arenaUsed + 63) & ~std::size_t(63);
        if (start + size > sizeof(g_arena))
            throw std::bad_alloc();
        g_arenaUsed = start + size;
        return reinterpret_cast<T *>(g_arena + start);
    }
    void deallocate(T *p, std::size_t n)
    {
        g_freedFrom = std::size_t(reinterpret_cast<unsigned char *>(p) - g_arena);
        g_freedSize = n * sizeof(T);
        std::memset(static_cast<void *>(p), kMark, g_freedSize);
    }
    template <typename U>
    bool operator==(const MarkingAllocator<U> &) const
    {
        return true;
    }
};

bool markIntact()
{
    for (std::size_t i = 0; i < g_freedSize; ++i)
        if (g_arena[g_freedFrom + i] != kMark)
            return false;
    return true;
}

const QStringList kKeys{QStringLiteral("log_UserPass"), QStringLiteral("log_SessionId"), QStringLiteral("log_Token")};

}  // namespace

class TestSecretStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // No Secret Service can answer on a bus that does not exist.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nuvexa-test-bus");
    }

    void withoutASecretServiceTheStoreLastsOneRun()
    {
        KeychainSecretStore store(QStringLiteral("nuvexa-test"));
        bool answered = false, ok = true;
        store.load(kKeys, [&](bool o, QHash<QString, QString>) {
            answered = true;
            ok = o;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QVERIFY(!ok);
        QVERIFY(!store.persistent());
    }

    void aStoreGivenUpWhileReadingIsNeverWrittenTo()
    {
        bool lateAnswer = false;
        {
            auto store = std::allocate_shared<KeychainSecretStore>(MarkingAllocator<KeychainSecretStore>(),
                                                                   QStringLiteral("nuvexa-test"));
            store->load(kKeys, [&](bool, QHash<QString, QString>) { lateAnswer = true; });
            // Given up before any read ended, as start-up does when the 4 s limit passes.
        }
        QVERIFY(g_freedSize > 0);
        QVERIFY(markIntact());
        // The reads of a later store end after the earlier ones: wait for them.
        KeychainSecretStore later(QStringLiteral("nuvexa-test"));
        bool answered = false;
        later.load(kKeys, [&](bool, QHash<QString, QString>) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QTest::qWait(200);  // the earlier reads end on the keychain's thread: no signal here
        QVERIFY2(markIntact(), "a finished read wrote into the store it outlived");
        QVERIFY(!lateAnswer);
    }

    void settingsFallBackWhenTheLoadTimesOut()
    {
        // The start-up sequence: the keychain does not answer in time, secrets stay in memory.
        auto &s = Settings::instance();
        s.setSecretStore(std::make_shared<KeychainSecretStore>(QStringLiteral("nuvexa-test")));
        const bool loaded = s.loadSecrets(std::chrono::milliseconds(1));
        if (!loaded)
            s.setSecretStore(std::make_shared<MemorySecretStore>());
        QVERIFY(!s.secretsPersistent());
        s.setText(keys::Token, QStringLiteral("t"));
        QCOMPARE(s.text(keys::Token), QStringLiteral("t"));
        QTest::qWait(500);  // the given-up reads end meanwhile
        QCOMPARE(s.text(keys::Token), QStringLiteral("t"));
    }
};

NUVEXA_TEST_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
