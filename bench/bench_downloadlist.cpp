// The running-downloads list under load: 1,000 downloads from the in-process emulator, each
// served slowly (a paced storage host), shown in the download page's running list on the
// offscreen platform. Measures, while they run, the main thread's CPU time as a share of one
// core and the longest gap between two turns of the event loop (a frame that could not be
// drawn in time), and prints both with their targets.
//
//   bench_downloadlist [--downloads N] [--seconds S] [--rate BYTES_PER_SECOND]
#include <nuvexa/emulator.h>

#include "app/settings.h"
#include "components/transferlistview.h"
#include "download/tabdownloading.h"
#include "state.h"
#include "transfers/downloadingtablemodel.h"
#include "transfers/downloadmodel.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <ctime>
#include <string>

using namespace nuvexa;

namespace {

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

}  // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = argValue(args, QStringLiteral("--downloads"), 1000);
    const int seconds = argValue(args, QStringLiteral("--seconds"), 10);
    const int rate = argValue(args, QStringLiteral("--rate"), 64 * 1024);

    QTemporaryDir data;
    emu::Options options;
    options.dataDir = data.path().toStdString();
    options.saveState = false;
    options.workerThreads = count + 32;
    emu::Emulator emulator(options);
    std::string error;
    if (!emulator.start(&error)) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return 1;
    }
    qputenv("NUVEXA_CA_CERTS", QByteArray::fromStdString(emulator.caFile()));
    auto &settings = Settings::instance();
    settings.setText(keys::ApiUrl, QString::fromStdString(emulator.baseUrl()));
    const emu::Session session = emulator.state().createSession("1001");
    settings.setText(keys::SessionId, QString::fromStdString(session.id));
    settings.setText(keys::Token, QString::fromStdString(session.token));

    // Files large enough to outlast the measurement at the paced rate.
    const long long size = (long long)rate * (seconds + 200);
    QStringList links;
    for (int i = 0; i < count; ++i) {
        const auto node = emulator.state().createFile("1001", "0", "file-" + std::to_string(i) + ".bin", {size, ""});
        if (!node) {
            std::fprintf(stderr, "cannot create file %d\n", i);
            return 1;
        }
        links << QString::fromStdString(emulator.baseUrl()) + QStringLiteral("file/") + QString::fromStdString(node->code);
    }
    emu::Fault paced;
    paced.bytesPerSecond = rate;
    paced.times = -1;
    emulator.addFault("/storage/", paced);

    QTemporaryDir folder;
    DownloadModel model;
    model.setCurrentPopupSystemSavingLocation(folder.path());
    gui::TabDownloading page(&model);
    page.resize(1280, 760);
    page.show();

    // The event loop's turns: the longest gap between two is the worst frame.
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 worst = 0;
    std::vector<qint64> gaps;
    bool measuring = false;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (measuring)
            worst = std::max(worst, now - last);
        last = now;
    });
    // A turn of the loop runs from waking up to blocking again: that is the work of one frame.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (measuring) {
            worst = std::max(worst, now - last);
            gaps.push_back(now - last);
        }
        last = now;
    });

    // Started a hundred at a time (1,000 connections opened at once overrun the host's listen
    // queue), then measured once every download runs.
    QElapsedTimer ramp;
    ramp.start();
    auto running = [&] {
        int n = 0;
        for (const Downloading &d : model.listDownloadingFile())
            n += d.state == DownloadState::downloading && d.receivedBytes > 0;
        return n;
    };
    for (int from = 0; from < count; from += 100) {
        model.setListFileSelectedToDownload(links.mid(from, 100));
        model.getStorageDownloadMultiLink();
        const int want = std::min(count, from + 100);
        QElapsedTimer batch;
        batch.start();
        while (running() < want && batch.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const int started = running();
    std::printf("downloads running: %d of %d (ramp-up %.1f s)\n", started, count, ramp.elapsed() / 1000.0);

    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    measuring = true;
    last = clock.nsecsElapsed();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    measuring = false;
    const double cpu = threadCpuSeconds() - cpu0;
    const double share = cpu / (wall.elapsed() / 1000.0) * 100.0;
    int still = running();
    std::printf("rows shown: %d, still running at the end: %d\n", page.table()->rowCount(), still);
    std::printf("main-thread CPU: %.1f %% of one core (target <= 25 %%)\n", share);
    std::sort(gaps.begin(), gaps.end());
    const auto over = std::count_if(gaps.begin(), gaps.end(), [](qint64 g) { return g > 16'000'000; });
    const double p99 = gaps.empty() ? 0 : gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)] / 1e6;
    std::printf("longest frame (event-loop gap): %.1f ms (target <= 16 ms); 99th percentile %.1f ms; "
                "%lld of %zu turns over 16 ms; machine load %.1f\n",
                worst / 1e6, p99, (long long)over, gaps.size(), loadAverage());
    model.cancelAll();
    emulator.stop();
    return 0;
}
