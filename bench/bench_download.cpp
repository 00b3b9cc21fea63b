// Download throughput: the download model against `curl` fetching the same storage address
// from the in-process emulator, in the same run, plus the process's peak memory.
//
//   bench_download [--size MiB] [--rounds N]
//
// Prints each round, then the medians, the ratio (client / curl) and the peak RSS. The
// emulator runs in this process too, so the peak memory includes its share.
#include <nuvexa/emulator.h>

#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "state.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace nuvexa;

namespace {

// Adds user and system time for RUSAGE_SELF (this whole process, emulator threads included) or
// RUSAGE_CHILDREN. A child counts only once it has ended and been waited for, so read the
// children's figure after waitForFinished().
double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    // Seconds and microseconds are summed apart, then joined: 1.7 s user and 0.6 s system give 1 +
    // 1300000 / 1e6 = 2.3.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The kernel keeps this as a high-water mark, in KiB on Linux. It never falls, so the warm-up and
// every round count towards it.
long peakRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs the event loop (sleeping between events) until the one download has ended.
bool waitForEnd(DownloadModel &model, int limitMs)
{
    // Only the first entry is looked at, so the list must hold nothing but the download being
    // waited for. The result is true only for a finished download; a failure and the time limit
    // both give false.
    QEventLoop loop;
    bool finished = false;
    auto check = [&] {
        const auto &list = model.listDownloadingFile();
        // An empty list is not an end: the entry may not have been added yet, so the wait goes on.
        if (list.isEmpty())
            return;
        const DownloadState s = list.first().state;
        if (s == DownloadState::finished) {
            finished = true;
            loop.quit();
        } else if (s != DownloadState::downloading && s != DownloadState::waiting) {
            // Any state other than finished, downloading or waiting ends the wait without success.
            loop.quit();
        } else if (s == DownloadState::waiting && !list.first().errorMessage.isEmpty()) {
            // A waiting entry that carries an error message counts as failed; otherwise the wait
            // would last until the limit.
            loop.quit();
        }
    };
    // With the loop as context object, the connection goes when this function returns. The lambda
    // holds references to locals, so it must not be called after that.
    QObject::connect(&model, &DownloadModel::listDownloadingFileChanged, &loop, check);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    // The download may already have finished before the connection was made. quit() has no effect
    // on a loop that is not running yet, so the flag decides whether to enter it.
    check();
    if (!finished)
        loop.exec();
    return finished;
}

// Takes a copy, so sorting leaves the caller's rounds in order. An even count gives the upper of
// the two middle values: 4 rounds use the third smallest. No rounds give 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char *argv[])
{
    // A private home: the benchmark must not touch the user's settings or keyring.
    QTemporaryDir home;
    // Set before the application object and the first use of Settings, so that paths worked out
    // from these variables land in the temporary folder.
    for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(var, home.path().toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nuvexa-bench"));
    Settings::instance().setSecretStore(std::make_shared<MemorySecretStore>());

    long long sizeMiB = 1024;
    int rounds = 3;
    const QStringList args = app.arguments();
    // Stops one short of the end so that args[i + 1] exists; an option given last without a value
    // is ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--size"))
            sizeMiB = args[i + 1].toLongLong();
        if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
    }
    // MiB to bytes: 1024 << 20 is 1073741824.
    const long long size = sizeMiB << 20;

    QTemporaryDir data;
    QTemporaryDir out;
    emu::Options options;
    options.dataDir = data.path().toStdString();
    emu::Emulator emulator(options);
    std::string error;
    if (!emulator.start(&error)) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return 1;
    }
    qputenv("NUVEXA_CA_CERTS", QFile::encodeName(QString::fromStdString(emulator.caFile())));
    const auto node = emulator.state().createFile("1001", "0", "bench.bin", {size, ""});
    const std::string blob = emulator.state().blobPath(node->code);  // written now, not timed
    ::sync();  // its write-back must not run during the first round
    const emu::Session session = emulator.state().createSession("1001");
    const QString base = QString::fromStdString(emulator.baseUrl());
    auto &settings = Settings::instance();
    settings.setText(keys::ApiUrl, base);
    settings.setText(keys::SessionId, QString::fromStdString(session.id));
    settings.setText(keys::Token, QString::fromStdString(session.token));
    const QString webLink = base + QStringLiteral("file/") + QString::fromStdString(node->code);
    const QString storage =
        base + QStringLiteral("storage/") + QString::fromStdString(node->code) + QStringLiteral("/bench.bin");
    std::printf("file: %lld MiB, rounds: %d\n", sizeMiB, rounds);

    DownloadModel model;
    model.setCurrentPopupSystemSavingLocation(out.path());
    const QString saved = out.filePath(QStringLiteral("bench.bin"));
    const QString curlOut = out.filePath(QStringLiteral("curl.bin"));

