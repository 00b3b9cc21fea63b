#include "emulatorfixture.h"

#include "app/settings.h"

#include <QDir>
#include <QJsonDocument>
#include <QTest>

namespace nuvexa::test {

EmulatorFixture::EmulatorFixture(const QString &seedFile)
    : m_tmp(QDir::tempPath() + QStringLiteral("/nuvexa-emu-XXXXXX"))
{
    QVERIFY2(m_tmp.isValid(), qPrintable(m_tmp.errorString()));
    m_dataDir = m_tmp.path();
    emu::Options options;
    options.seedFile = seedFile.toStdString();
    options.dataDir = m_dataDir.toStdString();
    options.saveState = false;  // the folder goes away with the fixture
    m_emu = std::make_unique<emu::Emulator>(options);
    std::string error;
    const bool started = m_emu->start(&error);
    QVERIFY2(started, error.c_str());

    const QString base = baseUrl();
    auto &settings = Settings::instance();
    settings.setText(keys::ApiUrl, base);
    settings.setText(keys::WebClientUrl, base);
    settings.setText(keys::TrafficUrl, base + QStringLiteral("api/v3/tools/get-download-traffic-info"));
    qputenv("NUVEXA_CA_CERTS", QFile::encodeName(QString::fromStdString(m_emu->caFile())));
    m_ok = true;
}

EmulatorFixture::~EmulatorFixture()
{
    if (m_emu)
        m_emu->stop();
}

QString EmulatorFixture::baseUrl() const { return QString::fromStdString(m_emu->baseUrl()); }

QString EmulatorFixture::demoEmail() { return QStringLiteral("demo@nuvexa.test"); }

QString EmulatorFixture::demoPassword() { return QStringLiteral("demo-pass-2026"); }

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
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

}  // namespace nuvexa::test
