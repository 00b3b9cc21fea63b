// The proxy the environment names, taken by both network engines alike: a sign-in, a listing, a
// download and an upload against the emulator each go through a CONNECT proxy on loopback, or
// none does. The emulator is reached under a name only that proxy knows, so a request that
// went around the proxy would have to look the name up, which the loopback guard stops.
#include "emulatorfixture.h"
#include "filehash.h"
#include "tempdir.h"
#include "testenv.h"

#include "core/account/loginmodel.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/downloads/downloadingtablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "core/net/apiclient.h"
#include "core/net/proxyenvironment.h"
#include "core/net/transferengine.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadingtablemodel.h"
#include "core/uploads/uploadmodel.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

#include <memory>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;

namespace {

const QString kEmulatorName = QStringLiteral("nuvexa-emulator.test");
const char *const kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                       "all_proxy",   "ALL_PROXY",   "no_proxy",   "NO_PROXY"};

// An HTTP proxy that only tunnels (CONNECT host:port), logs every target it is asked for, and
// takes the emulator's name, and loopback, to 127.0.0.1. With credentials set it answers 407
// to a request without them.
class ConnectProxy : public QObject {
public:
    QStringList targets;  // "host:port", one per tunnel asked for
    QByteArray credentials;  // "user:password" the client must send, or empty
    // Every tunnel asked for is answered with this status instead of being made (0: made;
    // kCloseUnanswered: its connection is closed without an answer).
    int refusal = 0;
    static constexpr int kCloseUnanswered = -1;
    // Of each tunnel, the host's bytes past this many are held back, as a network that stalls
    // holds them (-1: none held).
    qint64 holdAfter = -1;
    // Of each tunnel, the connection is cut once the client has sent this many bytes through
    // it, as a proxy that gives up midway does (-1: never).
    qint64 cutAfterSent = -1;

    ConnectProxy()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                serve(client);
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;

    void serve(QTcpSocket *client)
    {
        auto head = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, client, [this, client, head] {
            if (client->property("tunnel").toBool())
                return;
            *head += client->readAll();
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray rest = head->mid(end + 4);
            const QList<QByteArray> lines = head->left(end).split('\n');
            const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
            if (request.size() != 3 || request[0] != "CONNECT") {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            if (!credentials.isEmpty()) {
                const QByteArray expected = "proxy-authorization: basic " + credentials.toBase64();
                const bool sent = std::any_of(lines.cbegin(), lines.cend(), [&](const QByteArray &l) {
                    return l.trimmed().toLower() == expected.toLower();
                });
                if (!sent) {
                    client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                  "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n");
                    head->clear();
                    return;
                }
            }
            const QString target = QString::fromLatin1(request[1]);
            targets.append(target);
            if (refusal != 0) {
                if (refusal != kCloseUnanswered)
                    client->write(
                        QByteArray("HTTP/1.1 ") + QByteArray::number(refusal)
                        + " Refused\r\nProxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
            const QString host = target.left(colon);
            const quint16 port = quint16(target.mid(colon + 1).toUInt());
            if (host != kEmulatorName && !ProxyEnvironment::isLoopback(host)) {
                client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            client->setProperty("tunnel", true);
            auto *upstream = new QTcpSocket(client);
            auto sent = std::make_shared<qint64>(0);
            const auto pass = [this, client, upstream, sent](const QByteArray &data) {
                if (cutAfterSent < 0 || *sent + data.size() <= cutAfterSent) {
                    *sent += data.size();
                    upstream->write(data);
                    return;
                }
                upstream->write(data.left(cutAfterSent - *sent));
                *sent = cutAfterSent;
                client->abort();
            };
            connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest, pass] {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                pass(rest + client->readAll());
                connect(client, &QTcpSocket::readyRead, upstream, [client, pass] { pass(client->readAll()); });
            });
            auto passed = std::make_shared<qint64>(0);
            connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream, passed] {
                const QByteArray data =
                    holdAfter < 0 ? upstream->readAll() : upstream->read(std::max<qint64>(0, holdAfter - *passed));
                *passed += data.size();
                client->write(data);
            });
            connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            connect(upstream, &QTcpSocket::errorOccurred, client, [client] { client->disconnectFromHost(); });
            connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
            upstream->connectToHost(QHostAddress::LocalHost, port);
        });
    }
};

