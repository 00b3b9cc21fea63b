// The download engine against the emulator: address requests, downloads with pause, resume,
// cancel and faults, saved files and records, folder-link listings and video links.
#include "emulatorfixture.h"
#include "filehash.h"
#include "historyfiles.h"
#include "modeltester.h"
#include "ownmounts.h"
#include "replywait.h"
#include "stdoutcapture.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/common/bytecount.h"
#include "core/downloads/downloadingtablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "core/downloads/downloadsaver.h"
#include "core/downloads/videoplayermodel.h"
#include "core/fs/fileidentity.h"
#include "core/fs/filenames.h"
#include "core/fs/partrecord.h"
#include "core/net/apiclient.h"
#include "core/net/urls.h"
#include "core/operations/operationcall.h"
#include "core/store/persistencecontroller.h"
#include "core/transfers/folderchooser.h"
#include "core/transfers/linkcode.h"
#include "core/transfers/transferroles.h"
#include "state.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace nuvexa;

namespace {

using test::sha;

// Set in the run of this program that plays a case on a mount of its own (a small disk, a memory
// stick's folder): the case it plays, as "function:row".
constexpr char kOwnMounts[] = "NUVEXA_DOWNLOAD_OWN_MOUNTS";

class FakeChooser : public FolderChooser {
public:
    std::optional<QString> answer;
    int calls = 0;
    // Answers at once, as a user picking `answer` (nullopt: Cancel).
    void chooseFolder(const QString &, std::function<void(const QString &)> chosen) override
    {
        ++calls;
        if (answer)
            chosen(*answer);
    }
};

struct RemoteFile {
    QString code;
    QString name;
    QString webLink;
    QString blob;
};

// The folder takes no new names from this thread while it lives, as a read-only folder takes
// none from its user: its write permission goes, and under root the thread also gives up the
// right to pass over permissions (a thread's own capability), which it takes back at the end.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &path) : m_path(QFile::encodeName(path))
    {
        m_ok = ::chmod(m_path.constData(), 0555) == 0;
        if (m_ok && ::geteuid() == 0)
            m_ok = m_dropped = setOverride(false);
    }
    ~ReadOnlyFolder()
    {
        if (m_dropped)
            setOverride(true);
        ::chmod(m_path.constData(), 0755);
    }
    bool ok() const { return m_ok; }

private:
    static bool setOverride(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        const quint32 bit = 1u << CAP_DAC_OVERRIDE;
        data[0].effective = on ? data[0].effective | bit : data[0].effective & ~bit;
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    QByteArray m_path;
    bool m_ok = false;
    bool m_dropped = false;
};

// The placing's calls that reach the disk, as the saver's test hook sees them on the placing's
// thread: in order, each with the path it concerns; one may be made to fail with an error
// number, and one may be held until the test lets it go.
struct PlacingCalls {
    using Call = DownloadSaver::FileCall;
    std::mutex mutex;
    std::condition_variable changed;
    QList<QPair<Call, QString>> seen;
    std::map<Call, int> fail;
    std::optional<Call> hold;
    int held = 0;  // calls stopped at `hold` so far
    bool released = false;
    std::chrono::milliseconds delay{0};  // each rename takes this long first
    bool partThereAtDataSync = false;
    std::atomic<bool> renamed = false;  // a rename has begun
    std::atomic<int> ticks = 0;  // turns of the window's event loop, as the test counts them
    QList<int> ticksInRenames;  // the turns while each rename took its time

    static std::shared_ptr<PlacingCalls> hook()
    {
        auto calls = std::make_shared<PlacingCalls>();
        DownloadSaver::setFileCallHook([calls](Call call, const QString &path) {
            std::unique_lock lock(calls->mutex);
            calls->seen.append({call, path});
            if (call == Call::SyncData)
                calls->partThereAtDataSync = QFileInfo(path).isFile();
            if (call == calls->hold) {
                ++calls->held;
                calls->changed.notify_all();
                calls->changed.wait(lock, [&] { return calls->released; });
            }
            if (call == Call::Rename)
                calls->renamed.store(true);
            if (call == Call::Rename && calls->delay.count() > 0) {
                const int before = calls->ticks.load();
                lock.unlock();
                std::this_thread::sleep_for(calls->delay);
                lock.lock();
                calls->ticksInRenames.append(calls->ticks.load() - before);
            }
            const auto failed = calls->fail.find(call);
            return failed == calls->fail.end() ? 0 : failed->second;
        });
        return calls;
    }
    int heldCount()
    {
        std::lock_guard lock(mutex);
        return held;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    QList<QPair<Call, QString>> calls()
    {
        std::lock_guard lock(mutex);
        return seen;
    }
};

// Takes the saver's test hook off at the end of the scope, letting go of any call it holds.
struct PlacingHook {
    std::shared_ptr<PlacingCalls> calls = PlacingCalls::hook();
    ~PlacingHook()
    {
        calls->release();
        DownloadSaver::setFileCallHook({});
    }
    PlacingCalls *operator->() const { return calls.get(); }
};

}  // namespace

class TestDownloadModel : public QObject {
    Q_OBJECT

    std::unique_ptr<test::EmulatorFixture> m_emu;
    std::unique_ptr<PersistenceController> m_store;
    std::unique_ptr<QTemporaryDir> m_folder;
    RemoteFile m_small, m_big, m_locked;
    RemoteFile m_fast;  // a large file, made by the first test that needs it
    QString m_sharedFolderLink;

    emu::Emulator &emu() { return m_emu->emulator(); }

    RemoteFile addFile(const QString &name, long long size, const std::string &parent = "0")
    {
        auto node = emu().state().createFile("1001", parent, name.toStdString(), {size, ""});
        if (!node)
            return {};
        RemoteFile f;
        f.code = QString::fromStdString(node->code);
        f.name = name;
        f.webLink = m_emu->baseUrl() + QStringLiteral("file/") + f.code;
        f.blob = QString::fromStdString(emu().state().blobPath(node->code));
        return f;
    }

    QStringList folderFiles() const
    {
        return QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A model set up as the download dialog leaves it: folder chosen, store handed over.
    std::unique_ptr<DownloadModel> newModel()
    {
        auto m = std::make_unique<DownloadModel>();
        m->setCurrentPopupSystemSavingLocation(m_folder->path());
        m->setContext(m_store.get());
        return m;
    }

    // Another program's new file at `path` holding `content`, in the inode of the file that was
    // there: ext4 hands a freed inode to the next new file at once; where this file system did
    // not, the old inode is put back at its name and written over, which is the same thing to
    // anyone who looks.
    static void replaceKeepingInode(const QString &path, const QByteArray &content)
    {
        const QByteArray name = QFile::encodeName(path);
        const QByteArray kept = name + ".kept";
        struct stat before {};
        QCOMPARE(::stat(name.constData(), &before), 0);
        QCOMPARE(::link(name.constData(), kept.constData()), 0);
        QCOMPARE(::unlink(name.constData()), 0);
        const auto write = [&](int flags) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly | QIODevice::OpenMode(flags)) && f.write(content) == content.size();
        };
        QVERIFY(write(QIODevice::NewOnly));
        struct stat made {};
        QCOMPARE(::stat(name.constData(), &made), 0);
        if (made.st_ino != before.st_ino) {
            QCOMPARE(::unlink(name.constData()), 0);
            QCOMPARE(::link(kept.constData(), name.constData()), 0);
            QVERIFY(write(QIODevice::Truncate));
        }
        QCOMPARE(::unlink(kept.constData()), 0);
        QCOMPARE(::stat(name.constData(), &made), 0);
        QCOMPARE(made.st_ino, before.st_ino);
        QCOMPARE(made.st_nlink, nlink_t(1));
    }

    int recordCount()
    {
        const auto rows = m_store->fetchDownloaded(test::EmulatorFixture::demoEmail());
        return rows ? int(rows->size()) : -1;
    }

    std::vector<emu::RecordedRequest> requestsTo(const std::string &prefix)
    {
        std::vector<emu::RecordedRequest> out;
        for (const auto &r : emu().requests())
            if (r.path.rfind(prefix, 0) == 0)
                out.push_back(r);
        return out;
    }

    QString keyOf(const RemoteFile &f)
    {
        return m_emu->baseUrl() + QStringLiteral("storage/") + f.code + QLatin1Char('/')
            + QString::fromUtf8(QUrl::toPercentEncoding(f.name, {}, "."));
    }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<test::EmulatorFixture>();
        QVERIFY(m_emu->ok());
        m_small = addFile(QStringLiteral("small.bin"), 200 * 1000);
        m_big = addFile(QStringLiteral("big.bin"), 16LL << 20);
        m_locked = addFile(QStringLiteral("locked.bin"), 1000);
        emu().state().update("1001", m_locked.code.toStdString(), [](emu::Node &n) { n.password = "pw"; });

