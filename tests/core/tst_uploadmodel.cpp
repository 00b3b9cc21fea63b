// The upload engine against the emulator: address requests, streaming, control, recording.
#include "emulatorfixture.h"
#include "modeltester.h"
#include "stdoutcapture.h"
#include "tempdir.h"
#include "testenv.h"

#include "core/app/settings.h"
#include "core/common/bytecount.h"
#include "core/net/apiclient.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadingtablemodel.h"
#include "core/uploads/uploadmodel.h"
#include "state.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;
using nuvexa::test::TempDir;

namespace {

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    for (qint64 i = size / 4 * 4; i < size; ++i)
        data[i] = char(i);
    return data;
}

}  // namespace

class TestUploadModel : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    std::unique_ptr<PersistenceController> m_store;
    std::unique_ptr<TempDir> m_dir;  // holds names that are not valid UTF-8
    std::unique_ptr<UploadModel> m_model;
    std::string m_userId;

    QString local(const QString &rel) const { return m_dir->path() + QLatin1Char('/') + rel; }

    QByteArray makeFile(const QString &rel, qint64 size, quint32 seed = 7)
    {
        const QString path = local(rel);
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray data = randomBytes(size, seed);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != size)
            qFatal("cannot write %s", qPrintable(path));
        return data;
    }

    emu::State &state() { return (*m_emu)->state(); }

    // The content of the remote file "Folder/Sub/name" ("" folder: the home folder).
    std::optional<QByteArray> remoteFile(const QString &folder, const QString &name)
    {
        std::string parent = emu::kRootCode;
        if (!folder.isEmpty()) {
            const auto f = state().folderByPath(m_userId, emu::kRootCode, folder.toStdString(), false);
            if (!f)
                return std::nullopt;
            parent = f->code;
        }
        const auto node = state().childByName(m_userId, parent, name.toStdString());
        if (!node)
            return std::nullopt;
        QFile f(QString::fromStdString(state().blobPath(node->code)));
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    }

    QList<QJsonObject> addressBodies()
    {
        QList<QJsonObject> out;
        for (const auto &r : (*m_emu)->requests())
            if (r.path == "/api/session/upload")
                out.append(QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object());
        return out;
    }

    // The uploads posted to the storage host; with `endedOnly`, those the host has done with
    // (answered, or cut off).
    int uploadPosts(bool endedOnly = false)
    {
        int n = 0;
        for (const auto &r : (*m_emu)->requests())
            if (r.method == "POST" && r.path.rfind("/upload/", 0) == 0 && (r.ended || !endedOnly))
                ++n;
        return n;
    }

    // How many files named `name` the host holds for the signed-in account, in any folder.
    int copiesOnTheHost(const std::string &name)
    {
        return int(state().nodesWhere(m_userId, [&](const emu::Node &n) { return n.name == name; }).size());
    }

    QList<UploadedEntity> records()
    {
        return m_store->fetchUploaded(EmulatorFixture::demoEmail()).value_or(QList<UploadedEntity>());
    }

    // Picks `paths`, asks for addresses and returns the keys of the new entries.
    QStringList startUpload(const QStringList &paths, int expectedEntries)
    {
        m_model->clearSelectedFileToUpload();
        m_model->getDropFile(paths);
        m_model->getUploadUrl(m_store.get());
        if (!QTest::qWaitFor([&] { return m_model->listUploadingFile().size() >= expectedEntries; }, 10000))
            return {};
        return m_model->listUploadingFile().keys();
    }

    void waitFinished(int recordsExpected)
    {
        QTRY_COMPARE_WITH_TIMEOUT(records().size(), recordsExpected, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_model->listUploadingFile().isEmpty(), 30000);
    }

