/*
 * Runs a server emulator in a temporary folder for as long as the fixture lives, and points the
 * application's settings and environment at it. The constructor starts the emulator before
 * publishing its addresses, which are read from the running instance. The sign-in helpers create
 * sessions in the emulator's state and hand them to the settings, while the fault helpers each
 * describe one disturbance and register it for a path with a count. reseed loads the data again,
 * clears faults and recorded requests, and publishes the addresses once more.
 */
#include "emulatorfixture.h"

#include "core/app/secretstore.h"
#include "core/app/settings.h"

#include <QDir>
#include <QJsonDocument>
#include <QTest>

namespace nuvexa::test {

EmulatorFixture::EmulatorFixture(const QString &seedFile, const QString &hostName)
    : m_tmp(QDir::tempPath() + QStringLiteral("/nuvexa-emu-XXXXXX"))
{
    // A failed QVERIFY2 only returns from the constructor, and the object still exists. m_ok is
    // therefore set on the last line, after the folder and the emulator have both passed.
    QVERIFY2(m_tmp.isValid(), qPrintable(m_tmp.errorString()));
    m_dataDir = m_tmp.path();
    emu::Options options;
    options.seedFile = seedFile.toStdString();
    options.dataDir = m_dataDir.toStdString();
    options.saveState = false;  // the folder goes away with the fixture
    options.hostName = hostName.toStdString();
    m_emu = std::make_unique<emu::Emulator>(options);
    std::string error;
    const bool started = m_emu->start(&error);
    QVERIFY2(started, error.c_str());

    pointSettingsHere();
    m_ok = true;
}

QString EmulatorFixture::trafficUrl() const
{
    // The path is appended without a slash, so baseUrl() has to end in one.
    return baseUrl() + QStringLiteral("api/v3/tools/get-download-traffic-info");
}

// The settings instance and the environment belong to the whole process, so with two fixtures
// alive the one that called this last is in effect.
void EmulatorFixture::pointSettingsHere()
{
    const QString base = baseUrl();
    auto &settings = Settings::instance();
    settings.setText(keys::ApiUrl, base);
    settings.setText(keys::WebClientUrl, base);
    settings.setText(keys::TrafficUrl, trafficUrl());
    // An application started in the test writes its addresses from the environment over the
    // settings: left unset, they would be the built-in ones, which no test may ask for.
    qputenv("NUVEXA_API_URL", base.toUtf8());
    qputenv("NUVEXA_WEB_URL", base.toUtf8());
    qputenv("NUVEXA_TRAFFIC_URL", trafficUrl().toUtf8());
    // A second fixture of the same test set its own; the transfer engines read it as they start.
    qputenv("NUVEXA_CA_CERTS", QFile::encodeName(QString::fromStdString(m_emu->caFile())));
}

EmulatorFixture::~EmulatorFixture()
{
    // There is no emulator if the constructor gave up at the temporary folder.
    if (m_emu)
        m_emu->stop();
}

QString EmulatorFixture::baseUrl() const { return QString::fromStdString(m_emu->baseUrl()); }

QString EmulatorFixture::clientExecutable()
{
    return qEnvironmentVariable("NUVEXA_BIN_DIR") + QStringLiteral("/src/nuvexa");
}

QProcessEnvironment EmulatorFixture::clientEnvironment(const QString &home) const
{
    // The child process inherits the test's environment, and the entries below replace those of
    // the same name. Home, config and data folders are moved under the given path, so the client
    // does not use those of whoever runs the tests.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("NUVEXA_SECRET_STORE"), QStringLiteral("memory"));
    env.insert(QStringLiteral("NUVEXA_API_URL"), baseUrl());
    env.insert(QStringLiteral("NUVEXA_WEB_URL"), baseUrl());
    env.insert(QStringLiteral("NUVEXA_TRAFFIC_URL"), trafficUrl());
    env.insert(QStringLiteral("NUVEXA_CA_CERTS"), QString::fromStdString(m_emu->caFile()));
    return env;
}

QString EmulatorFixture::demoEmail() { return QStringLiteral("demo@nuvexa.test"); }

QString EmulatorFixture::demoPassword() { return QStringLiteral("demo-pass-2026"); }

std::string EmulatorFixture::userId(const QString &email)
{
    const auto account = state().accountByEmail(email.toStdString());
    if (!account) {
        // qFail notes the failure but does not leave the function; the empty id tells the sign-in
        // helpers to stop and return an empty session.
        QTest::qFail(qPrintable(QStringLiteral("the seed has no account ") + email), __FILE__, __LINE__);
        return {};
    }
    return account->userId;
}

emu::Session EmulatorFixture::signIn(const QString &email)
{
    const std::string user = userId(email);
    if (user.empty())
        return {};
    const emu::Session session = state().createSession(user);
    auto &settings = Settings::instance();
    // The address first: the secrets are the account's.
    settings.setText(keys::UserEmail, email);
    settings.setText(keys::SessionId, QString::fromStdString(session.id));
    settings.setText(keys::Token, QString::fromStdString(session.token));
    return session;
}

emu::Session EmulatorFixture::signInWithSecretsUnread(const QString &email)
{
    const std::string user = userId(email);
    if (user.empty())
        return {};
    const emu::Session session = state().createSession(user);
    // The session id and token go only into this store, not into the settings as in signIn. The
    // store is filled before it is installed and the secrets are marked pending, so a later read
    // finds both entries.
    auto store = std::make_shared<MemorySecretStore>();
    store->write(secretEntryName(email, QString::fromLatin1(keys::SessionId)), QString::fromStdString(session.id));
    store->write(secretEntryName(email, QString::fromLatin1(keys::Token)), QString::fromStdString(session.token));
    auto &settings = Settings::instance();
    settings.setText(keys::UserEmail, email);
    settings.setSecretStore(store);
    settings.markSecretsPending();
    // Cleared last, so that the requests a test then looks at come from after the sign-in.
    m_emu->clearRequests();
    return session;
}

void EmulatorFixture::reseed()
{
    std::string error;
    const bool loaded = m_emu->reseed(&error);
    // Clearing and pointing happen even when loading failed, and the result is verified only at
    // the end: a QVERIFY2 placed earlier would return and leave old faults in force for the next
    // test.
    m_emu->clearFaults();
    m_emu->clearRequests();
    pointSettingsHere();
    QVERIFY2(loaded, error.c_str());
}

namespace {
// Works on its own copy of the fault, so the helpers below can fill in what they need and add the
// count in the same call.
emu::Fault times(emu::Fault f, int n)
{
    f.times = n;
    return f;
}
}  // namespace

void EmulatorFixture::delay(const std::string &path, int ms, int n)
{
    emu::Fault f;
    f.delayMs = ms;
    m_emu->addFault(path, times(f, n));
}

void EmulatorFixture::dropAfter(const std::string &path, long long bytes, int n)
{
    emu::Fault f;
    f.dropAfterBytes = bytes;
    m_emu->addFault(path, times(f, n));
}

void EmulatorFixture::reply(const std::string &path, int status, const std::string &body, int n)
{
    emu::Fault f;
    f.status = status;
    f.body = body;
    m_emu->addFault(path, times(f, n));
}

void EmulatorFixture::lateReply(const std::string &path, int status, const std::string &body, int ms, int n)
{
    emu::Fault f;
    f.status = status;
    f.body = body;
    f.delayMs = ms;
    m_emu->addFault(path, times(f, n));
}

void EmulatorFixture::replyAs(const std::string &path, int status, const std::string &body,
                              const std::string &contentType, int n)
{
    emu::Fault f;
    f.status = status;
    f.body = body;
    f.contentType = contentType;
    m_emu->addFault(path, times(f, n));
}

void EmulatorFixture::nonJson(const std::string &path, const std::string &body, int n)
{
    // The status stays 200, so the caller sees a successful reply whose content type and body are
    // not JSON.
    replyAs(path, 200, body, "text/html", n);
}

void EmulatorFixture::expireSession(const std::string &path, int n)
{
    emu::Fault f;
    f.expireSession = true;
    m_emu->addFault(path, times(f, n));
}

void EmulatorFixture::stall(const std::string &path, int n)
{
    emu::Fault f;
    f.stall = true;
    m_emu->addFault(path, times(f, n));
}

void EmulatorFixture::pace(const std::string &path, long long bytesPerSecond, int n)
{
    emu::Fault f;
    f.bytesPerSecond = bytesPerSecond;
    m_emu->addFault(path, times(f, n));
}

void EmulatorFixture::largeJson(const std::string &path, long long bytes, bool announced, int n)
{
    emu::Fault f;
    f.jsonBytes = bytes;
    f.announceLength = announced;
    m_emu->addFault(path, times(f, n));
}

void EmulatorFixture::trickle(const std::string &path, long long bytesPerSecond, int n)
{
    emu::Fault f;
    // The fixed size makes the duration follow from the rate: 100,000 bytes at 10,000 per second
    // come to about ten seconds.
    f.jsonBytes = 100'000;
    f.bytesPerSecond = bytesPerSecond;
    m_emu->addFault(path, times(f, n));
}

void EmulatorFixture::refuseUpload(const std::string &path, const std::string &body, const std::string &contentType,
                                   int n)
{
    emu::Fault f;  // status 0: the host reads the body first
    f.body = body;
    f.contentType = contentType;
    m_emu->addFault(path, times(f, n));
}

// Compares the whole path, not a prefix, and keeps the recorded order. The result holds copies, so
// it stays valid after the emulator's list is cleared.
std::vector<emu::RecordedRequest> requestsTo(const emu::Emulator &emulator, const std::string &path)
{
    std::vector<emu::RecordedRequest> out;
    for (const auto &r : emulator.requests())
        if (r.path == path)
            out.push_back(r);
    return out;
}

QJsonObject bodyOf(const emu::RecordedRequest &request)
{
    // A body that is empty, malformed or not a JSON object gives an empty object, not an error.
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

}  // namespace nuvexa::test