// The proxy variables of the process, set for one case and read again, then cleared.
void setProxyEnvironment(const QHash<QByteArray, QByteArray> &values)
{
    for (const char *name : kProxyVariables)
        qunsetenv(name);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        qputenv(it.key().constData(), it.value());
    ProxyEnvironment::readProcessAgain();
}

QString closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QString::number(probe.serverPort());
}

}  // namespace

class TestProxyRoutes : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_named;  // reached as kEmulatorName, through a proxy only
    std::unique_ptr<EmulatorFixture> m_loopback;  // reached as 127.0.0.1
    std::unique_ptr<ConnectProxy> m_proxy;
    std::unique_ptr<PersistenceController> m_store;
    std::unique_ptr<test::TempDir> m_dir;

    QString proxyAddress() const { return QStringLiteral("127.0.0.1:%1").arg(m_proxy->port()); }

    // A sign-in, a listing of the home folder, a download and an upload, each checked done.
    void signInListDownloadUpload(EmulatorFixture &fx)
    {
        fx.reseed();
        const std::string user = fx.userId();
        Settings::instance().setFlag(keys::IsLogin, false);

        LoginModel login;
        login.setEmail(EmulatorFixture::demoEmail());
        login.setPassword(EmulatorFixture::demoPassword());
        login.loginUser();
        QTRY_VERIFY(!login.isLoading());
        QVERIFY2(!login.error(), qPrintable(login.errorMsg()));
        QVERIFY(!Settings::instance().logSessionId().isEmpty());

        const auto remote = fx.state().createFile(user, "0", "report.bin", {150 * 1000, ""});
        QVERIFY(remote.has_value());
        ListFileTableModel listing;
        listing.setCurrentPathFolder(QString());
        listing.setCurrentPage(0);
        listing.setCanLoadMore(true);
        listing.getFiles(QString());
        QTRY_VERIFY(!listing.isLoadingGetFile());
        QVERIFY(std::any_of(listing.listFileTable().cbegin(), listing.listFileTable().cend(),
                            [](const FileTable &r) { return r.name == QLatin1String("report.bin"); }));

        const QString saveFolder =
            m_dir->path() + QStringLiteral("/saved-") + QUuid::createUuid().toString(QUuid::Id128);
        QVERIFY(QDir().mkpath(saveFolder));
        DownloadModel download;
        download.setCurrentPopupSystemSavingLocation(saveFolder);
        download.setContext(m_store.get());
        download.getStorageDownloadLink(fx.baseUrl() + QStringLiteral("file/") + QString::fromStdString(remote->code),
                                        QString());
        const QString saved = saveFolder + QStringLiteral("/report.bin");
        QTRY_VERIFY(QFileInfo(saved).size() == 150 * 1000 && download.listDownloadingFile().isEmpty());
        QVERIFY(!download.isShowAlert() || download.alertMsg() == QLatin1String("Downloading"));

        const QString source = m_dir->path() + QStringLiteral("/photo.bin");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(QByteArray(64 * 1024, 'p')) == 64 * 1024);
        file.close();
        UploadModel upload;
        upload.getDropFile({source});
        upload.getUploadUrl(m_store.get());
        QTRY_VERIFY(fx.state().childByName(user, "0", "photo.bin").has_value() && upload.listUploadingFile().isEmpty());
    }

    // A new file of `size` bytes on the named emulator, its download started through the proxy
    // as the download dialog starts it, into a folder of its own; its row's key once listed
    // (empty when none is). The emulator's faults are set before.
    QString downloadThroughTheProxy(DownloadModel &download, const char *name, qint64 size, QString *folder,
                                    QString *blob)
    {
        EmulatorFixture &fx = *m_named;
        fx.signIn();
        setProxyEnvironment({{"https_proxy", "http://" + proxyAddress().toLatin1()}});
        const auto remote = fx.state().createFile(fx.userId(), "0", name, {size, ""});
        if (!remote)
            return {};
        *blob = QString::fromStdString(fx.state().blobPath(remote->code));
        *folder = m_dir->path() + QStringLiteral("/saved-") + QUuid::createUuid().toString(QUuid::Id128);
        if (!QDir().mkpath(*folder))
            return {};
        download.setCurrentPopupSystemSavingLocation(*folder);
        download.setContext(m_store.get());
        download.getStorageDownloadLink(fx.baseUrl() + QStringLiteral("file/") + QString::fromStdString(remote->code),
                                        QString());
        if (!QTest::qWaitFor([&] { return download.listDownloadingFile().size() == 1; }))
            return {};
        return download.listDownloadingFile().firstKey();
    }

    static void signInFailsToConnect()
    {
        LoginModel login;
        login.setEmail(EmulatorFixture::demoEmail());
        login.setPassword(EmulatorFixture::demoPassword());
        login.loginUser();
        QTRY_VERIFY(!login.isLoading());
        QVERIFY(login.error());
        QCOMPARE(login.errorMsg(), QStringLiteral("Connection error"));
    }