    // Warm-up (not counted): TLS set-up of the API client and the transfer thread.
    {
        const auto small = emulator.state().createFile("1001", "0", "warm.bin", {1 << 20, ""});
        model.getStorageDownloadLink(base + QStringLiteral("file/") + QString::fromStdString(small->code), QString());
        waitForEnd(model, 30000);
        // The list must be emptied between downloads: a finished entry left first would make the
        // next waitForEnd() return at once.
        model.setListDownloadingFile({});
        QFile::remove(out.filePath(QStringLiteral("warm.bin")));
    }

    std::vector<double> clientWall, clientCpu, curlWall, curlCpu;
    bool verified = false;
    // Each side runs first in every other round, so that neither always finds the file the
    // host reads warmer in the page cache.
    auto runClient = [&](double *wall, double *cpu) {
        // Without a leftover file, the size check below can only pass on what this round wrote.
        QFile::remove(saved);
        const double cpu0 = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer t;
        t.start();
        model.getStorageDownloadLink(webLink, QString());
        const bool done = waitForEnd(model, 300000);
        *wall = t.nsecsElapsed() / 1e9;
        *cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
        if (!done || QFileInfo(saved).size() != size) {
            std::fprintf(stderr, "client download failed (%s)\n",
                         qPrintable(model.listDownloadingFile().isEmpty()
                                        ? QString()
                                        : model.listDownloadingFile().first().errorMessage));
            return false;
        }
        // Compared byte for byte once, on the first complete download, after the timings are
        // taken. Later rounds check the size only.
        if (!verified) {
            QProcess cmp;
            cmp.start(QStringLiteral("cmp"), {saved, QString::fromStdString(blob)});
            cmp.waitForFinished(-1);
            if (cmp.exitCode() != 0) {
                std::fprintf(stderr, "client download differs from the file\n");
                return false;
            }
            verified = true;
        }
        model.setListDownloadingFile({});
        QFile::remove(saved);
        return true;
    };
    auto runCurl = [&](double *wall, double *cpu, double *serverCpu) {
        QFile::remove(curlOut);
        // Taken just before curl starts, so the CPU time of an earlier cmp is not charged to curl.
        const double ccpu0 = cpuSeconds(RUSAGE_CHILDREN);
        const double scpu0 = cpuSeconds(RUSAGE_SELF);  // the in-process server's share
        QElapsedTimer c;
        c.start();
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--cacert"),
                    QString::fromStdString(emulator.caFile()), QStringLiteral("-o"), curlOut, storage});
        curl.waitForFinished(-1);
        *wall = c.nsecsElapsed() / 1e9;
        *cpu = cpuSeconds(RUSAGE_CHILDREN) - ccpu0;
        *serverCpu = cpuSeconds(RUSAGE_SELF) - scpu0;
        // With --fail, an HTTP error gives a non-zero exit code instead of saving the error page
        // as the file.
        if (curl.exitCode() != 0 || QFileInfo(curlOut).size() != size) {
            std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
            return false;
        }
        QFile::remove(curlOut);
        return true;
    };
    for (int round = 0; round < rounds; ++round) {
        double wall = 0, cpu = 0, cwall = 0, ccpu = 0, scpu = 0;
        // Even rounds start with the client, odd ones with curl. If the first side fails, && skips
        // the second and the benchmark ends with 1.
        const bool ok = round % 2 == 0 ? runClient(&wall, &cpu) && runCurl(&cwall, &ccpu, &scpu)
                                       : runCurl(&cwall, &ccpu, &scpu) && runClient(&wall, &cpu);
        if (!ok)
            return 1;
        clientWall.push_back(wall);
        clientCpu.push_back(cpu);
        curlWall.push_back(cwall);
        curlCpu.push_back(ccpu);
        std::printf("round %d: client %.2f s (%.0f MiB/s, %.2f s CPU incl. server) | curl %.2f s "
                    "(%.0f MiB/s, %.2f s CPU; server %.2f s)\n",
                    round + 1, wall, sizeMiB / wall, cpu, cwall, sizeMiB / cwall, ccpu, scpu);
        std::fflush(stdout);
    }
    const double cw = median(clientWall), kw = median(curlWall);
    std::printf("median: client %.2f s = %.0f MiB/s, curl %.2f s = %.0f MiB/s\n", cw, sizeMiB / cw, kw, sizeMiB / kw);
    // Throughput is size over time and the size is the same, so the ratio is curl's time over the
    // client's: 3 s against 2 s prints 1.50. Above 1 the client is faster.
    std::printf("ratio (client/curl throughput): %.2f\n", kw / cw);
    std::printf("peak RSS of this process (client + in-process emulator): %.1f MiB\n", peakRssKiB() / 1024.0);
    emulator.stop();
    return 0;
}