private slots:
    void init()
    {
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        m_userId = m_emu->signIn().userId;
        QVERIFY(!m_userId.empty());
        m_store = std::make_unique<PersistenceController>(true);
        QVERIFY(m_store->insertUser({0, EmulatorFixture::demoEmail(), QString(), QUuid::createUuid()}));
        m_dir = std::make_unique<TempDir>();
        m_model = std::make_unique<UploadModel>();
    }

    void cleanup()
    {
        m_model.reset();
        m_emu.reset();
    }

    void oneFileByteForByte()
    {
        const QByteArray data = makeFile("photo.bin", 3 * 1024 * 1024 + 17);
        UploadingTableModel rows(m_model.get());
        test::attachModelTester(&rows);
        m_model->getDropFile({local("photo.bin")});
        m_model->getUploadUrl(m_store.get());
        // The message shows at once, before any reply.
        QVERIFY(m_model->isShowAlert());
        QCOMPARE(m_model->alertMsg(), QStringLiteral("Uploading"));
        QVERIFY(m_model->successGetUploadLinkStorage());
        QVERIFY(m_model->isLoadingData());

        QTRY_COMPARE(rows.rowCount(), 1);
        const QString key = rows.keyAt(0);
        QVERIFY(key.startsWith(QStringLiteral("https://127.0.0.1:")));  // upgraded from http://
        waitFinished(1);
        QCOMPARE(rows.rowCount(), 0);
        QVERIFY(!m_model->isLoadingData());

        const auto body = addressBodies().value(0);
        QCOMPARE(body.value("name").toString(), QStringLiteral("photo.bin"));
        QCOMPARE(body.value("size").toString(), QString::number(data.size()));
        QCOMPARE(body.value("path").toString(), QStringLiteral("/"));
        QCOMPARE(body.value("secured").toInt(), 1);
        QCOMPARE(body.value("token").toString(), Settings::instance().logToken());

        const UploadedEntity rec = records().first();
        QCOMPARE(rec.name, local("photo.bin"));  // the full local path
        QCOMPARE(rec.locationUpload, QStringLiteral("/"));
        QCOMPARE(rec.size, formatFileByteCount(data.size()));
        QVERIFY(rec.linkCode.startsWith(QStringLiteral("https://127.0.0.1:")));
        QCOMPARE(remoteFile("", "photo.bin"), std::optional<QByteArray>(data));
    }

    void nestedFolderCreatesItsSubPaths()
    {
        const QByteArray a = makeFile("Trip/Day1/a.txt", 1000, 1);
        const QByteArray b = makeFile("Trip/b.txt", 0, 2);
        QDir().mkpath(local("Trip/Empty"));
        m_model->setSelectedFileUploadLocation(QStringLiteral("Docs"));
        const QStringList keys = startUpload({local("Trip")}, 2);
        QCOMPARE(keys.size(), 2);
        QStringList locations;
        for (const auto &u : m_model->listUploadingFile())
            locations << u.uploadToLocation;
        locations.sort();
        QCOMPARE(locations, (QStringList{"/Docs/Trip", "/Docs/Trip/Day1"}));
        waitFinished(2);
        QCOMPARE(remoteFile("Docs/Trip/Day1", "a.txt"), std::optional<QByteArray>(a));
        QCOMPARE(remoteFile("Docs/Trip", "b.txt"), std::optional<QByteArray>(b));
        // An empty file is announced with size "0"; folders get no request of their own.
        QCOMPARE(addressBodies().size(), 2);

        // The service lists what was uploaded.
        QStringList names;
        bool done = false;
        ApiClient::shared().get(ApiClient::apiUrl("api/fileops/list"), ApiClient::cookieOnly(),
                                {{"dirOnly", 0}, {"limit", 0}, {"pageIndex", 0}, {"path", "Docs/Trip"}}, this,
                                [&](const ApiOutcome &o) {
                                    for (const QJsonValue &v : o.json.toArray())
                                        names << v.toObject().value("name").toString();
                                    done = true;
                                });
        QTRY_VERIFY(done);
        QVERIFY2(names.contains("b.txt") && names.contains("Day1"), qPrintable(names.join(',')));
    }

    void requestBody_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("uploadPath");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("expectedPath");
        QTest::newRow("root") << ""
                              << "" << true << "/";
        QTest::newRow("location") << "Docs"
                                  << "" << false << "/Docs";
        QTest::newRow("sub-path") << ""
                                  << "Trip/Day1" << true << "/Trip/Day1";
        QTest::newRow("both") << "Docs/2021"
                              << "Trip" << false << "/Docs/2021/Trip";
    }
    void requestBody()
    {
        QFETCH(QString, location);
        QFETCH(QString, uploadPath);
        QFETCH(bool, secure);
        QFETCH(QString, expectedPath);
        makeFile("x.txt", 5);
        m_model->setSelectedFileToUpload(
            {{local("x.txt"), FileUpload(local("x.txt"), "x.txt", "x.txt", "1", 5, uploadPath)}});
        m_model->setSelectedFileUploadLocation(location);
        m_model->setIsSaveToSecureArea(secure);
        m_model->getUploadUrl(m_store.get());
        waitFinished(1);
        const auto body = addressBodies().value(0);
        QCOMPARE(body.value("path").toString(), expectedPath);
        QCOMPARE(body.value("secured").toInt(), secure ? 1 : 0);
        QCOMPARE(records().first().locationUpload, expectedPath);
        const QString folder = expectedPath.mid(1);
        QVERIFY(remoteFile(folder, "x.txt").has_value());
    }

    void foldersOnlySendNothingYetShowTheMessage()
    {
        QDir().mkpath(local("only/empty"));
        Settings::instance().setText(keys::Language, QStringLiteral("vi"));
        m_model->getDropFile({local("only")});
        QCOMPARE(m_model->selectedFileToUpload().size(), 2);
        m_model->getUploadUrl(m_store.get());
        QCOMPARE(m_model->alertMsg(), QString::fromUtf8("\u0110ang t\u1ea3i l\u00ean"));
        QVERIFY(m_model->isShowAlert());
        QVERIFY(m_model->successGetUploadLinkStorage());
        QVERIFY(!m_model->isLoadingData());
        QVERIFY(m_model->acknowledgeAlert());  // the dialog closes
        QVERIFY(!m_model->successGetUploadLinkStorage());
        QTest::qWait(100);  // address requests go out on their own thread: nothing here to wait on
        QVERIFY(addressBodies().isEmpty());
        Settings::instance().setText(keys::Language, QStringLiteral("en"));
    }

    void addressRefusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expire");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("expected");
        QTest::newRow("401") << 401 << QByteArray("{\"code\":401,\"msg\":\"No\"}") << false << ""
                             << "Server error";
        QTest::newRow("500 with msg") << 500 << QByteArray("{\"code\":500,\"msg\":\"Kho \u0111\u1ea7y\"}") << false
                                      << "" << QString::fromUtf8("Kho \u0111\u1ea7y");
        QTest::newRow("404 without code") << 404 << QByteArray("{\"msg\":\"x\"}") << false << ""
                                          << "Server error";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << ""
                                  << "Server error";
        QTest::newRow("200 without location") << 200 << QByteArray("{\"code\":200}") << false << ""
                                              << "Server error";
        QTest::newRow("unusable location")
            << 200 << QByteArray("{\"code\":200,\"location\":\"ftp://h/up\"}") << false << ""
            << "Server error";
        QTest::newRow("wrong token") << 0 << QByteArray() << false << "not-the-token"
                                     << "Server error";
    }
    void addressRefusals()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, expire);
        QFETCH(QString, token);
        QFETCH(QString, expected);
        if (expire)
            m_emu->expireSession("/api/session/upload");
        else if (status)
            m_emu->reply("/api/session/upload", status, body.toStdString());
        if (!token.isEmpty())
            Settings::instance().setText(keys::Token, token);
        makeFile("r.txt", 10);
        m_model->getDropFile({local("r.txt")});
        QSignalSpy raised(m_model.get(), &UploadModel::isShowAlertChanged);
        QSignalSpy refused(m_model.get(), &UploadModel::addressRefused);
        OperationCall *call = m_model->getUploadUrl(m_store.get());
        QVERIFY(call);
        QSignalSpy ended(call, &OperationCall::finished);
        QCOMPARE(m_model->alertMsg(), QStringLiteral("Uploading"));
        // A refusal after "Uploading" raises the message again, and is announced for the
        // window-level box that shows it once the dialog has closed.
        QTRY_COMPARE(raised.count(), 2);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.first().at(0).toString(), local("r.txt"));
        QCOMPARE(refused.first().at(1).toString(), expected);
        // The start's call ends as a failure naming the file.
        QTRY_COMPARE(ended.count(), 1);
        QVERIFY(!ended.first().at(0).value<OperationResult>().ok);
        QCOMPARE(ended.first().at(0).value<OperationResult>().message,
                 local("r.txt") + QStringLiteral(": ") + expected);
        // The message names the file; the file keeps a failed row with the reason and no
        // action that could send it.
        QCOMPARE(m_model->alertMsg(), local("r.txt") + QStringLiteral(": ") + expected);
        QVERIFY(m_model->isShowAlert());
        QCOMPARE(m_model->listUploadingFile().size(), 1);
        const Uploading failed = *m_model->listUploadingFile().cbegin();
        QCOMPARE(failed.status, UploadState::server_busy);
        QCOMPARE(failed.errorMsg, expected);
        QCOMPARE(failed.uploadFromLocation, local("r.txt"));
        UploadingTableModel rows(m_model.get());
        test::attachModelTester(&rows);
        const QModelIndex row = rows.index(0, UploadingTableModel::StatusColumn);
        QCOMPARE(row.data().toString(), expected);
        QCOMPARE(row.data(TransferRoles::StateTextRole).toString(), expected);
        QVERIFY(row.data(TransferRoles::PrimaryActionRole).toString().isEmpty());
        QVERIFY(!row.data(TransferRoles::CancelActionRole).toBool());
        QVERIFY(!m_model->isLoadingData());
        QCOMPARE(uploadPosts(), 0);
    }

    // The upload-address requests, sent on the request thread, keep the limits of every API
    // request: a reply that trickles ends as a time-out within the client's total limit (set
    // short here), one past the size cap fails without being read cut, and a large one under the
    // cap is read whole. The diagnostic line tells the failures apart.
    void addressRepliesKeepTheRequestLimits_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("totalMs");
        QTest::addColumn<QString>("diagnostic");  // empty: the address is taken
        QTest::addColumn<QString>("expected");
        QTest::newRow("trickling") << "trickle" << 1500 << "The request timed out."
                                   << "Connection error";
        QTest::newRow("past the cap, in chunks") << "huge" << 120000 << "The server's reply is too large."
                                                 << "Server error";
        QTest::newRow("past the cap, announced") << "huge announced" << 120000 << "The server's reply is too large."
                                                 << "Server error";
        QTest::newRow("2 MiB with its location") << "padded" << 120000 << ""
                                                 << "";
    }
    void addressRepliesKeepTheRequestLimits()
    {
        QFETCH(QString, reply);
        QFETCH(int, totalMs);
        QFETCH(QString, diagnostic);
        QFETCH(QString, expected);
        ApiClient &api = ApiClient::shared();
        const int totalLimit = api.totalTimeout();
        api.setTotalTimeout(totalMs);
        const auto restore = qScopeGuard([&api, totalLimit] { api.setTotalTimeout(totalLimit); });
        const std::string path = "/api/session/upload";
        // An address of the emulator's storage host as the service writes it (http).
        const QString location = m_emu->baseUrl().replace(QLatin1String("https://"), QLatin1String("http://"))
            + QStringLiteral("upload/padded-reply");
        if (reply == QLatin1String("trickle")) {
            m_emu->trickle(path, 5);
        } else if (reply.startsWith(QLatin1String("huge"))) {
            m_emu->largeJson(path, 100'000'000, reply.endsWith(QLatin1String("announced")));
        } else {
            // The address after 2 MiB of white space: cut at any point before it, the reply
            // cannot be read.
            const QByteArray body = "{" + QByteArray(2 << 20, ' ') + "\"location\":\"" + location.toUtf8() + "\"}";
            m_emu->reply(path, 200, body.toStdString());
        }
        makeFile("limits.txt", 10);
        m_model->getDropFile({local("limits.txt")});
        QStringList lines;
        {
            test::StdoutCapture out;
            QVERIFY(m_model->getUploadUrl(m_store.get()));
            // The request ends by its own limits at the latest: past the cap (64 MiB read on a
            // loaded machine), or at its total.
            QTRY_VERIFY_WITH_TIMEOUT(m_model->pendingAddressRequests() == 0, totalMs + 30000);
            lines = out.lines();
        }
        if (diagnostic.isEmpty()) {
            // Listed under its address, and its upload sent there.
            QString key = location;
            key.replace(QLatin1String("http://"), QLatin1String("https://"));
            QVERIFY(m_model->uploading(key));
            QTRY_COMPARE_WITH_TIMEOUT(uploadPosts(), 1, 30000);
            QCOMPARE(m_model->alertMsg(), QStringLiteral("Uploading"));
            return;
        }
        QVERIFY2(lines.contains(diagnostic), qPrintable(lines.join('\n')));
        QCOMPARE(m_model->alertMsg(), local("limits.txt") + QStringLiteral(": ") + expected);
        QCOMPARE(m_model->listUploadingFile().size(), 1);
        QCOMPARE(m_model->listUploadingFile().cbegin()->status, UploadState::server_busy);
        QCOMPARE(uploadPosts(), 0);
    }

    // The session ends after the first of many address requests: the rest of the start is not
    // sent, the message gives the service's words once with the count of files that got no
    // upload, each of them keeps a failed row, and the user stays signed in.
    void sessionEndStopsTheStart_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("firstAnswered");
        QTest::newRow("one file, refused") << 1 << false;
        QTest::newRow("forty files, the first answered") << 40 << true;
    }
    void sessionEndStopsTheStart()
    {
        QFETCH(int, files);
        QFETCH(bool, firstAnswered);
        constexpr int kInFlight = 3;
        m_model->setMaxAddressRequests(kInFlight);
        if (firstAnswered)
            (*m_emu)->addFault("/api/session/upload", emu::Fault{});
        m_emu->expireSession("/api/session/upload", -1);
        QStringList paths;
        for (int i = 0; i < files; ++i) {
            makeFile(QStringLiteral("s/f%1.txt").arg(i), 10, quint32(100 + i));
            paths << local(QStringLiteral("s/f%1.txt").arg(i));
        }
        m_model->getDropFile(paths);
        QSignalSpy refused(m_model.get(), &UploadModel::addressRefused);
        OperationCall *call = m_model->getUploadUrl(m_store.get());
        QVERIFY(call);
        QSignalSpy ended(call, &OperationCall::finished);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        const int notStarted = files - (firstAnswered ? 1 : 0);
        const QString told = QStringLiteral("Session expired\nFiles not started: %1").arg(notStarted);
        QTRY_COMPARE(m_model->alertMsg(), told);
        QVERIFY(m_model->isShowAlert());
        QCOMPARE(ended.first().at(0).value<OperationResult>().message, told);
        // The one answered, the first refused, and at most those already out beside it.
        const int sent = int(addressBodies().size());
        QVERIFY2(sent <= (firstAnswered ? 2 : 1) + kInFlight - 1, qPrintable(QString::number(sent)));
        QCOMPARE(refused.count(), notStarted);
        QCOMPARE(refused.first().at(1).toString(), QStringLiteral("Session expired"));
        int failedRows = 0;
        for (const Uploading &u : m_model->listUploadingFile())
            failedRows += u.status == UploadState::server_busy && u.errorMsg == QStringLiteral("Session expired");
        QCOMPARE(failedRows, notStarted);
        QVERIFY(Settings::instance().logIsLogin());
        if (firstAnswered)
            QTRY_COMPARE_WITH_TIMEOUT(records().size(), 1, 30000);
    }

    // Each upload-address request tells, as one block of five lines each time more of its body
    // has gone out, the marker, the bytes since the last block, so far, in all, and the marker
    // again; its last block has all of its body sent.
    void addressRequestsTellTheirBodyAsItGoes()
    {
        makeFile("a.txt", 5, 21);
        makeFile("bb/a-longer-name.txt", 7, 22);
        makeFile("ccc.bin", 9, 23);
        QStringList lines;
        {
            test::StdoutCapture out;
            QCOMPARE(startUpload({local("a.txt"), local("bb"), local("ccc.bin")}, 3).size(), 3);
            waitFinished(3);
            lines = out.lines();
        }
        const QString marker = QStringLiteral("URLSessionTaskDelegateURLSessionTaskDelegate");
        struct Block {
            qint64 since, sent, expected;
        };
        QList<Block> blocks;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i) != marker)
                continue;
            QVERIFY2(i + 4 < lines.size() && lines.at(i + 4) == marker, qPrintable(lines.mid(i, 5).join('\n')));
            bool ok[3] = {};
            const Block b{lines.at(i + 1).toLongLong(&ok[0]), lines.at(i + 2).toLongLong(&ok[1]),
                          lines.at(i + 3).toLongLong(&ok[2])};
            QVERIFY2(ok[0] && ok[1] && ok[2], qPrintable(lines.mid(i, 5).join('\n')));
            QVERIFY(b.since > 0 && b.since <= b.sent && b.sent <= b.expected);
            blocks.append(b);
            i += 4;
        }
        // One last block per request, each the size of the body the emulator received.
        QList<qint64> bodySizes, lastBlocks;
        for (const auto &r : (*m_emu)->requests())
            if (r.path == "/api/session/upload")
                bodySizes << qint64(r.body.size());
        for (const Block &b : blocks)
            if (b.sent == b.expected)
                lastBlocks << b.expected;
        std::sort(bodySizes.begin(), bodySizes.end());
        std::sort(lastBlocks.begin(), lastBlocks.end());
        QCOMPARE(bodySizes.size(), 3);
        QCOMPARE(lastBlocks, bodySizes);
    }

    void pauseAndResumeKeepTheRequest()
    {
        const QByteArray data = makeFile("big.bin", 48 * 1024 * 1024, 3);
        m_emu->stall("/upload/", 1);
        const QString key = startUpload({local("big.bin")}, 1).value(0);
        QVERIFY(!key.isEmpty());
        QTRY_VERIFY(m_model->uploading(key)->progress > 0.0f);
        QCOMPARE(m_model->uploading(key)->status, UploadState::uploading);
        m_model->pauseUpload(key);
        QCOMPARE(m_model->uploading(key)->status, UploadState::paused);
        const float atPause = m_model->uploading(key)->progress;
        (*m_emu)->clearFaults();
        QTest::qWait(300);  // a paused upload shows only as nothing happening
        QCOMPARE(m_model->uploading(key)->status, UploadState::paused);
        QVERIFY(m_model->uploading(key)->progress >= atPause);  // not reset
        m_model->resumeUpload(key);
        QCOMPARE(m_model->uploading(key)->status, UploadState::uploading);
        waitFinished(1);
        QCOMPARE(uploadPosts(), 1);  // the same request went on
        QCOMPARE(remoteFile("", "big.bin"), std::optional<QByteArray>(data));
    }

    void hostDropsPausedUploadThenResumeSendsAgain()
    {
        // The host gives up on a peer that sends nothing for a second.
        (*m_emu)->setTimeouts(std::chrono::seconds(1), std::chrono::seconds(60), std::chrono::seconds(60));
        const QByteArray data = makeFile("quiet.bin", 32 * 1024 * 1024, 14);
        bool paused = false;
        QString key;
        connect(m_model.get(), &UploadModel::uploadingUpdated, this, [&](const QString &k) {
            if (!paused && m_model->uploading(k)->status == UploadState::uploading) {
                paused = true;
                key = k;
                m_model->pauseUpload(k);
            }
        });
        m_model->getDropFile({local("quiet.bin")});
        m_model->getUploadUrl(m_store.get());
        QTRY_VERIFY(paused);
        // The paused upload's request reaches the host, which gives up on it once its body has
        // stopped coming for the read time-out.
        QTRY_COMPARE_WITH_TIMEOUT(uploadPosts(true), 1, 30000);
        (*m_emu)->setTimeouts(std::chrono::seconds(300), std::chrono::seconds(300), std::chrono::seconds(300));
        QCOMPARE(m_model->uploading(key)->status, UploadState::paused);
        m_model->resumeUpload(key);
        waitFinished(1);
        QCOMPARE(uploadPosts(), 2);  // sent again from byte 0
        QCOMPARE(remoteFile("", "quiet.bin"), std::optional<QByteArray>(data));
    }

    void cutConnectionThenResumeSendsAgain()
    {
        const QByteArray data = makeFile("cut.bin", 8 * 1024 * 1024, 4);
        m_emu->dropAfter("/upload/", 1024 * 1024);
        const QString key = startUpload({local("cut.bin")}, 1).value(0);
        QVERIFY(!key.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_model->uploading(key)->status, UploadState::paused_network_error, 10000);
        QCOMPARE(m_model->uploading(key)->progress, 0.0f);
        QCOMPARE(m_model->liveUploadCount(), 0);
        QVERIFY(!remoteFile("", "cut.bin"));
        m_model->resumeUpload(key);  // the service has no resumable upload: from byte 0
        waitFinished(1);
        QCOMPARE(uploadPosts(), 2);
        QCOMPARE(remoteFile("", "cut.bin"), std::optional<QByteArray>(data));
    }

    void cancelThenStartAgain()
    {
        const QByteArray data = makeFile("c.bin", 4 * 1024 * 1024, 5);
        m_emu->stall("/upload/", 1);
        const QString key = startUpload({local("c.bin")}, 1).value(0);
        QTRY_VERIFY(m_model->uploading(key)->progress > 0.0f);
        m_model->cancelUpload(key);
        QCOMPARE(m_model->uploading(key)->status, UploadState::waiting);
        QTRY_COMPARE(m_model->liveUploadCount(), 0);
        QCOMPARE(m_model->uploading(key)->progress, 0.0f);  // once its request has ended
        // Nothing live: pause, resume and cancel change nothing.
        m_model->pauseUpload(key);
        m_model->resumeUpload(key);
        QCOMPARE(m_model->uploading(key)->status, UploadState::waiting);
        (*m_emu)->clearFaults();
        m_model->uploadFileToServer(key, m_store.get());
        waitFinished(1);
        QCOMPARE(remoteFile("", "c.bin"), std::optional<QByteArray>(data));
    }

    void secondStartDoesNotSendTwice()
    {
        makeFile("once.bin", 2 * 1024 * 1024, 6);
        m_emu->stall("/upload/", 1);
        const QString key = startUpload({local("once.bin")}, 1).value(0);
        QTRY_COMPARE(m_model->liveUploadCount(), 1);
        m_model->uploadFileToServer(key, m_store.get());
        m_model->uploadFileToServer(key, m_store.get());
        QCOMPARE(m_model->liveUploadCount(), 1);
        (*m_emu)->clearFaults();
        waitFinished(1);
        QCOMPARE(uploadPosts(), 1);
    }

    // A file waiting for its turn is live: pausing it holds it back until it is resumed.
    void waitingUploadPausedIsHeldBack()
    {
        m_model->setMaxConcurrentUploads(1);
        makeFile("q/first.bin", 2 * 1024 * 1024, 11);
        makeFile("q/second.bin", 300 * 1024, 12);
        m_emu->stall("/upload/", 1);  // the first upload only
        const QStringList keys = startUpload({local("q/first.bin"), local("q/second.bin")}, 2);
        QCOMPARE(keys.size(), 2);
        QTRY_COMPARE(uploadPosts(), 1);
        // A listed file goes to the engine a turn of the event loop later: the second is live,
        // waiting there for its turn, only then.
        QTRY_COMPARE(m_model->liveUploadCount(), 2);
        QString firstPost;
        for (const auto &r : (*m_emu)->requests())
            if (r.method == "POST" && r.path.rfind("/upload/", 0) == 0)
                firstPost = QString::fromStdString(r.path);
        const QString running = QUrl(keys[0]).path() == firstPost ? keys[0] : keys[1];
        const QString waiting = running == keys[0] ? keys[1] : keys[0];
        QCOMPARE(QUrl(running).path(), firstPost);
        const QString waitingFile = m_model->uploading(waiting)->uploadFromLocation;
        m_model->pauseUpload(waiting);
        QCOMPARE(m_model->uploading(waiting)->status, UploadState::paused);
        // The slot comes free; the paused file stays where it is.
        m_model->cancelUpload(running);
        QTRY_COMPARE(m_model->liveUploadCount(), 1);
        QTest::qWait(300);  // the engine starts nothing: no signal to wait on
        QCOMPARE(uploadPosts(), 1);
        QCOMPARE(m_model->uploading(waiting)->status, UploadState::paused);
        QCOMPARE(m_model->uploading(running)->status, UploadState::waiting);
        m_model->resumeUpload(waiting);
        QTRY_COMPARE(records().size(), 1);
        QCOMPARE(uploadPosts(), 2);
        QVERIFY(!m_model->uploading(waiting));
        QCOMPARE(records().first().name, waitingFile);
    }

    // Names that are not valid UTF-8 beside plain ones and a pipe: every plain file is
    // uploaded, each odd one gets a failed row that names it and is never sent.
    void oddNamesGetFailedRowsAndTheRestUploads()
    {
        const QByteArray a = makeFile("odd/a.txt", 100, 21);
        const QByteArray z = makeFile("odd/z.txt", 200, 22);
        const QByteArray base = QFile::encodeName(local("odd"));
        for (const QByteArray &name : {QByteArray("bad\xff.txt"), QByteArray("bad\xc3\x28.txt")}) {
            const QByteArray path = base + '/' + name;
            FILE *raw = ::fopen(path.constData(), "wb");
            QVERIFY(raw);
            ::fputs("odd", raw);
            ::fclose(raw);
        }
        QCOMPARE(::mkfifo((base + "/pipe").constData(), 0600), 0);
        m_model->setSelectedFileUploadLocation(QStringLiteral("Docs"));
        m_model->getDropFile({local("odd")});
        m_model->getUploadUrl(m_store.get());
        QTRY_COMPARE_WITH_TIMEOUT(records().size(), 2, 30000);
        QCOMPARE(remoteFile("Docs/odd", "a.txt"), std::optional<QByteArray>(a));
        QCOMPARE(remoteFile("Docs/odd", "z.txt"), std::optional<QByteArray>(z));
        QCOMPARE(addressBodies().size(), 2);
        QTRY_COMPARE(m_model->listUploadingFile().size(), 2);
        QStringList shown;
        for (const Uploading &u : m_model->listUploadingFile()) {
            QCOMPARE(u.status, UploadState::server_busy);
            QCOMPARE(u.errorMsg, QStringLiteral("not a valid file name"));
            QCOMPARE(u.uploadToLocation, QStringLiteral("/Docs/odd"));
            shown << u.uploadFromLocation;
            // Starting it again sends nothing.
            m_model->uploadFileToServer(u.uploadUrl, m_store.get());
        }
        shown.sort();
        QCOMPARE(shown, (QStringList{local("odd/bad\\xC3(.txt"), local("odd/bad\\xFF.txt")}));
        QTest::qWait(100);  // a started upload would be live by now: nothing to wait on
        QCOMPARE(m_model->liveUploadCount(), 0);
        QCOMPARE(uploadPosts(), 2);
    }

    // A file cut short while it is sent fails with the engine's own reason.
    void fileShrinkingWhileSentShowsTheReason()
    {
        makeFile("shrinks.bin", 48 * 1024 * 1024, 23);
        m_emu->stall("/upload/", 1);
        const QString key = startUpload({local("shrinks.bin")}, 1).value(0);
        QVERIFY(!key.isEmpty());
        QTRY_COMPARE(m_model->liveUploadCount(), 1);
        QTRY_COMPARE(m_model->engine()->openFileCount(), 1);
        QVERIFY(QFile::resize(local("shrinks.bin"), 1024));
        (*m_emu)->clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(m_model->uploading(key)->status, UploadState::server_busy, 30000);
        QCOMPARE(m_model->uploading(key)->errorMsg, QStringLiteral("The file changed while it was being uploaded."));
        QVERIFY(!m_model->uploading(key)->errorAsSent);  // a fixed text, shown in the interface language
        QVERIFY(records().isEmpty());
    }

    // A file rewritten in place at the same size while its body is still being read (larger
    // than the connection takes in while the host holds it) is not the file that was sent: its
    // row fails with the reason and nothing is recorded, also when the rewrite put its
    // modification time back (as a copy that keeps times does). A change of its attributes
    // alone (its mode) fails the same way: nothing tells it from such a rewrite. Sent again, it
    // goes to a new address (the old one may have taken a body) and the file as it is now is
    // uploaded.
    void fileChangedInPlaceWhileSentFails_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("rewritten") << QStringLiteral("rewrite");
        QTest::newRow("rewritten, its modification time put back") << QStringLiteral("rewrite, time back");
        QTest::newRow("its mode changed") << QStringLiteral("chmod");
    }
    void fileChangedInPlaceWhileSentFails()
    {
        QFETCH(QString, change);
        const qint64 size = 48 * 1024 * 1024;
        {
            QFile f(local("rewritten.bin"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(size));
        }
        const QByteArray path = QFile::encodeName(local("rewritten.bin"));
        struct stat before {};
        QCOMPARE(::stat(path.constData(), &before), 0);
        m_emu->stall("/upload/", 1);
        const QString key = startUpload({local("rewritten.bin")}, 1).value(0);
        QVERIFY(!key.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_model->engine()->openFileCount(), 1, 10000);
        if (change == QLatin1String("chmod")) {
            QCOMPARE(::chmod(path.constData(), 0640), 0);
        } else {
            QFile f(local("rewritten.bin"));
            QVERIFY(f.open(QIODevice::ReadWrite));  // in place: no truncation, the same inode
            QCOMPARE(f.write(randomBytes(4096, 32)), 4096);
        }
        if (change == QLatin1String("rewrite, time back")) {
            const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        }
        struct stat after {};
        QCOMPARE(::stat(path.constData(), &after), 0);
        QCOMPARE(after.st_size, size);
        QCOMPARE(after.st_ino, before.st_ino);
        if (change != QLatin1String("rewrite")) {
            QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        }
        (*m_emu)->clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(m_model->uploading(key)->status, UploadState::server_busy, 30000);
        QCOMPARE(m_model->uploading(key)->errorMsg, QStringLiteral("The file changed while it was being uploaded."));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->liveUploadCount(), 0, 30000);
        QVERIFY(records().isEmpty());
        QCOMPARE(addressBodies().size(), 1);

        m_model->acknowledgeAlert();
        m_model->uploadFileToServer(key, m_store.get());  // the row's Re-upload
        QTRY_COMPARE(addressBodies().size(), 2);
        waitFinished(1);
        // The file the record links to holds what the file holds now.
        const std::string code = QUrl(records().first().linkCode).fileName().toStdString();
        QFile stored(QString::fromStdString(state().blobPath(code)));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QFile now(local("rewritten.bin"));
        QVERIFY(now.open(QIODevice::ReadOnly));
        QVERIFY(stored.readAll() == now.readAll());
    }

    // A file whose size changed after its address was given is refused by that address (it
    // takes the size it was asked for): sent again, after a refusal or after a cut connection
    // (where the address was not spent), it asks for a new address, with the same folder, name
    // and area, and the file as it is now is uploaded and recorded.
    void reuploadOfAResizedFileAsksForANewAddress_data()
    {
        QTest::addColumn<qint64>("newSize");
        QTest::addColumn<bool>("cut");  // the first body's connection cut, not refused
        QTest::newRow("grown, refused") << qint64(400 * 1024) << false;
        QTest::newRow("shrunk, refused") << qint64(100 * 1024) << false;
        QTest::newRow("grown, cut") << qint64(400 * 1024) << true;
        QTest::newRow("shrunk, cut") << qint64(100 * 1024) << true;
    }
    void reuploadOfAResizedFileAsksForANewAddress()
    {
        QFETCH(qint64, newSize);
        QFETCH(bool, cut);
        makeFile("Sub/resized.bin", 300 * 1024, 33);
        if (cut)
            m_emu->dropAfter("/upload/", 1000);
        else
            m_emu->refuseUpload("/upload/", R"({"error":"Storage busy"})");
        m_model->setIsSaveToSecureArea(false);
        m_model->setSelectedFileUploadLocation(QStringLiteral("Target"));
        const QString key = startUpload({local("Sub")}, 1).value(0);
        QVERIFY(!key.isEmpty());
        const UploadState failed = cut ? UploadState::paused_network_error : UploadState::server_busy;
        QTRY_COMPARE_WITH_TIMEOUT(m_model->uploading(key)->status, failed, 30000);
        const QByteArray now = makeFile("Sub/resized.bin", newSize, 34);

        m_model->acknowledgeAlert();
        if (cut)
            m_model->resumeUpload(key);  // the row's Resume
        else
            m_model->uploadFileToServer(key, m_store.get());  // the row's Re-upload
        QTRY_COMPARE(addressBodies().size(), 2);
        const QJsonObject first = addressBodies().at(0);
        const QJsonObject again = addressBodies().at(1);
        QCOMPARE(again.value("size").toString(), QString::number(newSize));
        QCOMPARE(again.value("name").toString(), first.value("name").toString());
        QCOMPARE(again.value("path").toString(), first.value("path").toString());
        QCOMPARE(again.value("secured").toInt(), 0);
        waitFinished(1);
        QVERIFY(!m_model->uploading(key));
        QCOMPARE(remoteFile("Target/Sub", "resized.bin"), std::optional<QByteArray>(now));
        QCOMPARE(records().first().size, formatFileByteCount(newSize));
    }

    // The host refused a body, or stored it and lost its answer (its address spent, so that
    // the Resume after the network error is refused): whatever the refusal's words, the next
    // Re-upload asks for one new address, with the same folder, name and area, and the file is
    // uploaded and recorded once. The copy the host stored unanswered is not the client's to
    // know: the history records only the upload it was told of.
    void reuploadAfterARefusedBodyAsksForANewAddress_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("refusal");  // what the row shows before the Re-upload
        QTest::addColumn<int>("storedUnanswered");  // copies the host holds that were never answered
        QTest::newRow("stored, its answer lost") << "lost"
                                                 << "Upload address expired" << 1;
        QTest::newRow("refused in the host's words") << R"({"error":"Storage busy"})"
                                                     << "Storage busy" << 0;
        QTest::newRow("refused without words") << R"({"error":null})"
                                               << "Server error" << 0;
    }
    void reuploadAfterARefusedBodyAsksForANewAddress()
    {
        QFETCH(QString, how);
        QFETCH(QString, refusal);
        QFETCH(int, storedUnanswered);
        const QByteArray data = makeFile("spent.bin", 200 * 1024, 35);
        if (how == QLatin1String("lost")) {
            emu::Fault lost;
            lost.dropAnswer = true;
            m_emu->addFault("/upload/", lost);
        } else {
            m_emu->refuseUpload("/upload/", how.toStdString());
        }
        m_model->setIsSaveToSecureArea(false);
        m_model->setSelectedFileUploadLocation(QStringLiteral("Target"));
        const QString key = startUpload({local("spent.bin")}, 1).value(0);
        QVERIFY(!key.isEmpty());
        if (how == QLatin1String("lost")) {
            // The network error's Resume sends the file to the same address, which the host
            // spent on the body it stored.
            QTRY_COMPARE_WITH_TIMEOUT(m_model->uploading(key)->status, UploadState::paused_network_error, 30000);
            m_model->resumeUpload(key);
            QTRY_COMPARE_WITH_TIMEOUT(uploadPosts(), 2, 30000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_model->uploading(key)->status, UploadState::server_busy, 30000);
        QCOMPARE(shownError(*m_model->uploading(key)), refusal);
        QCOMPARE(addressBodies().size(), 1);

        m_model->acknowledgeAlert();
        m_model->uploadFileToServer(key, m_store.get());  // the row's Re-upload
        waitFinished(1);
        QCOMPARE(addressBodies().size(), 2);
        const QJsonObject first = addressBodies().at(0);
        const QJsonObject again = addressBodies().at(1);
        for (const char *member : {"name", "path", "size"})
            QCOMPARE(again.value(member).toString(), first.value(member).toString());
        QCOMPARE(again.value("secured").toInt(), 0);
        QVERIFY(!m_model->uploading(key));
        QCOMPARE(records().size(), 1);
        QCOMPARE(records().first().name, local("spent.bin"));
        // The recorded link leads to the file as it is.
        const std::string code = QUrl(records().first().linkCode).fileName().toStdString();
        QFile stored(QString::fromStdString(state().blobPath(code)));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), data);
        QCOMPARE(copiesOnTheHost("spent.bin"), 1 + storedUnanswered);
    }

    // A file rewritten after the last read of its body, while the host holds its answer: what
    // went out is the file as it was read whole, and the host stored it. The row finishes, the
    // upload is recorded once, and the host holds one copy, of the bytes that were read.
    void changeAfterTheLastReadIsRecorded_data()
    {
        QTest::addColumn<qint64>("newSize");
        QTest::newRow("rewritten at the same size") << qint64(64 * 1024);
        QTest::newRow("rewritten longer") << qint64(96 * 1024);
        QTest::newRow("emptied") << qint64(0);
    }
    void changeAfterTheLastReadIsRecorded()
    {
        QFETCH(qint64, newSize);
        const QByteArray sent = makeFile("late.bin", 64 * 1024, 36);
        emu::Fault held;
        held.holdAnswer = true;
        m_emu->addFault("/upload/", held);
        m_model->setSelectedFileUploadLocation(QStringLiteral("Late"));
        const QString key = startUpload({local("late.bin")}, 1).value(0);
        QVERIFY(!key.isEmpty());
        // Stored by the host: every byte of the body was read and went out.
        QTRY_COMPARE_WITH_TIMEOUT(remoteFile("Late", "late.bin"), std::optional<QByteArray>(sent), 30000);
        QTRY_COMPARE(m_model->uploading(key)->status, UploadState::uploading);
        {
            QFile f(local("late.bin"));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(newSize));
            QCOMPARE(f.write(randomBytes(newSize, 37)), newSize);
        }
        (*m_emu)->clearFaults();  // the answer goes
        waitFinished(1);
        QCOMPARE(records().size(), 1);
        QCOMPARE(records().first().size, formatFileByteCount(sent.size()));
        QCOMPARE(copiesOnTheHost("late.bin"), 1);
        QCOMPARE(uploadPosts(), 1);
        QCOMPARE(addressBodies().size(), 1);
    }

    // A picked file that became a FIFO before its upload started is refused as it is opened:
    // the row fails with the reason at once, nothing is sent, and the lane is free for the next.
    void fileTurnedFifoBeforeItsStartFailsWithTheReason()
    {
        makeFile("turns.bin", 1000, 24);
        m_emu->stall("/api/session/upload", 1);
        m_model->getDropFile({local("turns.bin")});
        m_model->getUploadUrl(m_store.get());
        QTRY_COMPARE(addressBodies().size(), 1);
        QVERIFY(QFile::remove(local("turns.bin")));
        QCOMPARE(::mkfifo(QFile::encodeName(local("turns.bin")).constData(), 0600), 0);
        (*m_emu)->clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(m_model->listUploadingFile().size(), 1, 10000);
        const QString key = m_model->listUploadingFile().keys().value(0);
        QTRY_COMPARE_WITH_TIMEOUT(m_model->uploading(key)->status, UploadState::server_busy, 10000);
        QCOMPARE(m_model->uploading(key)->errorMsg, QStringLiteral("The file is no longer a regular file."));
        QVERIFY(!m_model->uploading(key)->errorAsSent);  // a fixed text, shown in the interface language
        QCOMPARE(m_model->liveUploadCount(), 0);
        QCOMPARE(uploadPosts(), 0);
        QVERIFY(records().isEmpty());

        const QByteArray next = makeFile("next.bin", 2000, 25);
        startUpload({local("next.bin")}, 2);
        QTRY_COMPARE_WITH_TIMEOUT(records().size(), 1, 30000);
        QCOMPARE(remoteFile("", "next.bin"), std::optional<QByteArray>(next));
    }

    void storageRefusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("invalidSession");
        QTest::newRow("error") << QByteArray("{\"error\":\"Quota exceeded\"}") << "application/json"
                               << "Quota exceeded" << true;
        // A refusal is never recorded, even with a link beside it.
        QTest::newRow("error and url") << QByteArray("{\"error\":null,\"url\":\"http://h/file/x\"}")
                                       << "application/json"
                                       << "Server error" << true;
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << "text/html"
                                  << "Server error" << false;
        QTest::newRow("neither member") << QByteArray("[1,2]") << "application/json"
                                        << "Server error" << false;
    }
    void storageRefusals()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        QFETCH(QString, message);
        QFETCH(bool, invalidSession);
        makeFile("e.bin", 300 * 1024, 8);
        m_emu->refuseUpload("/upload/", body.toStdString(), contentType.toStdString());
        const QString key = startUpload({local("e.bin")}, 1).value(0);
        QTRY_COMPARE(m_model->uploading(key)->status, UploadState::server_busy);
        QCOMPARE(m_model->uploading(key)->errorMsg, message);
        QCOMPARE(m_model->uploading(key)->progress, 0.0f);
        QCOMPARE(m_model->invalidSessionUpload(), invalidSession);
        QVERIFY(records().isEmpty());
        QVERIFY(!remoteFile("", "e.bin"));
        // Sent again, it goes through.
        m_model->acknowledgeAlert();
        m_model->uploadFileToServer(key, m_store.get());
        waitFinished(1);
    }

    void timeoutMarksTheEntry()
    {
        makeFile("slow.bin", 4 * 1024 * 1024, 9);
        m_emu->stall("/upload/", 1);
        m_model->setIdleTimeout(1);
        const QString key = startUpload({local("slow.bin")}, 1).value(0);
        QTRY_COMPARE_WITH_TIMEOUT(m_model->uploading(key)->status, UploadState::timeout, 30000);
        QCOMPARE(m_model->uploading(key)->progress, 0.0f);
        (*m_emu)->clearFaults();
    }

    void deleteAbortsItsUpload()
    {
        makeFile("d.bin", 4 * 1024 * 1024, 10);
        m_emu->stall("/upload/", 1);
        const QString key = startUpload({local("d.bin")}, 1).value(0);
        QTRY_COMPARE(m_model->liveUploadCount(), 1);
        m_model->pauseUpload(key);
        m_model->deleteUpload(key);  // also a paused one
        QVERIFY(!m_model->uploading(key));
        QCOMPARE(m_model->liveUploadCount(), 0);
        QTRY_COMPARE(m_model->engine()->liveCount(), 0);
        (*m_emu)->clearFaults();
        QTest::qWait(200);  // the ended transfers write nothing: no signal to wait on
        QVERIFY(records().isEmpty());
    }

    void cancelAllAbortsUploadsAndAddressRequests()
    {
        makeFile("m/1.bin", 1024 * 1024, 11);
        makeFile("m/2.bin", 1024 * 1024, 12);
        m_emu->stall("/upload/");
        startUpload({local("m")}, 2);
        QTRY_COMPARE(m_model->liveUploadCount(), 2);

        // More picks whose address requests are still out.
        makeFile("n/3.bin", 10, 13);
        m_emu->stall("/api/session/upload");
        m_model->clearSelectedFileToUpload();
        m_model->getDropFile({local("n")});
        m_model->getUploadUrl(m_store.get());
        QVERIFY(m_model->pendingAddressRequests() > 0);

        m_model->cancelAll();
        QVERIFY(m_model->listUploadingFile().isEmpty());
        QCOMPARE(m_model->pendingAddressRequests(), 0);
        QVERIFY(!m_model->isLoadingData());
        QTRY_COMPARE(m_model->engine()->liveCount(), 0);
        (*m_emu)->clearFaults();
        QTest::qWait(300);  // the ended transfers write nothing: no signal to wait on
        QVERIFY(m_model->listUploadingFile().isEmpty());  // no late entry
        QVERIFY(records().isEmpty());
    }

    // Sign-out with nothing running empties the list all the same (a timed-out entry here), and
    // the address requests still out are dropped: their late replies list and start nothing.
    void cancelAllEmptiesTheListWithNothingRunning()
    {
        makeFile("t.bin", 4 * 1024 * 1024, 14);
        m_emu->stall("/upload/", 1);
        m_model->setIdleTimeout(1);
        const QString key = startUpload({local("t.bin")}, 1).value(0);
        QTRY_COMPARE_WITH_TIMEOUT(m_model->uploading(key)->status, UploadState::timeout, 30000);
        QCOMPARE(m_model->liveUploadCount(), 0);
        (*m_emu)->clearFaults();
        // Whether the stalled post reached the host before its time-out depends on the load.
        const int posts = uploadPosts();

        makeFile("late.txt", 10, 15);
        m_emu->delay("/api/session/upload", 400);
        m_model->clearSelectedFileToUpload();
        m_model->getDropFile({local("late.txt")});
        m_model->getUploadUrl(m_store.get());
        QTRY_COMPARE(addressBodies().size(), 2);
        m_model->cancelAll();
        QVERIFY(!m_model->isLoadingData());
        QCOMPARE(m_model->pendingAddressRequests(), 0);
        QVERIFY(m_model->listUploadingFile().isEmpty());
        QTest::qWait(1000);  // well past the delayed reply
        QVERIFY(m_model->listUploadingFile().isEmpty());
        QCOMPARE(uploadPosts(), posts);
        QVERIFY(records().isEmpty());
    }

    // Diagnostic lines: the picked paths and the size of the selection; a time-out and a lost
    // connection write their error and the address (without its query); address replies are
    // written as member names only.
    void diagnosticLines()
    {
        makeFile("p/one.txt", 5, 16);
        makeFile("two.txt", 5, 17);
        QStringList lines;
        {
            test::StdoutCapture out;
            m_model->getFile({local("p"), local("two.txt")});
            lines = out.lines();
        }
        QVERIFY(lines.contains(local("p")));
        QVERIFY(lines.contains(local("two.txt")));
        QVERIFY2(lines.contains(QStringLiteral("selection: 3 items")), qPrintable(lines.join('\n')));

        // A refusal's text stays out of the lines.
        m_emu->reply("/api/session/upload", 500, "{\"code\":500,\"msg\":\"private-refusal-text\"}");
        m_model->clearSelectedFileToUpload();
        m_model->getDropFile({local("two.txt")});
        {
            test::StdoutCapture out;
            m_model->getUploadUrl(m_store.get());
            QTRY_VERIFY(!m_model->isLoadingData());
            lines = out.lines();
        }
        QCOMPARE(m_model->alertMsg(), local("two.txt") + QStringLiteral(": private-refusal-text"));
        QVERIFY(!lines.join('\n').contains(QStringLiteral("private-refusal-text")));
        QVERIFY(lines.contains(QStringLiteral("object with code,msg")));
        (*m_emu)->clearFaults();
        // The refused file's row, which would otherwise be listed beside the next upload.
        QVERIFY(m_model->uploading(UploadModel::unsentKey(local("two.txt"))));
        m_model->deleteUpload(UploadModel::unsentKey(local("two.txt")));

        // Time-out.
        makeFile("slow.bin", 4 * 1024 * 1024, 18);
        m_emu->stall("/upload/", 1);
        m_model->setIdleTimeout(1);
        {
            test::StdoutCapture out;
            const QString key = startUpload({local("slow.bin")}, 1).value(0);
            QTRY_COMPARE_WITH_TIMEOUT(m_model->uploading(key)->status, UploadState::timeout, 30000);
            lines = out.lines();
            const int at = int(lines.indexOf(key));
            QVERIFY2(at > 0, qPrintable(lines.join('\n')));
            QVERIFY(!lines.at(at - 1).isEmpty());  // the error comes first
            m_model->deleteUpload(key);
        }
        (*m_emu)->clearFaults();

        // Lost connection.
        makeFile("cut.bin", 4 * 1024 * 1024, 19);
        m_emu->dropAfter("/upload/", 512 * 1024);
        {
            test::StdoutCapture out;
            const QString key = startUpload({local("cut.bin")}, 1).value(0);
            QTRY_COMPARE_WITH_TIMEOUT(m_model->uploading(key)->status, UploadState::paused_network_error, 10000);
            lines = out.lines();
            QVERIFY2(lines.indexOf(key) > 0, qPrintable(lines.join('\n')));
        }
    }

    // A burst's records are written in batches: every finished file is recorded exactly once.
    void burstRecordsEachFileOnce()
    {
        const int count = 150;
        for (int i = 0; i < count; ++i)
            makeFile(QStringLiteral("burst/f%1.txt").arg(i), 100 + i, quint32(i));
        m_model->getDropFile({local("burst")});
        m_model->getUploadUrl(m_store.get());
        waitFinished(count);
        QTest::qWait(200);  // nothing more is written later
        QSet<QString> names;
        for (const UploadedEntity &r : records())
            names.insert(r.name);
        QCOMPARE(records().size(), count);
        QCOMPARE(names.size(), count);
        QVERIFY(names.contains(local("burst/f0.txt")));
        QCOMPARE(uploadPosts(), count);
    }

    // Sign-out in the middle of a burst: every upload that had finished is recorded at once
    // (for the user who leaves), none twice, and nothing that had not finished.
    void signOutMidBurstWritesTheFinishedRecords()
    {
        const int count = 120;
        for (int i = 0; i < count; ++i)
            makeFile(QStringLiteral("mid/f%1.txt").arg(i), 2000 + i, quint32(i));
        QSet<QString> finished;
        bool asked = false, signedOut = false;
        connect(m_model.get(), &UploadModel::uploadingUpdated, this, [&](const QString &key) {
            const auto entry = m_model->uploading(key);
            if (!entry || entry->status != UploadState::finished || signedOut)
                return;
            finished.insert(entry->uploadFromLocation);
            if (finished.size() >= 10 && !asked) {
                asked = true;
                // Right after this event, before the finished ones are written by themselves.
                QTimer::singleShot(0, m_model.get(), [&] {
                    signedOut = true;
                    m_model->cancelAll();
                });
            }
        });
        m_model->getDropFile({local("mid")});
        m_model->getUploadUrl(m_store.get());
        QTRY_VERIFY_WITH_TIMEOUT(signedOut && m_model->listUploadingFile().isEmpty(), 30000);
        QSet<QString> names;
        for (const UploadedEntity &r : records())
            names.insert(r.name);
        QCOMPARE(records().size(), names.size());  // none twice
        QVERIFY(finished.size() >= 10);
        QCOMPARE(names, finished);
        QTest::qWait(300);  // nothing more is written: no signal to wait on
        QCOMPARE(records().size(), finished.size());
        QVERIFY(m_model->listUploadingFile().isEmpty());
    }

    // Address answers that arrived before the sign-out but were not yet handled list and start
    // nothing.
    void answersWaitingAtSignOutListNothing()
    {
        for (int i = 0; i < 6; ++i)
            makeFile(QStringLiteral("w/f%1.txt").arg(i), 10, quint32(i));
        m_model->getDropFile({local("w")});
        m_model->getUploadUrl(m_store.get());
        QCOMPARE(m_model->pendingAddressRequests(), 6);
        // This thread handles no event meanwhile: the answers, read on the request thread and
        // handed to this one, can only wait for it.
        for (int waited = 0; m_model->addressAnswersWaiting() < 6 && waited < 20000; waited += 5)
            QThread::msleep(5);
        QCOMPARE(m_model->addressAnswersWaiting(), 6);
        QCOMPARE(addressBodies().size(), 6);
        m_model->cancelAll();
        QCOMPARE(m_model->pendingAddressRequests(), 0);
        QVERIFY(!m_model->isLoadingData());
        // Handed over, and dropped there.
        QTRY_COMPARE(m_model->addressAnswersWaiting(), 0);
        QVERIFY(m_model->listUploadingFile().isEmpty());
        QCOMPARE(m_model->liveUploadCount(), 0);
        QCOMPARE(uploadPosts(), 0);
        QVERIFY(records().isEmpty());
        QVERIFY(!m_model->isLoadingData());
    }

    // Picked files are read from the folder they were picked or walked in, as it was at the pick:
    // a folder that another program replaces by a link to a folder of other files while the
    // uploads wait for their turn sends nothing of that folder, and those uploads fail saying so
    // (the folder picked in leads to another folder now; a link below it is no file of the pick).
    // Once a folder of the user's is made again at that path with the files, each failed row's
    // Re-upload sends them.
    void pickedFolderSwappedForALink_data()
    {
        QTest::addColumn<bool>("filesPicked");  // the folder's files picked one by one, not the folder
        QTest::addColumn<QString>("swapped");  // the folder replaced
        QTest::newRow("picked folder") << false << "pick";
        QTest::newRow("sub-folder of a picked folder") << false << "pick/sub";
        QTest::newRow("folder of files picked one by one") << true << "pick";
    }
    void pickedFolderSwappedForALink()
    {
        QFETCH(bool, filesPicked);
        QFETCH(QString, swapped);
        // Twenty files in "pick", twenty in "pick/sub"; "secret" holds the same names below the
        // swapped folder's place, with other bytes.
        QSet<QByteArray> theirs;
        QStringList picked;
        for (int i = 0; i < 40; ++i) {
            const QString rel =
                (i < 20 ? QStringLiteral("pick/") : QStringLiteral("pick/sub/")) + QStringLiteral("f%1.bin").arg(i);
            makeFile(rel, 3000 + i, quint32(i));
            if (rel.startsWith(swapped + QLatin1Char('/')))
                theirs.insert(
                    makeFile(QStringLiteral("secret/") + rel.mid(swapped.size() + 1), 3000 + i, quint32(1000 + i)));
            if (i < 20)
                picked << local(rel);
        }
        const int expected = filesPicked ? 20 : 40;
        if (!filesPicked)
            picked = QStringList{local(QStringLiteral("pick"))};
        // One at a time, the first held by the host: the others wait for their turn, their files
        // not opened yet, when the folder goes.
        m_model->setMaxConcurrentUploads(1);
        m_emu->stall("/upload/", 1);
        QCOMPARE(startUpload(picked, expected).size(), expected);
        QTRY_COMPARE_WITH_TIMEOUT(m_model->engine()->openFileCount(), 1, 10000);
        QVERIFY(QDir().rename(local(swapped), local(swapped + QStringLiteral(".real"))));
        QVERIFY(QFile::link(local(QStringLiteral("secret")), local(swapped)));
        (*m_emu)->clearFaults();

        const auto ended = [&] {
            int n = 0;
            for (const Uploading &u : m_model->listUploadingFile())
                n += u.status == UploadState::server_busy;
            return n + int(records().size());
        };
        QTRY_COMPARE_WITH_TIMEOUT(ended(), expected, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_model->liveUploadCount(), 0, 30000);
        // Nothing the host holds is a file of the other folder.
        const auto stored =
            state().nodesWhere(m_userId, [](const emu::Node &n) { return !n.isFolder() && n.name.rfind("f", 0) == 0; });
        QCOMPARE(int(stored.size()), int(records().size()));
        for (const emu::Node &n : stored) {
            QFile f(QString::fromStdString(state().blobPath(n.code)));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!theirs.contains(f.readAll()), n.name.c_str());
        }
        const QString told = swapped == QLatin1String("pick")
            ? QStringLiteral("The folder the file was picked in now leads to another folder.")
            : QStringLiteral("The file is no longer there.");
        int failed = 0;
        for (const Uploading &u : m_model->listUploadingFile()) {
            QCOMPARE(u.status, UploadState::server_busy);
            QCOMPARE(u.errorMsg, told);
            ++failed;
        }
        QVERIFY(failed > 0);

        // The folder made again at its path, holding the files picked.
        QVERIFY(QFile::remove(local(swapped)));
        QVERIFY(QDir().mkpath(local(swapped)));
        const QString real = local(swapped + QStringLiteral(".real"));
        for (const QString &name : QDir(real).entryList(QDir::Files))
            QVERIFY(QDir().rename(real + QLatin1Char('/') + name, local(swapped) + QLatin1Char('/') + name));
        if (swapped == QLatin1String("pick"))
            QVERIFY(QDir().rename(real + QStringLiteral("/sub"), local(QStringLiteral("pick/sub"))));
        for (const QString &key : m_model->listUploadingFile().keys())
            m_model->uploadFileToServer(key);
        QTRY_COMPARE_WITH_TIMEOUT(int(records().size()), expected, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_model->listUploadingFile().isEmpty(), 30000);
        for (const emu::Node &n : state().nodesWhere(
                 m_userId, [](const emu::Node &n) { return !n.isFolder() && n.name.rfind("f", 0) == 0; })) {
            QFile f(QString::fromStdString(state().blobPath(n.code)));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!theirs.contains(f.readAll()), n.name.c_str());
        }
    }

    void manyFilesFewOpen()
    {
        const int count = 200;
        for (int i = 0; i < count; ++i)
            makeFile(QStringLiteral("many/f%1.txt").arg(i), 4096 + i, quint32(i));
        m_model->getDropFile({local("many")});
        m_model->getUploadUrl(m_store.get());
        QTRY_COMPARE_WITH_TIMEOUT(records().size(), count, 60000);
        // Sampled by the engine itself: reports arrive in rounds, after small files have closed.
        const int maxOpen = m_model->engine()->peakOpenFileCount();
        QVERIFY2(maxOpen <= m_model->maxConcurrentUploads(), qPrintable(QString::number(maxOpen)));
        QVERIFY(maxOpen > 0);
        QCOMPARE(m_model->engine()->openFileCount(), 0);
        QCOMPARE(remoteFile("many", "f199.txt")->size(), 4096 + 199);
    }
};

NUVEXA_TEST_MAIN(TestUploadModel)
#include "tst_uploadmodel.moc"