private slots:
    // Which proxy an address gets, from the variables alone.
    void rules_data()
    {
        QTest::addColumn<QStringList>("variables");  // "name=value"
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("proxy");  // empty: direct; "refused": no connection
        const QString a = QStringLiteral("https://files.example.com/x");
        const auto row = [](const char *name, QStringList vars, QString address, QString proxy) {
            QTest::newRow(name) << vars << address << proxy;
        };
        row("none set", {}, a, {});
        row("https_proxy first", {"https_proxy=h:1", "http_proxy=p:2", "all_proxy=q:3"}, a, "http://h:1");
        row("HTTPS_PROXY", {"HTTPS_PROXY=h:1", "http_proxy=p:2"}, a, "http://h:1");
        row("http_proxy before all_proxy", {"http_proxy=p:2", "all_proxy=q:3"}, a, "http://p:2");
        row("HTTP_PROXY not read", {"HTTP_PROXY=p:2"}, a, {});
        row("ALL_PROXY", {"ALL_PROXY=q:3"}, a, "http://q:3");
        row("port defaults to 1080", {"https_proxy=http://h"}, a, "http://h:1080");
        row("socks5", {"https_proxy=socks5://s:9"}, a, "socks5h://s:9");
        row("credentials kept", {"https_proxy=http://u:p%40w@h:1/"}, a, "http://u:p%40w@h:1");
        // The first variable set decides: one that cannot be used is not passed over.
        row("unusable refuses", {"https_proxy=ftp://h:1", "http_proxy=p:2"}, a, "refused");
        row("socks4a refuses", {"all_proxy=socks4a://h:1"}, a, "refused");
        row("a space in the value refuses", {"https_proxy=http://pro xy:8080"}, a, "refused");
        row("unusable, no_proxy direct", {"all_proxy=socks4a://h:1", "no_proxy=example.com"}, a, {});
        row("unusable, loopback direct", {"all_proxy=socks4a://h:1"}, "https://127.0.0.1:8443/", {});
        row("empty passed over", {"https_proxy= ", "all_proxy=q:3"}, a, "http://q:3");
        const QString p = QStringLiteral("https_proxy=h:1");
        const QString proxied = QStringLiteral("http://h:1");
        row("no_proxy exact", {p, "no_proxy=files.example.com"}, a, {});
        row("no_proxy domain", {p, "no_proxy=example.com"}, a, {});
        row("no_proxy leading dot", {p, "no_proxy=.example.com"}, a, {});
        row("no_proxy leading dot, the domain itself", {p, "no_proxy=.example.com"}, "https://example.com/", {});
        row("no_proxy other domain", {p, "no_proxy=ample.com"}, a, proxied);
        row("no_proxy longer name", {p, "no_proxy=www.files.example.com"}, a, proxied);
        row("no_proxy list with blanks", {p, "no_proxy=a.test, example.com ,b.test"}, a, {});
        row("no_proxy case", {p, "no_proxy=EXAMPLE.com"}, "https://Files.Example.COM./", {});
        row("no_proxy star", {p, "no_proxy=*"}, a, {});
        row("no_proxy star among names", {p, "no_proxy=a.test,*"}, a, proxied);
        row("NO_PROXY", {p, "NO_PROXY=example.com"}, a, {});
        row("no_proxy before NO_PROXY", {p, "no_proxy=a.test", "NO_PROXY=example.com"}, a, proxied);
        row("no_proxy address", {p, "no_proxy=10.1.2.3"}, "https://10.1.2.3/", {});
        row("no_proxy other address", {p, "no_proxy=10.1.2.3"}, "https://10.1.2.4/", proxied);
        row("no_proxy range", {p, "no_proxy=10.0.0.0/8"}, "https://10.9.8.7/", {});
        row("no_proxy range, outside", {p, "no_proxy=10.0.0.0/8"}, "https://11.0.0.1/", proxied);
        row("no_proxy IPv6", {p, "no_proxy=[2001:db8::1]"}, "https://[2001:db8::1]/", {});
        row("no_proxy IPv6 range", {p, "no_proxy=2001:db8::/32"}, "https://[2001:db8:5::1]/", {});
        row("no_proxy name is no address", {p, "no_proxy=example.com"}, "https://10.1.2.3/", proxied);
        row("loopback address", {p}, "https://127.0.0.1:8443/", {});
        row("loopback range", {p}, "https://127.4.5.6/", {});
        row("loopback IPv6", {p}, "https://[::1]:8443/", {});
        row("localhost", {p}, "https://LocalHost:8443/", {});
        row("a name under localhost's is a name", {p}, "https://localhost.example.com/", proxied);
    }
    void rules()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, address);
        QFETCH(QString, proxy);
        const auto rules = ProxyEnvironment::from([&](const char *name) {
            const QString prefix = QLatin1String(name) + QLatin1Char('=');
            for (const QString &v : variables)
                if (v.startsWith(prefix))
                    return v.mid(prefix.size());
            return QString();
        });
        const std::optional<QUrl> found = rules.proxyFor(QUrl(address));
        QCOMPARE(found ? found->toString(QUrl::FullyEncoded) : QStringLiteral("refused"), proxy);
        const QNetworkProxy forQt = rules.networkProxyFor(QUrl(address));
        QCOMPARE(forQt.type() == QNetworkProxy::NoProxy, proxy.isEmpty());
        // One Qt may use neither as a tunnel nor as a cache: no request goes out.
        QCOMPARE(forQt.capabilities() == QNetworkProxy::Capabilities{}, found == std::nullopt);
    }

    // A value that cannot be used is told, without the password it holds.
    void anUnusableValueIsToldWithoutItsPassword()
    {
        static QStringList told;
        told.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { told.append(m); });
        ProxyEnvironment::from([](const char *name) {
            return QLatin1String(name) == QLatin1String("https_proxy") ? QStringLiteral("ftp://me:s3cret@h.test:1")
                                                                       : QString();
        });
        qInstallMessageHandler(previous);
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(QLatin1String("https_proxy")) && told[0].contains(QLatin1String("h.test")),
                 qPrintable(told[0]));
        QVERIFY(!told[0].contains(QLatin1String("s3cret")));
    }

    void initTestCase()
    {
        m_proxy = std::make_unique<ConnectProxy>();
        QVERIFY(m_proxy->port() != 0);
        m_loopback = std::make_unique<EmulatorFixture>();
        QVERIFY(m_loopback->ok());
        m_named = std::make_unique<EmulatorFixture>(QString(), kEmulatorName);
        QVERIFY(m_named->ok());
        m_store = std::make_unique<PersistenceController>(true);
        QVERIFY(m_store->insertUser({0, EmulatorFixture::demoEmail(), QString(), QUuid::createUuid()}));
        m_dir = std::make_unique<test::TempDir>();
    }

    void init()
    {
        // New connections for each case: one kept from the case before would carry its requests
        // through the tunnel it was made in.
        TransferEngine::endShared();
        ApiClient::endShared();
        m_proxy->targets.clear();
    }

    void cleanup()
    {
        m_proxy->credentials.clear();
        m_proxy->refusal = 0;
        m_proxy->holdAfter = -1;
        m_proxy->cutAfterSent = -1;
        LocalizationService::shared().setLanguage(Language::english_us);
        setProxyEnvironment({});
    }

    void cleanupTestCase()
    {
        m_named.reset();
        m_loopback.reset();
    }

    // Each variable alone takes every request, on both engines, through the proxy: the
    // sign-in and listing (Qt Network), the download's address (Qt Network) and body
    // (libcurl), the upload's address batch and body (libcurl).
    void everyRequestGoesThroughTheNamedProxy_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("scheme");
        QTest::newRow("https_proxy") << QByteArray("https_proxy") << QByteArray("http://");
        QTest::newRow("HTTPS_PROXY") << QByteArray("HTTPS_PROXY") << QByteArray("http://");
        QTest::newRow("http_proxy, no scheme") << QByteArray("http_proxy") << QByteArray();
        QTest::newRow("all_proxy") << QByteArray("all_proxy") << QByteArray("http://");
        QTest::newRow("ALL_PROXY") << QByteArray("ALL_PROXY") << QByteArray("http://");
    }
    void everyRequestGoesThroughTheNamedProxy()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, scheme);
        setProxyEnvironment({{variable, scheme + proxyAddress().toLatin1()}});
        signInListDownloadUpload(*m_named);
        // Sign-in, listing, the download's address and body, the upload's address and body: at
        // least one tunnel each engine opened, and every one to the emulator by its name.
        const QString target = kEmulatorName + QLatin1Char(':') + QString::number((*m_named)->port());
        QVERIFY2(m_proxy->targets.size() >= 2, qPrintable(m_proxy->targets.join(QLatin1Char(' '))));
        QCOMPARE(m_proxy->targets.count(target), m_proxy->targets.size());
    }

    // The proxy's credentials reach it from both engines.
    void credentialsInTheProxyAddressAreSent()
    {
        m_proxy->credentials = "nuvexa user:pa:ss@1";
        setProxyEnvironment({{"https_proxy", "http://nuvexa%20user:pa%3Ass%401@" + proxyAddress().toLatin1()}});
        signInListDownloadUpload(*m_named);
        QVERIFY(!m_proxy->targets.isEmpty());
    }

    // Loopback is never proxied, whatever the variables say.
    void loopbackStaysDirect()
    {
        setProxyEnvironment({{"https_proxy", proxyAddress().toLatin1()},
                             {"http_proxy", proxyAddress().toLatin1()},
                             {"all_proxy", proxyAddress().toLatin1()}});
        signInListDownloadUpload(*m_loopback);
        QCOMPARE(m_proxy->targets, QStringList());
    }

    // A download cut through the proxy resumes from its partial file: the proxy's own answer to
    // the new tunnel is not taken for the host's. A proxy that refuses the resume's tunnel, or
    // closes it unanswered, is told as the proxy's refusal, and the partial file waits for the
    // next resume as it was.
    void aResumeThroughTheProxyKeepsThePartialFile_data()
    {
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("told");  // the row's reason while the proxy refuses
        const QString refused = QStringLiteral("The proxy server refused the connection to the storage host.");
        QTest::newRow("let through") << 0 << QString();
        QTest::newRow("407") << 407
                             << QStringLiteral("The proxy server asks for a user name and password it was not "
                                               "given or did not take.");
        QTest::newRow("403") << 403 << refused;
        QTest::newRow("closed unanswered") << int(ConnectProxy::kCloseUnanswered) << refused;
    }
    void aResumeThroughTheProxyKeepsThePartialFile()
    {
        QFETCH(int, refusal);
        QFETCH(QString, told);
        EmulatorFixture &fx = *m_named;
        fx.reseed();
        fx.dropAfter("/storage/", 2 << 20);
        DownloadModel download;
        DownloadingTableModel table(&download);
        QString saveFolder, blob;
        const QString key = downloadThroughTheProxy(download, "holiday.mp4", 6 << 20, &saveFolder, &blob);
        QVERIFY(!key.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(download.listDownloadingFile().value(key).state, DownloadState::paused_network_error,
                                  20000);
        const QString part = saveFolder + QStringLiteral("/holiday.mp4.part");
        const qint64 kept = QFileInfo(part).size();
        QVERIFY(kept > 0);
        const auto state = [&] { return download.listDownloadingFile().value(key).state; };

        if (refusal != 0) {
            m_proxy->refusal = refusal;
            download.resume(key);
            QTRY_COMPARE_WITH_TIMEOUT(state(), DownloadState::paused_network_error, 20000);
            const QModelIndex row = table.index(table.rowOf(key), DownloadingTableModel::StateColumn);
            QCOMPARE(row.data(DownloadingTableModel::ErrorRole).toString(), told);
            LocalizationService::shared().setLanguage(Language::vietnamese);
            const QString inVietnamese = row.data(DownloadingTableModel::ErrorRole).toString();
            LocalizationService::shared().setLanguage(Language::english_us);
            QVERIFY(inVietnamese != told);
            QCOMPARE(inVietnamese, localized(told, Language::vietnamese));
            QCOMPARE(QFileInfo(part).size(), kept);
            m_proxy->refusal = 0;
        }

        download.resume(key);
        // Done once recorded; a failure shows as a row that no longer runs.
        QTRY_VERIFY_WITH_TIMEOUT(download.listDownloadingFile().isEmpty()
                                     || (state() != DownloadState::downloading && state() != DownloadState::finished),
                                 20000);
        QVERIFY2(download.listDownloadingFile().isEmpty(),
                 qPrintable(download.listDownloadingFile().value(key).shownError()));
        QCOMPARE(test::sha(saveFolder + QStringLiteral("/holiday.mp4")), test::sha(blob));
        QVERIFY(!QFileInfo::exists(part));
        std::vector<emu::RecordedRequest> sent;
        for (const auto &r : fx->requests())
            if (r.path.rfind("/storage/", 0) == 0)
                sent.push_back(r);
        QCOMPARE(sent.size(), size_t(2));
        QCOMPARE(sent[1].headers.count("Range"), size_t(1));
        QCOMPARE(QString::fromStdString(sent[1].headers.find("Range")->second), QStringLiteral("bytes=%1-").arg(kept));
        const QString target = kEmulatorName + QLatin1Char(':') + QString::number(fx->port());
        QCOMPARE(m_proxy->targets.count(target), m_proxy->targets.size());
    }

    // An upload whose body's tunnel the proxy refuses, or closes unanswered, is told as the
    // proxy's refusal in the interface language, on a row that stays a network error with Resume
    // and Cancel; once the proxy lets it through, Resume sends the file. A refused address request
    // is a connection error, as any request the proxy refuses.
    void anUploadWhoseTunnelIsRefusedTellsTheProxy_data()
    {
        QTest::addColumn<bool>("atTheBody");  // else at the address request
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("told");  // the status cell's tooltip
        const QString refused = QStringLiteral("The proxy server refused the connection to the storage host.");
        QTest::newRow("body, 407") << true << 407 << QStringLiteral("Error network")
                                   << QStringLiteral("The proxy server asks for a user name and password it was "
                                                     "not given or did not take.");
        QTest::newRow("body, 403") << true << 403 << QStringLiteral("Error network") << refused;
        QTest::newRow("body, closed unanswered")
            << true << int(ConnectProxy::kCloseUnanswered) << QStringLiteral("Error network") << refused;
        QTest::newRow("address, 403") << false << 403 << QStringLiteral("Connection error")
                                      << QStringLiteral("Connection error");
    }
    void anUploadWhoseTunnelIsRefusedTellsTheProxy()
    {
        QFETCH(bool, atTheBody);
        QFETCH(int, refusal);
        QFETCH(QString, state);
        QFETCH(QString, told);
        EmulatorFixture &fx = *m_named;
        fx.reseed();
        fx.signIn();
        setProxyEnvironment({{"https_proxy", "http://" + proxyAddress().toLatin1()}});
        const QString name = QStringLiteral("refused-%1.bin").arg(QUuid::createUuid().toString(QUuid::Id128));
        QFile file(m_dir->path() + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(QByteArray(64 * 1024, 'u')) == 64 * 1024);
        file.close();

        UploadModel upload;
        UploadingTableModel table(&upload);
        // The body's tunnel is asked for once its row is listed, after the address came.
        if (atTheBody)
            connect(&upload, &UploadModel::uploadingAdded, this, [&] { m_proxy->refusal = refusal; });
        else
            m_proxy->refusal = refusal;
        upload.getDropFile({file.fileName()});
        upload.getUploadUrl(m_store.get());
        QTRY_COMPARE_WITH_TIMEOUT(table.rowCount(), 1, 20000);
        const auto status = [&] { return upload.listUploadingFile().cbegin()->status; };
        const UploadState stopped = atTheBody ? UploadState::paused_network_error : UploadState::server_busy;
        QTRY_COMPARE_WITH_TIMEOUT(status(), stopped, 20000);
        const QModelIndex at = table.index(0, UploadingTableModel::StatusColumn);
        QCOMPARE(at.data(TransferRoles::StateTextRole).toString(), state);
        QCOMPARE(at.data(Qt::ToolTipRole).toString(), told);
        QCOMPARE(at.data(TransferRoles::PrimaryActionRole).toString(),
                 atTheBody ? QStringLiteral("Resume") : QString());
        QCOMPARE(at.data(TransferRoles::CancelActionRole).toBool(), atTheBody);
        LocalizationService::shared().setLanguage(Language::vietnamese);
        const QString inVietnamese = at.data(Qt::ToolTipRole).toString();
        const QString stateInVietnamese = at.data(TransferRoles::StateTextRole).toString();
        LocalizationService::shared().setLanguage(Language::english_us);
        QVERIFY(inVietnamese != told);
        QCOMPARE(inVietnamese, localized(told, Language::vietnamese));
        QCOMPARE(stateInVietnamese, localized(state, Language::vietnamese));
        // Nothing of the file reached the host.
        QVERIFY(test::requestsTo(fx.emulator(), "/upload/").empty());
        const QString target = kEmulatorName + QLatin1Char(':') + QString::number(fx->port());
        QCOMPARE(m_proxy->targets.count(target), m_proxy->targets.size());
        if (!atTheBody)
            return;

        m_proxy->refusal = 0;
        upload.resumeUpload(upload.listUploadingFile().cbegin().key());
        // Done once recorded.
        QTRY_VERIFY_WITH_TIMEOUT(upload.listUploadingFile().isEmpty(), 20000);
        QVERIFY(fx.state().childByName(fx.userId(), "0", name.toStdString()).has_value());
    }

    // An upload whose tunnel the proxy granted, cut during its body by the host or by the
    // proxy, lost its connection as it would without a proxy: no proxy words, and Resume sends
    // the file again and stores it.
    void anUploadCutAfterItsTunnelOpenedIsALostConnection_data()
    {
        QTest::addColumn<bool>("byTheHost");  // else by the proxy
        QTest::newRow("cut by the host") << true;
        QTest::newRow("cut by the proxy") << false;
    }
    void anUploadCutAfterItsTunnelOpenedIsALostConnection()
    {
        QFETCH(bool, byTheHost);
        EmulatorFixture &fx = *m_named;
        fx.reseed();
        fx.signIn();
        setProxyEnvironment({{"https_proxy", "http://" + proxyAddress().toLatin1()}});
        const qint64 size = 2 << 20;
        const QString name = QStringLiteral("cut-%1.bin").arg(QUuid::createUuid().toString(QUuid::Id128));
        QFile file(m_dir->path() + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(QByteArray(size, 'c')) == size);
        file.close();

        UploadModel upload;
        UploadingTableModel table(&upload);
        // Only the body's tunnel is cut: it is asked for once its row is listed.
        if (byTheHost)
            fx.dropAfter("/upload/", 500 * 1000);
        else
            connect(&upload, &UploadModel::uploadingAdded, this, [&] { m_proxy->cutAfterSent = 500 * 1000; });
        upload.getDropFile({file.fileName()});
        upload.getUploadUrl(m_store.get());
        QTRY_COMPARE_WITH_TIMEOUT(table.rowCount(), 1, 20000);
        const auto status = [&] { return upload.listUploadingFile().cbegin()->status; };
        QTRY_COMPARE_WITH_TIMEOUT(status(), UploadState::paused_network_error, 20000);
        const QModelIndex at = table.index(0, UploadingTableModel::StatusColumn);
        QCOMPARE(at.data(TransferRoles::StateTextRole).toString(), QStringLiteral("Error network"));
        QCOMPARE(at.data(Qt::ToolTipRole).toString(), QString());
        QCOMPARE(at.data(TransferRoles::PrimaryActionRole).toString(), QStringLiteral("Resume"));
        QVERIFY(at.data(TransferRoles::CancelActionRole).toBool());
        QVERIFY(!fx.state().childByName(fx.userId(), "0", name.toStdString()).has_value());

        m_proxy->cutAfterSent = -1;
        upload.resumeUpload(upload.listUploadingFile().cbegin().key());
        // Done once recorded.
        QTRY_VERIFY_WITH_TIMEOUT(upload.listUploadingFile().isEmpty(), 20000);
        const auto stored = fx.state().childByName(fx.userId(), "0", name.toStdString());
        QVERIFY(stored.has_value());
        QCOMPARE(QFileInfo(QString::fromStdString(fx.state().blobPath(stored->code))).size(), size);
        const QString target = kEmulatorName + QLatin1Char(':') + QString::number(fx->port());
        QCOMPARE(m_proxy->targets.count(target), m_proxy->targets.size());
    }

    // A download that stalls through the proxy (the host's bytes held back) shows what its
    // partial file holds, not the last count told before the stall.
    void aStalledDownloadShowsWhatItsFileHolds()
    {
        m_named->reseed();
        const qint64 size = 6 << 20;
        m_proxy->holdAfter = 2 << 20;
        DownloadModel download;
        DownloadingTableModel table(&download);
        QString saveFolder, blob;
        const QString key = downloadThroughTheProxy(download, "stalled.bin", size, &saveFolder, &blob);
        QVERIFY(!key.isEmpty());
        const QString part = saveFolder + QStringLiteral("/stalled.bin.part");
        const auto shown = [&] { return download.listDownloadingFile().value(key).receivedBytes; };
        // The host's bytes that came before the hold reach the file; the row follows them.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() > (1 << 20) && shown() == QFileInfo(part).size(), 20000);
        const qint64 held = QFileInfo(part).size();
        const QModelIndex row = table.index(table.rowOf(key), 0);
        const QString sizeText = download.listDownloadingFile().value(key).totalSize;
        QCOMPARE(row.data(TransferRoles::ProgressTextRole).toString(),
                 transferProgressText(float(held) / float(size), sizeText));
        download.cancel(key);
    }

    // A value the client cannot use: every connection it was meant for fails, none is made
    // around it (the emulator is reached by a name only the proxy knows: a lookup of it would
    // stop the test at the loopback guard), and the user is told once, without the password.
    void anUnusableValueSendsNothingAroundIt_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");  // "PORT": the logging proxy's port
        QTest::addColumn<QString>("host");  // told
        QTest::newRow("socks4a in all_proxy")
            << QByteArray("all_proxy") << QByteArray("socks4a://me:s3cret@127.0.0.1:PORT") << "127.0.0.1";
        QTest::newRow("a space in https_proxy")
            << QByteArray("https_proxy") << QByteArray("http://me:s3cret@127.0.0.1 :PORT") << QString();
    }
    void anUnusableValueSendsNothingAroundIt()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QString, host);
        m_named->reseed();
        setProxyEnvironment({{variable, value.replace("PORT", QByteArray::number(m_proxy->port()))}});

        const std::optional<ProxyEnvironment::Unusable> told = ProxyEnvironment::takeUnusable();
        QVERIFY(told);
        QCOMPARE(told->variable, QString::fromLatin1(variable));
        QCOMPARE(told->host, host);
        QVERIFY(!told->reason().contains(QLatin1String("s3cret")));
        QVERIFY(!ProxyEnvironment::takeUnusable());

        // Qt Network: the sign-in.
        signInFailsToConnect();

        // libcurl: a download, refused with the reason.
        TransferRequest request;
        request.url = QUrl(m_named->baseUrl() + QStringLiteral("file/none"));
        request.targetPath = m_dir->path() + QStringLiteral("/never.bin");
        QFile target(request.targetPath);
        QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
        target.close();
        TransferEngine &engine = TransferEngine::shared();
        std::optional<TransferResult> result;
        const TransferId id = engine.start(request);
        connect(&engine, &TransferEngine::finished, this, [&](TransferId done, const TransferResult &r) {
            if (done == id)
                result = r;
        });
        QTRY_VERIFY(result);
        QCOMPARE(result->outcome, TransferResult::Refused);
        QVERIFY2(result->error.contains(QString::fromLatin1(variable)), qPrintable(result->error));
        QVERIFY(!result->error.contains(QLatin1String("s3cret")));

        QCOMPARE(m_proxy->targets, QStringList());
        QVERIFY((*m_named)->requests().empty());
    }

    // A proxy that does not answer: the sign-in fails as any connection does.
    void aProxyThatDoesNotAnswerIsAConnectionError()
    {
        m_named->reseed();
        setProxyEnvironment({{"https_proxy", "http://127.0.0.1:" + closedPort().toLatin1()}});
        signInFailsToConnect();
    }
};

NUVEXA_TEST_MAIN(TestProxyRoutes)
#include "tst_proxyroutes.moc"