        m_store = std::make_unique<PersistenceController>(true);
        UserEntity user;
        user.email = test::EmulatorFixture::demoEmail();
        user.userId = QUuid::createUuid();
        QVERIFY(m_store->insertUser(user));
    }

    void init()
    {
        m_emu->signIn();
        Settings::instance().setText(keys::Language, QStringLiteral("en"));
        m_folder = std::make_unique<QTemporaryDir>();
        emu().clearFaults();
        emu().clearRequests();
        m_store->deleteAllDownloaded();
    }

    void newModelDefaults()
    {
        DownloadModel m;
        QVERIFY(!m.isShowAlert() && !m.isLoadingData() && !m.successGetLinkStorage());
        QVERIFY(!m.isShowAlertPopupDownloadFileInFolder() && !m.isLoadingFileInFolderData());
        QVERIFY(!m.defaultSystemSavingLocation());
        QVERIFY(m.alertMsg().isEmpty() && m.alertPopupDownloadFileInFolderMsg().isEmpty());
        QVERIFY(m.currentPopupSystemSavingLocation().isEmpty());
        QVERIFY(m.listDownloadingFile().isEmpty() && m.listFileFromFolder().isEmpty());
        QVERIFY(m.listFileSelectedToDownload().isEmpty());
        QVERIFY(m.context() == nullptr);
        QCOMPARE(m.urlSession(), m.urlSession());
        // Settings-backed members follow the store at once.
        Settings::instance().setText(keys::Token, QStringLiteral("later"));
        QCOMPARE(m.logToken(), QStringLiteral("later"));
        // An equal value still notifies.
        QSignalSpy spy(&m, &DownloadModel::isShowAlertChanged);
        m.setIsShowAlert(false);
        QCOMPARE(spy.count(), 1);
    }

    void folderChooser()
    {
        DownloadModel m;
        FakeChooser chooser;
        m.setFolderChooser(&chooser);
        chooser.answer = std::nullopt;
        m.setSavingSystemLocation();
        QCOMPARE(m.currentPopupSystemSavingLocation(), QString());
        chooser.answer = m_folder->path() + QLatin1Char('/');
        m.setSavingSystemLocation();
        QCOMPARE(m.currentPopupSystemSavingLocation(), QDir::cleanPath(m_folder->path()));
        chooser.answer = std::nullopt;
        m.setSavingSystemLocation();
        QCOMPARE(m.currentPopupSystemSavingLocation(), QDir::cleanPath(m_folder->path()));
        QCOMPARE(chooser.calls, 3);
    }

    void singleLinkDownloadsAndRecords()
    {
        auto m = newModel();
        DownloadingTableModel table(m.get());
        test::attachModelTester(&table);
        QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
        m->getStorageDownloadLink(m_small.webLink, QString());
        QVERIFY(m->isLoadingData());
        QTRY_VERIFY(m->isShowAlert());
        QCOMPARE(m->alertMsg(), QStringLiteral("Downloading"));
        QVERIFY(m->successGetLinkStorage());
        QCOMPARE(inserted.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(table.rowCount(), 0);
        QVERIFY(!m->isLoadingData());

        QCOMPARE(folderFiles(), QStringList{m_small.name});
        QCOMPARE(sha(m_folder->filePath(m_small.name)), sha(m_small.blob));
        const auto rows = m_store->fetchDownloaded(test::EmulatorFixture::demoEmail());
        QVERIFY(rows && rows->size() == 1);
        QCOMPARE(rows->first().name, m_small.name);
        QCOMPARE(rows->first().linkCode, m_small.webLink);
        QCOMPARE(rows->first().location, m_folder->path());
        QCOMPARE(rows->first().size, QStringLiteral("200 KB"));

        // The single-link form: its own session header, no cookie, "zipflag" 0.
        const auto sent = requestsTo("/api/session/download");
        QCOMPARE(sent.size(), size_t(1));
        QVERIFY(sent[0].headers.count("Cookie") == 0);
        QCOMPARE(QString::fromStdString(sent[0].headers.find("Vareda-Zezidaz-ed")->second),
                 Settings::instance().logSessionId());
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(sent[0].body)).object();
        QCOMPARE(body.value("zipflag").toInt(-1), 0);
        QCOMPARE(body.value("url").toString(), m_small.webLink);
        QCOMPARE(body.value("password").toString(), QString());
        QCOMPARE(body.value("token").toString(), Settings::instance().logToken());
        // The storage address was handed out as http:// and fetched over https.
        QVERIFY(requestsTo("/storage/").size() == 1);
    }

    void singleLinkRefusals_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unknown file (404)") << 0 << "File not found";
        QTest::newRow("wrong password (200 with a failure)") << 1 << "Wrong password";
        QTest::newRow("expired session (201)") << 2 << "Session expired";
        QTest::newRow("folder link, nothing sent") << 3 << "Can not download folder!";
        QTest::newRow("body not JSON") << 4 << "Server error";
        QTest::newRow("no service") << 5 << "Could not connect to the server.";
        QTest::newRow("http address refused") << 6 << "Server error";
    }
    void singleLinkRefusals()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        auto m = newModel();
        QString link = m_locked.webLink;
        QString password = QStringLiteral("nope");
        const QString api = Settings::instance().logApiUrl();
        if (kind == 0)
            link = m_emu->baseUrl() + QStringLiteral("file/NoSuchFile12");
        if (kind == 2)
            emu().expireAllSessions();
        if (kind == 3)
            link = m_emu->baseUrl() + QStringLiteral("folder/DemoDocs0001");
        if (kind == 4) {
            m_emu->nonJson("/api/session/download", "<html>maintenance</html>");
        }
        if (kind == 5)
            Settings::instance().setText(keys::ApiUrl, QStringLiteral("https://127.0.0.1:1/"));
        if (kind == 6) {
            m_emu->reply("/api/session/download", 200, "{\"location\":\"ftp://127.0.0.1/storage/x/y\"}");
        }
        m->getStorageDownloadLink(link, password);
        QTRY_VERIFY(m->isShowAlert());
        Settings::instance().setText(keys::ApiUrl, api);
        QCOMPARE(m->alertMsg(), expected);
        QVERIFY(m->listDownloadingFile().isEmpty());
        QVERIFY(!m->successGetLinkStorage());
        QTRY_VERIFY(!m->isLoadingData());
        if (kind == 3)
            QVERIFY(requestsTo("/api/").empty());
        QVERIFY(folderFiles().isEmpty());
    }

    void passwordSentUnchanged()
    {
        auto m = newModel();
        m->getStorageDownloadLink(m_locked.webLink, QStringLiteral("pw"));
        QTRY_VERIFY(m->isShowAlert());
        QCOMPARE(m->alertMsg(), QStringLiteral("Downloading"));
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(sha(m_folder->filePath(m_locked.name)), sha(m_locked.blob));
    }

    void multiLinkReportsEveryOutcome()
    {
        auto m = newModel();
        m->setListFileSelectedToDownload(
            {m_small.webLink, m_emu->baseUrl() + QStringLiteral("file/NoSuchFile12"), m_big.webLink});
        m->getStorageDownloadMultiLink(m->listFileSelectedToDownload());
        QVERIFY(m->isShowAlertPopupDownloadFileInFolder());
        QCOMPARE(m->alertPopupDownloadFileInFolderMsg(), QStringLiteral("Downloading"));
        QVERIFY(m->isLoadingFileInFolderData());
        // The user dismisses the sheet before the replies arrive: the refusal brings it back.
        m->setIsShowAlertPopupDownloadFileInFolder(false);
        QTRY_VERIFY(!m->isLoadingFileInFolderData());
        QVERIFY(m->isShowAlertPopupDownloadFileInFolder());
        QCOMPARE(m->alertPopupDownloadFileInFolderMsg(), QStringLiteral("File not found"));
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(folderFiles(), (QStringList{m_big.name, m_small.name}));
        QCOMPARE(sha(m_folder->filePath(m_big.name)), sha(m_big.blob));
        QCOMPARE(recordCount(), 2);
        for (const auto &r : requestsTo("/api/session/download")) {
            QVERIFY(r.headers.count("Cookie") == 1);
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
            QCOMPARE(body.keys(), (QStringList{"password", "token", "url"}));
        }
    }

    // A call keeps the folder, the store and the user of the moment it was asked for: what the
    // model holds when its addresses answer (another folder, no store, another user) changes
    // nothing of its downloads.
    void callKeepsWhatItWasAskedWith_data()
    {
        QTest::addColumn<bool>("single");
        QTest::newRow("single link") << true;
        QTest::newRow("link list") << false;
    }
    void callKeepsWhatItWasAskedWith()
    {
        QFETCH(bool, single);
        auto m = newModel();
        const QString user = m->logUserEmail();
        QTemporaryDir later;
        emu::Fault held;
        held.stall = true;
        held.times = single ? 1 : 2;
        emu().addFault("/api/session/download", held);
        if (single)
            m->getStorageDownloadLink(m_small.webLink, QString());
        else
            m->getStorageDownloadMultiLink({m_small.webLink, m_big.webLink});
        QTRY_COMPARE(requestsTo("/api/session/download").size(), size_t(held.times));
        m->setCurrentPopupSystemSavingLocation(later.path());
        m->setContext(nullptr);
        const auto restoreUser = qScopeGuard([&m, user] { m->setLogUserEmail(user); });
        m->setLogUserEmail(QStringLiteral("someone.else@example.com"));
        emu().clearFaults();
        const QStringList expected = single ? QStringList{m_small.name} : QStringList{m_big.name, m_small.name};
        QTRY_COMPARE_WITH_TIMEOUT(recordCount(), int(expected.size()), 30000);
        QCOMPARE(folderFiles(), expected);
        QVERIFY(QDir(later.path()).isEmpty());
        QTRY_VERIFY(m->listDownloadingFile().isEmpty());
    }

    // A call given its target downloads there, whatever the published members hold when it is
    // asked for: the files go into the given folder and are recorded in the given store for the
    // given user.
    void callGoesWhereItsTargetSays_data()
    {
        QTest::addColumn<bool>("single");
        QTest::newRow("single link") << true;
        QTest::newRow("link list") << false;
    }
    void callGoesWhereItsTargetSays()
    {
        QFETCH(bool, single);
        QTemporaryDir published;
        auto m = std::make_unique<DownloadModel>();
        m->setCurrentPopupSystemSavingLocation(published.path());
        m->setContext(nullptr);
        const QString user = m->logUserEmail();
        const auto restoreUser = qScopeGuard([&m, user] { m->setLogUserEmail(user); });
        m->setLogUserEmail(QStringLiteral("someone.else@example.com"));
        const DownloadTarget target{m_folder->path(), m_store.get(), test::EmulatorFixture::demoEmail(), {}, {}};
        if (single)
            m->getStorageDownloadLink(m_small.webLink, QString(), target);
        else
            m->getStorageDownloadMultiLink({m_small.webLink, m_big.webLink}, target);
        const QStringList expected = single ? QStringList{m_small.name} : QStringList{m_big.name, m_small.name};
        QTRY_COMPARE_WITH_TIMEOUT(recordCount(), int(expected.size()), 30000);
        QCOMPARE(folderFiles(), expected);
        QVERIFY(QDir(published.path()).isEmpty());
        QTRY_VERIFY(m->listDownloadingFile().isEmpty());
    }

    // Sign-out during a pick of a hundred links: the requests not yet sent never leave with the
    // old account's token.
    void signOutDropsAddressRequestsNotYetSent()
    {
        m_emu->stall("/api/session/download");
        auto m = newModel();
        const QString missing = m_emu->baseUrl() + QStringLiteral("file/NoSuchFile12");
        m->setListFileSelectedToDownload(QStringList(100, missing));
        m->getStorageDownloadMultiLink(m->listFileSelectedToDownload());
        QTRY_VERIFY(!requestsTo("/api/session/download").empty());
        m->cancelAll();
        QVERIFY(!m->isLoadingFileInFolderData());
        emu().clearFaults();
        // A pick made after the sign-out is sent after whatever the old one still had to send.
        m->setListFileSelectedToDownload({missing});
        m->getStorageDownloadMultiLink(m->listFileSelectedToDownload());
        QTRY_VERIFY(!m->isLoadingFileInFolderData());
        // At most the six that were out, and the new pick's one.
        const size_t sent = requestsTo("/api/session/download").size();
        QVERIFY2(sent <= 7, qPrintable(QString::number(sent)));
        QCOMPARE(m->alertPopupDownloadFileInFolderMsg(), QStringLiteral("File not found"));
        QVERIFY(m->listDownloadingFile().isEmpty());
    }

    void multiLinkFailureIsConnectionError()
    {
        auto m = newModel();
        m_emu->nonJson("/api/session/download", "<html>oops</html>");
        Settings::instance().setText(keys::Language, QStringLiteral("vi"));
        m->setListFileSelectedToDownload({m_small.webLink});
        m->getStorageDownloadMultiLink(m->listFileSelectedToDownload());
        QTRY_VERIFY(!m->isLoadingFileInFolderData());
        QCOMPARE(m->alertPopupDownloadFileInFolderMsg(),
                 localized(QStringLiteral("Connection error"), Language::vietnamese));
        QVERIFY(m->alertPopupDownloadFileInFolderMsg() != QStringLiteral("Connection error"));
    }

    // The link list's address requests, sent on the request thread, keep the limits of every API
    // request: a reply that trickles ends as a time-out within the client's total limit (set
    // short here), one past the size cap fails without being read cut, and a large one under the
    // cap is read whole. The diagnostic line tells the failures apart.
    void linkListRepliesKeepTheRequestLimits_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("totalMs");
        QTest::addColumn<QString>("diagnostic");  // empty: the address is taken
        QTest::newRow("trickling") << "trickle" << 1500 << "The request timed out.";
        QTest::newRow("past the cap, in chunks") << "huge" << 120000 << "The server's reply is too large.";
        QTest::newRow("2 MiB with its location") << "padded" << 120000 << "";
    }
    void linkListRepliesKeepTheRequestLimits()
    {
        QFETCH(QString, reply);
        QFETCH(int, totalMs);
        QFETCH(QString, diagnostic);
        ApiClient &api = ApiClient::shared();
        const int totalLimit = api.totalTimeout();
        api.setTotalTimeout(totalMs);
        const auto restore = qScopeGuard([&api, totalLimit] { api.setTotalTimeout(totalLimit); });
        const std::string path = "/api/session/download";
        if (reply == QLatin1String("trickle")) {
            m_emu->trickle(path, 5);
        } else if (reply == QLatin1String("huge")) {
            m_emu->largeJson(path, 100'000'000, false);
        } else {
            // The address after 2 MiB of white space: cut at any point before it, the reply
            // cannot be read.
            QString location = keyOf(m_small);
            location.replace(QLatin1String("https://"), QLatin1String("http://"));
            const QByteArray body = "{" + QByteArray(2 << 20, ' ') + "\"location\":\"" + location.toUtf8() + "\"}";
            m_emu->reply(path, 200, body.toStdString());
        }
        auto m = newModel();
        QStringList lines;
        {
            test::StdoutCapture out;
            m->getStorageDownloadMultiLink({m_small.webLink});
            QTRY_VERIFY_WITH_TIMEOUT(!m->isLoadingFileInFolderData(), 30000);
            lines = out.lines();
        }
        if (diagnostic.isEmpty()) {
            QCOMPARE(m->alertPopupDownloadFileInFolderMsg(), QStringLiteral("Downloading"));
            QTRY_COMPARE_WITH_TIMEOUT(recordCount(), 1, 30000);
            QCOMPARE(folderFiles(), QStringList{m_small.name});
            QCOMPARE(sha(m_folder->filePath(m_small.name)), sha(m_small.blob));
            return;
        }
        QVERIFY2(lines.contains(diagnostic), qPrintable(lines.join('\n')));
        QCOMPARE(m->alertPopupDownloadFileInFolderMsg(), QStringLiteral("Connection error"));
        QVERIFY(m->listDownloadingFile().isEmpty());
        QVERIFY(requestsTo("/storage/").empty());
        QVERIFY(folderFiles().isEmpty());
    }

    // The session ends after the first of many address requests: the rest of the list is not
    // sent, the message gives the service's words once with the count of links that started
    // nothing, and the user stays signed in.
    void sessionEndStopsTheLinkList()
    {
        constexpr size_t kInFlight = 6;  // the link list's address requests out at once
        constexpr int kLinks = 60;
        emu().addFault("/api/session/download", emu::Fault{});  // the first is answered as usual
        m_emu->expireSession("/api/session/download", -1);
        auto m = newModel();
        OperationCall *call = m->getStorageDownloadMultiLink(QStringList(kLinks, m_small.webLink));
        QVERIFY(call);
        QSignalSpy ended(call, &OperationCall::finished);
        QTRY_VERIFY_WITH_TIMEOUT(!m->isLoadingFileInFolderData(), 30000);
        // The dialog that follows the call is told the same.
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(ended.first().at(0).value<OperationResult>().message,
                 QStringLiteral("Session expired\nFiles not started: %1").arg(kLinks - 1));
        const size_t sent = requestsTo("/api/session/download").size();
        // The one answered, the first refused, and at most those already out beside it.
        QVERIFY2(sent <= 2 + kInFlight, qPrintable(QString::number(sent)));
        QTRY_COMPARE(m->alertPopupDownloadFileInFolderMsg(),
                     QStringLiteral("Session expired\nFiles not started: %1").arg(kLinks - 1));
        QVERIFY(m->isShowAlertPopupDownloadFileInFolder());
        QVERIFY(Settings::instance().logIsLogin());
        QTRY_COMPARE_WITH_TIMEOUT(recordCount(), 1, 30000);
        QCOMPARE(folderFiles(), QStringList{m_small.name});
        // Told in the interface language.
        Settings::instance().setText(keys::Language, QStringLiteral("vi"));
        emu().clearRequests();
        m_emu->expireSession("/api/session/download", -1);
        m->getStorageDownloadMultiLink(QStringList(3, m_small.webLink));
        QTRY_VERIFY_WITH_TIMEOUT(!m->isLoadingFileInFolderData(), 30000);
        QTRY_COMPARE(m->alertPopupDownloadFileInFolderMsg(),
                     QStringLiteral("Session expired\n")
                         + localized(QStringLiteral("Files not started: %1"), Language::vietnamese).arg(3));
        QVERIFY(localized(QStringLiteral("Files not started: %1"), Language::vietnamese)
                != QStringLiteral("Files not started: %1"));
    }

    void nameClashKeepsBothFiles()
    {
        {
            QFile existing(m_folder->filePath(m_small.name));
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write("mine");
        }
        auto m = newModel();
        m->getStorageDownloadLink(m_small.webLink, QString());
        QTRY_VERIFY(m->isShowAlert());
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(folderFiles(), (QStringList{QStringLiteral("small (1).bin"), m_small.name}));
        QFile mine(m_folder->filePath(m_small.name));
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), QByteArray("mine"));
        QCOMPARE(sha(m_folder->filePath("small (1).bin")), sha(m_small.blob));
        const auto rows = m_store->fetchDownloaded(test::EmulatorFixture::demoEmail());
        QVERIFY(rows && rows->size() == 1);
        QCOMPARE(rows->first().name, QStringLiteral("small (1).bin"));
    }

    void hostileNamesStayInside_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        QTest::newRow("parent") << "../x"
                                << "x";
        QTest::newRow("nested") << "a/b"
                                << "b";
        QTest::newRow("dot") << "."
                             << "download";
        QTest::newRow("dotdot") << ".."
                                << "download";
        QTest::newRow("control") << QStringLiteral("a\x01"
                                                   "b")
                                 << "a_b";
        // A shared dotfile would run at the next login shell: no saved name starts with ".".
        QTest::newRow("dotfile") << ".bash_profile"
                                 << "bash_profile";
        QTest::newRow("dots before a name") << "...x"
                                            << "x";
        QTest::newRow("traversal to a dotfile") << "../../.bashrc"
                                                << "bashrc";
        QTest::newRow("dots only") << "...."
                                   << "download";
    }
    void hostileNamesStayInside()
    {
        QFETCH(QString, name);
        QFETCH(QString, saved);
        const RemoteFile f = addFile(name, 1234);
        QVERIFY(!f.code.isEmpty());
        QDir(m_folder->path()).mkdir("inner");
        auto m = newModel();
        m->setCurrentPopupSystemSavingLocation(m_folder->filePath("inner"));
        m->getStorageDownloadLink(f.webLink, QString());
        QTRY_VERIFY(m->isShowAlert());
        QCOMPARE(m->alertMsg(), QStringLiteral("Downloading"));
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(QDir(m_folder->filePath("inner")).entryList(QDir::Files | QDir::Hidden), QStringList{saved});
        QCOMPARE(sha(m_folder->filePath("inner/" + saved)), sha(f.blob));
        QVERIFY(folderFiles().isEmpty());  // nothing outside the chosen folder
    }

    void storageRefusalLeavesNoFileAndNoRecord_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("403") << 403;
    }
    void storageRefusalLeavesNoFileAndNoRecord()
    {
        QFETCH(int, status);
        m_emu->replyAs("/storage/", status, "<html><body>Not here</body></html>", "text/html");
        auto m = newModel();
        m->getStorageDownloadLink(m_small.webLink, QString());
        const QString key = keyOf(m_small);
        QTRY_VERIFY(m->listDownloadingFile().contains(key));
        QTRY_COMPARE(m->listDownloadingFile().value(key).state, DownloadState::waiting);
        QVERIFY(m->listDownloadingFile().value(key).shownError().contains(QString::number(status)));
        QVERIFY(folderFiles().isEmpty());
        QCOMPARE(recordCount(), 0);
    }

    // A failed row's reason is read in the language of the moment, not kept in the one it
    // failed in; what the system said (the status) stays as it was.
    void failureReasonFollowsTheLanguage()
    {
        m_emu->replyAs("/storage/", 404, "<html><body>Not here</body></html>", "text/html");
        auto m = newModel();
        DownloadingTableModel table(m.get());
        m->getStorageDownloadLink(m_small.webLink, QString());
        QTRY_COMPARE(table.rowCount(), 1);
        const QModelIndex status = table.index(0, DownloadingTableModel::StateColumn);
        QTRY_VERIFY(!status.data(DownloadingTableModel::ErrorRole).toString().isEmpty());
        const QString reason = QStringLiteral("The storage host answered with HTTP status %1; nothing was saved.");
        const QString english = reason.arg(404);
        const QString vietnamese = localized(reason, Language::vietnamese).arg(404);
        QVERIFY(vietnamese != english && vietnamese.contains(QStringLiteral("404")));
        QCOMPARE(status.data(DownloadingTableModel::ErrorRole).toString(), english);
        QCOMPARE(status.data(Qt::ToolTipRole).toString(), english);
        LocalizationService::shared().setLanguage(Language::vietnamese);
        QCOMPARE(status.data(DownloadingTableModel::ErrorRole).toString(), vietnamese);
        QCOMPARE(status.data(Qt::ToolTipRole).toString(), vietnamese);
        LocalizationService::shared().setLanguage(Language::english_us);
        QCOMPARE(status.data(DownloadingTableModel::ErrorRole).toString(), english);
    }

    // The folder stops taking new names while the downloads run (made read-only): the finished
    // bodies cannot be moved into place, the rows fail with the reason and keep their partial
    // files. Once it takes writes again, a retry saves its file, and the sign-out or the quit
    // step leaves no partial file of the others.
    void unmovableBodyLeavesNoPartialFile_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("sign-out") << false;
        QTest::newRow("quit") << true;
    }
    void unmovableBodyLeavesNoPartialFile()
    {
        QFETCH(bool, quit);
        QList<RemoteFile> files;
        for (int i = 1; i <= 3; ++i)
            files << addFile(QStringLiteral("%1-kept-%2.bin").arg(QString::fromLatin1(QTest::currentDataTag())).arg(i),
                             1 << 20);
        QStringList links, parts;
        for (const RemoteFile &f : files) {
            links << f.webLink;
            parts << f.name + QStringLiteral(".part");
        }
        parts.sort();
        m_emu->stall("/storage/");
        auto m = newModel();
        m->getStorageDownloadMultiLink(links);
        QTRY_COMPARE(folderFiles(), parts);
        {
            ReadOnlyFolder readOnly(m_folder->path());
            QVERIFY(readOnly.ok());
            emu().clearFaults();
            for (const RemoteFile &f : files)
                QTRY_COMPARE_WITH_TIMEOUT(m->listDownloadingFile().value(keyOf(f)).shownError(),
                                          QStringLiteral("The save folder cannot be written to."), 30000);
            for (const RemoteFile &f : files)
                QCOMPARE(m->listDownloadingFile().value(keyOf(f)).state, DownloadState::waiting);
            QCOMPARE(folderFiles(), parts);
        }

        // Writable again: the retry fetches the file whole and its old partial file goes.
        m->downloadFileAtUrl(keyOf(files[0]));
        QTRY_VERIFY_WITH_TIMEOUT(!m->listDownloadingFile().contains(keyOf(files[0])), 30000);
        QCOMPARE(sha(m_folder->filePath(files[0].name)), sha(files[0].blob));
        QCOMPARE(folderFiles(), (QStringList{files[0].name, parts[1], parts[2]}));

        if (quit) {
            m->writeFinishedRecords();
            m->removeUnfinishedFiles();
        } else {
            m->cancelAll();
        }
        QCOMPARE(folderFiles(), QStringList{files[0].name});
        QCOMPARE(recordCount(), 1);
    }

    void cutConnectionThenResume()
    {
        m_emu->dropAfter("/storage/", 3 << 20);
        auto m = newModel();
        m->getStorageDownloadLink(m_big.webLink, QString());
        const QString key = keyOf(m_big);
        QTRY_VERIFY(m->listDownloadingFile().contains(key));
        QTRY_COMPARE(m->listDownloadingFile().value(key).state, DownloadState::paused_network_error);
        // The partial data stays for the resume.
        QCOMPARE(folderFiles(), QStringList{m_big.name + ".part"});
        const qint64 have = QFileInfo(m_folder->filePath(m_big.name + ".part")).size();
        QVERIFY(have > 0);

        emu().clearRequests();
        m->resume(key);
        QCOMPARE(m->listDownloadingFile().value(key).state, DownloadState::downloading);
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(folderFiles(), QStringList{m_big.name});
        QCOMPARE(sha(m_folder->filePath(m_big.name)), sha(m_big.blob));
        const auto sent = requestsTo("/storage/");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(QString::fromStdString(sent[0].headers.find("Range")->second), QStringLiteral("bytes=%1-").arg(have));
        QVERIFY(sent[0].headers.count("If-Range") == 1);
        QCOMPARE(recordCount(), 1);
    }

    // A resume continues the same file or none: a 206 of another version (a host that ignored
    // If-Range for a changed file, one whose ETag stays while its file grows, one that drops the
    // ETag its first answer gave, or one of another Last-Modified) writes nothing, and the file
    // is fetched whole once more, from its first byte; the file saved and recorded is the host's
    // file as it is now. A resume of the same file stays one Range request, by its ETag or,
    // from a host that gives none, by its Last-Modified. A file whose only validator is a weak
    // ETag is not resumed: it is fetched whole.
    void resumeOfAnotherVersionFetchesTheFileWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qlonglong>("hostSize");  // the host's file at the resume (0: unchanged)
        QTest::addColumn<bool>("ignoreIfRange");
        QTest::addColumn<QByteArray>("firstEtag");  // the host's ETag in its first answer (empty: the file's own)
        QTest::addColumn<QByteArray>("resumeEtag");  // and in its answer to the resume
        // "etag": the host validates by ETag; "no etag": its answer to the resume has none;
        // "date": it gives Last-Modified only, in both answers.
        QTest::addColumn<QString>("validation");
        QTest::addColumn<bool>("resumed");  // the second request asks for the rest by Range
        const qlonglong size = 2097152;
        QTest::newRow("same file") << "same.bin" << 0LL << false << QByteArray() << QByteArray() << "etag" << true;
        QTest::newRow("another ETag, If-Range ignored")
            << "changed.bin" << size << true << QByteArray() << QByteArray("\"changed\"") << "etag" << true;
        QTest::newRow("another total, same ETag") << "grown.bin" << size + 65536 << false << QByteArray("\"fixed\"")
                                                  << QByteArray("\"fixed\"") << "etag" << true;
        QTest::newRow("206 without the first ETag, If-Range ignored")
            << "untagged.bin" << size << true << QByteArray() << QByteArray() << "no etag" << true;
        QTest::newRow("weak ETag only") << "weak.bin" << 0LL << false << QByteArray("W/\"w1\"")
                                        << QByteArray("W/\"w1\"") << "etag" << false;
        QTest::newRow("Last-Modified only")
            << "dated.bin" << 0LL << false << QByteArray() << QByteArray() << "date" << true;
        QTest::newRow("Last-Modified only, another date, If-Range ignored")
            << "redated.bin" << size << true << QByteArray() << QByteArray() << "date" << true;
    }
    void resumeOfAnotherVersionFetchesTheFileWhole()
    {
        QFETCH(QString, name);
        QFETCH(qlonglong, hostSize);
        QFETCH(bool, ignoreIfRange);
        QFETCH(QByteArray, firstEtag);
        QFETCH(QByteArray, resumeEtag);
        QFETCH(QString, validation);
        QFETCH(bool, resumed);
        const bool byDate = validation == QLatin1String("date");
        const RemoteFile f = addFile(name, 2097152);
        QVERIFY(!f.code.isEmpty());
        QByteArray dated;
        if (byDate) {
            // Older than the host's clock by far: its Last-Modified is a validator.
            const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(f.blob).constData(), times, 0) == 0);
            dated = QLocale::c()
                        .toString(QFileInfo(f.blob).lastModified().toUTC(),
                                  QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                        .toLatin1();
        }
        const std::string storage = "/storage/" + f.code.toStdString() + "/";
        emu::Fault cut;
        cut.dropAfterBytes = 720000;
        cut.etag = firstEtag.toStdString();
        cut.lastModifiedOnly = byDate;
        emu().addFault(storage, cut);
        auto m = newModel();
        m->getStorageDownloadLink(f.webLink, QString());
        const QString key = keyOf(f);
        QTRY_VERIFY(m->listDownloadingFile().contains(key));
        QTRY_COMPARE_WITH_TIMEOUT(m->listDownloadingFile().value(key).state, DownloadState::paused_network_error,
                                  30000);
        const QString part = m_folder->filePath(f.name + ".part");
        const qint64 have = QFileInfo(part).size();
        QVERIFY(have > 0 && have <= 720000);

        if (hostSize > 0) {
            // Another version at the host, the same first bytes or not.
            QByteArray now(hostSize, '\0');
            for (qint64 i = 0; i < hostSize; ++i)
                now[i] = char((i * 131 + 7) % 251);
            QFile blob(f.blob);
            QVERIFY(blob.open(QIODevice::WriteOnly | QIODevice::Truncate) && blob.write(now) == hostSize);
        }
        if (ignoreIfRange || !resumeEtag.isEmpty() || validation != QLatin1String("etag")) {
            emu::Fault other;
            other.ignoreIfRange = ignoreIfRange;
            other.etag = resumeEtag.toStdString();
            other.noEtag = validation == QLatin1String("no etag");
            other.lastModifiedOnly = byDate;
            emu().addFault(storage, other);
        }
        m->resume(key);
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(folderFiles(), QStringList{f.name});
        QCOMPARE(sha(m_folder->filePath(f.name)), sha(f.blob));
        const auto rows = m_store->fetchDownloaded(test::EmulatorFixture::demoEmail());
        QVERIFY(rows && rows->size() == 1);
        QCOMPARE(rows->first().name, f.name);
        QCOMPARE(rows->first().location, m_folder->path());
        QCOMPARE(rows->first().size, formatFileByteCount(QFileInfo(f.blob).size()));

        // The first request, the resume by Range (or the whole file at once where there is
        // nothing to resume by), and the whole file once more only when the resume was
        // answered with another version.
        const auto sent = requestsTo(storage);
        QCOMPARE(sent.size(), size_t(hostSize > 0 ? 3 : 2));
        QVERIFY(sent[0].headers.count("Range") == 0);
        if (resumed) {
            QCOMPARE(QString::fromStdString(sent[1].headers.find("Range")->second),
                     QStringLiteral("bytes=%1-").arg(have));
            QVERIFY(sent[1].headers.count("If-Range") == 1);
            if (byDate)
                QCOMPARE(QByteArray::fromStdString(sent[1].headers.find("If-Range")->second), dated);
        } else {
            QVERIFY(sent[1].headers.count("Range") == 0);
            QVERIFY(sent[1].headers.count("If-Range") == 0);
        }
        if (hostSize > 0) {
            QVERIFY(sent[2].headers.count("Range") == 0);
            QVERIFY(sent[2].headers.count("If-Range") == 0);
        }
    }

    // No progress comes at a cut: the "Error network" row shows what its partial file holds of
    // the whole, after a first cut and after a resume cut again further on. A clean cut leaves
    // every byte sent in the file (40 %, then 80 %); a reset loses what the client had not read
    // yet, so the row follows the file, whatever it holds.
    void errorNetworkRowShowsWhatThePartHolds_data()
    {
        QTest::addColumn<bool>("cleanly");
        QTest::addColumn<QStringList>("percents");
        QTest::newRow("clean cuts at 40 % and 80 %") << true << QStringList{"40.0%", "80.0%"};
        QTest::newRow("resets") << false << QStringList();
    }
    void errorNetworkRowShowsWhatThePartHolds()
    {
        QFETCH(bool, cleanly);
        QFETCH(QStringList, percents);
        constexpr qint64 total = 2000000;
        constexpr qint64 cutAfter = 800000;
        const RemoteFile f = addFile(QStringLiteral("cut-twice-%1.bin").arg(cleanly), total);
        QVERIFY(!f.code.isEmpty());
        const std::string storage = "/storage/" + f.code.toStdString() + "/";
        auto m = newModel();
        DownloadingTableModel table(m.get());
        const QString key = keyOf(f);
        const QString part = m_folder->filePath(f.name + ".part");
        const auto shown = [&](int role) {
            return table.index(table.rowOf(key), DownloadingTableModel::StateColumn).data(role).toString();
        };
        qint64 had = 0;
        for (int cut = 0; cut < 2; ++cut) {
            emu::Fault fault;
            fault.dropAfterBytes = cutAfter;
            fault.dropCleanly = cleanly;
            emu().addFault(storage, fault);
            if (m->listDownloadingFile().contains(key)) {
                m->resume(key);
                QCOMPARE(m->listDownloadingFile().value(key).state, DownloadState::downloading);
            } else {
                m->getStorageDownloadLink(f.webLink, QString());
                QTRY_VERIFY(m->listDownloadingFile().contains(key));
            }
            QTRY_COMPARE_WITH_TIMEOUT(m->listDownloadingFile().value(key).state, DownloadState::paused_network_error,
                                      30000);
            QCOMPARE(shown(TransferRoles::StateTextRole), QStringLiteral("Error network"));
            const qint64 have = QFileInfo(part).size();
            if (cleanly)
                QCOMPARE(have, had + cutAfter);
            else
                QVERIFY2(have > had && have <= had + cutAfter, QByteArray::number(have).constData());
            QCOMPARE(shown(TransferRoles::ProgressTextRole),
                     transferProgressText(float(have) / float(total), formatFileByteCount(total)));
            if (!percents.isEmpty())
                QVERIFY2(shown(TransferRoles::ProgressTextRole).startsWith(percents.at(cut)),
                         qPrintable(shown(TransferRoles::ProgressTextRole)));
            QCOMPARE(m->listDownloadingFile().value(key).receivedBytes, have);
            had = have;
        }
        m->cancelAll();
    }

    // A host that answers a resume with less than the rest, and says so, or that sends more
    // than the range it names (in chunks, no length announced): nothing is saved, the row
    // stops as after a lost connection with what came inside the range in its partial file,
    // and Resume asks for the rest from there.
    void shortRangeIsACut_data()
    {
        QTest::addColumn<qlonglong>("pastRange");
        QTest::newRow("less than the rest") << 0LL;
        QTest::newRow("chunked, past its range") << 100000LL;
    }
    void shortRangeIsACut()
    {
        QFETCH(qlonglong, pastRange);
        const RemoteFile f = addFile(QStringLiteral("short-range.bin"), 2097152);
        QVERIFY(!f.code.isEmpty());
        const std::string storage = "/storage/" + f.code.toStdString() + "/";
        m_emu->dropAfter(storage, 720000);
        auto m = newModel();
        DownloadingTableModel table(m.get());
        m->getStorageDownloadLink(f.webLink, QString());
        const QString key = keyOf(f);
        QTRY_VERIFY(m->listDownloadingFile().contains(key));
        QTRY_COMPARE_WITH_TIMEOUT(m->listDownloadingFile().value(key).state, DownloadState::paused_network_error,
                                  30000);
        const QString part = m_folder->filePath(f.name + ".part");
        const qint64 have = QFileInfo(part).size();
        QVERIFY(have > 0 && have <= 720000);

        emu::Fault less;
        less.rangeBytes = 100000;
        less.pastRangeBytes = pastRange;
        emu().addFault(storage, less);
        m->resume(key);
        QCOMPARE(m->listDownloadingFile().value(key).state, DownloadState::downloading);
        QTRY_COMPARE_WITH_TIMEOUT(m->listDownloadingFile().value(key).state, DownloadState::paused_network_error,
                                  30000);
        QCOMPARE(table.index(table.rowOf(key), DownloadingTableModel::StateColumn).data().toString(),
                 QStringLiteral("Error network"));
        QCOMPARE(folderFiles(), QStringList{f.name + ".part"});
        QCOMPARE(recordCount(), 0);
        QFile blob(f.blob);
        QVERIFY(blob.open(QIODevice::ReadOnly));
        const QByteArray content = blob.readAll();
        {
            QFile held(part);
            QVERIFY(held.open(QIODevice::ReadOnly));
            QCOMPARE(held.size(), have + 100000);
            QVERIFY(held.readAll() == content.left(have + 100000));
        }

        m->resume(key);
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(folderFiles(), QStringList{f.name});
        QCOMPARE(sha(m_folder->filePath(f.name)), sha(f.blob));
        QCOMPARE(recordCount(), 1);
        const auto sent = requestsTo(storage);
        QCOMPARE(sent.size(), size_t(3));
        QCOMPARE(QString::fromStdString(sent[1].headers.find("Range")->second), QStringLiteral("bytes=%1-").arg(have));
        QCOMPARE(QString::fromStdString(sent[2].headers.find("Range")->second),
                 QStringLiteral("bytes=%1-").arg(have + 100000));
    }

    // The partial file replaced while the download waits for its resume, by a link, by a hard
    // link to a file outside, or by a new file at its name (given the same inode at once on
    // ext4): the resume writes nothing into it, the row fails with the reason, and what
    // replaced it stays, as it is.
    void resumeRefusesAReplacedPart_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::newRow("symbolic link") << QStringLiteral("symbolic");
        QTest::newRow("hard link") << QStringLiteral("hard");
        QTest::newRow("new file") << QStringLiteral("new");
    }
    void resumeRefusesAReplacedPart()
    {
        QFETCH(QString, replacement);
        QTemporaryDir outside;
        const QString victim = outside.filePath(QStringLiteral("victim.txt"));
        const QByteArray original(100, 'v');
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(original) == original.size());
        }
        const int records = recordCount();
        m_emu->dropAfter("/storage/", 3 << 20);
        auto m = newModel();
        m->getStorageDownloadLink(m_big.webLink, QString());
        const QString key = keyOf(m_big);
        QTRY_COMPARE(m->listDownloadingFile().value(key).state, DownloadState::paused_network_error);
        const QString part = m_folder->filePath(m_big.name + ".part");
        QVERIFY(QFile::remove(part));
        const QByteArray from = QFile::encodeName(victim), to = QFile::encodeName(part);
        if (replacement == QLatin1String("symbolic")) {
            QCOMPARE(::symlink(from.constData(), to.constData()), 0);
        } else if (replacement == QLatin1String("hard")) {
            QCOMPARE(::link(from.constData(), to.constData()), 0);
        } else {
            QFile f(part);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(original) == original.size());
        }

        emu().clearRequests();
        m->resume(key);
        QTRY_VERIFY_WITH_TIMEOUT(!m->listDownloadingFile().value(key).errorMessage.isEmpty(), 10000);
        const Downloading row = m->listDownloadingFile().value(key);
        QCOMPARE(row.state, DownloadState::waiting);
        QCOMPARE(row.shownError(), QStringLiteral("The partial file was changed by another program."));
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), original);
        QVERIFY(requestsTo("/storage/").empty());
        QCOMPARE(recordCount(), records);
        // What stands at the partial file's name is not the download's: it stays through the
        // refusal and through a new start of the row, which saves beside it.
        const auto replacementStays = [&] {
            struct stat st {};
            if (::lstat(to.constData(), &st) != 0)
                return false;
            if (replacement == QLatin1String("symbolic"))
                return S_ISLNK(st.st_mode);
            QFile r(part);
            return r.open(QIODevice::ReadOnly) && r.readAll() == original;
        };
        QVERIFY(replacementStays());
        emu().clearFaults();
        m->downloadFileAtUrl(key);
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QVERIFY(replacementStays());
        QVERIFY(QFile::exists(m_folder->filePath(m_big.name)));
    }

    // Where the file system keeps no birth time (hidden here), after a lost connection (the
    // transfer has closed its file) another program's new file stands at the partial file's
    // name in the inode the partial file had: ext4 hands a freed inode to the next new file at
    // once. Neither Cancel nor Resume takes it for the download's file: it stays whole, the
    // resume fails with the reason and asks the host for nothing.
    void replacedPartWithoutBirthTime_data()
    {
        QTest::addColumn<bool>("resume");
        QTest::addColumn<bool>("sameSize");
        QTest::newRow("Cancel, a file of another size") << false << false;
        QTest::newRow("Cancel, a file of the same size") << false << true;
        QTest::newRow("Resume, a file of another size") << true << false;
        QTest::newRow("Resume, a file of the same size") << true << true;
    }
    void replacedPartWithoutBirthTime()
    {
        QFETCH(bool, resume);
        QFETCH(bool, sameSize);
        fs::setBirthTimeHidden(true);
        const auto showBirth = qScopeGuard([] { fs::setBirthTimeHidden(false); });
        m_emu->dropAfter("/storage/", 3 << 20);
        auto m = newModel();
        m->getStorageDownloadLink(m_big.webLink, QString());
        const QString key = keyOf(m_big);
        QTRY_COMPARE(m->listDownloadingFile().value(key).state, DownloadState::paused_network_error);
        emu().clearFaults();
        const QString part = m_folder->filePath(m_big.name + ".part");
        const QByteArray other(sameSize ? QFileInfo(part).size() : 100, 'o');
        QVERIFY(other.size() > 0);
        replaceKeepingInode(part, other);
        if (QTest::currentTestFailed())
            return;

        emu().clearRequests();
        const auto otherStays = [&] {
            QFile f(part);
            return f.open(QIODevice::ReadOnly) && f.readAll() == other;
        };
        if (resume) {
            m->resume(key);
            QTRY_VERIFY_WITH_TIMEOUT(!m->listDownloadingFile().value(key).errorMessage.isEmpty(), 10000);
            const Downloading row = m->listDownloadingFile().value(key);
            QCOMPARE(row.state, DownloadState::waiting);
            QCOMPARE(row.shownError(), QStringLiteral("The partial file was changed by another program."));
            QVERIFY(requestsTo("/storage/").empty());
        } else {
            m->cancel(key);
            QCOMPARE(m->listDownloadingFile().value(key).state, DownloadState::waiting);
        }
        QVERIFY(otherStays());
        // Nor does the row's removal, nor the model's end.
        m->removeEntry(key);
        m.reset();
        QVERIFY(otherStays());
    }

    // Another program changes the partial file while the body comes in: cuts it to nothing (the
    // writes after that would leave zeros where the body began), or removes it and puts a file
    // of its own at its name. The download fails with that cause in words, what stands at the
    // name stays as it is (the row's removal included), nothing is recorded, and no file in the
    // folder passes for the download: judged by its bytes, not by its size.
    void changedPartialFileFailsTheDownload_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("birthHidden");
        QTest::newRow("cut to nothing") << QStringLiteral("truncated") << false;
        QTest::newRow("replaced by another file") << QStringLiteral("replaced") << false;
        QTest::newRow("replaced, no birth time kept") << QStringLiteral("replaced") << true;
    }
    void changedPartialFileFailsTheDownload()
    {
        QFETCH(QString, change);
        QFETCH(bool, birthHidden);
        fs::setBirthTimeHidden(birthHidden);
        const auto showBirth = qScopeGuard([] { fs::setBirthTimeHidden(false); });
        const RemoteFile holiday = addFile(
            QStringLiteral("holiday-%1%2.mp4").arg(change, birthHidden ? QStringLiteral("-nb") : QString()), 1 << 20);
        const int records = recordCount();
        m_emu->pace("/storage/", 200 * 1000);
        auto m = newModel();
        m->getStorageDownloadLink(holiday.webLink, QString());
        const QString key = keyOf(holiday);
        const QString part = m_folder->filePath(holiday.name + QStringLiteral(".part"));
        // Part of the body is in the file, and most of it is still to come.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() >= 100 * 1000, 30000);
        const QByteArray foreign("another program.");
        QCOMPARE(foreign.size(), 16);
        if (change == QLatin1String("truncated")) {
            QVERIFY(QFile::resize(part, 0));
        } else {
            // Removed, and another file at its name, in one step: the download never finds
            // its name empty.
            const QString made = part + QStringLiteral(".new");
            QFile f(made);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write(foreign) == foreign.size());
            f.close();
            QCOMPARE(::rename(QFile::encodeName(made).constData(), QFile::encodeName(part).constData()), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m->listDownloadingFile().contains(key)
                                     || !m->listDownloadingFile().value(key).errorMessage.isEmpty(),
                                 30000);

        const qint64 size = QFileInfo(holiday.blob).size();
        for (const QString &name : folderFiles()) {
            const QString path = m_folder->filePath(name);
            if (QFileInfo(path).size() == size)
                QVERIFY2(sha(path) == sha(holiday.blob), qPrintable(name + QStringLiteral(" is not the download")));
        }
        QVERIFY2(m->listDownloadingFile().contains(key), "the download was recorded");
        const Downloading row = m->listDownloadingFile().value(key);
        QCOMPARE(row.state, DownloadState::waiting);
        QCOMPARE(row.shownError(), QStringLiteral("The partial file was changed by another program."));
        QCOMPARE(folderFiles(), QStringList{holiday.name + QStringLiteral(".part")});
        const auto foreignStays = [&] {
            QFile f(part);
            return f.open(QIODevice::ReadOnly) && f.readAll() == foreign;
        };
        if (change == QLatin1String("replaced"))
            QVERIFY(foreignStays());
        QCOMPARE(recordCount(), records);
        m->removeEntry(key);
        QCOMPARE(folderFiles(), QStringList{holiday.name + QStringLiteral(".part")});
        if (change == QLatin1String("replaced"))
            QVERIFY(foreignStays());
    }

    // Another program writes 64 KiB into a fast download's partial file in place, at its start,
    // while the body comes in unpaced: many of the download's writes then fall in one tick of
    // the clock, so its change time alone would not tell the foreign write from the download's
    // own. The download fails with that cause and nothing is placed. A partial file nobody
    // touches, or one another program only reads (an indexer: read and closed, or still open at
    // the end), is placed whole.
    void fastPartialFileTouchedByAnotherProgram_data()
    {
        QTest::addColumn<QString>("other");
        QTest::newRow("written in place") << QStringLiteral("writes");
        QTest::newRow("untouched") << QStringLiteral("none");
        QTest::newRow("read and closed") << QStringLiteral("reads");
        QTest::newRow("held open for reading") << QStringLiteral("holds");
    }
    void fastPartialFileTouchedByAnotherProgram()
    {
        QFETCH(QString, other);
        constexpr qint64 kSize = 300LL << 20;
        if (m_fast.code.isEmpty())
            m_fast = addFile(QStringLiteral("fast.mp4"), kSize);
        QVERIFY(!m_fast.code.isEmpty());
        const bool writes = other == QLatin1String("writes");
        const int records = recordCount();
        const QString part = m_folder->filePath(m_fast.name + QStringLiteral(".part"));
        const QByteArray partName = QFile::encodeName(part);
        const QString saved = m_folder->filePath(m_fast.name);
        auto m = newModel();
        const QString key = keyOf(m_fast);
        // The other program acts once the body is well under way and far from its end; its own
        // thread, so that a busy window thread does not make it late. Where it still came too
        // late (the rest arrived meanwhile), the download is tried again.
        for (int attempt = 0;; ++attempt) {
            QVERIFY2(attempt < 5, "the other program never found the body under way");
            std::atomic<int> acted{0};  // 0 not yet, 1 acted mid-body, -1 came too late
            std::atomic<bool> ended{false};
            int held = -1;
            std::thread program([&] {
                struct stat st {};
                for (;;) {
                    if (::stat(partName.constData(), &st) == 0 && st.st_size >= (4 << 20))
                        break;
                    if (ended) {
                        acted = -1;
                        return;
                    }
                    ::usleep(200);
                }
                if (st.st_size > kSize - (64 << 20)) {
                    acted = -1;
                    return;
                }
                if (other == QLatin1String("none")) {
                    acted = 1;
                    return;
                }
                const int fd = ::open(partName.constData(), writes ? O_WRONLY : O_RDONLY);
                if (fd < 0) {
                    acted = -1;
                    return;
                }
                QByteArray bytes(64 << 10, 'X');
                const ssize_t n = writes ? ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0)
                                         : ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
                acted = n == bytes.size() ? 1 : -1;
                if (other == QLatin1String("holds"))
                    held = fd;
                else
                    ::close(fd);
            });
            m->getStorageDownloadLink(m_fast.webLink, QString());
            QTRY_VERIFY_WITH_TIMEOUT(
                QFile::exists(saved) || !m->listDownloadingFile().value(key).errorMessage.isEmpty(), 120000);
            ended = true;
            program.join();
            if (held >= 0)
                ::close(held);
            if (acted == 1)
                break;
            m->removeEntry(key);
            for (const QString &name : folderFiles())
                QVERIFY(QFile::remove(m_folder->filePath(name)));
        }
        if (writes) {
            QVERIFY2(!QFile::exists(saved), "the download was placed");
            QVERIFY(m->listDownloadingFile().contains(key));
            QCOMPARE(m->listDownloadingFile().value(key).shownError(),
                     QStringLiteral("The partial file was changed by another program."));
            QCOMPARE(recordCount(), records);
        } else {
            QTRY_VERIFY2(!m->listDownloadingFile().contains(key),
                         qPrintable(m->listDownloadingFile().value(key).shownError()));
            QCOMPARE(sha(saved), sha(m_fast.blob));
            QTRY_COMPARE(recordCount(), records + 1);
        }
    }

    // Another program shortens the partial file in place while the body comes in: the row fails
    // and leaves the file alone, and so does this run's record of partial files, which names it
    // no more. Whether the run quits, or is killed with its record on disk, the next start's sweep
    // leaves it byte for byte; a killed run's own leftover beside it still goes.
    void shortenedPartialFileOutlivesTheNextStart_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("quit") << false;
        QTest::newRow("killed") << true;
    }
    void shortenedPartialFileOutlivesTheNextStart()
    {
        QFETCH(bool, killed);
        QTemporaryDir records;
        QVERIFY(fs::PartRecord::begin(records.path()));
        auto endRun = qScopeGuard([] {
            fs::PartRecord::setCheckHook({});
            fs::PartRecord::end();
        });
        const QString record = fs::PartRecord::currentRecord();
        const auto readAll = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const RemoteFile clip = addFile(
            QStringLiteral("clip-%1.mp4").arg(killed ? QStringLiteral("killed") : QStringLiteral("quit")), 5 << 20);
        m_emu->pace("/storage/", 1000 * 1000);
        auto m = newModel();
        m->getStorageDownloadLink(clip.webLink, QString());
        const QString key = keyOf(clip);
        const QString part = m_folder->filePath(clip.name + QStringLiteral(".part"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() >= 2 << 20, 30000);
        if (!fs::identityOfPath(part).hasBirth)
            QSKIP("the file system keeps no birth time: no start removes a partial file here");
        const QByteArray named = QUrl::toPercentEncoding(part);
        QVERIFY(readAll(record).contains(named));  // the download's own while it writes it
        QVERIFY(QFile::resize(part, 1 << 20));
        QTRY_VERIFY_WITH_TIMEOUT(!m->listDownloadingFile().value(key).errorMessage.isEmpty(), 30000);
        QCOMPARE(m->listDownloadingFile().value(key).shownError(),
                 QStringLiteral("The partial file was changed by another program."));
        const QByteArray left = readAll(part);
        QVERIFY(left.size() >= 1 << 20);
        QVERIFY(!readAll(record).contains(named));

        QString leftover;
        if (killed) {
            // Another download of the run, still under way when it is killed: its record stays on
            // disk as it stands, no one's. The quit's check is held, so it keeps the record whole,
            // as a kill leaves it.
            int fd = -1;
            leftover =
                fs::createFreeFile(m_folder->path(), QStringLiteral("other.bin"), QStringLiteral(".part"), &fd).path;
            QVERIFY(!leftover.isEmpty());
            fs::PartRecord::noteMade(fd, leftover);
            ::close(fd);
            auto released = std::make_shared<std::atomic<bool>>(false);
            fs::PartRecord::setCheckHook([released](const QString &) {
                while (!released->load())
                    ::usleep(1000);
            });
            endRun.dismiss();
            fs::PartRecord::end(std::chrono::milliseconds(0));
            released->store(true);
            fs::PartRecord::setCheckHook({});
            QVERIFY(QFile::exists(record));
            QVERIFY(!readAll(record).contains(named));
        } else {
            m.reset();  // the window's quit: the rows go, then the run's record
            endRun.dismiss();
            fs::PartRecord::end();
        }
        // The next start.
        QCOMPARE(fs::PartRecord::sweep(records.path()), killed ? 1 : 0);
        QCOMPARE(readAll(part), left);
        if (killed)
            QVERIFY(!QFile::exists(leftover));
        QVERIFY(QDir(records.path()).isEmpty());
    }

    // A download that fails for a cause on this computer (a full disk, a file larger than the
    // disk's file system keeps, its save folder or its partial file removed while the body comes
    // in, or written into by another program) says so in a fixed text of the interface language,
    // worded again at a switch: never the system's English words, never the path (a right-to-left
    // override in a folder's name would turn the reason around). The folder shows in its own
    // column, in its shown form. Its partial file goes (one another program wrote into stays as
    // that program left it), nothing is placed, and it is not fetched again by itself.
    void localFailureIsToldInWords_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("vietnamese");
        QTest::newRow("no space") << QStringLiteral("no space")
                                  << QStringLiteral("There is not enough space on the disk to save the file.")
                                  << QStringLiteral("Không đủ dung lượng trên đĩa để lưu tệp.");
        // Space is left: freeing more would not help.
        QTest::newRow("too large for the disk")
            << QStringLiteral("too large") << QStringLiteral("The file is too large for the save folder's disk.")
            << QStringLiteral("Tệp quá lớn đối với ổ đĩa của thư mục lưu.");
        QTest::newRow("save folder removed")
            << QStringLiteral("folder removed") << QStringLiteral("The save folder does not exist.")
            << QStringLiteral("Thư mục lưu không tồn tại.");
        QTest::newRow("partial file removed")
            << QStringLiteral("part removed") << QStringLiteral("The partial file is no longer there.")
            << QStringLiteral("Tệp tải dở không còn ở đó nữa.");
        // 64 KiB written into it in place: its size stays what the download wrote.
        QTest::newRow("partial file written by another program")
            << QStringLiteral("part written") << QStringLiteral("The partial file was changed by another program.")
            << QStringLiteral("Tệp tải dở đã bị một chương trình khác thay đổi.");
    }
    void localFailureIsToldInWords()
    {
        QFETCH(QString, cause);
        QFETCH(QString, english);
        QFETCH(QString, vietnamese);
        const bool onSmallDisk = cause == QLatin1String("no space");
        const bool onStick = cause == QLatin1String("too large");
        const bool onOwnMount = onSmallDisk || onStick;
        if (onOwnMount && !qEnvironmentVariableIsSet(kOwnMounts)) {
            // A disk of its own needs a private mount namespace: this case runs again there.
            if (::geteuid() != 0)
                QSKIP("needs root: a disk of its own");
            if (const QByteArray why = test::ForeignFolder::unavailable(); onStick && !why.isEmpty())
                QSKIP(why.constData());
            const test::SelfRun run = test::runSelf(
                kOwnMounts, QStringLiteral("localFailureIsToldInWords:") + QString::fromUtf8(QTest::currentDataTag()),
                true);
            if (run.skipped)
                QSKIP(run.said.constData());
            QVERIFY2(run.passed, run.said.constData());
            return;
        }
        const QString folder = m_folder->filePath(QStringLiteral("saved \u202Egnp.exe"));
        QVERIFY(QDir().mkpath(folder));
        if (onSmallDisk)
            QVERIFY2(test::mountSmallDisk(folder), strerror(errno));
        // A memory stick's file system, whose files stop at 256 KiB here (4 GiB on vfat).
        std::unique_ptr<test::ForeignFolder> stick;
        if (onStick) {
            const QString backing = m_folder->filePath(QStringLiteral("backing"));
            QVERIFY(QDir().mkpath(backing));
            stick = std::make_unique<test::ForeignFolder>(backing, folder, 0755, 255, 256 * 1024);
            QVERIFY2(stick->failure().isEmpty(), stick->failure().constData());
        }
        const RemoteFile photo = addFile(QStringLiteral("photo-%1.jpg").arg(cause), 1 << 20);
        const int records = recordCount();
        if (!onOwnMount)
            m_emu->pace("/storage/", 200 * 1000);
        auto m = newModel();
        m->setCurrentPopupSystemSavingLocation(folder);
        DownloadingTableModel table(m.get());
        m->getStorageDownloadLink(photo.webLink, QString());
        const QString key = keyOf(photo);
        const QString part = folder + QStringLiteral("/photo-%1.jpg.part").arg(cause);
        QTRY_COMPARE(table.rowCount(), 1);
        const QModelIndex status = table.index(0, DownloadingTableModel::StateColumn);
        const QModelIndex location = table.index(0, DownloadingTableModel::FolderColumn);
        const QString shownFolder = QString(folder).remove(QChar(0x202E));
        if (!onOwnMount) {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() >= 100 * 1000, 30000);
            QCOMPARE(location.data(Qt::ToolTipRole).toString(), shownFolder);
            if (cause == QLatin1String("folder removed")) {
                // Moved away first: the download never finds the folder there without its file.
                const QString gone = m_folder->filePath(QStringLiteral("gone"));
                QCOMPARE(::rename(QFile::encodeName(folder).constData(), QFile::encodeName(gone).constData()), 0);
                QVERIFY(QDir(gone).removeRecursively());
            } else if (cause == QLatin1String("part written")) {
                QFile other(part);
                QVERIFY(other.open(QIODevice::ReadWrite));  // in place: no truncation, the same inode
                QCOMPARE(other.write(QByteArray(64 * 1024, 'x')), 64 * 1024);
            } else
                QVERIFY(QFile::remove(part));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m->listDownloadingFile().value(key).errorMessage.isEmpty(), 30000);
        QCOMPARE(m->listDownloadingFile().value(key).state, DownloadState::waiting);
        QCOMPARE(table.rowCount(), 1);
        // The status's reason and its tooltip, when either is not `expected`.
        const auto toldOtherwise = [&](const QString &expected) {
            const QString reason = status.data(DownloadingTableModel::ErrorRole).toString();
            const QString tip = status.data(Qt::ToolTipRole).toString();
            return reason == expected && tip == expected ? QString() : reason + QStringLiteral(" | ") + tip;
        };
        QVERIFY2(toldOtherwise(english).isEmpty(), qPrintable(toldOtherwise(english)));
        QCOMPARE(location.data(Qt::DisplayRole).toString(), shownFolder);
        LocalizationService::shared().setLanguage(Language::vietnamese);
        const auto backToEnglish = qScopeGuard([] { LocalizationService::shared().setLanguage(Language::english_us); });
        QVERIFY2(toldOtherwise(vietnamese).isEmpty(), qPrintable(toldOtherwise(vietnamese)));
        for (const char *engineWords : {"No space", "No such", "cannot", "denied", "partial"})
            QVERIFY2(!status.data(Qt::ToolTipRole).toString().contains(QLatin1String(engineWords)), engineWords);
        LocalizationService::shared().setLanguage(Language::english_us);
        QVERIFY2(toldOtherwise(english).isEmpty(), qPrintable(toldOtherwise(english)));
        QCOMPARE(recordCount(), records);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/photo-%1.jpg").arg(cause)));
        if (cause == QLatin1String("part written")) {
            // Another program's writing is left where it is.
            QFile other(part);
            QVERIFY(other.open(QIODevice::ReadOnly));
            QCOMPARE(other.read(64 * 1024), QByteArray(64 * 1024, 'x'));
        } else
            QVERIFY(!QFileInfo::exists(part));
        QCOMPARE(requestsTo("/storage/" + photo.code.toStdString() + "/").size(), size_t(1));
    }

    // A save folder on a memory stick (vfat, exFAT) refuses names holding * ? < > | " : or ending
    // in a blank. There, and only there, such a file is saved under the form of its name that the
    // folder takes, never over a file of the user's, and recorded under the name it was saved
    // under; a name the folder still refuses (too long for it) fails in words, leaving nothing.
    void namesTheFolderRefuses_data()
    {
        QTest::addColumn<bool>("onStick");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("existing");  // the user's file in the folder before
        QTest::addColumn<QString>("saved");  // empty: not saved
        QTest::newRow("a colon") << true << QStringLiteral("Meeting 10:30.txt") << QString()
                                 << QStringLiteral("Meeting 10_30.txt");
        QTest::newRow("quotes") << true << QStringLiteral("say \"hi\".txt") << QString()
                                << QStringLiteral("say _hi_.txt");
        QTest::newRow("a question mark") << true << QStringLiteral("why?.txt") << QString()
                                         << QStringLiteral("why_.txt");
        // Its partial file's name is taken: the folder refuses it only at the rename.
        QTest::newRow("a trailing blank") << true << QStringLiteral("trail ") << QString() << QStringLiteral("trail");
        QTest::newRow("* | < >") << true << QStringLiteral("a*b|c<d>e.txt") << QString()
                                 << QStringLiteral("a_b_c_d_e.txt");
        QTest::newRow("trailing dots and blanks")
            << true << QStringLiteral("notes?. .") << QString() << QStringLiteral("notes_");
        QTest::newRow("the taken form exists")
            << true << QStringLiteral("why?.txt") << QStringLiteral("why_.txt") << QStringLiteral("why_ (1).txt");
        QTest::newRow("the trimmed form exists")
            << true << QStringLiteral("trail ") << QStringLiteral("trail") << QStringLiteral("trail (1)");
        QTest::newRow("too long for the folder")
            << true << QString(140, QLatin1Char('n')) + QStringLiteral(".txt") << QString() << QString();
        // The folder takes the name, but not with ".part" after it: its partial file is named in
        // fewer bytes, and the file is saved under its own name.
        const QString long140 = QString(136, QLatin1Char('n')) + QStringLiteral(".txt");
        QTest::newRow("only its partial file's name too long") << true << long140 << QString() << long140;
        QTest::newRow("the longest name the folder takes")
            << true << QString(139, QLatin1Char('m')) + QStringLiteral(".txt") << QString()
            << QString(139, QLatin1Char('m')) + QStringLiteral(".txt");
        QTest::newRow("a long name in three-byte characters")
            << true << QString(45, QChar(0x1ec7)) + QStringLiteral(".txt") << QString()
            << QString(45, QChar(0x1ec7)) + QStringLiteral(".txt");
        // The shorter partial name is the user's file: another one is taken, the user's is kept.
        QTest::newRow("the shorter partial name exists")
            << true << long140 << QString(131, QLatin1Char('n')) + QStringLiteral(".txt.part") << long140;
        // A file of its name is there: the counted name is kept within the folder's length too.
        QTest::newRow("a long name that exists")
            << true << long140 << long140 << QString(132, QLatin1Char('n')) + QStringLiteral(" (1).txt");
        QTest::newRow("a Linux folder keeps the name")
            << false << QStringLiteral("Meeting 10:30 \"why?\" *|<>.txt ") << QString()
            << QStringLiteral("Meeting 10:30 \"why?\" *|<>.txt ");
    }
    void namesTheFolderRefuses()
    {
        QFETCH(bool, onStick);
        QFETCH(QString, name);
        QFETCH(QString, existing);
        QFETCH(QString, saved);
        if (onStick && !qEnvironmentVariableIsSet(kOwnMounts)) {
            // The stick's folder is mounted in a private mount namespace: this case runs again there.
            if (::geteuid() != 0)
                QSKIP("needs root: a memory stick's folder of its own");
            if (const QByteArray why = test::ForeignFolder::unavailable(); !why.isEmpty())
                QSKIP(why.constData());
            const test::SelfRun run = test::runSelf(
                kOwnMounts, QStringLiteral("namesTheFolderRefuses:") + QString::fromUtf8(QTest::currentDataTag()),
                true);
            if (run.skipped)
                QSKIP(run.said.constData());
            QVERIFY2(run.passed, run.said.constData());
            return;
        }
        const QString folder = m_folder->filePath(QStringLiteral("stick"));
        QVERIFY(QDir().mkpath(folder));
        // Names of up to 143 bytes, as an encrypted home's folders take.
        std::unique_ptr<test::ForeignFolder> stick;
        if (onStick) {
            const QString backing = m_folder->filePath(QStringLiteral("backing"));
            QVERIFY(QDir().mkpath(backing));
            stick = std::make_unique<test::ForeignFolder>(backing, folder, 0755, 143);
            QVERIFY2(stick->failure().isEmpty(), stick->failure().constData());
        }
        QStringList before;
        if (!existing.isEmpty()) {
            QFile mine(folder + QLatin1Char('/') + existing);
            QVERIFY(mine.open(QIODevice::NewOnly) && mine.write("mine") == 4);
            before.append(existing);
        }
        const RemoteFile f = addFile(name, 300 * 1000);
        QVERIFY(!f.code.isEmpty());
        auto m = newModel();
        m->setCurrentPopupSystemSavingLocation(folder);
        DownloadingTableModel table(m.get());
        m->getStorageDownloadLink(f.webLink, QString());
        // Its row is in the list from then on, until it is saved.
        QTRY_VERIFY(m->isShowAlert());
        QCOMPARE(m->alertMsg(), QStringLiteral("Downloading"));
        const QString key = keyOf(f);
        const auto entries = [&] {
            return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name);
        };
        if (saved.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!m->listDownloadingFile().value(key).errorMessage.isEmpty(), 30000);
            QCOMPARE(m->listDownloadingFile().value(key).state, DownloadState::waiting);
            const QModelIndex status = table.index(table.rowOf(key), DownloadingTableModel::StateColumn);
            QCOMPARE(status.data(DownloadingTableModel::ErrorRole).toString(),
                     QStringLiteral("The file's name is too long for the save folder."));
            LocalizationService::shared().setLanguage(Language::vietnamese);
            const auto backToEnglish =
                qScopeGuard([] { LocalizationService::shared().setLanguage(Language::english_us); });
            QCOMPARE(status.data(DownloadingTableModel::ErrorRole).toString(),
                     QStringLiteral("Tên của tệp quá dài đối với thư mục lưu."));
            QCOMPARE(entries(), before);
            QCOMPARE(recordCount(), 0);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QStringList after = before << saved;
        after.sort();
        QCOMPARE(entries(), after);
        QCOMPARE(sha(folder + QLatin1Char('/') + saved), sha(f.blob));
        if (!existing.isEmpty()) {
            QFile mine(folder + QLatin1Char('/') + existing);
            QVERIFY(mine.open(QIODevice::ReadOnly));
            QCOMPARE(mine.readAll(), QByteArray("mine"));
        }
        const auto rows = m_store->fetchDownloaded(test::EmulatorFixture::demoEmail());
        QVERIFY(rows && rows->size() == 1);
        QCOMPARE(rows->first().name, saved);
        QCOMPARE(rows->first().location, folder);
    }

    void pauseThenResume()
    {
        auto m = newModel();
        const QString key = keyOf(m_big);
        bool paused = false;
        connect(m.get(), &DownloadModel::listDownloadingFileChanged, this, [&] {
            if (!paused && m->transferIdOf(key) != 0
                && m->listDownloadingFile().value(key).state == DownloadState::downloading) {
                paused = true;
                m->pause(key);
            }
        });
        m->getStorageDownloadLink(m_big.webLink, QString());
        QTRY_VERIFY(paused);
        QCOMPARE(m->listDownloadingFile().value(key).state, DownloadState::paused);
        const TransferId id = m->transferIdOf(key);
        QVERIFY(id != 0);
        QTest::qWait(200);  // a pause shows only as nothing happening: no signal to wait on
        QCOMPARE(m->listDownloadingFile().value(key).state, DownloadState::paused);
        QVERIFY(m->urlSession()->isPaused(id));
        const float before = m->listDownloadingFile().value(key).progress;
        m->resume(key);
        QCOMPARE(m->transferIdOf(key), id);  // the same transfer goes on
        QVERIFY(m->listDownloadingFile().value(key).progress >= before);
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(sha(m_folder->filePath(m_big.name)), sha(m_big.blob));
        QCOMPARE(requestsTo("/storage/").size(), size_t(1));
    }

    // A download paused mid-body shows what its partial file holds, as a count and as the
    // row's progress text, not the last count told before the pause.
    void pausedRowSaysWhatItsFileHolds()
    {
        auto m = newModel();
        DownloadingTableModel table(m.get());
        const QString key = keyOf(m_big);
        bool paused = false;
        connect(m.get(), &DownloadModel::downloadChanged, this, [&](const QString &k) {
            if (!paused && k == key && m->listDownloadingFile().value(key).state == DownloadState::downloading
                && m->listDownloadingFile().value(key).receivedBytes > 0) {
                paused = true;
                m->pause(key);
            }
        });
        // Paced, so that the pause comes mid-body, with bytes arriving after the count told.
        m_emu->pace("/storage/", 4LL << 20);
        m->getStorageDownloadLink(m_big.webLink, QString());
        QTRY_VERIFY(paused);
        const QString part = m_folder->filePath(m_big.name + ".part");
        const auto shown = [&] { return m->listDownloadingFile().value(key).receivedBytes; };
        QTRY_COMPARE(shown(), QFileInfo(part).size());
        const Downloading e = m->listDownloadingFile().value(key);
        QCOMPARE(e.state, DownloadState::paused);
        const qint64 held = QFileInfo(part).size();
        QVERIFY(held > 0 && held < e.totalBytes);
        const QModelIndex row = table.index(table.rowOf(key), 0);
        QCOMPARE(row.data(TransferRoles::ProgressTextRole).toString(),
                 transferProgressText(float(held) / float(e.totalBytes), e.totalSize));
        QCOMPARE(table.index(table.rowOf(key), DownloadingTableModel::ProgressColumn).data().toString(),
                 QStringLiteral("%1%").arg(int(float(held) / float(e.totalBytes) * 100.0f)));
        m->resume(key);
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(sha(m_folder->filePath(m_big.name)), sha(m_big.blob));
    }

    void hostDropsPausedConnection()
    {
        // The host gives up on a peer that reads nothing for a second.
        emu().setTimeouts(std::chrono::seconds(60), std::chrono::seconds(1), std::chrono::seconds(60));
        const RemoteFile large = addFile(QStringLiteral("large.bin"), 48LL << 20);
        // A transfer thread of its own: no kept-alive connection from before the time-out change.
        TransferEngine engine;
        auto m = std::make_unique<DownloadModel>(nullptr, &engine);
        m->setCurrentPopupSystemSavingLocation(m_folder->path());
        m->setContext(m_store.get());
        const QString key = keyOf(large);
        bool paused = false;
        // Paused once bytes arrive: the connection is open then (a download paused while it
        // waits for its turn holds none).
        connect(m.get(), &DownloadModel::downloadChanged, this, [&](const QString &k) {
            if (!paused && k == key && m->transferIdOf(key) != 0
                && m->listDownloadingFile().value(key).state == DownloadState::downloading
                && m->listDownloadingFile().value(key).receivedBytes > 0) {
                paused = true;
                m->pause(key);
            }
        });
        // Paced, so that the whole body cannot arrive before the pause reaches the transfer.
        m_emu->pace("/storage/", 16LL << 20);
        m->getStorageDownloadLink(large.webLink, QString());
        QTRY_VERIFY(paused);
        // The host gives up on the paused transfer once the socket buffers are full and its short
        // write time-out has run out.
        QTRY_COMPARE_WITH_TIMEOUT(emu().storageDownloadsServing(), 0, 30000);
        emu().setTimeouts(std::chrono::seconds(300), std::chrono::seconds(300), std::chrono::seconds(300));
        QCOMPARE(m->listDownloadingFile().value(key).state, DownloadState::paused);
        m->resume(key);
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(sha(m_folder->filePath(large.name)), sha(large.blob));
        const auto sent = requestsTo("/storage/");
        QCOMPARE(sent.size(), size_t(2));
        QVERIFY(sent[1].headers.count("Range") == 1);
        QVERIFY(sent[1].headers.count("If-Range") == 1);
    }

    void cancelRemovesPartialFile()
    {
        m_emu->stall("/storage/", 1);
        auto m = newModel();
        m->getStorageDownloadLink(m_small.webLink, QString());
        const QString key = keyOf(m_small);
        QTRY_COMPARE(m->listDownloadingFile().value(key).state, DownloadState::downloading);
        QTRY_COMPARE(folderFiles(), QStringList{m_small.name + ".part"});
        m->cancel(key);
        const Downloading e = m->listDownloadingFile().value(key);
        QCOMPARE(e.state, DownloadState::waiting);
        QCOMPARE(e.progress, 0.0f);
        QCOMPARE(e.downloadedAmount, 0.0f);
        QTRY_VERIFY(folderFiles().isEmpty());  // removed by the transfer thread
        QTRY_COMPARE(m->urlSession()->liveCount(), 0);
        emu().clearFaults();
        // Starting it again fetches it whole.
        m->downloadFileAtUrl(key);
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(folderFiles(), QStringList{m_small.name});
    }

    // Placed, then recorded: the partial file's bytes reach the disk before it takes its name,
    // the name reaches the disk (its folder synced) before anything is recorded.
    void placingSyncsDataThenNameThenRecords()
    {
        PlacingHook hook;
        hook->hold = DownloadSaver::FileCall::SyncFolder;
        auto m = newModel();
        m->getStorageDownloadLink(m_small.webLink, QString());
        const QString key = keyOf(m_small);
        QTRY_COMPARE_WITH_TIMEOUT(hook->heldCount(), 1, 30000);
        // Renamed, its folder not yet synced: nothing is recorded and the row has not finished.
        QCOMPARE(folderFiles(), QStringList{m_small.name});
        QCOMPARE(m->listDownloadingFile().value(key).state, DownloadState::downloading);
        QTest::qWait(200);  // a record handed over now would be written by then: none may be
        QCOMPARE(recordCount(), 0);
        hook->release();
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(recordCount(), 1);
        QCOMPARE(sha(m_folder->filePath(m_small.name)), sha(m_small.blob));
        const QString part = m_folder->filePath(m_small.name + QStringLiteral(".part"));
        using Call = DownloadSaver::FileCall;
        QCOMPARE(hook->calls(),
                 (QList<QPair<Call, QString>>{
                     {Call::SyncData, part}, {Call::Rename, part}, {Call::SyncFolder, m_folder->path()}}));
        QVERIFY(hook->partThereAtDataSync);
    }

    // A sync that fails: the partial file's (its bytes may not be on the disk) fails the
    // download for its local cause, nothing recorded, the partial file kept with its row; a
    // folder's that its file system does not do is no failure.
    void failedSyncs_data()
    {
        QTest::addColumn<int>("callNumber");  // a DownloadSaver::FileCall
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");  // empty: placed and recorded
        using Call = DownloadSaver::FileCall;
        const QString unsaved = QStringLiteral("The file could not be saved.");
        const QString full = QStringLiteral("There is not enough space on the disk to save the file.");
        QTest::newRow("data: EIO") << int(Call::SyncData) << EIO << unsaved;
        QTest::newRow("data: ENOSPC") << int(Call::SyncData) << ENOSPC << full;
        QTest::newRow("data: EDQUOT") << int(Call::SyncData) << EDQUOT << full;
        QTest::newRow("folder: EIO") << int(Call::SyncFolder) << EIO << unsaved;
        QTest::newRow("folder: EINVAL (not done by its file system)") << int(Call::SyncFolder) << EINVAL << QString();
        QTest::newRow("folder: ENOTSUP (not done by its file system)") << int(Call::SyncFolder) << ENOTSUP << QString();
    }

    void failedSyncs()
    {
        QFETCH(int, callNumber);
        const auto call = DownloadSaver::FileCall(callNumber);
        QFETCH(int, error);
        QFETCH(QString, reason);
        PlacingHook hook;
        hook->fail[call] = error;
        auto m = newModel();
        m->getStorageDownloadLink(m_small.webLink, QString());
        const QString key = keyOf(m_small);
        if (reason.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(recordCount(), 1, 30000);
            QTRY_VERIFY(m->listDownloadingFile().isEmpty());
            QCOMPARE(folderFiles(), QStringList{m_small.name});
            QCOMPARE(sha(m_folder->filePath(m_small.name)), sha(m_small.blob));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(m->listDownloadingFile().value(key).errorMessage, reason, 30000);
        QCOMPARE(m->listDownloadingFile().value(key).state, DownloadState::waiting);
        QCOMPARE(recordCount(), 0);
        if (call == DownloadSaver::FileCall::SyncData) {
            // Never renamed: the partial file stays with its row, and leaves with it.
            QCOMPARE(folderFiles(), QStringList{m_small.name + QStringLiteral(".part")});
            m->removeEntry(key);
            QTRY_VERIFY(folderFiles().isEmpty());
        } else {
            // Its name may not be on the disk: the file stays where it went, unrecorded.
            QCOMPARE(folderFiles(), QStringList{m_small.name});
        }
        QCOMPARE(recordCount(), 0);
    }

    // A Cancel, or a delete, that meets the placing of the row's file takes its outcome: the
    // file is placed whole and recorded, and nothing of it is left as a partial file.
    void cancelOrDeleteMeetingAPlacing_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("cancel") << false;
        QTest::newRow("delete") << true;
    }

    void cancelOrDeleteMeetingAPlacing()
    {
        QFETCH(bool, remove);
        PlacingHook hook;
        hook->hold = DownloadSaver::FileCall::Rename;
        auto m = newModel();
        m->getStorageDownloadLink(m_small.webLink, QString());
        const QString key = keyOf(m_small);
        QTRY_COMPARE_WITH_TIMEOUT(hook->heldCount(), 1, 30000);
        if (remove) {
            m->removeEntry(key);
            QVERIFY(m->listDownloadingFile().isEmpty());
        } else {
            m->cancel(key);
            QCOMPARE(m->listDownloadingFile().value(key).state, DownloadState::downloading);
        }
        hook->release();
        QTRY_COMPARE_WITH_TIMEOUT(recordCount(), 1, 30000);
        QTRY_VERIFY(m->listDownloadingFile().isEmpty());
        QCOMPARE(folderFiles(), QStringList{m_small.name});
        QCOMPARE(sha(m_folder->filePath(m_small.name)), sha(m_small.blob));
    }

    // A save folder whose renames take 2 s: the window's thread never waits on them. A timer
    // on it ticks every 50 ms while a pick is placed, and ticks on while each rename takes its
    // time; every file ends whole. (How late a tick may come depends on the machine's load; the
    // longest gap is written out.)
    void slowFolderKeepsTheWindowTurning()
    {
        QList<RemoteFile> files;
        QStringList links;
        for (int i = 0; i < 3; ++i) {
            files.append(addFile(QStringLiteral("slow%1.bin").arg(i), 100 * 1000 + i));
            links.append(files.last().webLink);
        }
        PlacingHook hook;
        hook->delay = std::chrono::seconds(2);
        auto m = newModel();
        QElapsedTimer sinceTick;
        qint64 longest = 0;  // between two ticks since the first rename began, in ms
        QTimer ticks;
        ticks.setInterval(50);
        ticks.setTimerType(Qt::PreciseTimer);
        connect(&ticks, &QTimer::timeout, this, [&] {
            ++hook->ticks;
            const qint64 since = sinceTick.restart();
            if (hook->renamed.load())
                longest = std::max(longest, since);
        });
        sinceTick.start();
        ticks.start();
        m->setListFileSelectedToDownload(links);
        m->getStorageDownloadMultiLink(m->listFileSelectedToDownload());
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty() && recordCount() == 3, 60000);
        ticks.stop();
        qInfo("the longest gap between two ticks while placing: %lld ms", longest);
        const QList<int> turns = [&] {
            std::lock_guard lock(hook->mutex);
            return hook->ticksInRenames;
        }();
        QCOMPARE(turns.size(), 3);
        for (int n : turns)
            QVERIFY2(n > 0, "the window's thread did not turn while a rename took its time");
        for (const RemoteFile &f : files)
            QCOMPARE(sha(m_folder->filePath(f.name)), sha(f.blob));
    }

    // The quit meets a placing that hangs: it does not wait for it for good, as it does not for
    // a transfer thread stuck in an open; the placing left running touches nothing of the ended
    // model, places nothing once it gets going again, and removes the partial file instead.
    void quitLeavesAHungPlacing()
    {
        PlacingHook hook;
        hook->hold = DownloadSaver::FileCall::SyncData;
        auto m = newModel();
        m->getStorageDownloadLink(m_small.webLink, QString());
        QTRY_COMPARE_WITH_TIMEOUT(hook->heldCount(), 1, 30000);
        m->writeFinishedRecords();
        m->removeUnfinishedFiles();
        m.reset();
        QCOMPARE(folderFiles(), QStringList{m_small.name + QStringLiteral(".part")});
        hook->release();
        QTRY_VERIFY(folderFiles().isEmpty());
        QCOMPARE(recordCount(), 0);
    }

    void cancelAllAbortsEverything()
    {
        m_emu->stall("/storage/");
        auto m = newModel();
        m->setListFileSelectedToDownload({m_small.webLink, m_big.webLink});
        m->getStorageDownloadMultiLink(m->listFileSelectedToDownload());
        QTRY_COMPARE(m->listDownloadingFile().size(), 2);
        QTRY_COMPARE(folderFiles().size(), 2);
        m->cancelAll();
        QVERIFY(m->listDownloadingFile().isEmpty());
        QTRY_VERIFY(folderFiles().isEmpty());
        QTRY_COMPARE(m->urlSession()->liveCount(), 0);
    }

    // Sign-out with nothing running: the interrupted download and the failed one leave too,
    // and the interrupted one's partial file with them.
    void cancelAllEmptiesTheTableWithNothingRunning()
    {
        m_emu->dropAfter("/storage/" + m_big.code.toStdString(), 3 << 20);
        m_emu->reply("/storage/" + m_small.code.toStdString(), 403, "denied");
        auto m = newModel();
        m->getStorageDownloadLink(m_big.webLink, QString());
        m->getStorageDownloadLink(m_small.webLink, QString());
        QTRY_COMPARE(m->listDownloadingFile().value(keyOf(m_big)).state, DownloadState::paused_network_error);
        QTRY_VERIFY(!m->listDownloadingFile().value(keyOf(m_small)).errorMessage.isEmpty());
        QCOMPARE(m->transferIdOf(keyOf(m_big)), TransferId(0));
        QCOMPARE(folderFiles(), QStringList{m_big.name + ".part"});
        m->cancelAll();
        QVERIFY(m->listDownloadingFile().isEmpty());
        QVERIFY(folderFiles().isEmpty());
    }

    void secondStartAbortsFirst()
    {
        m_emu->stall("/storage/", 1);
        auto m = newModel();
        m->getStorageDownloadLink(m_small.webLink, QString());
        const QString key = keyOf(m_small);
        QTRY_COMPARE(m->listDownloadingFile().value(key).state, DownloadState::downloading);
        const TransferId first = m->transferIdOf(key);
        // The stalled request used up the fault: the second one is served at once.
        m->getStorageDownloadLink(m_small.webLink, QString());
        QTRY_VERIFY(m->transferIdOf(key) != first);
        QTRY_VERIFY(!m->urlSession()->isLive(first));
        emu().clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(folderFiles(), QStringList{m_small.name});
        QCOMPARE(recordCount(), 1);
    }

    void idleTimeout()
    {
        m_emu->stall("/storage/", 1);
        auto m = newModel();
        m->setIdleTimeoutSec(1);
        m->getStorageDownloadLink(m_small.webLink, QString());
        const QString key = keyOf(m_small);
        QTRY_COMPARE_WITH_TIMEOUT(m->listDownloadingFile().value(key).state, DownloadState::timeout, 30000);
        QCOMPARE(m->listDownloadingFile().value(key).progress, 0.0f);
        QVERIFY(folderFiles().isEmpty());
        // A time-out is not a cancel: nothing live is left, and a new start works.
        emu().clearFaults();
        m->downloadFileAtUrl(key);
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
    }

    void deletedEntryLeavesNothing()
    {
        m_emu->stall("/storage/", 1);
        auto m = newModel();
        m->getStorageDownloadLink(m_big.webLink, QString());
        const QString key = keyOf(m_big);
        QTRY_VERIFY(m->transferIdOf(key) != 0);
        m->removeEntry(key);
        emu().clearFaults();  // the host would now answer: nothing may come of it
        QVERIFY(m->listDownloadingFile().isEmpty());
        QTRY_COMPARE(m->urlSession()->liveCount(), 0);
        QTest::qWait(100);  // the ended transfer writes nothing more: no signal to wait on
        QVERIFY(folderFiles().isEmpty());
        QCOMPARE(recordCount(), 0);

        // Taking an entry out through the table itself ends its transfer just the same.
        m_emu->stall("/storage/", 1);
        m->getStorageDownloadLink(m_big.webLink, QString());
        QTRY_VERIFY(m->transferIdOf(key) != 0);
        m->setListDownloadingFile({});
        QCOMPARE(m->transferIdOf(key), TransferId(0));
        QTRY_VERIFY(folderFiles().isEmpty());
        QTRY_COMPARE(m->urlSession()->liveCount(), 0);
        emu().clearFaults();
    }

    void withoutStoreEntryStaysFinished()
    {
        auto m = newModel();
        m->setContext(nullptr);
        m->getStorageDownloadLink(m_small.webLink, QString());
        const QString key = keyOf(m_small);
        QTRY_COMPARE(m->listDownloadingFile().value(key).state, DownloadState::finished);
        QVERIFY(m->listDownloadingFile().value(key).isSuccessDownload);
        QCOMPARE(recordCount(), 0);
    }

    void folderListing()
    {
        auto folder = emu().state().createFolder("1001", "0", "Shared for download");
        QVERIFY(folder);
        const std::string code = folder->code;
        QStringList fileLinks;
        for (const char *n : {"one.txt", "two.txt", "three.txt"})
            fileLinks << addFile(QString::fromLatin1(n), 10, code).webLink;
        QVERIFY(emu().state().createFolder("1001", code, "Sub A"));
        QVERIFY(emu().state().createFolder("1001", code, "Sub B"));
        const QString link = m_emu->baseUrl() + QStringLiteral("folder/") + QString::fromStdString(code);

        auto m = newModel();
        QSignalSpy changed(m.get(), &DownloadModel::listFileFromFolderChanged);
        m->getListFileFromFolderLinkCode(link);
        QTRY_COMPARE(changed.count(), 1);
        fileLinks.sort();
        QCOMPARE(m->listFileFromFolder().keys(), fileLinks);
        for (const FileFromFolder &f : m->listFileFromFolder()) {
            QVERIFY(!f.isCheck);
            QVERIFY(!f.id.isEmpty());
            QVERIFY(f.name.endsWith(".txt"));
        }
        const auto sent = requestsTo("/api/fileops/getFolderList");
        QCOMPARE(sent.size(), size_t(1));
        const auto body = FileFromFolderRequestParameters::fromJson(
            QJsonDocument::fromJson(QByteArray::fromStdString(sent[0].body)).object());
        QVERIFY(body);
        QCOMPARE(body->url, link);
        QCOMPARE(body->dirOnly, 2);
        QCOMPARE(body->pageIndex, 0);
        QCOMPARE(body->limit, 10000);
        QVERIFY(!m->isShowAlertPopupDownloadFileInFolder());

        // Ticked entries come back unticked from a second listing.
        FileFromFolderMap map = m->listFileFromFolder();
        map[fileLinks.first()].isCheck = true;
        m->setListFileFromFolder(map);
        m->getListFileFromFolderLinkCode(link);
        QTRY_COMPARE(changed.count(), 3);
        QVERIFY(!m->listFileFromFolder().value(fileLinks.first()).isCheck);

        // A file link is ignored; a failure shows "Connection error".
        emu().clearRequests();
        m->getListFileFromFolderLinkCode(m_small.webLink);
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(requestsTo("/api/").empty());
        m_emu->nonJson("/api/fileops/getFolderList", "<html/>");
        m->getListFileFromFolderLinkCode(link);
        QTRY_VERIFY(m->isShowAlertPopupDownloadFileInFolder());
        QCOMPARE(m->alertPopupDownloadFileInFolderMsg(), QStringLiteral("Connection error"));
        QCOMPARE(m->listFileFromFolder().size(), 3);

        // A reply for a listing the dialog has closed meanwhile is dropped.
        m->getListFileFromFolderLinkCode(link);
        m->resetFolderListing();
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(m->listFileFromFolder().isEmpty());
    }

    // The files of a shared folder, picked from its listing and downloaded together: a name
    // from whoever shared them makes no hidden file either.
    void folderLinkDownloadMakesNoHiddenFile()
    {
        auto folder = emu().state().createFolder("1001", "0", "Dotfiles");
        QVERIFY(folder);
        const std::string code = folder->code;
        QList<RemoteFile> files;
        for (const char *n : {".bash_profile", "...x", "../../.bashrc"})
            files << addFile(QString::fromLatin1(n), 321, code);
        const QString link = m_emu->baseUrl() + QStringLiteral("folder/") + QString::fromStdString(code);
        QDir(m_folder->path()).mkdir("inner");
        const QString inner = m_folder->filePath("inner");

        auto m = newModel();
        m->setCurrentPopupSystemSavingLocation(inner);
        QSignalSpy changed(m.get(), &DownloadModel::listFileFromFolderChanged);
        m->getListFileFromFolderLinkCode(link);
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(m->listFileFromFolder().size(), 3);
        m->setListFileSelectedToDownload(m->listFileFromFolder().keys());
        m->getStorageDownloadMultiLink(m->listFileSelectedToDownload());
        QTRY_VERIFY(!m->isLoadingFileInFolderData());
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);

        const QStringList saved = QDir(inner).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        QCOMPARE(saved, (QStringList{"bash_profile", "bashrc", "x"}));
        QVERIFY(folderFiles().isEmpty());  // nothing beside the chosen folder
        QCOMPARE(recordCount(), 3);
        const auto rows = m_store->fetchDownloaded(test::EmulatorFixture::demoEmail());
        for (const auto &row : *rows)
            QVERIFY2(!row.name.startsWith(QLatin1Char('.')), qPrintable(row.name));
    }

    // A history file damaged before the start, or of another shape (its finished downloads
    // without size and owner): the signed-in user's next download is still recorded, in a new
    // history, and the old file is kept aside as it was.
    void damagedHistoryAtStartRecordsTheNextDownload_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("downloads without size and ofUser") << "shape";
    }
    void damagedHistoryAtStartRecordsTheNextDownload()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        if (kind == QLatin1String("garbage")) {
            QFile garbage(path);
            QVERIFY(garbage.open(QIODevice::WriteOnly));
            garbage.write(QByteArray(4096, '\x5a'));
        } else {
            QVERIFY(test::writeHistory(
                path,
                test::unstampedSchemaWithout(QStringLiteral("DownloadedFileEntity"))
                    << QStringLiteral("CREATE TABLE DownloadedFileEntity (id TEXT PRIMARY KEY,"
                                      " linkCode TEXT, location TEXT, name TEXT)")
                    << QStringLiteral("INSERT INTO DownloadedFileEntity VALUES ('a', 'DL1', '/tmp', 'old.bin')")));
        }
        QFile original(path);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray before = original.readAll();
        original.close();
        Settings::instance().setLogIsLogin(true);
        PersistenceController store(false, path);
        Settings::instance().setLogIsLogin(false);
        QVERIFY2(store.isOpen(), qPrintable(store.lastError()));
        const QString aside = store.takeMovedAside();
        QVERIFY(QFile::exists(aside));
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), before);

        auto m = std::make_unique<DownloadModel>();
        m->setCurrentPopupSystemSavingLocation(m_folder->path());
        m->setContext(&store);
        m->getStorageDownloadLink(m_small.webLink, QString());
        QTRY_VERIFY(m->isShowAlert());
        QTRY_VERIFY_WITH_TIMEOUT(m->listDownloadingFile().isEmpty(), 30000);
        QCOMPARE(folderFiles(), QStringList{m_small.name});
        const auto rows = store.fetchDownloaded(test::EmulatorFixture::demoEmail());
        QVERIFY(rows);
        QCOMPARE(rows->size(), 1);
        QCOMPARE(rows->first().name, m_small.name);
    }

    void videoLink()
    {
        VideoPlayerModel v;
        QSignalSpy links(&v, &VideoPlayerModel::videoLinkChanged);
        v.getStorageVideoLink(m_small.webLink);
        QVERIFY(v.isLoadingGetVideoLinkData());
        QTRY_VERIFY(!v.isLoadingGetVideoLinkData());
        QCOMPARE(v.videoLink(), keyOf(m_small));
        QVERIFY(v.videoLink().startsWith("https://"));
        QVERIFY(!v.isInValidVideoLink() && !v.isShowWatchVideoAlert());

        // A refusal shows the service's message.
        v.getStorageVideoLink(m_emu->baseUrl() + QStringLiteral("file/NoSuchFile12"));
        QTRY_VERIFY(v.isShowWatchVideoAlert());
        QCOMPARE(v.alertWatchVideoMsg(), QStringLiteral("File not found"));
        QVERIFY(v.isInValidVideoLink());
        QVERIFY(v.videoLink().isEmpty());
        QTRY_VERIFY(!v.isLoadingGetVideoLinkData());

        // A folder link is refused without a request.
        emu().clearRequests();
        v.getStorageVideoLink(QStringLiteral("https://x/folder/abc"));
        QCOMPARE(v.alertWatchVideoMsg(), QStringLiteral("Can not download folder!"));
        QVERIFY(requestsTo("/api/").empty());

        // A failed request shows "Connection error" and marks the attempt invalid.
        m_emu->nonJson("/api/session/download", "<html>down</html>");
        v.setIsShowWatchVideoAlert(false);
        v.getStorageVideoLink(m_small.webLink);
        QTRY_VERIFY(v.isShowWatchVideoAlert());
        QCOMPARE(v.alertWatchVideoMsg(), QStringLiteral("Connection error"));
        QVERIFY(v.isInValidVideoLink());
        QVERIFY(v.videoLink().isEmpty());
        QTRY_VERIFY(!v.isLoadingGetVideoLinkData());

        // {} ends the request with a message (garbageAddressRepliesEndWithAMessage).
        m_emu->reply("/api/session/download", 200, "{}");
        v.setIsShowWatchVideoAlert(false);
        v.getStorageVideoLink(m_small.webLink);
        QTRY_VERIFY(!v.isLoadingGetVideoLinkData());
        QVERIFY(v.isShowWatchVideoAlert());
        QCOMPARE(v.alertWatchVideoMsg(), QStringLiteral("Server error"));
        QVERIFY(v.videoLink().isEmpty());
    }

    // Replies that carry neither an address nor a refusal end the attempt with "Server error"
    // in the video dialog and in the multi-link sheet (which otherwise kept "Downloading").
    void garbageAddressRepliesEndWithAMessage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("video");
        for (bool video : {false, true}) {
            const char *form = video ? "video" : "list";
            QTest::addRow("%s: empty object", form) << QByteArray("{}") << video;
            QTest::addRow("%s: array", form) << QByteArray("[]") << video;
            QTest::addRow("%s: location a number", form) << QByteArray("{\"location\":5}") << video;
            QTest::addRow("%s: one other member", form) << QByteArray("{\"url\":\"x\"}") << video;
            QTest::addRow("%s: refusal without msg", form) << QByteArray("{\"code\":500,\"detail\":1}") << video;
        }
    }
    void garbageAddressRepliesEndWithAMessage()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, video);
        m_emu->reply("/api/session/download", 200, body.toStdString(), -1);
        if (video) {
            VideoPlayerModel v;
            v.getStorageVideoLink(m_small.webLink);
            QTRY_VERIFY(!v.isLoadingGetVideoLinkData());
            QVERIFY(v.isShowWatchVideoAlert());
            QVERIFY(v.isInValidVideoLink());
            QCOMPARE(v.alertWatchVideoMsg(), QStringLiteral("Server error"));
            QVERIFY(v.videoLink().isEmpty());
            return;
        }
        auto m = newModel();
        m->setListFileSelectedToDownload({m_small.webLink});
        m->getStorageDownloadMultiLink(m->listFileSelectedToDownload());
        QCOMPARE(m->alertPopupDownloadFileInFolderMsg(), QStringLiteral("Downloading"));
        QTRY_VERIFY(!m->isLoadingFileInFolderData());
        QCOMPARE(m->alertPopupDownloadFileInFolderMsg(), QStringLiteral("Server error"));
        QVERIFY(m->isShowAlertPopupDownloadFileInFolder());
        QVERIFY(m->listDownloadingFile().isEmpty());
    }

    // "Downloading" only when a download started: without a usable save folder the dialogs
    // say what is wrong, and nothing is listed or written.
    void nothingStartedSaysWhy_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::addColumn<int>("folder");  // 0: none chosen, 1: gone before, 2: gone while asking
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        const QString choose = QStringLiteral("Choose a folder to save the download in.");
        const QString gone = QStringLiteral("The save folder does not exist.");
        for (bool multi : {false, true}) {
            const char *form = multi ? "multi" : "single";
            QTest::addRow("%s: no folder chosen", form) << multi << 0 << "en" << choose;
            QTest::addRow("%s: folder gone", form) << multi << 1 << "en" << gone;
            QTest::addRow("%s: folder gone while asking", form) << multi << 2 << "en" << gone;
            QTest::addRow("%s: no folder chosen, Vietnamese", form) << multi << 0 << "vi" << choose;
        }
    }
    void nothingStartedSaysWhy()
    {
        QFETCH(bool, multi);
        QFETCH(int, folder);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        Settings::instance().setText(keys::Language, language);
        const Language lang = language == QLatin1String("vi") ? Language::vietnamese : Language::english_us;
        const QString english = expected;
        expected = localized(expected, lang);
        if (lang == Language::vietnamese)
            QVERIFY(expected != english);  // the text has its Vietnamese entry
        auto m = newModel();
        const QString dir = m_folder->path();
        if (folder == 0)
            m->setCurrentPopupSystemSavingLocation(QString());
        if (folder == 1)
            QVERIFY(m_folder->remove());
        if (folder == 2) {
            m_emu->delay("/api/session/download", 300, -1);
        }
        if (multi) {
            m->setListFileSelectedToDownload({m_small.webLink});
            m->getStorageDownloadMultiLink(m->listFileSelectedToDownload());
        } else {
            m->getStorageDownloadLink(m_small.webLink, QString());
        }
        if (folder == 2)
            QVERIFY(m_folder->remove());
        if (multi) {
            QTRY_VERIFY(!m->isLoadingFileInFolderData());
            QTRY_COMPARE(m->alertPopupDownloadFileInFolderMsg(), expected);
            QVERIFY(m->isShowAlertPopupDownloadFileInFolder());
        } else {
            QTRY_VERIFY(m->isShowAlert());
            QTRY_VERIFY(!m->isLoadingData());
            QCOMPARE(m->alertMsg(), expected);
            QVERIFY(!m->successGetLinkStorage());
        }
        QVERIFY(m->listDownloadingFile().isEmpty());
        QVERIFY(requestsTo("/storage/").empty());
        // Without a folder nothing is asked of the service at all.
        QCOMPARE(requestsTo("/api/").size(), size_t(folder == 2 ? 1 : 0));
        if (folder == 0)
            QVERIFY(folderFiles().isEmpty());
        else
            QVERIFY(!QFileInfo::exists(dir));
        QCOMPARE(recordCount(), 0);
    }

    // A save folder typed as a relative path ("emulator", a folder that does exist under the
    // working directory) is refused like a missing one, whichever way the download is asked
    // for: nothing is asked of the storage host and nothing lands under the working directory.
    void relativeSaveFolderWritesNothing_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("folder");
        for (const char *way : {"single", "multi", "listed"}) {
            QTest::addRow("%s: a bare name", way) << way << "emulator";
            QTest::addRow("%s: dot-relative", way) << way << "./emulator";
            QTest::addRow("%s: parent-relative", way) << way << "work/../emulator";
        }
    }
    void relativeSaveFolderWritesNothing()
    {
        QFETCH(QString, way);
        QFETCH(QString, folder);
        QTemporaryDir work;
        QVERIFY(QDir(work.path()).mkpath(QStringLiteral("emulator")));
        QVERIFY(QDir(work.path()).mkpath(QStringLiteral("work")));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
        QVERIFY(QFileInfo(folder).isDir());  // it would be found against the working directory

        auto m = newModel();
        m->setCurrentPopupSystemSavingLocation(folder);
        const QString refused = QStringLiteral("The save folder does not exist.");
        if (way == QLatin1String("single")) {
            m->getStorageDownloadLink(m_small.webLink, QString());
            QTRY_VERIFY(m->isShowAlert());
            QCOMPARE(m->alertMsg(), refused);
            QVERIFY(requestsTo("/api/").empty());
        } else if (way == QLatin1String("multi")) {
            m->setListFileSelectedToDownload({m_small.webLink, m_big.webLink});
            m->getStorageDownloadMultiLink(m->listFileSelectedToDownload());
            QTRY_COMPARE(m->alertPopupDownloadFileInFolderMsg(), refused);
            QVERIFY(requestsTo("/api/").empty());
        } else {
            // An entry listed with that folder (as a kept list would bring it) and started.
            const QString key = keyOf(m_small);
            m->setListDownloadingFile({{key, Downloading(m_small.name, m_small.webLink, folder, key)}});
            m->downloadFileAtUrl(key);
            QCOMPARE(m->listDownloadingFile().value(key).shownError(), refused);
            QVERIFY(m->listDownloadingFile().value(key).state != DownloadState::downloading);
        }
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(requestsTo("/storage/").empty());
        const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        QVERIFY(QDir(work.filePath(QStringLiteral("emulator"))).entryList(everything).isEmpty());
        QCOMPARE(QDir(work.path()).entryList(everything), (QStringList{"emulator", "work"}));
        QCOMPARE(recordCount(), 0);
    }

    // Sign-out while address requests are out: their late replies start nothing, and nothing
    // lands in the history of the account that signs in next.
    void lateAddressRepliesAfterSignOutStartNothing()
    {
        const QString secondEmail = QStringLiteral("second@nuvexa.test");
        if (!m_store->fetchUsers(secondEmail).value_or(QList<UserEntity>()).size()) {
            UserEntity second;
            second.email = secondEmail;
            second.userId = QUuid::createUuid();
            QVERIFY(m_store->insertUser(second));
        }
        // Held until the next account has signed in, then answered as usual: however slow the
        // machine, no reply can come before the sign-out.
        m_emu->stall("/api/session/download");
        m_emu->stall("/api/fileops/getFolderList");
        auto m = newModel();
        m->getStorageDownloadLink(m_small.webLink, QString());
        m->setListFileSelectedToDownload({m_big.webLink, m_locked.webLink});
        m->getStorageDownloadMultiLink(m->listFileSelectedToDownload());
        m->getListFileFromFolderLinkCode(m_emu->baseUrl() + QStringLiteral("folder/DemoDocs0001"));
        QVERIFY(m->isLoadingData() && m->isLoadingFileInFolderData());
        QTRY_COMPARE(requestsTo("/api/").size(), size_t(4));

        m->cancelAll();  // what Logout does first
        QVERIFY(!m->isLoadingData());
        QVERIFY(!m->isLoadingFileInFolderData());
        // The next account signs in.
        m_emu->signIn(secondEmail);

        m->setIsShowAlert(false);
        m->setIsShowAlertPopupDownloadFileInFolder(false);
        emu().clearFaults();  // the held requests are answered now
        QVERIFY(test::waitRepliesHandled());  // and their replies have come
        QVERIFY(m->listDownloadingFile().isEmpty());
        QVERIFY(m->listFileFromFolder().isEmpty());
        QStringList storage;
        for (const auto &r : requestsTo("/storage/"))
            storage << QString::fromStdString(r.path);
        QVERIFY2(storage.isEmpty(), qPrintable(storage.join(QLatin1Char(' '))));
        QVERIFY(folderFiles().isEmpty());
        QVERIFY(!m->isShowAlert() && !m->isShowAlertPopupDownloadFileInFolder());
        QCOMPARE(recordCount(), 0);
        QCOMPARE(m_store->fetchDownloaded(secondEmail).value_or(QList<DownloadedFileEntity>()).size(), 0);
        QCOMPARE(m->urlSession()->liveCount(), 0);
    }

    // Diagnostic lines: a folder listing names counts and members, never names or links; a
    // cancelled download ends its lines with "finished".
    void diagnosticLines()
    {
        auto folder = emu().state().createFolder("1001", "0", "Printed folder");
        QVERIFY(folder);
        const RemoteFile secret = addFile(QStringLiteral("secret-name.txt"), 10, folder->code);
        const QString link = m_emu->baseUrl() + QStringLiteral("folder/") + QString::fromStdString(folder->code);
        auto m = newModel();
        QStringList lines;
        {
            test::StdoutCapture out;
            m->getListFileFromFolderLinkCode(link);
            QTRY_COMPARE(m->listFileFromFolder().size(), 1);
            lines = out.lines();
        }
        QVERIFY2(!lines.join('\n').contains(QStringLiteral("secret-name")), qPrintable(lines.join('\n')));
        QVERIFY(!lines.join('\n').contains(secret.code));
        QVERIFY(!lines.join('\n').contains(QStringLiteral("file/")));
        QVERIFY(lines.contains(QStringLiteral("folder listing: array of 1 items")));
        QVERIFY(lines.contains(QStringLiteral("files listed: 1 (1 from this folder)")));

        m_emu->stall("/storage/", 1);
        m->getStorageDownloadLink(m_small.webLink, QString());
        const QString key = keyOf(m_small);
        QTRY_COMPARE(m->listDownloadingFile().value(key).state, DownloadState::downloading);
        {
            test::StdoutCapture out;
            m->cancel(key);
            QTRY_COMPARE(m->urlSession()->liveCount(), 0);
            QTRY_VERIFY(out.lines().contains(QStringLiteral("finished")));
            lines = out.lines();
        }
        QCOMPARE(lines.last(), QStringLiteral("finished"));
        emu().clearFaults();
    }

    void addressRecords_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("isSuccess");
        QTest::addColumn<bool>("isFailure");
        QTest::newRow("location") << QByteArray("{\"location\":\"http://a/b\"}") << true << false;
        QTest::newRow("location and code") << QByteArray("{\"location\":\"http://a/b\",\"code\":1}") << true << false;
        QTest::newRow("code and msg") << QByteArray("{\"code\":404,\"msg\":\"x\",\"extra\":1}") << false << true;
        QTest::newRow("msg only") << QByteArray("{\"msg\":\"x\"}") << false << false;
        QTest::newRow("code as text") << QByteArray("{\"code\":\"404\",\"msg\":\"x\"}") << false << false;
        QTest::newRow("msg null") << QByteArray("{\"code\":404,\"msg\":null}") << false << false;
        QTest::newRow("fractional code") << QByteArray("{\"code\":4.5,\"msg\":\"x\"}") << false << false;
        QTest::newRow("empty") << QByteArray("{}") << false << false;
        QTest::newRow("location number") << QByteArray("{\"location\":5}") << false << false;
    }
    void addressRecords()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, isSuccess);
        QFETCH(bool, isFailure);
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        QString error;
        QCOMPARE(LinkCodeModel::fromJson(o, &error).has_value(), isSuccess);
        QCOMPARE(LinkCodeResponseFailModel::fromJson(o).has_value(), isFailure);
        if (!isSuccess)
            QVERIFY(error.contains("location"));
    }

    void schemeUpgrade_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("http") << "http://h/s/a.bin"
                              << "https://h/s/a.bin";
        QTest::newRow("already https") << "https://h/s/a.bin"
                                       << "https://h/s/a.bin";
        QTest::newRow("http in path") << "http://h/http/a-http.bin"
                                      << "https://h/http/a-http.bin";
        QTest::newRow("no scheme") << "h/http"
                                   << "h/http";
        QTest::newRow("upper case") << "HTTP://h/x"
                                    << "HTTP://h/x";
    }
    void schemeUpgrade()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(upgradeScheme(in), out);
    }

    void recordDefaults()
    {
        const Downloading d(QStringLiteral("n"), QStringLiteral("l"), QStringLiteral("/f"),
                            QStringLiteral("https://k"));
        QCOMPARE(d.state, DownloadState::waiting);
        QCOMPARE(d.progress, 0.0f);
        QCOMPARE(d.downloadedAmount, 0.0f);
        QVERIFY(d.downloadedAmountWithTotalByte.isEmpty() && d.totalSize.isEmpty());
        QVERIFY(d.resumeData.isNull() && !d.isSuccessDownload);
        // Unknown size while running: indeterminate, never negative.
        Downloading running = d;
        running.state = DownloadState::downloading;
        QVERIFY(!running.shownProgress());
        QVERIFY(!FileFromFolder("i", "n", "l").isCheck);
    }
};

int main(int argc, char *argv[])
{
    nuvexa::test::prepareEnvironment();
    QCoreApplication app(argc, argv);
    nuvexa::test::prepareApplication();
    TestDownloadModel tc;
    QTEST_SET_MAIN_SOURCE_PATH
    if (qEnvironmentVariableIsSet(kOwnMounts))
        return QTest::qExec(&tc, {app.applicationFilePath(), qEnvironmentVariable(kOwnMounts)});
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_downloadmodel.moc"
