#pragma once
// An in-process emulator on a temporary data folder, with the settings pointing at it.
//
//   EmulatorFixture fx(seedFile);        // started; settings point at it
//   fx.signIn();                         // a live session for the demo account, in the settings
//   fx.reseed();                         // the seed again, no faults, no recorded requests
//   fx.delay("/api/fileops/list", 300);  // the next request there answers late
//
// The fault helpers mirror emu::Fault; each applies to the next `times` requests whose path
// starts with `path` (-1: every one, until clearFaults()).
#include "state.h"
#include <nuvexa/emulator.h>

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

namespace nuvexa::test {

class EmulatorFixture {
public:
    // Starts the emulator with the given seed (empty: the built-in demo seed) and writes
    // "log_ApiUrl", "log_WebClientUrl" and the traffic URL into the settings, and the same three
    // into NUVEXA_API_URL, NUVEXA_WEB_URL and NUVEXA_TRAFFIC_URL for an application the test
    // starts in its own process; sets NUVEXA_CA_CERTS to its CA file. Fails the test (QVERIFY)
    // when it cannot start. With a `hostName`, its addresses carry that name (emu::Options).
    explicit EmulatorFixture(const QString &seedFile = {}, const QString &hostName = {});
    ~EmulatorFixture();

    emu::Emulator &emulator() { return *m_emu; }
    emu::Emulator *operator->() { return m_emu.get(); }
    emu::State &state() { return m_emu->state(); }
    QString baseUrl() const;
    // The daily-traffic address on this emulator.
    QString trafficUrl() const;
    QString dataDir() const { return m_dataDir; }
    bool ok() const { return m_ok; }

    // The `nuvexa` executable of this build, and the environment that starts it on `home` (its
    // HOME and XDG folders), offscreen, with secrets in memory, its three addresses on this
    // emulator.
    static QString clientExecutable();
    QProcessEnvironment clientEnvironment(const QString &home) const;

    // The demo account of the built-in seed.
    static QString demoEmail();
    static QString demoPassword();

    // What a finished sign-in leaves behind, without the request: a live session for the
    // account made in the emulator, its id and token in "log_SessionId" and "log_Token",
    // and the address in "log_UserEmail". Fails the test when the account is unknown.
    emu::Session signIn(const QString &email = demoEmail());
    // As at a start after a killed run: a live session of the account kept in a secret store
    // that has not been read yet (the start-up load is pending), and no request recorded.
    emu::Session signInWithSecretsUnread(const QString &email = demoEmail());
    // The user id of an account of the seed (empty, and the test fails, when unknown).
    std::string userId(const QString &email = demoEmail());

    // The seed loaded again (every account, file and list as seeded; every session ended),
    // no faults, no recorded requests, and the three addresses in the settings and the
    // environment, and NUVEXA_CA_CERTS, pointing at this emulator again. Fails the test when the seed cannot be loaded.
    void reseed();

    // Faults.
    void addFault(const std::string &path, const emu::Fault &fault) { m_emu->addFault(path, fault); }
    void clearFaults() { m_emu->clearFaults(); }
    void delay(const std::string &path, int ms, int times = 1);
    // Cuts the connection after `bytes` bytes of the answer's body (or, for a body being
    // uploaded to "/upload/", of the request's).
    void dropAfter(const std::string &path, long long bytes, int times = 1);
    // Answers with this HTTP status and body instead (the service's refusals come as 200
    // with a JSON body that carries "code" and "msg").
    void reply(const std::string &path, int status, const std::string &body = {}, int times = 1);
    // The same answer `ms` late.
    void lateReply(const std::string &path, int status, const std::string &body, int ms, int times = 1);
    // Answers with this HTTP status and a body of this type (a proxy's HTML page, plain text).
    void replyAs(const std::string &path, int status, const std::string &body, const std::string &contentType,
                 int times = 1);
    // Answers 200 with a body that is not JSON ("text/html").
    void nonJson(const std::string &path, const std::string &body = "<html>maintenance</html>", int times = 1);
    // Answers as if the session had expired (the session itself stays live).
    void expireSession(const std::string &path, int times = 1);
    // Holds the requests unanswered until clearFaults() or the emulator stops.
    void stall(const std::string &path, int times = -1);
    // Serves answer bodies at about `bytesPerSecond`, as a slow storage host does (a JSON
    // answer too: at a few bytes a second it trickles a byte at a time).
    void pace(const std::string &path, long long bytesPerSecond, int times = 1);
    // Answers 200 with a valid JSON array `bytes` long, with its Content-Length or (when not
    // `announced`) in chunks without one.
    void largeJson(const std::string &path, long long bytes, bool announced = true, int times = 1);
    // Answers 200 with a JSON array of 100 kB (uncompressed) at about `bytesPerSecond`: a
    // reply that keeps coming, a byte at a time, for longer than any test waits.
    void trickle(const std::string &path, long long bytesPerSecond = 5, int times = 1);
    // The storage host reads the whole uploaded body, then answers with this body instead of
    // storing the file (its {"error": ...} refusal).
    void refuseUpload(const std::string &path, const std::string &body,
                      const std::string &contentType = "application/json", int times = 1);

private:
    QTemporaryDir m_tmp;  // the data folder; removed with the fixture
    std::unique_ptr<emu::Emulator> m_emu;
    QString m_dataDir;
    bool m_ok = false;

    void pointSettingsHere();
};

// The requests the emulator recorded to one path, oldest first.
std::vector<emu::RecordedRequest> requestsTo(const emu::Emulator &emulator, const std::string &path);
// A recorded request's JSON body (empty when it is not a JSON object).
QJsonObject bodyOf(const emu::RecordedRequest &request);

}  // namespace nuvexa::test
