#pragma once
// An in-process emulator on a temporary data folder, with the settings pointing at it.
#include <nuvexa/emulator.h>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

namespace nuvexa::test {

class EmulatorFixture {
public:
    // Starts the emulator with the given seed (empty: the built-in demo seed) and writes
    // "log_ApiUrl", "log_WebClientUrl" and the traffic URL into the settings; sets
    // NUVEXA_CA_CERTS to its CA file. Fails the test (QVERIFY) when it cannot start.
    explicit EmulatorFixture(const QString &seedFile = {});
    ~EmulatorFixture();

    emu::Emulator &emulator() { return *m_emu; }
    emu::Emulator *operator->() { return m_emu.get(); }
    QString baseUrl() const;
    QString dataDir() const { return m_dataDir; }
    bool ok() const { return m_ok; }

    // The demo account of the built-in seed.
    static QString demoEmail();
    static QString demoPassword();

private:
    QTemporaryDir m_tmp;  // the data folder; removed with the fixture
    std::unique_ptr<emu::Emulator> m_emu;
    QString m_dataDir;
    bool m_ok = false;
};

// The requests the emulator recorded to one path, oldest first.
std::vector<emu::RecordedRequest> requestsTo(const emu::Emulator &emulator, const std::string &path);
// A recorded request's JSON body (empty when it is not a JSON object).
QJsonObject bodyOf(const emu::RecordedRequest &request);

}  // namespace nuvexa::test
